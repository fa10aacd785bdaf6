#pragma once
// The free turn about X, Y and Z that the LED Screens editor and the
// select-object popup apply to a group of screens at once.

#include <cstddef>
#include <span>
#include <vector>

#include "project/screen.hpp"

namespace tarnis::app {

// The turn of `targets` (the first shows its values), with the "Bước" row
// on `step`. Nothing when the first target is not in `screens`; later ones
// past the end are skipped. True when a turn changed.
bool screen_turn_panel(std::vector<project::ScreenConfig>& screens, std::span<const std::size_t> targets,
                       float& step);

}  // namespace tarnis::app
