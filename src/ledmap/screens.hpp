#pragma once
// Screens in the working copy: the joined fills that are screens (solid,
// large enough, not nested in another), parted where a blur bridged two
// boxes of one colour; and screens drawn as a texture no one colour fills.

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "ledmap/edges.hpp"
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

// Cuts each group whose box overlaps another's back to the box of its body:
// every square of its pixels thicker than an outline (kOutlineRunMost + 1
// a side), which no band of an outline holds. A neighbour's outline drawn
// in this fill's colour, with a line between them that a JPEG blurred to
// the colour, joins the fill as a thin band round the neighbour; it is
// that neighbour's mark, and the group's box does not reach over it. A
// group that is mostly bands (a frame) is left as it is.
void trim_to_bodies(std::vector<Group>& groups, const Labelled& labelled, Sets& sets,
                    const std::vector<std::uint8_t>& rgb, std::uint32_t w);

// Drops the hollow groups: a frame drawn with the ground inside (or two
// drawn edge to edge) is no screen, however thick its stroke against its
// size. Hollow: half its box or more is the ground. A name on a screen,
// or a grid of ground-coloured lines, leaves more of the fill.
void drop_hollow(std::vector<Group>& groups, const std::vector<std::uint8_t>& rgb, std::uint32_t w, const Ground& ground);

// The paper darkened by a drop shadow: on a light or grey ground, a colour
// of no hue of its own, at most kShadowDepth levels darker.
template <typename P>
bool paper_shade(const P& c, const Ground& ground) {
  if (ground == Ground::Dark) return false;
  const Rgb paper = ground.colour();
  const double darker = luma(paper) - luma(c);
  const std::array<double, 2> hue = chroma_apart(c, paper);
  return darker > 0 && darker <= kShadowDepth && std::hypot(hue[0], hue[1]) < kChromaApart;
}

// Drops the drop shadows that the fill took for groups of their own: on
// paper, a group of the paper darkened (paper_shade) whose box overlaps
// that of a screen of a hue (the shape that casts it lies over it; screens
// are drawn side by side, never over each other), or that is a band no
// wider than a shadow's reach past such a screen's outline (the part of
// the shadow the screen leaves free).
void drop_shades(std::vector<Group>& groups, const Ground& ground);

// Adds the screens drawn as a texture: patches of ink (not the ground nor a
// shade of the paper) clear of every group but the shades and the
// fragments smaller than a screen, which a patch round them takes in.
void add_textured(std::vector<Group>& groups, const std::vector<std::uint8_t>& rgb, std::uint32_t w, std::uint32_t h,
                  const Ground& ground, std::uint64_t min_count);

}  // namespace tarnis::ledmap::analysis
