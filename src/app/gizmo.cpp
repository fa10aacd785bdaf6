// The move, turn and scale handles over the selection in the stage view:
// input pass (hover, press, drag, release) and paint pass (box, handles,
// mode label). The geometry and the drag transforms are in
// objects/gizmo_rules; this file gathers the input and drives the renderer.
#include <fmt/format.h>
#include <imgui.h>

#include <array>
#include <cstdlib>
#include <glm/geometric.hpp>
#include <glm/vec4.hpp>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "app/shell_records.hpp"
#include "session/session.hpp"
#include "app/gizmo.hpp"
#include "app/edit_ops.hpp"
#include "app/objects/edit_ops.hpp"
#include "app/painter.hpp"
#include "app/work/object_editing.hpp"
#include "edits/edits.hpp"
#include "i18n/i18n.hpp"
#include "render/renderer_face.hpp"
#include "util/log.hpp"

namespace tarnis::app {
namespace {

using objects::GizmoKind;

constexpr std::array<Rgba, 3> kAxisColours{Rgba{235, 70, 70, 255}, Rgba{90, 200, 90, 255}, Rgba{80, 140, 255, 255}};
constexpr Rgba kActive{255, 255, 0, 255};
constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kBox{255, 170, 60, 255};
constexpr Rgba kLabel{220, 220, 220, 255};
constexpr std::array<std::string_view, 3> kAxisLetters{"X", "Y", "Z"};

// Scale leaves the switch by break, so the last return also answers for a value outside the enum.
std::string_view mode_label(GizmoMode mode) {
  switch (mode) {
    case GizmoMode::Move:
      return i18n::tr("Dời (G)");
    case GizmoMode::Turn:
      return i18n::tr("Xoay (R)");
    case GizmoMode::Scale:
      break;
  }
  return i18n::tr("Tỉ lệ (T)");
}

std::string_view undo_label(GizmoKind kind) {
  switch (kind) {
    case GizmoKind::AxisMove:
    case GizmoKind::PlaneMove:
      return i18n::key("Dời vật");
    case GizmoKind::Turn:
      return i18n::key("Xoay vật");
    case GizmoKind::AxisScale:
    case GizmoKind::UniformScale:
      break;
  }
  return i18n::key("Tỉ lệ vật");
}

// The 12 edges of the box, each only when both corners are in front.
void draw_box(Painter& paint, const objects::GizmoView& view, const glm::vec3& lo, const glm::vec3& hi) {
  std::array<std::optional<glm::vec2>, 8> corner;
  // The bits of i choose the corner: 1 takes hi.x, 2 hi.y and 4 hi.z, so corner 5 is (hi.x, lo.y,
  // hi.z).
  for (std::size_t i = 0; i < 8; ++i)
    corner[i] =
        objects::to_screen(view, glm::vec3((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z));
  for (std::size_t i = 0; i < 8; ++i) {
    for (const std::size_t bit : {std::size_t{1}, std::size_t{2}, std::size_t{4}}) {
      // Setting one clear bit steps along one edge. A bit already set gives j == i and is skipped,
      // so each edge is drawn once, from its lower corner: corner 5 joins only 7, and corner 7
      // starts none.
      const std::size_t j = i | bit;
      if (j == i || !corner[i] || !corner[j]) continue;
      paint.line(*corner[i], *corner[j], kBox, 1.5f);
    }
  }
}

void draw_handles(Painter& paint, const objects::GizmoLayout& layout, const std::optional<objects::GizmoDrag>& drag,
                  GizmoMode mode) {
  const glm::vec2 c = layout.centre;
  for (const objects::GizmoHandle& h : layout.handles) {
    // The axis tells apart the three handles of one kind; the plane and uniform handles match by
    // kind alone, whatever axis the drag carries.
    const bool running = drag && drag->kind == h.kind &&
                         (drag->axis == h.axis || h.kind == GizmoKind::PlaneMove || h.kind == GizmoKind::UniformScale);
    const Rgba colour = running ? kActive : kAxisColours[static_cast<std::size_t>(h.axis)];
    switch (h.kind) {
      case GizmoKind::AxisMove: {
        const glm::vec2 end = h.points[1];
        paint.line(c, end, colour, running ? 4.0f : 3.0f);
        const glm::vec2 along = end - c;
        const float length = glm::length(along);
        // An axis that points nearly at the camera shrinks to a point on screen. Dividing by that
        // length would give not-a-number coordinates, so the arrow head then points right.
        const glm::vec2 dir = length > 1e-3f ? along / length : glm::vec2(1.0f, 0.0f);
        const glm::vec2 side(-dir.y, dir.x);
        paint.triangle(end + dir * 12.0f, end + side * 5.0f, end - side * 5.0f, colour, true, 1.0f);
        const std::string_view letter = kAxisLetters[static_cast<std::size_t>(h.axis)];
        const glm::vec2 at = end + dir * 18.0f;
        // Half the text size is taken off so that the letter is centred on its point, 6 pixels
        // past the arrow's tip.
        paint.text(at - paint.text_size(11.0f, letter) * 0.5f, 11.0f, colour, letter);
        break;
      }
      case GizmoKind::PlaneMove:
        paint.rect(c - glm::vec2(6.0f), c + glm::vec2(6.0f), running ? kActive : kWhite, false, 2.0f, 2.0f);
        break;
      case GizmoKind::Turn:
        paint.polyline(h.points, colour, false, running ? 3.5f : 2.5f);
        break;
      case GizmoKind::AxisScale:
        paint.line(c, h.points[1], colour, 3.0f);
        paint.rect(h.points[1] - glm::vec2(5.0f), h.points[1] + glm::vec2(5.0f), colour, true, 1.0f, 1.0f);
        break;
      case GizmoKind::UniformScale:
        paint.rect(c - glm::vec2(6.0f), c + glm::vec2(6.0f), running ? kActive : kWhite, true, 2.0f, 1.0f);
        break;
    }
  }
  paint.text(c + glm::vec2(14.0f, 14.0f), 11.0f, kLabel, mode_label(mode));
}

}  // namespace

// Both passes work out the same view, centre and layout, then part at the draw test; only the
// input pass starts, moves or ends a drag. The input pass returns true on the press that starts a
// drag, while it runs and on its release, but false for mere hovering. The paint pass returns
// whether a drag is running.
bool gizmo(const GizmoContext& c, bool draw) {
  ObjectEditing& editing = c.objects;
  session::Session& s = c.session;
  render::Renderer& renderer = s.renderer();
  const std::optional<objects::SelectionInfo> info = editing.selection_info();
  if (!info) {
    if (!draw && editing.gizmo_drag()) {
      // The objects left the selection mid-drag: they go back to where the
      // drag found them, since no edit records the move.
      if (renderer.scene_gpu() != nullptr) {
        // The identity goes in while the edit set still names the dragged instances; emptying the
        // set first would leave it nothing to put back.
        renderer.transform_edit_instances(glm::mat4(1.0f));
        renderer.begin_instance_edit({});
      }
      // Outside the renderer test, so the drag ends even when there is no scene on the GPU.
      editing.take_drag();
    }
    return false;
  }

  // A scene installed again mid-drag has lost the edit set and the drag's transform, so both are
  // given to the renderer anew. take_scene_reinstalled stands before the drag test and so is
  // called in every input pass with a selection, drag or not.
  if (!draw && editing.take_scene_reinstalled() && editing.gizmo_drag() && renderer.scene_gpu() != nullptr) {
    renderer.begin_instance_edit(info->instances);
    renderer.transform_edit_instances(editing.gizmo_drag()->delta);
  }

  const objects::ViewRect rect{c.view.rect.x, c.view.rect.y, c.view.rect.w, c.view.rect.h};
  const objects::GizmoView gview = objects::gizmo_view(c.camera, rect, c.driver.view_width, c.driver.view_height);

  glm::vec3 centre = info->centre;
  glm::vec3 lo = info->min;
  glm::vec3 hi = info->max;
  // The selection's own bounds stay at their places from before the drag, because nothing is
  // edited until release. The drag's delta is therefore applied here: a centre at (1, 0, 0) moved
  // by (2, 0, 0) is drawn at (3, 0, 0).
  if (editing.gizmo_drag()) {
    centre = glm::vec3(editing.gizmo_drag()->delta * glm::vec4(editing.gizmo_drag()->centre, 1.0f));
    std::tie(lo, hi) = objects::transform_bounds(info->min, info->max, editing.gizmo_drag()->delta);
  }

  const std::optional<objects::GizmoLayout> layout =
      objects::gizmo_layout(editing.editor().gizmo_mode, gview, centre, info->axes);

  if (draw) {
    DrawListPainter paint(ImGui::GetWindowDrawList());
    paint.push_clip(glm::vec2(rect.left, rect.top), glm::vec2(rect.left + rect.width, rect.top + rect.height));
    draw_box(paint, gview, lo, hi);
    if (layout) draw_handles(paint, *layout, editing.gizmo_drag(), editing.editor().gizmo_mode);
    paint.pop_clip();
    return editing.gizmo_drag().has_value();
  }

  const ImGuiIO& io = ImGui::GetIO();
  // Without a valid mouse position the pointer is empty, which ends a running drag below just as a
  // release does.
  const std::optional<glm::vec2> pointer =
      ImGui::IsMousePosValid() ? std::optional<glm::vec2>(glm::vec2(io.MousePos.x, io.MousePos.y)) : std::nullopt;

  // A running drag goes on (and ends on release) even while its centre is
  // off behind the camera: it needs the view, not the drawn handles.
  if (editing.gizmo_drag()) {
    if (io.MouseDown[0] && pointer) {
      // The delta covers the whole drag since the press, not the step since the last frame, so the
      // renderer's transform is replaced and the release can commit it in one go.
      editing.drag_to(objects::drag_delta(*editing.gizmo_drag(), gview, *pointer, io.KeyShift));
      if (renderer.scene_gpu() != nullptr) renderer.transform_edit_instances(editing.gizmo_drag()->delta);
      return true;
    }
    // Released: one edit for the whole drag, or none when nothing moved.
    const objects::GizmoDrag done = *editing.take_drag();
    // A committed drag leaves the instances at their last drawn transform
    // until the rebuild; one that makes no edit puts them back.
    const bool commit = !objects::near_identity(done.delta) && s.source_model != nullptr;
    // The order matters as above: the identity, when needed, comes before the edit set is emptied.
    // The set is emptied in both cases, or the next drag would start with these instances still in
    // it.
    if (renderer.scene_gpu() != nullptr) {
      if (!commit) renderer.transform_edit_instances(glm::mat4(1.0f));
      renderer.begin_instance_edit({});
    }
    // The release belongs to the handles even when it changes nothing, so the caller is still told
    // that the pointer was taken.
    if (!commit) return true;
    const glm::dmat4 delta(done.delta);
    // commit has already ruled out a null source_model, which the callback dereferences.
    edit_objects(c.edits, s.project.edits, undo_label(done.kind), [&](project::Edits& edits) {
      edits::apply_world_delta(edits, *s.source_model, objects::selected_paths(editing.editor().selection, editing.editor().selection),
                               delta);
    });
    // Moves the selection's record by the same delta as the edit, so that the box and handles stay
    // with the objects.
    editing.selection_moved(done.delta);
    return true;
  }

  if (!layout) {
    if (std::getenv("TN_OBJ_DEBUG") != nullptr)
      util::logger("tarnis::app::objects")
          ->info("gizmo centre {} not on screen", fmt::format("({}, {}, {})", centre.x, centre.y, centre.z));
    return false;
  }

  if (!pointer) return false;
  const std::vector<objects::GizmoHit> candidates = objects::gizmo_candidates(*layout, *pointer);
  const std::optional<objects::GizmoHit> hover = objects::hovered_handle(candidates);
  if (!hover) return false;
  // The cursor changes on hover alone, before the press is tested.
  ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  const glm::vec2 press(io.MouseClickedPos[0].x, io.MouseClickedPos[0].y);
  // Left and top edges count as inside, right and bottom ones do not: a view from 100 with width
  // 800 takes x from 100 to just under 900. The hover test also refuses a press on another window
  // lying over the view, while an active item does not block it.
  const bool on_view = press.x >= rect.left && press.y >= rect.top && press.x < rect.left + rect.width &&
                       press.y < rect.top + rect.height &&
                       ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  if (!io.MouseClicked[0] || !on_view) return false;
  // The drag starts from the point where the button went down, not from the current pointer, so
  // movement within that frame is not lost.
  editing.start_drag(objects::start_drag(*hover, gview, press, centre, info->axes));
  if (renderer.scene_gpu() != nullptr) renderer.begin_instance_edit(info->instances);
  return true;
}

}  // namespace tarnis::app
