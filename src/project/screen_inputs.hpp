#pragma once
// What the scene build reads of the project's screens.

#include <vector>

#include "scene/screen_surface.hpp"

namespace tarnis::project {

struct Project;

// One entry per project screen, in screen order.
std::vector<scene::ScreenInput> scene_screen_inputs(const Project& project);

}  // namespace tarnis::project
