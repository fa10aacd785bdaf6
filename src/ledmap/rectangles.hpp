#pragma once
// Rectangles: the screens' rectangles at full size kept apart (a growth
// never reaches into a neighbour, no two overlap, the loose sides of a
// stroke are no screens), and put in reading order.

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "ledmap/edges.hpp"
#include "project/sources.hpp"

namespace tarnis::ledmap::analysis {

// Grows `e` by `grow` (left, top, right, bottom), each side only as far as
// it stays off every box of `others` that it did not already overlap: a
// region never grows into its neighbour.
Edges grown_apart(const Edges& e, const Edges& grow, std::span<const Edges> others, std::size_t self);

// No two regions share a pixel. Of two that overlap by half the smaller
// one's rectangle or more, or where the one of fewer pixels surrounds the
// other whole, the one of fewer pixels is dropped (a ring of blended
// pixels beside its box, a box repeated, a frame); of two that overlap
// less, the one of fewer pixels is cut back off the other on the side
// that costs it least. Boxes drawn over each other end up side by side.
void part_overlaps(std::vector<project::MapRegion>& regions);

// A side of an outline stroke that came apart from the rest of its frame
// (a JPEG blurs a thick stroke's corners) is a thin solid strip of its
// own: a region at most `thin` pixels across, three times as long, that
// runs along a side of a region three times its size, at most 2 pixels
// off it or into it, over at least 80 % of its length without the frame's
// corners, is dropped; so is one up to twice as thick that reaches past
// that side by its own width at both ends (the frame's corners).
std::vector<bool> stroke_pieces(std::span<const std::array<float, 4>> rects, float thin);

// The last strip of panels beyond a grid line, a pixel or two wide, that a
// JPEG blurred with the ground into a shade of its own: a region at most
// `thin` pixels across, three times as long, along a side of a region three
// times its size (at most 2 pixels off it or into it, over 80 % of its
// length), whose colour is a mix of that region's and the ground's, with
// between a fifth and nine tenths of the region's. The strip is the
// screen's; its own region is dropped. The strip is taken as the working
// copy saw it (`boxes`): its own edges, looked for in a colour that is
// half the ground's, may run off into the ground.
std::vector<bool> blurred_strips(std::span<const std::array<float, 4>> boxes, std::span<const std::array<float, 4>> rects,
                                 std::span<const Rgb> colours, const Rgb& ground, float thin);

// The regions without the sides of strokes that came apart (stroke_pieces).
void drop_stroke_pieces(std::vector<project::MapRegion>& regions, float thin);

// The regions without drop shadows: on paper (a light or grey ground), a
// band of the ground darkened (no hue of its own, at most kShadowDepth
// levels darker), at most `reach` pixels across and three times as long,
// that lies along a side of a region at least its size, at most 2 pixels
// off it or into it, over half its length or more. A shadow
// belongs to no screen.
void drop_shadows(std::vector<project::MapRegion>& regions, const Ground& ground, float reach);

// Sorted stably by row band (twelve horizontal bands of a picture
// `height` pixels high), then by x.
void sort_reading_order(std::vector<project::MapRegion>& regions, std::uint32_t height);

}  // namespace tarnis::ledmap::analysis
