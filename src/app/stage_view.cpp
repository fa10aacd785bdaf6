// The central 3D view: a borderless window over everything the panels leave
// free, showing the picture the session renders into the renderer's output
// texture.
//
// One call per frame, in this order: the view rectangle and its one input
// record of the frame (ViewInput), the render size, a step of the running
// flight, the routed input acted on (navigation.hpp decides, this file only
// carries out), the pacing and render, the picture, and the texts over it.
// The view is rendered only when the pacing rule says it is due, when its
// size changed, or before its first picture; otherwise the window keeps
// showing the last picture, which the renderer overwrites in place.
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/edit_ops.hpp"
#include "app/shell_records.hpp"
#include "app/work/documents.hpp"
#include "app/work/resolume_link.hpp"
#include "session/session.hpp"
#include "app/gizmo.hpp"
#include "app/stage_view.hpp"
#include "app/window_panel.hpp"
#include "app/fonts.hpp"
#include "app/navigation.hpp"
#include "app/pacing.hpp"
#include "app/painter.hpp"
#include "app/ui.hpp"
#include "app/view_tools.hpp"
#include "app/work/object_editing.hpp"
#include "app/work/outputs.hpp"
#include "i18n/format.hpp"
#include "i18n/i18n.hpp"
#include "stage/comp_layout.hpp"
#include "render/gpu.hpp"
#include "render/renderer_face.hpp"
#include "util/log.hpp"

