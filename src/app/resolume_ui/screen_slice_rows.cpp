// The Resolume slice rows of the LED Screens editor: what the link gives
// a screen, and the buttons that change it.
#include "app/resolume_ui/screen_slice_rows.hpp"

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>

#include "app/edit_ops.hpp"
#include "app/panel.hpp"
#include "app/resolume_ui/link_state.hpp"
#include "app/ui.hpp"
#include "app/wrap_row.hpp"
#include "app/work/resolume_link.hpp"
#include "i18n/i18n.hpp"
#include "session/session.hpp"

namespace tarnis::app {

namespace {

constexpr ui::Rgb kLinkColour{255, 140, 40};

}  // namespace

// Read-only half of the rows: it draws from the project's screen and edits nothing. Each item's
// width is measured and given to the WrapRow before the item is drawn, so the row can place it; a
// new item needs the same pair of calls in that order.
void screen_slice_info(const session::Session& s, std::size_t index) {
  if (index >= s.project.screens.size()) return;
  const project::ScreenConfig& screen = s.project.screens[index];
  WrapRow row;
  if (!screen.slice) {
    const std::string_view none = i18n::tr("Chưa gán slice Resolume");
    // A string_view need not end in a null, so both ends are passed to ImGui.
    row.next(ImGui::CalcTextSize(none.data(), none.data() + none.size()).x);
    ui::weak(none);
  } else {
    const std::string shown = "🔗 " + *screen.slice;
    row.next(ImGui::CalcTextSize(shown.data(), shown.data() + shown.size()).x);
    ui::text_coloured(shown, kLinkColour);
    ui::hover_text(screen.slice_out ? i18n::tr("Lấy từ output của screen này trong Resolume (NDI / Syphon)")
                                    : i18n::tr("Lấy đúng phần comp của slice (Input Selection)"));
    if (screen.slice_out) {
      const std::string_view out = i18n::tr("· output");
      row.next(ImGui::CalcTextSize(out.data(), out.data() + out.size()).x);
      ui::text(out);
    }
  }
  // The turn and the masks are shown whether or not a slice is linked, since a screen without one
  // can still carry them.
  if (const std::optional<float> turn = resolume_ui::corner_pin_turn(screen)) {
    const std::string shown = i18n::tr_format("↻ xoay {:.1}°", *turn);
    row.next(ImGui::CalcTextSize(shown.c_str()).x);
    ui::text(shown);
  }
  // Counts masks, not outlines: one mask with three contours shows as 1.
  if (!screen.masks.empty()) {
    const std::string shown = i18n::tr_format("◐ {n_masks} mask", i18n::arg("n_masks", screen.masks.size()));
    row.next(ImGui::CalcTextSize(shown.c_str()).x);
    ui::text(shown);
  }
}

// Draws the buttons and answers true only when one of them changed the screen; the editor then
// raises its frame's mapping flag. Opening the link with the first button leaves the answer false.
bool screen_slice_section(session::Session& s, EditShell& edits, ResolumeLinkService& resolume, const PanelList& panels,
                          std::size_t index) {
  if (index >= s.project.screens.size()) return false;
  WrapRow row;
  const std::string_view open = i18n::tr("🔗 Resolume…");
  row.next(button_width(open));
  if (ui::button(open, "res_open")) resolume.reimport_xml();
  ui::hover_text(i18n::tr("Gán slice từ Advanced Output của Resolume"));

  bool changed = false;
  const project::ScreenConfig& screen = s.project.screens[index];
  if (!screen.slice) {
    // Tests whether a turn exists, not its size: a turn of 0.0 still brings up the button.
    if (resolume_ui::corner_pin_turn(screen) || !screen.masks.empty()) {
      const std::string_view unwarp = i18n::tr("Bỏ xoay / mask");
      row.next(button_width(unwarp));
      if (ui::button(unwarp, "res_unwarp")) {
        // The step's name is passed as a key, while the button's label is translated. The edit
        // goes through the session because `screen` is a const reference.
        edit_screens(edits, i18n::key("Bỏ xoay / mask"), ScreenTouch::Picture,
                     [&] { s.project.screens[index].clear_warp(); });
        changed = true;
      }
    }
  } else {
    const std::string_view rematch = i18n::tr("↻ Khớp lại");
    row.next(button_width(rematch));
    if (ui::button(rematch, "res_rematch")) {
      // Takes no index: the request goes to the shared link service rather than to this screen
      // alone, and it counts as a change whatever it finds.
      resolume.rematch();
      changed = true;
    }
    ui::hover_text(i18n::tr("Đọc lại file Resolume và lấy lại đúng vùng slice"));
    const std::string_view unlink = i18n::tr("✖ Bỏ gán");
    row.next(button_width(unlink));
    if (ui::button(unlink, "res_unlink")) {
      edit_screens(edits, i18n::key("Bỏ gán slice"), ScreenTouch::Picture,
                   [&] { s.project.screens[index].clear_mapping(); });
      changed = true;
    }
    ui::hover_text(i18n::tr("Thành vùng chữ nhật thường (giữ vị trí)"));
  }
  // These buttons made their own undo steps: the tab's end-of-frame step
  // must not record the same change a second time.
  if (changed) panels.send(PanelMessage::ScreensChangedOutside);
  return changed;
}

}  // namespace tarnis::app
