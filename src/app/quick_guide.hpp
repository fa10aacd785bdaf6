#pragma once
// The quick guide: its window (opened from the top bar) and its texts,
// fourteen numbered steps that walk a new user from Resolume's output to a
// finished show, then three closing notes.

#include "app/panel.hpp"

namespace tarnis::app {

class Shell;

class QuickGuide : public Panel {
 public:
  explicit QuickGuide(Shell& shell) : Panel("guide", Place::Window), shell_(shell) {}
  // The quick guide window, while open.
  void draw() override;

 private:
  // The guide's scroll area, at most 560 points high.
  void content();
  // The guide's sections, titles and bodies, into the current window.
  void body();

  Shell& shell_;
};

}  // namespace tarnis::app
