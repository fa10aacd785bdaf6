// The object editor's operations on the selection: each records its undo
// step, changes the project's edit layer (the model itself never changes)
// and asks for a rebuild of the scene, except the material recolour, which
// installs the recoloured model at once. The rules of each change are in
// objects/edit_ops.hpp.
#include <cmath>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/objects/edit_ops.hpp"
#include "edits/edits.hpp"
#include "i18n/i18n.hpp"
#include "render/renderer.hpp"

namespace tarnis::app {

namespace {

bool finite(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(m[c][r])) return false;
  return true;
}

}  // namespace

void App::request_rebuild() {
  ++work.rebuild_generation;
  work.rebuild_requested = true;
}

void App::transform_selected(const glm::mat4& transform, std::string_view label) {
  session::Session& s = session();
  // A non-finite transform would change no edit but would still move the
  // cached box and the drawn instances off to nowhere.
  if (!s.source_model || !finite(transform)) return;
  // Brought up to date first: after a newly installed scene the cached
  // instance indices would name the old scene's instances.
  selection_info();
  push_undo(label);
  const std::vector<project::ObjectPath> paths = objects::selected_paths(editor.selection, editor.selection);
  const std::size_t changed = objects::transform_paths(s.project.edits, *s.source_model, paths, transform);
  s.project.edits.prune();
  if (changed > 0) {
    if (objects::SelectionInfo* held = editor.cache.data()) {
      objects::move_selection_info(*held, transform);
      // The view shows the move before the rebuild has made the new scene.
      render::Renderer& renderer = s.renderer();
      if (renderer.scene_gpu() != nullptr) {
        renderer.begin_instance_edit(held->instances);
        renderer.transform_edit_instances(transform);
        renderer.begin_instance_edit({});
      }
    }
  }
  request_rebuild();
}

void App::delete_selected() {
  if (editor.selection.empty()) return;
  project::Edits& edits = session().project.edits;
  push_undo(i18n::key("Xoá vật"));
  const std::vector<project::ObjectPath> paths = objects::selected_paths(editor.selection, editor.selection);
  const std::size_t n = objects::delete_paths(edits, paths);
  edits.prune();
  editor.selection.clear();
  editor.cache.drop();
  request_rebuild();
  notify(i18n::deferred(i18n::key("Đã xoá {n} vật (Ctrl+Z để lấy lại)"), i18n::arg("n", n)));
}

void App::duplicate_selected() {
  session::Session& s = session();
  if (!s.source_model) return;
  // Hidden or deleted objects have no selection data: they cannot be copied.
  const std::optional<objects::SelectionInfo> info = selection_info();
  if (!info) return;
  const std::vector<project::ObjectPath> paths = objects::selected_paths(editor.selection, editor.selection);
  const glm::vec3 offset = objects::duplicate_offset(info->min, info->max, camera.basis().right);
  // Planned before the step is recorded: a refused plan (no copy id left, or
  // nothing that resolves) leaves no step behind.
  std::optional<objects::DuplicatePlan> plan = objects::plan_duplicate(s.project.edits, *s.source_model, paths, offset);
  if (!plan || plan->copies.empty()) return;
  push_undo(i18n::key("Nhân bản vật"));
  objects::apply_duplicate(s.project.edits, *plan);
  const std::size_t n = plan->copies.size();
  editor.selection = std::move(plan->paths);
  editor.cache.drop();
  request_rebuild();
  notify(i18n::deferred(i18n::key("Đã nhân bản {n} vật (đặt cạnh bên, kéo tay nắm để dời)"), i18n::arg("n", n)));
}

void App::toggle_hide_selected() {
  if (editor.selection.empty()) return;
  project::Edits& edits = session().project.edits;
  push_undo(i18n::key("Ẩn / hiện vật"));
  objects::toggle_hidden(edits, objects::selected_paths(editor.selection, editor.selection));
  edits.prune();
  request_rebuild();
  editor.cache.drop();
}

void App::revert_selected() {
  if (editor.selection.empty()) return;
  project::Edits& edits = session().project.edits;
  push_undo(i18n::key("Về như file"));
  objects::revert_paths(edits, objects::selected_paths(editor.selection, editor.selection));
  editor.cache.drop();
  request_rebuild();
}

void App::paint_selected(bool paint) {
  if (editor.selection.empty()) return;
  project::Edits& edits = session().project.edits;
  push_undo(paint ? i18n::key("Tô màu vật") : i18n::key("Bỏ tô màu"));
  const std::optional<project::EditColor> colour =
      paint ? std::optional<project::EditColor>(editor.paint_colour) : std::nullopt;
  objects::paint_paths(edits, objects::selected_paths(editor.selection, editor.selection), colour);
  edits.prune();
  request_rebuild();
  editor.cache.drop();
}

void App::apply_material_edits() {
  session::Session& s = session();
  s.project.edits.prune();
  if (!s.source_model) return;
  // Materials are uploaded again; the scene's geometry stays as it is.
  s.set_model(edits::apply(s.source_model, s.project.edits));
  // Recorded only once applied: the next rebuild reuses the current model
  // when the edits still equal these.
  work.last_rebuild_edits = s.project.edits;
}

}  // namespace tarnis::app
