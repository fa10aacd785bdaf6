#pragma once
// Display names of the built-in light show's settings, translated.

#include <string_view>

#include "project/lights_config.hpp"

namespace tarnis::app {

std::string_view movement_pattern_name(project::Movement movement);

}  // namespace tarnis::app
