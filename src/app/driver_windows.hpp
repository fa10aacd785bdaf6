#pragma once
// The window the frame driver opens itself, in a file of its own so that
// frame_driver.cpp holds only the order of a frame: the panel that fills
// the window once the GPU device is lost (gpu_lost_window.cpp). The top
// panel's window is the top panel's own (app/top_panel.hpp).

#include <functional>

namespace tarnis::app {

class Frame;

// The whole window while the device is lost: the notice and the relaunch
// button, which calls `relaunch` (when set) and closes the window; sized
// for the interface zoom `ui_zoom`.
void draw_gpu_lost(float ui_zoom, const std::function<void()>& relaunch, Frame& frame);

}  // namespace tarnis::app
