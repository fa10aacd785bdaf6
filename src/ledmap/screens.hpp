#pragma once
// Screens in the working copy: the joined fills that are screens (solid,
// large enough, not nested in another), parted where a blur bridged two
// boxes of one colour; and screens drawn as a texture no one colour fills.

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "ledmap/fills.hpp"

namespace tarnis::ledmap::analysis {

// A group of joined solid regions: its box, colour sums and pixel count,
// and the set it was made of.
struct Group {
  Region r;
  std::int32_t root = kNone;
  // The set its pixels belong to; a part cut off a group holds that set's
  // pixels within its box, and has no set of its own (`root`).
  std::int32_t origin = kNone;
  // Where a group cut off a joint one ends at the latest, on the side it
  // shares with its other part: left, top, right, bottom in working pixels
  // (right and bottom exclusive); the picture's sides elsewhere.
  std::array<std::int64_t, 4> limit{0, 0, std::numeric_limits<std::int64_t>::max(),
                                    std::numeric_limits<std::int64_t>::max()};
};

// The joined groups of solid regions, without the small and the nested
// ones.
std::vector<Group> groups_of(const Labelled& labelled, Sets& sets, const std::vector<std::uint8_t>& rgb, std::uint32_t w,
                             std::uint32_t h);

// Drops the hollow groups: a frame drawn with the ground inside (or two
// drawn edge to edge) is no screen, however thick its stroke against its
// size. Hollow: half its box or more is the ground. A name on a screen,
// or a grid of ground-coloured lines, leaves more of the fill.
void drop_hollow(std::vector<Group>& groups, const std::vector<std::uint8_t>& rgb, std::uint32_t w, const Ground& ground);

// Adds the screens drawn as a texture: patches of ink clear of every group.
void add_textured(std::vector<Group>& groups, const std::vector<std::uint8_t>& rgb, std::uint32_t w, std::uint32_t h,
                  const Ground& ground, std::uint64_t min_count);

}  // namespace tarnis::ledmap::analysis
