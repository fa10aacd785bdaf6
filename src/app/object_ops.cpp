#include "app/app.hpp"

namespace tarnis::app {

void App::request_rebuild() {
  ++work.rebuild_generation;
  work.rebuild_requested = true;
}
void App::transform_selected(const glm::mat4&, std::string_view) {}
void App::delete_selected() {}
void App::duplicate_selected() {}
void App::toggle_hide_selected() {}
void App::revert_selected() {}
void App::paint_selected(bool) {}
void App::apply_material_edits() {}

}  // namespace tarnis::app
