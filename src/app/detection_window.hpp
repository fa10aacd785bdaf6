#pragma once
// The detection window: what the last show build recognised (the project's
// screens, the light types and lasers, the audience areas, the effect
// devices, the light blockers, the scene's size) and the hand corrections
// of the light detection. None of its state is saved.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lights/detect.hpp"

#include "app/detection_rules.hpp"
#include "app/top_bar_kept.hpp"
#include "app/window_panel.hpp"

namespace tarnis::session {
class Session;
}

namespace tarnis::app {

class EditShell;
class Notifier;
struct Panels;

// The window's width, its height and the height of its scroll area's
// contents when last drawn, points (0: not drawn yet); the window follows
// its contents up to the scroll area's cap.
struct DetectionWindowState {
  float width = 0.0f;
  float height = 0.0f;
  float content_height = 0.0f;
  // Types dropped from the window while it stays open. Each keeps its row:
  // its text at its place in the list, dimmed, with a "↺" where its "✖"
  // stood, so the rows under the pointer stay where they were (the next
  // type's "✖" never slides under it). A row goes when its name is
  // restored or the window closes.
  struct DroppedRow {
    std::size_t position = 0;  // in the list of types as it was drawn
    std::string name;          // as `not_lights` holds it
    std::string text;          // the row's text when it was dropped
  };
  std::vector<DroppedRow> dropped;
};

class DetectionWindow : public WindowPanel {
 public:
  // What the window works on; every reference outlives it.
  struct Context {
    session::Session& session;
    // The rebuild after a hand correction.
    EditShell& edits;
    Notifier& notifier;
    // A screen's line opens it in the LED Screens tab: its selection and
    // the tab.
    std::optional<std::size_t>& selected_screen;
    Panels& panels;
    const float& ui_zoom;  // the interface zoom in force
  };
  explicit DetectionWindow(Context context) : WindowPanel("detection"), c_(context) {}
  // The top bar's "🔎 Nhận diện" switch.
  std::optional<BarToggle> bar_toggle() override;
  // The sizes kept between frames (tests read them).
  DetectionWindowState& state() { return state_; }

 private:
  // The "🔎 Nhận diện" window while it is open, and its results once it
  // ended; closed, it keeps no dropped rows.
  void hidden() override { state_.dropped.clear(); }
  WindowFrame frame() override;
  void content() override;
  void after() override;
  // The window's sections over the built show; rows only record the three
  // results, which the window carries out after it is drawn.
  void body(std::optional<std::size_t>& open_screen, std::optional<std::string>& drop,
            std::optional<std::string>& restore);
  // One project screen: its swatch and its line, which opens it.
  void detected_screen_row(std::size_t index, std::optional<std::size_t>& open_screen);

  Context c_;
  DetectionWindowState state_;
  DetectionRequests requests_;  // this frame's rows' results
  KeptTranslation toggle_text_;
};

// The groups the window counts as lights: all but the lasers, in order.
std::vector<const lights::detect::FixtureGroup*> detected_items(std::span<const lights::detect::FixtureGroup> groups);

}  // namespace tarnis::app
