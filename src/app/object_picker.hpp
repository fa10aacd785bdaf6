#pragma once
// The "Chọn vật thể" popup: what a Shift+click or secondary click in the
// view hit (the shell's pick_target), and the buttons that turn it into
// settings (an LED screen, a light of some kind, the audience position, the
// object selection). Its rows only fill PopupRequests (app/picker_rules.hpp),
// carried out after the window.

#include "app/panel.hpp"
#include "app/picker_rules.hpp"

namespace tarnis::app {

class Shell;

class ObjectPicker : public Panel {
 public:
  explicit ObjectPicker(Shell& shell) : Panel("object_picker", Place::Window), shell_(shell) {}
  // The "Chọn vật thể" window while a pick is shown, and its results.
  void draw() override;
  // Where the window was placed and the screen list a picture turn left
  // (tests hand the popup a turn).
  ObjectPickerState& state() { return state_; }

 private:
  // The popup's rows for `target`: what the pick hit and the buttons, which
  // only fill `requests`.
  void rows(const PickTarget& target, PopupRequests& requests);

  Shell& shell_;
  ObjectPickerState state_;
};

}  // namespace tarnis::app
