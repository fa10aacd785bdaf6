#pragma once
// The link between the project's LED screens and the media server's
// Advanced Output set-up, as the interface holds it between frames, and the
// pure rules the link's window and the screen editor's slice rows share.
// None of the state is saved: the project keeps only the followed file and
// the follow switch.
//
// The list of links has one entry per screen. Deleting a screen would shift
// every later entry onto the wrong screen, so each entry keeps the rules of
// the screen it was made for; `align_links` moves the entries back to their
// screens whenever the screens' rules no longer line up with them.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "i18n/shown.hpp"
#include "project/screen.hpp"
#include "resolume/discovery.hpp"
#include "resolume/screen_setup.hpp"

namespace tarnis::app {

struct ResolumeLink {
  using TimePoint = std::chrono::steady_clock::time_point;
  // Where the media server's folders are looked for: the process's own
  // environment, or a temporary home in tests.
  resolume::SystemLookup lookup;
  std::vector<resolume::SetupFile> files;  // newest first per server folder
  std::optional<std::filesystem::path> blocked_dir;
  std::optional<TimePoint> scanned_at;
  std::optional<resolume::ScreenSetup> setup;  // what the window shows and an apply uses
  std::optional<std::filesystem::path> xml_path;  // the file `setup` came from
  std::vector<std::filesystem::path> watched;      // the files whose saves change `setup`
  std::optional<i18n::Deferred> status;            // error or notice of the last import
  std::vector<std::optional<std::size_t>> links;   // per screen: a slice of `setup`
  std::vector<std::vector<project::ScreenRule>> link_rules;  // per entry: its screen's rules
  bool from_output = false;  // screens take their slice from their server screen's output
  std::optional<TimePoint> checked_at;  // the followed file was last looked at
  // The followed files' modification times as last applied or read; empty
  // until the first read (a project just opened is remapped at once).
  std::vector<std::pair<std::filesystem::path, std::filesystem::file_time_type>> file_times;
  // How many links hold each slice, gathered once per window frame.
  std::vector<std::uint32_t> held;

  // Everything but the lookup back to "nothing loaded".
  void reset();
};

namespace resolume_ui {

// More slices than this are refused: matching costs screens × slices on the
// interface thread.
inline constexpr std::size_t kMaxSlices = 10'000;
// The comp size a set-up may give, per side.
inline constexpr std::uint32_t kMinCompSide = 16;
inline constexpr std::uint32_t kMaxCompSide = 16'384;

// Whether four corners (top-left, top-right, bottom-right, bottom-left) form
// an upright rectangle within `tolerance`: top and bottom edges level, left
// and right edges vertical, top-left left of top-right and above
// bottom-left.
bool upright_corners(const std::array<std::array<float, 2>, 4>& corners, float tolerance);

// The marks of a slice, joined by blanks: "↻12.0°" turned, "▱" polygon,
// "◐" masked, "⚠ layer" fed from a layer, "(tắt)" disabled.
std::string slice_label(const resolume::Slice& slice);

// "<name> (<device>)" for every enabled server screen, in order.
std::vector<std::string> output_labels(const resolume::ScreenSetup& setup);

// The slices the links point to, in screen order; empty links and indices
// past the end are skipped.
std::vector<const resolume::Slice*> linked_items(std::span<const std::optional<std::size_t>> links,
                                                 const resolume::ScreenSetup& setup);

// The turn of a screen's corner pin in degrees (the direction of its top
// edge in comp pixels); none without a pin or when the pin is an upright
// rectangle within 0.01.
std::optional<float> corner_pin_turn(const project::ScreenConfig& screen);

// "<edition> · đang dùng (AdvancedOutput.xml)" (translated) for the file in
// use, "<edition> · preset: <stem>" for a preset.
std::string file_label(const resolume::SetupFile& file);

// A slice's entry in a link list: its label, "  [x,y w×h] " and its marks.
std::string slice_entry(const resolume::Slice& slice);

// How many links hold a slice.
std::size_t count_linked(std::span<const std::optional<std::size_t>> links);

// How many links hold each slice (index: slice).
void held_counts(std::span<const std::optional<std::size_t>> links, std::size_t slices,
                 std::vector<std::uint32_t>& counts);

// Makes `links` one entry per screen again. When the screens' rules differ
// from `link_rules` (a screen deleted, merged, brought back), each screen
// takes the first unused old entry made for equal rules, else none; a
// screen added at the end gets none. Afterwards `link_rules` holds the
// screens' rules.
void align_links(std::vector<std::optional<std::size_t>>& links,
                 std::vector<std::vector<project::ScreenRule>>& link_rules,
                 std::span<const project::ScreenConfig> screens);

// A set-up's comp size within kMinCompSide..kMaxCompSide per side.
std::array<std::uint32_t, 2> clamped_comp_size(const resolume::Size& size);

}  // namespace resolume_ui
}  // namespace tarnis::app

namespace tarnis::app {

// What the Resolume window's rows ask for in one frame; carried out after
// the window in this order.
struct ResolumeRequests {
  std::optional<std::filesystem::path> chosen;  // a file picked in the list
  bool other_file = false;                      // "📂 Chọn file khác…"
  bool rescan = false;                          // "↻"
  bool relink = false;                          // "🔗 Tự gán lại"
  bool apply = false;                           // "✔ Áp dụng"
};

}  // namespace tarnis::app
