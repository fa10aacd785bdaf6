#pragma once
// The stage deck as a grid of cells in the main screen's frame: which cells
// in front of the screen are deck where singers, dancers and effect devices
// can stand.

#include <cstdint>
#include <optional>
#include <vector>

#include "project/frames.hpp"

namespace tarnis::scene {
struct Scene;
}

namespace tarnis::performers {

// Column c covers lateral coordinates lat0 + c × cell up to the next edge;
// row r covers distances dist0 + r × cell up to the next edge. Both are
// measured in `frame`: lateral along its side, distance along its facing,
// from its centre.
struct StageArea {
  std::vector<std::uint8_t> cells;  // cols × rows, index column + cols × row; 1 marks deck
  std::uint32_t cols = 0;
  std::uint32_t rows = 72;
  float deck_z = 0.0F;  // deck height, metres
  float lat0 = 0.0F;    // lateral coordinate of the first column's edge
  float dist0 = 0.3F;   // distance of the first row's edge
  float cell = 0.25F;   // edge of a cell, metres
  project::ScreenFrame frame;

  // Whether the cell under (lateral, distance) and the cells `radius` away
  // from it to both sides and both ways in distance are all deck. A point
  // outside the grid is not on deck.
  bool on_deck(float lateral, float distance, float radius) const;

  // The far edge (toward the audience) of the deck near a lateral position:
  // the largest distance at which a deck cell ends, among the columns whose
  // centre lies at most `half_span` from `lateral`. None when those columns
  // hold no deck.
  std::optional<float> front_edge(float lateral, float half_span) const;

  // Whether the cell at (column, row) exists and is deck.
  bool deck_cell(std::int64_t column, std::int64_t row) const;
};

// Finds the stage deck in front of the main screen: the level, upward-facing
// surface (model faces or LED floor panels) with the most area, 0.25 to 4.5 m
// above `floor` and within half_width + 2 m to either side, rasterised into
// deck cells. `half_width` is half the main screen's width, `floor` the
// audience floor height, metres. None when no deck of at least 8 m² lies
// there. Runs one job per mesh instance on the data-parallel pool; the
// result does not depend on the number of threads.
std::optional<StageArea> stage_area(const scene::Scene& scene, const project::ScreenFrame& frame, float half_width,
                                    float floor);

}  // namespace tarnis::performers
