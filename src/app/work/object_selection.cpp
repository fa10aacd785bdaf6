// The object editor's selection in the App: what a click in the 3D view
// picks, selecting an object a panel names, and the cached selection data.
// The rules themselves are the pure functions of objects/selection.hpp.
#include <span>
#include <utility>

#include "app/shell.hpp"
#include "render/renderer.hpp"

namespace tarnis::app {

void Shell::pick_object(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, bool toggle, bool enter) {
  session::Session& s = session();
  // The object path under pixel (x, y); empty for the background, a
  // screen, or any id or index that does not resolve (the id comes from the
  // GPU, the indices from tables a rebuild may have replaced since).
  std::span<const std::uint64_t> hit;
  if (s.scene && s.model) {
    const auto picked = s.renderer().pick(camera, w, h, x, y);
    if (picked && picked->id != 0) hit = picked_object_path(picked->id).value_or(std::span<const std::uint64_t>());
  }
  // An empty hit is a miss (as is picking before anything is loaded).
  objects::PickOutcome outcome = objects::apply_pick(editor.selection, editor.group_path, hit, toggle, enter);
  if (outcome.changed) {
    editor.selection = std::move(outcome.state.selection);
    editor.group_path = std::move(outcome.state.group_path);
  }
  editor.cache.drop();
}

void Shell::select_object_path(project::ObjectPath path) {
  objects::SelectionState state = objects::select_path(std::move(path));
  editor.selection = std::move(state.selection);
  editor.group_path = std::move(state.group_path);
  editor.cache.drop();
  show_tab(LeftTab::Objects);
}

std::optional<objects::SelectionInfo> Shell::selection_info() {
  if (editor.selection.empty()) return std::nullopt;
  return editor.cache.get(editor.selection, documents().work().scene_version, selection_sources());
}

objects::SelectionSources Shell::selection_sources() const {
  const session::Session& s = session();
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

void Shell::clear_object_editor() {
  editor.selection.clear();
  editor.group_path.clear();
  editor.cache.drop();
  editor.gizmo_mode = GizmoMode::Move;
  editor.paint_colour = {230, 40, 40};
  // The history's memory bound stays: it is a setting, not per-model state.
  editor.undo.clear();
  gizmo_drag.reset();
  reset_object_search();
}

}  // namespace tarnis::app
