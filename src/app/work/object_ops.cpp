// The object editor's operations on the selection: each changes the
// project's edit layer (the model itself never changes) through
// edit_objects, which records the undo step and asks for the new scene. The
// rules of each change are in objects/edit_ops.hpp.
#include <cmath>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "app/work/object_editing.hpp"

#include "app/notifier.hpp"
#include "session/session.hpp"
#include "app/edit_ops.hpp"
#include "app/objects/edit_ops.hpp"
#include "i18n/i18n.hpp"
#include "render/renderer_face.hpp"

namespace tarnis::app {

namespace {

bool finite(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(m[c][r])) return false;
  return true;
}

}  // namespace

void ObjectEditing::transform_selected(const glm::mat4& transform, std::string_view label) {
  session::Session& s = c_.session;
  // A non-finite transform would change no edit but would still move the
  // cached box and the drawn instances off to nowhere.
  if (!s.source_model || !finite(transform)) return;
  // Brought up to date first: after a newly installed scene the cached
  // instance indices would name the old scene's instances.
  selection_info();
  const std::vector<project::ObjectPath> paths = objects::selected_paths(editor_.selection, editor_.selection);
  std::size_t changed = 0;
  edit_objects(c_.edits, s.project.edits, label, [&](project::Edits& edits) {
    changed = objects::transform_paths(edits, *s.source_model, paths, transform);
  });
  if (changed > 0) {
    if (objects::SelectionInfo* held = editor_.cache.data()) {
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
}

void ObjectEditing::delete_selected() {
  if (editor_.selection.empty()) return;
  const std::vector<project::ObjectPath> paths = objects::selected_paths(editor_.selection, editor_.selection);
  std::size_t n = 0;
  edit_objects(c_.edits, c_.session.project.edits, i18n::key("Xoá vật"),
               [&](project::Edits& edits) { n = objects::delete_paths(edits, paths); });
  editor_.selection.clear();
  editor_.cache.drop();
  c_.notifier.notify(i18n::deferred(i18n::key("Đã xoá {n} vật (Ctrl+Z để lấy lại)"), i18n::arg("n", n)));
}

void ObjectEditing::duplicate_selected() {
  session::Session& s = c_.session;
  if (!s.source_model) return;
  // Hidden or deleted objects have no selection data: they cannot be copied.
  const std::optional<objects::SelectionInfo> info = selection_info();
  if (!info) return;
  const std::vector<project::ObjectPath> paths = objects::selected_paths(editor_.selection, editor_.selection);
  const glm::vec3 offset = objects::duplicate_offset(info->min, info->max, c_.camera.basis().right);
  // Planned before the step is recorded: a refused plan (no copy id left, or
  // nothing that resolves) leaves no step behind.
  std::optional<objects::DuplicatePlan> plan = objects::plan_duplicate(s.project.edits, *s.source_model, paths, offset);
  if (!plan || plan->copies.empty()) return;
  edit_objects(c_.edits, s.project.edits, i18n::key("Nhân bản vật"),
               [&](project::Edits& edits) { objects::apply_duplicate(edits, *plan); });
  const std::size_t n = plan->copies.size();
  editor_.selection = std::move(plan->paths);
  editor_.cache.drop();
  c_.notifier.notify(i18n::deferred(i18n::key("Đã nhân bản {n} vật (đặt cạnh bên, kéo tay nắm để dời)"), i18n::arg("n", n)));
}

void ObjectEditing::toggle_hide_selected() {
  if (editor_.selection.empty()) return;
  edit_objects(c_.edits, c_.session.project.edits, i18n::key("Ẩn / hiện vật"), [&](project::Edits& edits) {
    objects::toggle_hidden(edits, objects::selected_paths(editor_.selection, editor_.selection));
  });
  editor_.cache.drop();
}

void ObjectEditing::revert_selected() {
  if (editor_.selection.empty()) return;
  edit_objects(c_.edits, c_.session.project.edits, i18n::key("Về như file"), [&](project::Edits& edits) {
    objects::revert_paths(edits, objects::selected_paths(editor_.selection, editor_.selection));
  });
  editor_.cache.drop();
}

void ObjectEditing::paint_selected(bool paint) {
  if (editor_.selection.empty()) return;
  const std::optional<project::EditColor> colour =
      paint ? std::optional<project::EditColor>(editor_.paint_colour) : std::nullopt;
  edit_objects(c_.edits, c_.session.project.edits, paint ? i18n::key("Tô màu vật") : i18n::key("Bỏ tô màu"),
               [&](project::Edits& edits) {
                 objects::paint_paths(edits, objects::selected_paths(editor_.selection, editor_.selection), colour);
               });
  editor_.cache.drop();
}

}  // namespace tarnis::app
