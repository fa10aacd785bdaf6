#pragma once
// The detection window's own state (detection_window.cpp). The App owns one
// and names the type only; none of it is saved.

namespace tarnis::app {

// The window's width, its height and the height of its scroll area's
// contents when last drawn, points (0: not drawn yet); the window follows
// its contents up to the scroll area's cap.
struct DetectionWindowState {
  float width = 0.0f;
  float height = 0.0f;
  float content_height = 0.0f;
};

}  // namespace tarnis::app
