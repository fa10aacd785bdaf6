#pragma once
// The quick guide: its window (opened from the top bar) and its texts,
// fourteen numbered steps that walk a new user from Resolume's output to a
// finished show, then three closing notes.

#include "app/top_bar_kept.hpp"
#include "app/window_panel.hpp"

namespace tarnis::app {

class QuickGuide : public WindowPanel {
 public:
  // `ui_zoom`: the interface zoom in force, read each frame.
  explicit QuickGuide(const float& ui_zoom) : WindowPanel("guide"), ui_zoom_(ui_zoom) {}
  // The top bar's "❓ Hướng dẫn" button.
  std::optional<BarToggle> bar_toggle() override;

 private:
  WindowFrame frame() override;
  // The guide's scroll area, at most 560 points high.
  void content() override;
  // The guide's sections, titles and bodies, into the current window.
  void body();

  const float& ui_zoom_;
  KeptTranslation toggle_text_;
};

}  // namespace tarnis::app
