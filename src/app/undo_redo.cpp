/*
 * Gives App's undo functions empty bodies: calling them changes no state.
 */
#include "app/app.hpp"

namespace tarnis::app {

void App::push_undo(std::string_view) {}
void App::push_undo_with_screens(std::string_view, std::vector<project::ScreenConfig>) {}
void App::undo_redo(bool) {}
void App::forget_undo_merge() {}

}  // namespace tarnis::app
