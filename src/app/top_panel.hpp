#pragma once
// The top panel: the bar of identity, file and composition controls and the
// view and window switches, with the quick toolbar under it. Its window is
// placed across the display's top by the frame driver (top_panel_window.cpp);
// the bar is top_bar.cpp, its file group and the snapshot top_bar_file.cpp,
// its composition group top_bar_comp.cpp. The texts and steps they show
// come from top_bar_labels.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/layout.hpp"

namespace tarnis::app {

class Shell;
class QuickToolbar;
class WrapRow;

// The top panel's window height before it has measured its rows: two
// rows of buttons.
float first_top_panel_height();

// The share of the window's height the top panel may take at most, and
// that height for a window `display_height` points high.
inline constexpr float kTopPanelShare = 0.5f;
float top_panel_cap(float display_height);

// The rooms the bar keeps for labels that change with a count or a factor,
// whatever they read (points), measured once per language and font.
struct TopBarRooms {
  float ndi_out = 0.0f;     // "📡 NDI out" or up to 99 outputs sending, a selectable
  float multi_comp = 0.0f;  // "➕ Nhiều comp" or up to 99 comps, a button
  float zoom = 0.0f;        // "🔍 " and three digits, a button
};
const TopBarRooms& top_bar_rooms();

class TopPanel {
 public:
  TopPanel(Shell& shell, QuickToolbar& toolbar) : shell_(shell), toolbar_(toolbar) {}
  // The top panel in `area`: the bar over the quick toolbar. It keeps the
  // height its rows took (height()): the window is sized by the last
  // measure, and a row that wrapped anew shows the panel at its new height
  // from the next frame on.
  // Never taller than top_panel_cap of the display: past it, the rows
  // scroll with the wheel.
  void draw(const AreaRect& given);
  // Height the top panel's rows took when last drawn, points (0 before the
  // first time).
  float height() const { return height_; }
  // The top panel's contents (identity, file and comp controls, switches,
  // menus) above the quick toolbar.
  void body();
  // The wall clock of snapshot names; empty: the system clock.
  void set_wall_clock(std::function<std::chrono::system_clock::time_point()> clock) {
    wall_clock_ = std::move(clock);
  }

 private:
  // The bar row: identity, file group, composition group, view and windows.
  void bar();
  void files(WrapRow& row);
  void comp(WrapRow& row);
  // The recent-files menu's body; a click puts its path in `chosen`.
  void recent_menu(const std::vector<std::filesystem::path>& paths, std::optional<std::filesystem::path>& chosen);
  // Reads back the view, keeps it in work.pending_snapshot and asks for a
  // file name (no dialog while another is open).
  void take_snapshot();
  void zoom_menu();
  // The language menu's body; a click puts its code in `chosen`.
  void language_menu(std::string_view current, std::optional<std::string>& chosen);

  Shell& shell_;
  QuickToolbar& toolbar_;
  float height_ = 0.0f;
  bool overflowing_ = false;  // the rows took more than the cap
  std::function<std::chrono::system_clock::time_point()> wall_clock_;
};

}  // namespace tarnis::app
