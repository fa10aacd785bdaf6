#pragma once
// Grid lines: how the lines of a screen's panel grid show on the
// full-size picture, and the shares of a pixel taken as a mix of three
// colours (the ground, a fill and its grid line). A grid re-exported with
// smoothing blends each panel's border into the line and the ground, and
// spreads each line over as many pixels as the scaling made it wide.

#include <array>
#include <cstdint>
#include <optional>

#include "ledmap/map_model.hpp"
#include "ledmap/picture.hpp"

namespace tarnis::ledmap::analysis {

using SampleLines = std::array<std::int64_t, kEdgeSamples>;

struct GridLines {
  // Runs of lines across the box without the fill's colour at any of
  // their samples, with it on both sides, no wider than kGridLineMost.
  int runs = 0;
  int widest = 0;  // lines, the widest run
  // Of the widest run's lines, the one farthest from the fill: the mean of
  // what it shows that is neither the fill nor the ground (a scaled line
  // is seen blended, its own colour nowhere). None where less than half
  // its samples show such a colour.
  std::optional<Rgb> colour;
};

// The grid lines inside the box (left, top, right, bottom; right and
// bottom exclusive) of a screen of `fill`, sampled at `rows` and `cols`.
GridLines grid_lines(const Picture& picture, const std::array<std::int64_t, 4>& box, const SampleLines& rows,
                     const SampleLines& cols, const Rgb& fill, const Ground& ground);

// The shares of `a` and of `b` in p taken as a mix of `from`, `a` and
// `b`, by least squares; none where the three lie nearly on one line or
// p lies off their plane by the same-colour distance or more.
std::optional<std::array<double, 2>> mix_share3(const std::uint8_t* p, const Rgb& from, const Rgb& a, const Rgb& b);

// Whether p, a border pixel of a smoothed grid of `fill` whose lines show
// `line`, is the screen's: taken as a mix of the ground, the fill and the
// line, it holds less of the ground than of fill and line together.
bool grid_border(const std::uint8_t* p, const Rgb& ground, const Rgb& fill, const std::optional<Rgb>& line);

}  // namespace tarnis::ledmap::analysis
