#pragma once
// The screen editor's rules without widgets: the height that keeps a
// screen's real proportions, "Cả comp", the drop switch, the comp choices
// with the combo's closed text, the real-size line and the title of the
// group turn section.
//
// Values reach the editor from project files and from what the user types
// (ImGui reads "nan" and "inf" as numbers), so every rule here turns a
// result that is not a finite number into "no change" rather than writing
// it into the project.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "project/screen.hpp"

namespace tarnis::app {

// Limits of a screen rectangle's width and height, comp pixels.
inline constexpr float kRectSideMin = 1.0f;
inline constexpr float kRectSideMax = 16384.0f;

// What the editor keeps of the screen's scene surface: the real width and
// height in metres (along the screen's frame) and its face count.
struct SurfaceInfo {
  float width = 0.0f;
  float height = 0.0f;
  std::uint64_t faces = 0;
};

// The rectangle height that gives a rectangle `rect_width` wide the
// proportions of a real screen `real_width` × `real_height` m: rounded to
// the nearest whole pixel (halves away from zero) and kept within
// kRectSideMin..kRectSideMax. None when the real width is not above 0 or
// the result is not a finite number.
std::optional<float> keep_ratio_height(float rect_width, float real_width, float real_height);

// "Cả comp": the rectangle covers the whole comp of `comp_size` (width,
// height in pixels) and the corner pin and masks go; the slice link stays.
void fill_whole_comp(project::ScreenConfig& screen, std::array<std::uint32_t, 2> comp_size);

// The drop button: flips `dropped`; a drop starts at `now`, a pull-up
// forgets the start. `now` is the curtains' instant
// (Session::curtain_now), so a screen dropped while an export draws the
// show falls on the export's time as the cue-driven falls do.
void toggle_drop(project::ScreenConfig& screen, std::chrono::steady_clock::time_point now);

// A value that a bounded control handed back: `value` itself when it is
// finite (kept within min..max), else `old`. ImGui lets typed text past
// a control's limits and takes "nan" and "inf" as numbers.
float accept_typed(float value, float old, float min, float max);
// The same for a control without limits.
float accept_typed(float value, float old);

// The "Nhận comp:" list holds comps 0 (the main comp) to `extra_comps`, comp
// n labelled by Session::comp_label(n): its length, capped at what a u32
// comp number reaches.
std::size_t comp_choice_count(std::size_t extra_comps);

// The closed list's text for a screen fed by comp `input`: the label of
// that entry, else (a removed comp) "Comp " and input + 1, counted in 64
// bits so that the largest input never reads as "Comp 0".
std::string input_closed_text(std::uint32_t input, std::size_t extra_comps,
                              const std::function<std::string(std::uint32_t)>& label);

// "Kích thước thật ≈ … m · … mặt · tỉ lệ …", translated; the ratio is 0
// when the height is not above 0.
std::string real_size_line(const SurfaceInfo& surface);

// The title of the section that turns the pictures of the selected screens
// together: with the count of targets (screen_turn_targets) when there
// is more than one.
std::string turn_section_title(std::optional<std::size_t> selected, std::span<const std::size_t> multi,
                               std::size_t count);

}  // namespace tarnis::app
