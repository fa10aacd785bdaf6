#pragma once
// Pairing the LED screens with the regions of an LED pixel map by geometry
// alone: position in the whole layout, shape and share of the total area.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "project/sources.hpp"

namespace tarnis::ledmap {

// x, y, width, height.
using Rect = std::array<float, 4>;

// A pair whose cost reaches this stays unmatched.
inline constexpr double kMaxPairCost = 2.2;
// The cost of a pair whose numbers give no finite cost (a rectangle without
// width or height, or with numbers that are not finite).
inline constexpr double kUnmatchableCost = 1e6;

// The rectangles mapped into the unit square of their common bounding box
// (each side at least 1e-6 long). With `y_from_top` the input's y grows
// upwards and the result's y is measured down from the top of the box;
// otherwise y is measured down from the box's top already.
std::vector<Rect> normalise_rects(std::span<const Rect> rects, bool y_from_top);

// Mismatch of screen `i` against region `j`: twice the distance between their
// normalised centres, plus 0.35 times the difference of their aspect ratios and
// 0.25 times the difference of their shares of the total area (both as
// absolute logarithms of the ratio). `screen_area` and `region_area` are the
// sums of width times height over all screens and all regions.
double pair_cost(const Rect& screen, const Rect& screen_normalised, float screen_area, const Rect& region,
                 const Rect& region_normalised, float region_area);

// The least-cost one-to-one assignment of the square cost matrix `cost`
// (row-major, n × n): the column of every row.
std::vector<std::size_t> min_cost_assignment(std::span<const double> cost, std::size_t n);

// For each screen rectangle (audience view, y upwards, any unit), the index
// of the map region matched to it, or none. Every region is matched to at
// most one screen; pairs that fit too badly stay unmatched.
std::vector<std::optional<std::size_t>> assign_regions(std::span<const Rect> screens,
                                                       std::span<const project::MapRegion> regions);

}  // namespace tarnis::ledmap
