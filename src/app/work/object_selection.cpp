// The object editor's selection in the App: what a click in the 3D view
// picks, selecting an object a panel names, and the cached selection data.
// The rules themselves are the pure functions of objects/selection.hpp.
#include <span>
#include <utility>

#include "app/work/object_editing.hpp"

#include "app/notifier.hpp"
#include "app/objects/edit_ops.hpp"
#include "app/panel.hpp"
#include "session/session.hpp"
#include "render/renderer_face.hpp"

namespace tarnis::app {

void ObjectEditing::set_selection(objects::SelectionState next) {
  editor_.selection = std::move(next.selection);
  editor_.group_path = std::move(next.group_path);
  editor_.cache.drop();
}

void ObjectEditing::escape_selection() {
  if (!editor_.selection.empty()) {
    editor_.selection.clear();
  } else if (!editor_.group_path.empty()) {
    editor_.group_path.pop_back();
  }
  editor_.cache.drop();
}

void ObjectEditing::selection_moved(const glm::mat4& delta) {
  if (objects::SelectionInfo* held = editor_.cache.data()) objects::move_selection_info(*held, delta);
}

ObjectEditing::ObjectEditing(Context context) : c_(std::move(context)) {}

void ObjectEditing::pick_object(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, bool toggle, bool enter) {
  session::Session& s = c_.session;
  // The object path under pixel (x, y); empty for the background, a
  // screen, or any id or index that does not resolve (the id comes from the
  // GPU, the indices from tables a rebuild may have replaced since).
  std::span<const std::uint64_t> hit;
  if (s.scene && s.model) {
    const auto picked = s.renderer().pick(c_.camera, w, h, x, y);
    if (picked && picked->id != 0) hit = picked_object_path(picked->id).value_or(std::span<const std::uint64_t>());
  }
  // An empty hit is a miss (as is picking before anything is loaded).
  objects::PickOutcome outcome = objects::apply_pick(editor_.selection, editor_.group_path, hit, toggle, enter);
  if (outcome.changed) {
    editor_.selection = std::move(outcome.state.selection);
    editor_.group_path = std::move(outcome.state.group_path);
  }
  editor_.cache.drop();
}

void ObjectEditing::select_path(project::ObjectPath path) {
  objects::SelectionState state = objects::select_path(std::move(path));
  editor_.selection = std::move(state.selection);
  editor_.group_path = std::move(state.group_path);
  editor_.cache.drop();
  c_.show_tab(LeftTab::Objects);
}

std::optional<objects::SelectionInfo> ObjectEditing::selection_info() {
  if (editor_.selection.empty()) return std::nullopt;
  return editor_.cache.get(editor_.selection, c_.scene_version, selection_sources());
}

objects::SelectionSources ObjectEditing::selection_sources() const {
  const session::Session& s = c_.session;
  return {
      .scene = s.scene ? &*s.scene : nullptr,
      .unedited = s.source_model.get(),
      .current = s.model.get(),
      .edits = &s.project.edits,
      .light_groups = s.engine ? std::span<const lights::detect::FixtureGroup>(s.engine->groups)
                               : std::span<const lights::detect::FixtureGroup>(),
      .lights = s.engine ? std::span<const lights::detect::DetectedFixture>(s.engine->fixtures)
                         : std::span<const lights::detect::DetectedFixture>(),
      .heads_as_lights = s.project.render.animate_fixtures,
  };
}

void ObjectEditing::clear() {
  editor_.selection.clear();
  editor_.group_path.clear();
  editor_.cache.drop();
  editor_.gizmo_mode = GizmoMode::Move;
  editor_.paint_colour = {230, 40, 40};
  // The history's memory bound stays: it is a setting, not per-model state.
  editor_.undo.clear();
  gizmo_drag_.reset();
  c_.reset_search();
}

}  // namespace tarnis::app
