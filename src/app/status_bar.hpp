#pragma once
// The shell's small messaging surface: the bottom status bar and the toast.
// What the bar says is decided in status_items.hpp; this panel only lays it
// out.

#include <string>

namespace tarnis::session {
class Session;
}

namespace tarnis::app {

class Documents;
class Notifier;
struct FrameDriver;
struct Panels;

class StatusBar {
 public:
  // What the bar reads and answers; every reference outlives it.
  struct Context {
    session::Session& session;
    // What loads, builds or failed, and the user's answers to it.
    Documents& documents;
    // The frame's figures; the bar sets its status_bar_height.
    FrameDriver& driver;
    const Panels& panels;
    const Notifier& notifier;  // the toast
    const float& ui_zoom;      // the interface zoom in force
    const std::string& adapter_text;
  };
  explicit StatusBar(Context context) : c_(context) {}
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

  Context c_;
};

}  // namespace tarnis::app
