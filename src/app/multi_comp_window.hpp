#pragma once
// The Multiple comps window: every comp with its source and live state, the
// count of screens each feeds, and the buttons that add and remove comps.
// Its own state (the window's size, the list's height, the screen counts)
// lives in the window; none of it is saved.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "project/sources.hpp"

#include "app/window_panel.hpp"

namespace tarnis::session {
class Session;
}

namespace tarnis::app {

class Documents;
class EditShell;

struct MultiCompWindowState {
  // The window's width (the user's), its height and the height of its list
  // of extra comps when last drawn, points (0: not drawn yet): the window
  // follows its contents, and the list scrolls past a cap so that the
  // bottom row stays in view.
  float width = 0.0f;
  float height = 0.0f;
  float list_height = 0.0f;
  // The screens each comp feeds (index: comp number), counted once per
  // frame; kept to reuse its storage.
  std::vector<std::uint32_t> screen_counts;
};

class MultiCompWindow : public WindowPanel {
 public:
  // What the window works on; every reference outlives it.
  struct Context {
    session::Session& session;
    // The file dialogs of the source pickers.
    Documents& documents;
    // The test patterns after a comp is removed.
    EditShell& edits;
    // The NDI window's open flag.
    PanelList& panels;
    // The comp the pixel map shows: follows an added or removed comp.
    std::uint32_t& pixel_map_comp;
    const float& ui_zoom;  // the interface zoom in force
  };
  explicit MultiCompWindow(Context context) : WindowPanel("multi_comps"), c_(context) {}
  // The window's size and the screen counts (tests read them).
  MultiCompWindowState& state() { return state_; }

 private:
  // The "Nhiều comp · nhiều máy" window while open; the rows only record
  // their change and removal, carried out after the rows.
  WindowFrame frame() override;
  void content() override;
  // Extra comp `index`'s row: its number, source combo box and "✖".
  void extra_comp_row(std::size_t index, const project::CompSource& source,
                      std::optional<std::pair<std::size_t, project::CompSource>>& change,
                      std::optional<std::size_t>& removal);
  // The window's bottom row: "➕ Thêm comp" and "🔌 NDI…".
  void add_comp_menu();

  Context c_;
  MultiCompWindowState state_;
};

}  // namespace tarnis::app
