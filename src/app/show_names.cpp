#include "app/show_names.hpp"

namespace tarnis::app {

std::string_view movement_pattern_name(project::Movement movement) {
  (void)movement;
  return {};
}

}  // namespace tarnis::app
