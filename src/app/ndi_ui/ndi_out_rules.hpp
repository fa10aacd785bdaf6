#pragma once
// The NDI outputs window's plain rules, apart from ImGui so that tests
// check them without a frame: what an add button appends, how a picture
// choice and an output's state read, and which camera views the outputs
// render into.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "project/outputs.hpp"
#include "project/timeline.hpp"

namespace tarnis::app {

// The add row's three kinds of new output.
enum class NdiNewOutput { Comp, View, Camera };

// The output a click appends to a list of `existing` outputs: enabled, at
// 30 fps; a comp at most 3840 × 2160 named "Velmora Stage Comp" (with
// existing + 1 after it on a list that is not empty), the 3D view or the
// first saved view at 1920 × 1080.
project::NdiOutput new_ndi_output(NdiNewOutput kind, std::size_t existing);

// A picture choice as the window names it (translated); a saved view by
// its name from `presets`, "#c+1" when there is none at that place.
std::string ndi_output_label(std::span<const project::CameraPreset> presets, const project::NdiOutputSource& what);

// The choices of the picture combo: the view, comps 0..extra_comps, then
// saved views 0..presets-1.
std::vector<project::NdiOutputSource> ndi_output_choices(std::size_t extra_comps, std::size_t presets);

// A running sender's statistics as read once (relaxed: the sending thread
// writes them, a line may mix moments).
struct NdiSenderFigures {
  std::uint32_t connections = 0;
  std::uint32_t fps_x100 = 0;
  std::uint64_t dropped = 0;
  std::uint32_t send_us = 0;
};

// "● 2 máy đang nhận · 1280×720 · 29.9 fps · 3 khung bỏ · 1.2 ms" for a
// running sender sending w × h; the receivers and the dropped-frame word
// are translated, the line's frame is not.
std::string ndi_running_line(const NdiSenderFigures& figures, std::uint32_t w, std::uint32_t h);
// "✖ " and the start error, shown as it is.
std::string ndi_failed_line(std::string_view error);
// Whether `what` names a saved view that `presets` does not hold: such an
// output has nothing to send, so no sender is announced for it.
bool ndi_view_missing(std::span<const project::CameraPreset> presets, const project::NdiOutputSource& what);
// For an output of a saved view that `presets` does not hold (none saved,
// or one removed): the line that says there is no saved view to send.
std::optional<std::string> ndi_missing_view_line(std::span<const project::CameraPreset> presets,
                                                 const project::NdiOutputSource& what);

// The size buttons, highlighted on exact equality.
struct NdiSizeChoice {
  std::string_view shown;
  std::uint32_t width;
  std::uint32_t height;
};
inline constexpr std::array<NdiSizeChoice, 3> kNdiSizeChoices{{
    {"720p", 1280, 720},
    {"1080p", 1920, 1080},
    {"4K", 3840, 2160},
}};
// The rate buttons, shown without decimals, highlighted on exact equality.
inline constexpr std::array<float, 4> kNdiRateChoices{25.0f, 30.0f, 50.0f, 60.0f};
// The size fields' range.
inline constexpr std::uint32_t kNdiMinSide = 64;
inline constexpr std::uint32_t kNdiMaxSide = 8192;

}  // namespace tarnis::app