namespace tarnis::app {

class LeftPanel;  // app/left_panel.hpp

namespace {

// ImGui reports the wheel in notches; the navigation rules take points.
constexpr float kWheelPointsPerNotch = 50.0f;

bool inside(const ViewRect& rect, glm::vec2 p) {
  return p.x >= rect.min.x && p.y >= rect.min.y && p.x < rect.min.x + rect.size.x && p.y < rect.min.y + rect.size.y;
}

// A release of `button` on the view that ImGui does not count as the end of
// a drag.
bool released_without_drag(const ImGuiIO& io, int button) {
  return io.MouseReleased[button] &&
         io.MouseDragMaxDistanceSqr[button] <= io.MouseDragThreshold * io.MouseDragThreshold;
}

HeldKeys held_keys(const Frame& frame) {
  HeldKeys k;
  k.w = frame.key_held(Key::W);
  k.a = frame.key_held(Key::A);
  k.s = frame.key_held(Key::S);
  k.d = frame.key_held(Key::D);
  k.q = frame.key_held(Key::Q);
  k.e = frame.key_held(Key::E);
  k.up = frame.key_held(Key::Up);
  k.down = frame.key_held(Key::Down);
  k.left = frame.key_held(Key::Left);
  k.right = frame.key_held(Key::Right);
  k.z = frame.key_held(Key::Z);
  k.c = frame.key_held(Key::C);
  return k;
}

// Centred on `x` with its top at `y`; user text (a file name in the loading
// message) is drawn verbatim.
void centred_text(Painter& paint, float x, float y, float size, Rgba colour, std::string_view text) {
  paint.text({x - 0.5f * paint.text_size(size, text).x, y}, size, colour, text);
}

// `text` broken at blanks into lines at most `width` wide (a word wider
// than that stands alone on its line).
std::vector<std::string> wrapped_lines(const Painter& paint, float size, std::string_view text, float width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(at, end - at);
    std::string longer = line.empty() ? std::string(word) : line + " " + std::string(word);
    if (!line.empty() && paint.text_size(size, longer).x > width) {
      lines.push_back(std::move(line));
      line = std::string(word);
    } else {
      line = std::move(longer);
    }
    at = end + 1;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

GizmoContext StageView::gizmo_context() const {
  return GizmoContext{c_.session, c_.objects, c_.edits, c_.view, c_.driver, c_.camera};
}

void StageView::draw(Frame& frame, const AreaRect& region) {
  session::Session& s = c_.session;
  ViewState& view = c_.view;
  FrameDriver& driver = c_.driver;
  project::Camera& camera = c_.camera;
  const Panels& panels = c_.panels;
  const Work& work = c_.documents.work();
  ViewToolsState& tools = tools_.state();
  const project::RenderSettings& render = s.project.render;
  const ImGuiIO& io = ImGui::GetIO();
  view.rect = region;

  // The view window. ImGui reads a size of 0 as "fit the contents", so a
  // collapsed region still gets a window of one point.
  const ImVec2 window_size(std::max(region.w, 1.0f), std::max(region.h, 1.0f));
  WindowFrame window;
  window.name = "stage";
  window.pinned = WindowPlace{region.x, region.y, {{window_size.x, window_size.y}}};
  window.flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus |
                 ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoNavFocus;
  window.look = {.padding = {{0.0f, 0.0f}}, .rounding = 0.0f, .border = 0.0f, .background = IM_COL32(0, 0, 0, 255)};
  // Where the view tools go: the view's top-left corner, once it is drawn.
  std::optional<glm::vec2> tools_at;
  draw_window(window, [&] {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const bool pressed = ImGui::InvisibleButton(
        "view", window_size,
        ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight | ImGuiButtonFlags_MouseButtonMiddle);
    const bool active = ImGui::IsItemActive();

    ViewInput in;
    in.rect.min = glm::vec2(origin.x, origin.y);
    in.rect.size = glm::vec2(std::max(region.w, 0.0f), std::max(region.h, 0.0f));
    in.hovered = ImGui::IsItemHovered();
    // The frame of the press is not part of the drag: the pointer's jump to
    // where it was pressed moved nothing.
    const bool just_pressed = io.MouseClicked[0] || io.MouseClicked[1] || io.MouseClicked[2];
    const bool dragging = active && !just_pressed;
    in.primary_drag = dragging && io.MouseDown[0];
    in.secondary_drag = dragging && (io.MouseDown[1] || io.MouseDown[2]);
    if (in.primary_drag || in.secondary_drag) in.drag_delta = glm::vec2(io.MouseDelta.x, io.MouseDelta.y);

    // ImGui marks a double-click on the press; the view acts on the release
    // that ends it, so the press is remembered until then.
    if (active && io.MouseClicked[0]) view.double_press = io.MouseDoubleClicked[0];
    if (pressed) {
      const bool mouse_release = io.MouseReleased[0] || io.MouseReleased[1] || io.MouseReleased[2];
      in.clicked = mouse_release ? released_without_drag(io, 0) : true;  // no release: keyboard activation
      in.double_clicked = in.clicked && mouse_release && view.double_press;
      in.secondary_clicked = released_without_drag(io, 1);
    }
    if (io.MouseReleased[0]) view.double_press = false;

    const TouchStep touch = track_touches(view.touch, frame.touches(), driver.frame_started);
    in.pinch = touch.pinch;
    if (touch.pointer) {
      in.pointer = touch.pointer;
      in.long_touch = touch.long_touch && inside(in.rect, *touch.pointer);
    } else if (ImGui::IsMousePosValid()) {
      in.pointer = glm::vec2(io.MousePos.x, io.MousePos.y);
    }
    in.wheel = io.MouseWheel * kWheelPointsPerNotch;
    in.ctrl = io.KeyCtrl || io.KeySuper;
    in.shift = io.KeyShift;
    in.text_focus = io.WantTextInput;
    in.dt = io.DeltaTime;
    in.held = held_keys(frame);
    in.pressed = frame.key_downs();

    // Render size.
    const float adaptive = render.auto_res ? driver.stats.res_scale : 1.0f;
    const RenderSize size =
        driver.fixed_view_scale
            ? view_render_size(region.w, region.h, *driver.fixed_view_scale, 1.0f, io.DisplayFramebufferScale.x)
            : view_render_size(region.w, region.h, render.render_scale, adaptive, io.DisplayFramebufferScale.x);
    const std::uint32_t w = size.width;
    const std::uint32_t h = size.height;

    // The running flight moves first; input may stop it.
    if (view.flight) {
      const FlightStep step = step_flight(*view.flight);
      if (step.camera) camera = *step.camera;
      if (step.done) view.flight.reset();
    }

    // Input: the rules decide, the view carries out.
    ViewContext context;
    context.objects_branch =
        panels.left_tab == LeftTab::Objects && panels.panels_visible && panels.is_open<LeftPanel>() && s.model != nullptr;
    context.placing_performer = view.placing_performer;
    context.measure_on = tools.measure_on;
    context.fullscreen = driver.fullscreen_at_start;
    // The gizmo's input pass sees the pointer first.
    context.gizmo_took_pointer = context.objects_branch && gizmo(gizmo_context(), false);
    const ViewActions act = route_view_input(in, context, w, h);
    apply_navigation(camera, act, in.rect.size.y);
    if (act.stop_flight) view.flight.reset();
    if (act.repaint) frame.repaint_after(std::chrono::duration<double>(0.0));
    if (act.stop_placing) view.placing_performer = false;
    if (act.place_performer) {
      std::optional<project::StageFrame> stage;
      if (s.scene) stage = stage::stage_frame(s.project, *s.scene);
      if (place_performer(camera, w, h, *act.place_performer, stage, s.project.performers, view.placing_index)) {
        s.rebuild_crowd();
      }
    }
    if (act.fly_pick) {
      const ViewPixel px = *act.fly_pick;
      if (const auto hit = s.renderer().pick(camera, w, h, px.x, px.y); hit && hit->id != 0 && hit->depth > 0.0f) {
        if (const auto q = unproject_pixel(camera, w, h, px, hit->depth)) {
          if (const auto to = orbit_about(camera, *q)) c_.fly_to(*to);
        }
      }
    }
    // The object editor's keys and clicks (the Objects branch).
    if (act.gizmo_mode) c_.objects.set_gizmo_mode(*act.gizmo_mode);
    if (act.toggle_hide) c_.objects.toggle_hide_selected();
    if (act.delete_selected) c_.objects.delete_selected();
    if (act.duplicate_selected) c_.objects.duplicate_selected();
    if (act.escape_selection) c_.objects.escape_selection();
    if (act.pick_object) {
      const ViewActions::ObjectPick& pick = *act.pick_object;
      c_.objects.pick_object(pick.pixel.x, pick.pixel.y, w, h, pick.toggle, pick.double_click);
    }
    if (act.pick_at_pixel) {
      const ViewActions::PopupPick& pick = *act.pick_at_pixel;
      c_.objects.pick_at_pixel(pick.pointer, pick.pixel.x, pick.pixel.y, w, h);
    }
    // The view tools' measure branch.
    if (act.measure_off) {
      tools.measure_on = false;
      tools.measure_points.clear();
    }
    if (act.measure_point) tools_.add_measure_point(*act.measure_point, w, h, true);

    s.lux_view = tools.lux_on && s.model != nullptr;

    // Pacing and the render.
    const FrameParams params = frame_params(render, s.gpu_yield_wanted());
    const bool due = render_due(params.cap, driver.last_view_render, driver.frame_started);
    const bool resized = w != driver.view_width || h != driver.view_height;
    bool size_changed = false;
    // A running export has the show's clock and the GPU to itself; a close
    // that arrived in this frame ends the program before the picture shows.
    if (!c_.outputs.export_job() && (due || resized || !driver.has_view_texture) && !frame.close_arrived()) {
      const float show_time = std::chrono::duration<float>(driver.frame_started - driver.last_view_update).count();
      if (s.update_and_render_view(camera, w, h, show_time)) {
        // The first picture has no interval before it.
        if (driver.has_view_texture)
          driver.render_interval = std::chrono::duration<float>(driver.frame_started - driver.last_view_render).count();
        driver.last_view_render = driver.frame_started;
        driver.new_view_frame = true;
        size_changed = resized;
        driver.view_width = w;
        driver.view_height = h;
        driver.has_view_texture = true;
        // Once per process: the start-up benchmark reads this line's time stamp.
        static bool logged = false;
        if (!logged && s.model) {
          logged = true;
          util::logger("tarnis::app")->info("first frame of the stage view");
        }
      }
    }

    // ImGui paints the renderer's output itself: its GL name is the texture
    // id, taken again only when the renderer made new targets.
    const std::shared_ptr<render::gpu::Texture> picture = s.renderer().output();
    if (picture) {
      const std::uint64_t generation = s.renderer().targets_generation();
      if (view.texture == 0 || size_changed || generation != view.texture_source ||
          render::gui_texture(*picture) != view.texture) {
        view.texture = render::gui_texture(*picture, render::gpu::Filter::Linear);
        view.texture_source = generation;
        ++view.texture_takes;
      }
    }

    // The picture. The renderer's output has its top row first, as ImGui's uv expect.
    const glm::vec2 r_min = in.rect.min;
    const glm::vec2 r_max = in.rect.min + in.rect.size;
    ImDrawList* list = ImGui::GetWindowDrawList();
    DrawListPainter paint(list);
    paint.push_clip(r_min, r_max);
    if (picture) {
      const auto id = reinterpret_cast<ImTextureID>(view.texture);
      list->AddImage(id, ImVec2(r_min.x, r_min.y), ImVec2(r_max.x, r_max.y), ImVec2(0.0f, 0.0f), ImVec2(1.0f, 1.0f),
                     IM_COL32_WHITE);
    }

    // The gizmo's handles over the picture.
    if (context.objects_branch) gizmo(gizmo_context(), true);
    // The view tools' overlays read the model's view.
    if (s.model) tools_.paint(paint, in.rect);

    // Loading and empty-state texts.
    const float centre_x = r_min.x + 0.5f * in.rect.size.x;
    if (s.model) {
      if (work.pending_load)
        centred_text(paint, centre_x, r_min.y + 30.0f, 18.0f, {255, 140, 40, 255}, work.pending_load->shown());
    } else {
      // The folder pictograph lies above the fonts' 16-bit range.
      const std::string message = drawable(work.pending_load ? work.pending_load->shown()
                                                             : std::string(i18n::tr("Kéo-thả file .skp vào đây, hoặc bấm  📂 Mở SKP")));
      const float y = r_min.y + 0.5f * (in.rect.size.y - paint.text_size(22.0f, message).y);
      centred_text(paint, centre_x, y, 22.0f, {200, 200, 200, 255}, message);
      // Why the last open failed stays under it, in the toast's colour.
      if (work.open_failure) {
        float line_y = y + paint.text_size(22.0f, message).y + 12.0f;
        const std::string failure = drawable(work.open_failure->shown());
        for (const std::string& line : wrapped_lines(paint, 16.0f, failure, in.rect.size.x - 40.0f)) {
          centred_text(paint, centre_x, line_y, 16.0f, {255, 140, 40, 255}, line);
          line_y += paint.text_size(16.0f, line).y + 2.0f;
        }
      }
    }

    // With the panels hidden, the rate and the way back.
    if (!panels.panels_visible) {
      const std::string line = i18n::tr_format("{:.0} fps  ·  Tab: hiện bảng", driver.smoothed_fps);
      paint.text(r_max - glm::vec2(10.0f) - paint.text_size(11.0f, line), 11.0f, {90, 90, 90, 255}, line);
    }
    paint.pop_clip();
    tools_at = r_min;
  });
  if (!tools_at) return;

  // The view tools' switches float over the view's top-left corner.
  if (panels.panels_visible) tools_.draw(*tools_at + glm::vec2(8.0f, 8.0f));
}

}  // namespace tarnis::app
