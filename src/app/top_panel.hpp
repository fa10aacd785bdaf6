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
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/layout.hpp"
#include "app/panel.hpp"

namespace tarnis::session {
class Session;
}
namespace tarnis::render::gpu {
class Texture;
}

namespace tarnis::app {

class Documents;
class Outputs;
class QuickToolbar;
struct Panels;
class WrapRow;

// The top panel's window height before it has measured its rows: two
// rows of buttons.
float first_top_panel_height();

// The share of the window's height the top panel may take at most, and
// that height for a window `display_height` points high.
inline constexpr float kTopPanelShare = 0.5f;
float top_panel_cap(float display_height);

class TopPanel {
 public:
  // What the bar opens, saves, switches and shows; every reference
  // outlives it.
  struct Context {
    session::Session& session;
    Documents& documents;
    Outputs& outputs;  // the timeline bar's switch
    Panels& panels;
    const float& ui_zoom;  // the interface zoom in force
    const std::shared_ptr<render::gpu::Texture>& logo_texture;
    // The full-screen state the bar's button asks of the window.
    std::optional<bool>& fullscreen_request;
    // The zoom menu's choice: the interface zoom and the fonts at its size.
    std::function<void(float)> apply_zoom;
  };
  TopPanel(Context context, QuickToolbar& toolbar) : c_(std::move(context)), toolbar_(toolbar) {}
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

  Context c_;
  QuickToolbar& toolbar_;
  // This frame's window switches, asked of the panels once per frame
  // (storage kept between frames).
  std::vector<std::pair<Panel*, BarToggle>> toggles_;
  float height_ = 0.0f;
  bool overflowing_ = false;  // the rows took more than the cap
  std::function<std::chrono::system_clock::time_point()> wall_clock_;
};

}  // namespace tarnis::app
