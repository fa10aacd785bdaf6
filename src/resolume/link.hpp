#pragma once
// Linking the project's LED screens to the media server's slices: first by
// name, then, for the screens still free, by where the screen stands in the
// audience's view against where the slice sits in the composition. Every
// screen gets at most one slice and every slice serves at most one screen.
//
// Names are written by people, in Vietnamese or English, with numbers and
// position words: they are reduced to tokens, the left/right/centre/top/
// bottom words of both languages read alike, filler words ("led",
// "screen", "màn hình", ...) are ignored, and numbers must agree:
// "LED Trái 1" and "Left 01" are the same name.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "resolume/screen_setup.hpp"

namespace tarnis::resolume {

// A screen's extent in the audience's view: x, y, w, h as fractions of the
// span of all screens, y down from the top.
using Extent = std::array<float, 4>;

// The comparable tokens of a name: normalised (lower case, Vietnamese
// accents folded), cut into runs of letters and digits and again between
// ASCII digits and anything else, position words replaced by "l", "r",
// "c", "t" or "b".
std::vector<std::string> name_tokens(std::string_view name);

// How well two names match, 0 to 1: 1 for the same tokens; 0 when both hold
// numbers that differ or when nothing but fillers is left to compare; else
// the share of shared words (at least 0.55 when the shorter list is fully
// shared and no list holds five words), times 0.8 when only one name holds
// numbers.
float name_match_score(std::string_view a, std::string_view b);

// One slice index (or none) per screen name: by name where the score is at
// least 0.5, best scores first; then by position, for the screens with an
// extent (`extents` may be shorter than `names`), against the enabled
// slices that show the composition, where the boxes overlap by an IoU of at
// least 0.55. A damaged slice (slice_damaged) is never linked.
std::vector<std::optional<std::size_t>> auto_assign(std::span<const std::string> names,
                                                    std::span<const std::optional<Extent>> extents,
                                                    const ScreenSetup& setup);

// A stored link found again: by the slice's unique id (when given and not
// 0), else by its exact label ("<screen> / <slice>"); none when that slice
// is damaged.
std::optional<std::size_t> find_slice(const ScreenSetup& setup, std::optional<std::uint64_t> slice_id,
                                      std::optional<std::string_view> label);

}  // namespace tarnis::resolume
