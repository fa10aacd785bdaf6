/*
 * Runs one frame of an ImGui canvas on which screen rects are selected, dragged, resized and
 * nudged over a comp. pixel_map_canvas places an invisible button, reads the gesture on it,
 * settles zoom and centre, edits the rects and then paints. The view is built after the wheel is
 * applied, so hit tests, drags and painting in that frame share one mapping between points and
 * comp pixels. A pan or drag lasts across frames through the references in PixelMapKept, while the
 * result tells the caller what changed.
 */
#include "app/pixel_map_canvas.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdint>

#include "app/painter.hpp"
#include "app/ui.hpp"
#include "project/screen.hpp"
#include "project/sources.hpp"

namespace tarnis::app {

namespace {

// The wheel as the stage view takes it: points per notch, and the points of
// Ctrl + wheel that make a zoom factor of e.
constexpr float kWheelPointsPerNotch = 50.0F;
constexpr float kZoomWheelPoints = 200.0F;

// ImGui marks an absent mouse with a huge negative but finite position, so the isfinite tests
// alone would let it through.
std::optional<glm::vec2> finite_point(const ImVec2& p) {
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !ImGui::IsMousePosValid(&p)) return std::nullopt;
  return glm::vec2(p.x, p.y);
}

bool finite(glm::vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// The gestures of one frame on the canvas item drawn last.
struct Gesture {
  bool hovered = false;
  bool drag_started = false;
  bool dragging = false;  // past the threshold and held, the start frame included
  bool drag_stopped = false;
  bool clicked = false;   // primary release before the threshold
  std::optional<glm::vec2> press;    // where the dragging button went down
  std::optional<glm::vec2> pointer;  // now
};

// Must run right after the canvas item, because the hover and active queries refer to the last
// item. `dragging_before` is compared with this frame's state to find the start and the stop, and
// only then overwritten.
Gesture read_gesture(bool released_on_item, bool& dragging_before) {
  const ImGuiIO& io = ImGui::GetIO();
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  Gesture out;
  out.hovered = ImGui::IsItemHovered();
  out.pointer = finite_point(io.MousePos);
  const int button = ImGui::IsItemActive() ? g.ActiveIdMouseButton : -1;
  // The range test keeps -1 from being used as a button index. Once past the threshold, a held
  // press stays a drag even if the pointer returns to where it began.
  const bool past = button >= 0 && button < 3 && ImGui::IsMouseDragging(button);
  out.dragging = past;
  out.drag_started = past && !dragging_before;
  out.drag_stopped = dragging_before && !past;
  dragging_before = past;
  if (past) out.press = finite_point(io.MouseClickedPos[button]);
  const float threshold = io.MouseDragThreshold;
  // Both sides are squared: with a threshold of 6, a press that strayed 5 points is a click (25 <
  // 36). The item also reacts to the other buttons, hence the test on button 0.
  out.clicked = released_on_item && io.MouseReleased[0] && io.MouseDragMaxDistanceSqr[0] < threshold * threshold;
  return out;
}

// The frame's wheel as a vertical scroll in points and the zoom factor of a
// pinch or of Ctrl + wheel (the wheel then scrolls nothing).
std::pair<float, float> wheel_of_frame(float pinch) {
  const ImGuiIO& io = ImGui::GetIO();
  // A pinch that is zero, negative or not finite counts as none.
  float zoom = std::isfinite(pinch) && pinch > 0.0F ? pinch : 1.0F;
  float dy = std::isfinite(io.MouseWheel) ? io.MouseWheel * kWheelPointsPerNotch : 0.0F;
  if (io.KeyCtrl || io.KeySuper) {
    // One notch up gives exp(50 / 200), about 1.28, and one notch down its inverse, so the two
    // cancel out. A pinch in the same frame multiplies in.
    zoom *= std::exp(dy / kZoomWheelPoints);
    dy = 0.0F;
  }
  return {dy, zoom};
}

// The press, pan, drag, drag end and key steps of one frame.
void edit(const PixelMapCanvas& in, const PixelMapKept& kept, const Gesture& gesture,
          const mapping::PixelMapView& view, PixelMapCanvasResult& out) {
  const ImGuiIO& io = ImGui::GetIO();
  if (gesture.drag_started && gesture.press) {
    const glm::vec2 p = *gesture.press;
    // Tests the press point, not the present pointer, which may have left a thin edge while
    // crossing the threshold.
    const auto hit = mapping::pixel_map_hit(view, in.comp, in.screens, in.single, p);
    if (io.MouseDown[ImGuiMouseButton_Right] || io.MouseDown[ImGuiMouseButton_Middle] || !hit) {
      kept.pan = PixelMapPan{p, view.center};
    } else {
      if (in.on_drag_start) in.on_drag_start(hit->screen);
      out.selected = hit->screen;
      // The rect is copied before this drag first changes it, along with the grab point in comp
      // pixels, for the frames that follow.
      kept.drag = mapping::PixelMapDrag{hit->screen, view.to_comp(p), hit->handle, in.screens[hit->screen].rect};
    }
  } else if (gesture.clicked) {
    if (const auto at = finite_point(io.MouseClickedPos[0])) {
      // A click on no screen leaves the selection as it was.
      if (const auto hit = mapping::pixel_map_hit(view, in.comp, in.screens, in.single, *at)) out.selected = hit->screen;
    }
  }

  if (gesture.dragging && gesture.pointer && kept.pan) {
    // The centre moves against the pointer, measured from the start of the pan: at scale 2, a
    // pointer 100 points to the right puts it 50 comp pixels to the left. The view is already
    // built, so this shows in the next frame.
    const glm::vec2 centre = kept.pan->start_center - (*gesture.pointer - kept.pan->start_pointer) / view.scale;
    if (finite(centre)) kept.center = centre;
  }
  // The index was kept from an earlier frame, so it is checked against the present list.
  if (gesture.dragging && gesture.pointer && kept.drag && kept.drag->screen < in.screens.size()) {
    const bool snapping = in.snap && !io.KeyAlt;
    mapping::snap_candidates(kept.candidates, in.comp_size, in.screens, in.comp, kept.drag->screen, snapping,
                             in.regions, in.map_scale);
    const mapping::Rect r = mapping::drag_rect(*kept.drag, view.to_comp(*gesture.pointer), kept.candidates, snapping,
                                               view.scale, io.KeyShift, kept.guides);
    mapping::Rect& stored = in.screens[kept.drag->screen].rect;
    // A drag held still reports no change.
    if (r != stored) {
      stored = r;
      out.rect_changed = true;
    }
  }
  // `dragging` is false in this frame, so the rect stays where the last held frame put it. Ending
  // a pan does not count as `drag_ended`.
  if (gesture.drag_stopped) {
    out.drag_ended = kept.drag.has_value();
    kept.drag.reset();
    kept.pan.reset();
  }

  // Arrow keys act only with the pointer over the canvas and no text field taking input.
  if (gesture.hovered && in.single && *in.single < in.screens.size() && !io.WantTextInput) {
    const ArrowStep step = arrow_step(in.keys);
    if (step.any()) {
      mapping::Rect& rect = in.screens[*in.single].rect;
      rect = mapping::key_step(rect, step.dx, step.dy, io.KeyShift, io.KeyAlt);
      out.rect_changed = true;
    }
  }
}

void set_cursor(const PixelMapCanvas& in, const PixelMapKept& kept, const Gesture& gesture,
                const mapping::PixelMapView& view) {
  // A gesture under way comes before hovering, so its cursor stays when the pointer leaves the
  // screen's area.
  if (kept.pan) {
    ImGui::SetMouseCursor(gui_cursor(mapping::MapCursor::Grabbing));
  } else if (kept.drag) {
    ImGui::SetMouseCursor(gui_cursor(mapping::handle_cursor(kept.drag->handle)));
  } else if (gesture.hovered && gesture.pointer) {
    const auto hit = mapping::pixel_map_hit(view, in.comp, in.screens, in.single, *gesture.pointer);
    // An empty `single` equals no index, so a hit then gets the pointing hand.
    if (hit && in.single == hit->screen) {
      ImGui::SetMouseCursor(gui_cursor(mapping::handle_cursor(hit->handle)));
    } else if (hit) {
      ImGui::SetMouseCursor(gui_cursor(mapping::MapCursor::PointingHand));
    } else if (kept.zoom > 1.01F) {
      ImGui::SetMouseCursor(gui_cursor(mapping::MapCursor::OpenHand));
    }
  }
}

}  // namespace

// ImGui has no open or closed hand for panning, so several canvas cursors share one of its shapes.
int gui_cursor(mapping::MapCursor cursor) {
  switch (cursor) {
    case mapping::MapCursor::Move:
    case mapping::MapCursor::Grabbing: return ImGuiMouseCursor_ResizeAll;
    case mapping::MapCursor::ResizeEW: return ImGuiMouseCursor_ResizeEW;
    case mapping::MapCursor::ResizeNS: return ImGuiMouseCursor_ResizeNS;
    case mapping::MapCursor::ResizeNWSE: return ImGuiMouseCursor_ResizeNWSE;
    case mapping::MapCursor::ResizeNESW: return ImGuiMouseCursor_ResizeNESW;
    case mapping::MapCursor::PointingHand:
    case mapping::MapCursor::OpenHand: return ImGuiMouseCursor_Hand;
  }
  return ImGuiMouseCursor_Arrow;
}

PixelMapCanvasResult pixel_map_canvas(const PixelMapCanvas& in, const PixelMapKept& kept) {
  PixelMapCanvasResult out;
  out.selected = in.selected;
  // Guides are filled only during a drag; without this, old ones would still be painted after it
  // ends.
  kept.guides.clear();

  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const glm::vec2 size = mapping::canvas_size({avail.x, avail.y});
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The flags are needed for panning: without them the item would react to the left button only.
  const bool released = ImGui::InvisibleButton(
      "pixel_map_canvas", ImVec2(size.x, size.y),
      ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight | ImGuiButtonFlags_MouseButtonMiddle);
  ui::record_last_item(ui::ItemKind::Button, "", "pixel_map_canvas");
  const Gesture gesture = read_gesture(released, kept.dragging);
  const mapping::ViewBox canvas{{at.x, at.y}, {at.x + size.x, at.y + size.y}};
  const glm::vec2 centre = 0.5F * (canvas.min + canvas.max);

  // Scales and the view.
  const mapping::PixelMapScales scales = mapping::pixel_map_scales(size, in.comp_size);
  mapping::PixelMapZoom zoom{kept.zoom, kept.center};
  if (in.fit) zoom = mapping::PixelMapZoom{};
  if (in.one_to_one) {
    zoom.zoom = mapping::one_to_one_zoom(scales);
    if (in.single && *in.single < in.screens.size()) {
      const mapping::Rect& r = in.screens[*in.single].rect;
      // The rect is x, y, width, height: {100, 50, 400, 200} has its middle at (300, 150).
      const glm::vec2 middle{r[0] + 0.5F * r[2], r[1] + 0.5F * r[3]};
      if (finite(middle)) zoom.center = middle;
    }
  }
  if (gesture.hovered && gesture.pointer) {
    const auto [dy, factor] = wheel_of_frame(in.pinch);
    mapping::wheel_zoom(zoom, scales, in.comp_size, dy, factor, *gesture.pointer - centre);
  }
  // Stored before edit() runs, since a pan there writes a newer centre that must not be
  // overwritten.
  kept.zoom = zoom.zoom;
  kept.center = zoom.center;
  const mapping::PixelMapView view = mapping::pixel_map_view(zoom, scales, in.comp_size, centre);

  if (in.assign_mode) {
    // Drops a gesture begun before the mode was switched on, so it cannot resume later.
    kept.drag.reset();
    kept.pan.reset();
    if (gesture.clicked) {
      if (const auto p = finite_point(ImGui::GetIO().MouseClickedPos[0])) {
        const glm::vec2 c = view.to_comp(*p);
        if (finite(c)) {
          out.assign_click = c;
          out.assign_shift = ImGui::GetIO().KeyShift;
        }
      }
    }
  } else {
    edit(in, kept, gesture, view, out);
    set_cursor(in, kept, gesture, view);
  }

  PixelMapPaint paint_in;
  paint_in.canvas = canvas;
  paint_in.view = view;
  paint_in.comp_size = in.comp_size;
  paint_in.comp = in.comp;
  paint_in.screens = in.screens;
  // Taken from the result, so a screen picked in this frame is already painted as selected.
  paint_in.selected = out.selected;
  paint_in.guides = kept.guides;
  if (in.assign_mode) {
    paint_in.regions = in.regions;
    paint_in.map_scale = in.map_scale;
    if (gesture.hovered) paint_in.hover = gesture.pointer;
  }
  ImDrawList* list = ImGui::GetWindowDrawList();
  DrawListPainter painter(list);
  std::function<void(const mapping::ViewBox&)> picture;
  if (in.picture && in.picture->texture != 0) {
    // Copied so that the callback holds its own texture handle and coordinates.
    const CompPicture pic = *in.picture;
    picture = [list, pic](const mapping::ViewBox& box) {
      if (!box.finite()) return;
      const auto id = reinterpret_cast<ImTextureID>(pic.texture);
      list->AddImage(id, ImVec2(box.min.x, box.min.y), ImVec2(box.max.x, box.max.y), ImVec2(pic.uv0.x, pic.uv0.y),
                     ImVec2(pic.uv1.x, pic.uv1.y), IM_COL32_WHITE);
    };
  }
  std::function<void(const mapping::ViewBox&)> map_picture;
  if (in.map_picture && *in.map_picture != 0) {
    const auto id = reinterpret_cast<ImTextureID>(*in.map_picture);
    map_picture = [list, id](const mapping::ViewBox& box) {
      if (!box.finite()) return;
      list->AddImage(id, ImVec2(box.min.x, box.min.y), ImVec2(box.max.x, box.max.y), ImVec2(0.0F, 0.0F),
                     ImVec2(1.0F, 1.0F), IM_COL32(255, 255, 255, kMapPictureAlpha));
    };
  }
  paint_pixel_map(painter, paint_in, picture, map_picture);
  return out;
}

}  // namespace tarnis::app
