#include "app/app.hpp"

namespace tarnis::app {

void App::performers_section(bool& changed) { (void)changed; }
std::string_view App::performer_action_label(project::Gesture gesture) {
  (void)gesture;
  return {};
}

}  // namespace tarnis::app
