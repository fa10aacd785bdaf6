#pragma once
// The LED Screens tab: the toolbar that makes and lays out screens, the comp
// size, the LED map rows, the screen list with its selection, the editor of
// the selected screen (its geometry, crop and picture turn), and the end of
// the frame that turns what the frame did into one undo step, one rebuild
// request and one test-pattern restart. ScreenTabFrame and the tab's state
// are in app/screen_tab.hpp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "app/panel.hpp"
#include "app/screen_tab.hpp"
#include "project/screen.hpp"

namespace tarnis::session {
class Session;
}
namespace tarnis::project {
struct Camera;
}
namespace tarnis::scene {
struct ScreenSurface;
}
namespace tarnis::skp {
struct SkpModel;
}

namespace tarnis::app {

class Documents;
class EditShell;
class Notifier;
class ResolumeLinkService;
class CompPreview;
struct FrameDriver;
struct Panels;
struct ScreenMapState;
struct ViewState;

class LedScreensTab : public Panel {
 public:
  // What the tab edits, loads and shows; every reference outlives it.
  struct Context {
    session::Session& session;
    // The LED map's load and the comp layout's mode.
    Documents& documents;
    EditShell& edits;
    ResolumeLinkService& resolume;
    Notifier& notifier;
    const FrameDriver& driver;  // the real comp size
    Panels& panels;
    // The turn step the screens' turn buttons share.
    ViewState& view;
    // The selected screen, the pixel map's comp and the LED map's state.
    ScreenMapState& screen_map;
    const float& ui_zoom;  // the interface zoom in force
    // The one camera flight to a camera (App::fly_to).
    std::function<void(const project::Camera&)> fly_to;
    // The comp picture the crop preview shows.
    CompPreview& comp_preview;
  };
  explicit LedScreensTab(Context context) : Panel("led_screens", LeftTab::LedScreens), c_(std::move(context)) {}
  // The tab's contents, once per frame while it is the left panel's tab.
  void draw() override;
  // A screen-list step made outside the tab: the copy is taken again.
  void on_message(PanelMessage message) override {
    if (message == PanelMessage::ScreensChangedOutside) snapshot();
  }
  // The selection and the list copy kept between frames (tests set them).
  LedScreensTabState& state() { return state_; }

  // The copy of the screen list brought up to date as the tab's frame
  // begins (only the screens that differ are copied), and the end of the
  // frame: the editor's delete, one undo step when the list differs from
  // the copy, the rebuild, one test-pattern restart.
  void snapshot();
  void commit(ScreenTabFrame& frame);
  // The editor of screen `index` (below the number of screens), below the
  // list; its notices go to `frame`, which the tab commits.
  void screen_editor(ScreenTabFrame& frame, std::size_t index);

 private:
  // The tab's pieces in the order it draws them; each notes in `frame` what
  // the commit must do, and acts on the project at once.
  void toolbar(ScreenTabFrame& frame);
  void comp_size_row(ScreenTabFrame& frame);
  // "Chọn hết", "Bỏ chọn" and the Ctrl hint, for a list of `count` rows.
  void screen_selection_row(std::size_t count);
  // Row `index` of the list (below `count`); `area` is its surface's, 0
  // without one.
  void screen_list(ScreenTabFrame& frame, std::size_t index, std::size_t count, float area);
  // The "Nhận comp:" row of a screen fed by comp `input`, listing the main
  // comp and the extra comps: choosing another sets `input` and
  // `input_changed`; "➕ Thêm comp từ máy khác…" sets `add_comp`.
  void screen_input_combo(std::uint32_t& input, bool& input_changed, bool& add_comp);

  // ---- LED map rows (led_map_rows.cpp)
  // The load row, and with a map its summary, actions and assign switch;
  // then what they asked for is carried out, in the order load, re-split,
  // projection, removal.
  void led_map_rows(ScreenTabFrame& frame);
  // The load button with the spinner while a map is read: true when clicked.
  bool led_map_load_button();
  // The summary line and the action row: `resplit`, `projection` (none: no
  // change; true: on; false: off) and `remove` as clicked.
  void led_map_actions(bool& resplit, std::optional<bool>& projection, bool& remove);

  // ---- the editor's geometry section and actions (screen_geometry.cpp)
  // The body of "Hình học (nâng cao)" for `screen`: projection, frame mode
  // (only for a curved or tilted `surface`), front-face angle, front/back
  // swap, the face rules and, with a `model`, the rule pickers. Raises
  // `rebuild` or `mapping` as each change needs.
  static void screen_front_face_rule(project::ScreenConfig& screen, const scene::ScreenSurface* surface,
                                     const skp::SkpModel* model, bool& rebuild, bool& mapping);
  // "🎯 Nhìn màn này" (a flight to the screen `surface`, when there is one)
  // and "🗑 Xoá màn" (sets `delete_request` to `index`).
  void screen_actions(const scene::ScreenSurface* surface, std::size_t index,
                      std::optional<std::size_t>& delete_request);

  // ---- picture turn (screen_turn_panel.cpp)
  // "Xoay:" with 0°, 90°, 180°, 270°: another choice sets `rotation` and `mapping`.
  static void screen_turn_buttons(project::PictureTurn& rotation, bool& mapping);
  // "Lật ngang" and "Lật dọc"; each toggle sets `mapping`.
  static void screen_flip_row(bool& flip_x, bool& flip_y, bool& mapping);

  // ---- crop (screen_crop_editor.cpp)
  // The crop section of screen `index` fed by a comp of `source` pixels:
  // margins, UV numbers, nudges, rounding and the live preview; each edit
  // sets `mapping`.
  void screen_crop_editor(std::size_t index, std::array<std::uint32_t, 2> source, bool& mapping);

  Context c_;
  LedScreensTabState state_;
};

}  // namespace tarnis::app
