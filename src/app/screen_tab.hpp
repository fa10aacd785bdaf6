#pragma once
// What the LED Screens tab and its sections share within one frame, and the
// small screen rules that the tab, its editor, the pixel map and the
// Resolume window all use. Pure: no ImGui here.
//
// A section never rebuilds or restarts anything itself: it raises a flag of
// the frame's ScreenTabFrame, and the tab acts on the flags once, at its
// end-of-frame commit (so a drag that changes a value every frame still
// starts at most one test-pattern restart per frame).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "project/screen.hpp"
#include "project/sources.hpp"

namespace tarnis::project {
struct Project;
}
namespace tarnis::scene {
struct Scene;
}
namespace tarnis::session {
class Session;
}

namespace tarnis::app {

// One drawing of the LED Screens tab: the notices its sections raise.
struct ScreenTabFrame {
  bool rebuild = false;   // a change needs a new scene (enabled, delete, geometry rules)
  bool mapping = false;   // the edited screen's place or look on its comp changed
  bool input = false;     // its kind, fabric density, drop state or comp input changed
  bool add_comp = false;  // "➕ Thêm comp từ máy khác…" was chosen
  // The editor's "🗑 Xoá màn": the screen to remove at the commit.
  std::optional<std::size_t> delete_request;
  // Some section wants the test-pattern comps redrawn; the commit calls
  // App::refresh_test_patterns once for all of them.
  bool refresh_patterns = false;
};

// The list rows' texts (screen_row_text) kept between frames, by row: a
// row's text is made again only when what it is made from changes (the
// screen's name, kind and input, its surface's area by its bits, the
// language). A steady list then formats nothing and hands the same text at
// the same address to the text drawing, which replays its kept glyphs.
class KeptRowTexts {
 public:
  const std::string& get(std::size_t index, const project::ScreenConfig& screen, float area);

 private:
  struct Row {
    std::string name;
    std::uint32_t area_bits = 0;
    project::ScreenKind kind = project::ScreenKind::Led;
    std::uint32_t input = 0;
    const char* language = nullptr;  // each language's code is a literal of its own
    std::string text;
  };
  std::vector<Row> rows_;
};

// The LED Screens tab's own state (led_screens_tab.cpp, screen_editor.cpp,
// led_map_rows.cpp); the App owns one. Not saved.
struct LedScreensTabState {
  // The screen list as the tab's frame began. Kept between frames and
  // brought up to date screen by screen, so that a frame in which nothing
  // changed copies nothing; the Resolume window has it taken again after
  // its own step, so the tab adds none for the same change.
  std::vector<project::ScreenConfig> snapshot;
  // Screens picked with Ctrl+click or "Chọn hết" (may hold
  // ScreenMapState::selected_screen); their pictures turn together.
  std::vector<std::size_t> multi_selection;
  // The main comp's source from before the LED map was projected onto the
  // screens (led_map_rows.cpp).
  std::optional<project::CompSource> source_before_map;
  KeptRowTexts row_texts;
};

// Indices i in first..end (end excluded) whose scene surface exists and has
// no area (an area that is not a number counts as none), increasing. A
// missing scene gives none.
std::vector<std::size_t> empty_screen_indices(const scene::Scene* scene, std::size_t first, std::size_t end);

// The screens a picture turn applies to: `selected` first, then each entry
// of `multi` not yet listed, in order; indices not below `count` are left
// out.
std::vector<std::size_t> screen_turn_targets(std::optional<std::size_t> selected, std::span<const std::size_t> multi,
                                             std::size_t count);

// Whether two screen lists hold the same screens, every field of every
// screen compared (the drop start too). Mask points are compared by their
// bits: as fast as copying them, and a NaN left in a mask is no change from
// one frame to the next. Nothing is allocated.
bool same_screens(const std::vector<project::ScreenConfig>& a, const std::vector<project::ScreenConfig>& b);
// The same for one screen.
bool same_screen(const project::ScreenConfig& a, const project::ScreenConfig& b);

// Makes `kept` equal to `live` by copying only the screens that differ
// (compared as same_screen does, in the same pass), dropping the ones past
// the end of `live` and appending the new ones. True when anything differed.
// Nothing is allocated while the lists are the same.
bool take_changed_screens(std::vector<project::ScreenConfig>& kept, const std::vector<project::ScreenConfig>& live);

// The comp size that screen rectangles on comp `input` refer to: for an
// extra comp (input >= 1) whose runtime record has a size of its own, that
// size; otherwise (the main comp, a comp past the list, or no size yet) the
// project's comp_size.
std::array<std::uint32_t, 2> input_comp_size(const project::Project& project, const session::Session& session,
                                             std::uint32_t input);

}  // namespace tarnis::app
