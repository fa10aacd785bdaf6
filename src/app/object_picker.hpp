#pragma once
// The "Chọn vật thể" popup: what a Shift+click or secondary click in the
// view hit (the shell's pick_target), and the buttons that turn it into
// settings (an LED screen, a light of some kind, the audience position, the
// object selection). Its rows only fill PopupRequests (app/picker_rules.hpp),
// carried out after the window.

#include <optional>
#include <string>

#include "app/panel.hpp"
#include "app/picker_rules.hpp"

namespace tarnis::session {
class Session;
}

namespace tarnis::app {

class EditShell;
class Notifier;
class ObjectEditing;
struct Panels;
struct ScreenMapState;
struct ViewState;

class ObjectPicker : public Panel {
 public:
  // What the popup shows and does; every reference outlives it.
  struct Context {
    session::Session& session;
    // The pick shown, its placements and the selection a row makes.
    ObjectEditing& objects;
    EditShell& edits;
    Notifier& notifier;
    // The turn step the screens' turn buttons share.
    ViewState& view;
    // The screen a row selects, in the LED Screens tab.
    ScreenMapState& screen_map;
    // The fixture type whose section the Lights tab opens once.
    std::optional<std::string>& reveal_light_type;
    // The tab a row shows.
    Panels& panels;
  };
  explicit ObjectPicker(Context context) : Panel("object_picker", Place::Window), c_(context) {}
  // The "Chọn vật thể" window while a pick is shown, and its results.
  void draw() override;
  // Where the window was placed and the screen list a picture turn left
  // (tests hand the popup a turn).
  ObjectPickerState& state() { return state_; }

 private:
  // The popup's rows for `target`: what the pick hit and the buttons, which
  // only fill `requests`.
  void rows(const PickTarget& target, PopupRequests& requests);

  Context c_;
  ObjectPickerState state_;
};

}  // namespace tarnis::app
