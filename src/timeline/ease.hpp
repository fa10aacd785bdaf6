#pragma once
// The names of the camera keys' easing modes, as the key editor's ease menu
// shows them.

#include <string_view>

#include "project/timeline.hpp"

namespace tarnis::timeline {

// The mode's name in the current language; a value outside the four modes
// reads as Smooth, the mode it plays as.
std::string_view ease_label(project::Ease ease);

}  // namespace tarnis::timeline
