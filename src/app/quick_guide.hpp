#pragma once
// The quick guide: its window (opened from the top bar) and its texts,
// fourteen numbered steps that walk a new user from Resolume's output to a
// finished show, then three closing notes.

#include "app/panel.hpp"

namespace tarnis::app {

class QuickGuide : public Panel {
 public:
  // `ui_zoom`: the interface zoom in force, read each frame.
  explicit QuickGuide(const float& ui_zoom) : Panel("guide", Place::Window), ui_zoom_(ui_zoom) {}
  // The quick guide window, while open.
  void draw() override;

 private:
  // The guide's scroll area, at most 560 points high.
  void content();
  // The guide's sections, titles and bodies, into the current window.
  void body();

  const float& ui_zoom_;
};

}  // namespace tarnis::app
