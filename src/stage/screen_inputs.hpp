#pragma once
// What the scene build reads of the project's screens.

#include <vector>

#include "scene/screen_surface.hpp"

namespace tarnis::project {
struct Project;
}

namespace tarnis::stage {

// One entry per project screen, in screen order.
std::vector<scene::ScreenInput> scene_screen_inputs(const project::Project& project);

}  // namespace tarnis::stage
