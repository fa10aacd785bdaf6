/*
 * Defines App's object selection members: the actions do nothing, and the queries return an empty
 * optional or default-constructed sources.
 */
#include "app/app.hpp"

namespace tarnis::app {

void App::pick_object(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, bool, bool) {}
void App::select_object_path(project::ObjectPath) {}
std::optional<objects::SelectionInfo> App::selection_info() { return std::nullopt; }
objects::SelectionSources App::selection_sources() const { return {}; }
void App::clear_object_editor() {}

}  // namespace tarnis::app
