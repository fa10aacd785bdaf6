#pragma once
// The laser power row and colour combo of a laser type, shared by the
// Effects tab's lasers and the Lights tab's laser types.

#include "project/fixture_types.hpp"

namespace tarnis::app {

// The laser power row and colour combo of `type`; `id` keeps its widgets
// apart from other types'.
void laser_color_combo(project::TypeConfig& type, int id);

}  // namespace tarnis::app
