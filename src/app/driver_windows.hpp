#pragma once
// The two windows the frame driver opens itself, each in a file of its own
// so that frame_driver.cpp holds only the order of a frame: the top panel
// across the window's top (top_panel_window.cpp) and the panel that fills
// the window once the GPU device is lost (gpu_lost_window.cpp).

#include "app/layout.hpp"

namespace tarnis::app {

class Shell;
class Frame;

// The top panel's window height before it has measured its rows: two
// rows of buttons.
float first_top_panel_height();

// The top panel in `area`: the bar over the quick toolbar. It keeps the
// height its rows took (Shell::top_panel_height): the window is sized by the
// last measure, and a row that wrapped anew shows the panel at its new
// height from the next frame on.
void draw_top_panel(Shell& app, const AreaRect& area);

// The whole window while the device is lost: the notice and the relaunch.
void draw_gpu_lost(Shell& app, Frame& frame);

}  // namespace tarnis::app
