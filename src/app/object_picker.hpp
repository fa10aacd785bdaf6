#pragma once
// The "Chọn vật thể" popup: what a Shift+click or secondary click in the
// view hit (the shell's pick_target), and the buttons that turn it into
// settings (an LED screen, a light of some kind, the audience position, the
// object selection). Its rows only fill PopupRequests (app/picker_rules.hpp),
// carried out after the window.

#include <optional>
#include <string>

#include "app/window_panel.hpp"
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

class ObjectPicker : public WindowPanel {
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
  explicit ObjectPicker(Context context) : WindowPanel("object_picker"), c_(context) {}
  // Where the window was placed and the screen list a picture turn left
  // (tests hand the popup a turn).
  ObjectPickerState& state() { return state_; }

 private:
  // The "Chọn vật thể" window shows while a pick is shown; its results
  // are carried out once it ended.
  bool shown() const override;
  void hidden() override;
  WindowFrame frame() override;
  void content() override;
  void closed() override { dismissed_ = true; }
  void after() override;
  // The popup's rows for `target`: what the pick hit and the buttons, which
  // only fill `requests`.
  void rows(const PickTarget& target, PopupRequests& requests);

  Context c_;
  ObjectPickerState state_;
  // What this frame's window asked for: its rows' requests, its close button.
  PopupRequests requests_;
  bool dismissed_ = false;
};

}  // namespace tarnis::app
