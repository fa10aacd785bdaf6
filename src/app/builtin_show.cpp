#include "app/app.hpp"

namespace tarnis::app {

void App::builtin_show_section(project::Effects& fx) { (void)fx; }

std::string_view App::gobo_combo(std::uint8_t value) {
  (void)value;
  return {};
}

}  // namespace tarnis::app
