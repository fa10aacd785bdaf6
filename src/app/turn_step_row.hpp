#pragma once
// The turn step chips the turn rows of the Cameras, Objects and LED Screens
// tabs share: one step, whichever tab set it.

namespace tarnis::app {

// "Bước" and the chips 1°, 5°, 15°, 45°, 90° bound to `step` (degrees).
void turn_step_row(float& step);

}  // namespace tarnis::app
