#include "app/app.hpp"

namespace tarnis::app {

std::vector<project::CueAction> App::cue_action_choices() { return {}; }
std::string App::show_control_labels(const project::CueAction& action) {
  (void)action;
  return {};
}
void App::cue_editor(project::SongShow& song) { (void)song; }
void App::add_cue_button(project::SongShow& song, std::span<const project::CueAction> choices,
                         std::span<const std::string> labels) {
  (void)song;
  (void)choices;
  (void)labels;
}
void App::cue_list(project::SongShow& song, std::span<const project::CueAction> choices,
                   std::span<const std::string> labels, CueRequests& requests) {
  (void)song;
  (void)choices;
  (void)labels;
  (void)requests;
}

}  // namespace tarnis::app
