#pragma once
// The shell's small messaging surface: the bottom status bar and the toast.
// What the bar says is decided in status_items.hpp; this panel only lays it
// out.

namespace tarnis::app {

class Shell;

class StatusBar {
 public:
  explicit StatusBar(Shell& shell) : shell_(shell) {}
  // The bar along the window's bottom; it sets the frame driver's
  // status_bar_height (0 while the panels are hidden).
  void draw();
  // The toast over the bottom of the window while it shows.
  void draw_toast();

 private:
  // The message of a map drawing read only in part (at most `text_share`
  // points) and its two buttons (keep it, drop it), within `room` points:
  // the buttons always fit.
  void draw_map_choice(float text_share, float room);

  Shell& shell_;
};

}  // namespace tarnis::app
