#pragma once
// A deck grid built by hand, as the deck search would leave it for a 12 m
// main screen (half width 6): 65 columns from lateral -8 m, deck cells in a
// block of columns and rows. The frame is turned (facing +y, side -x) and
// moved off the origin so that mixing up world and stage coordinates shows.

#include <cstdint>

#include "performers/stage_area.hpp"

namespace tarnis::performers::testing {

inline StageArea hand_deck(std::uint32_t first_col = 8, std::uint32_t last_col = 55, std::uint32_t last_row = 22) {
  StageArea a;
  a.cols = 65;
  a.lat0 = -8.0F;
  a.deck_z = 1.5F;
  a.frame.centre = {3.0F, 2.0F, 0.0F};
  a.frame.facing = {0.0F, 1.0F, 0.0F};
  a.frame.side = {-1.0F, 0.0F, 0.0F};
  a.cells.assign(static_cast<std::size_t>(a.cols) * a.rows, 0);
  for (std::uint32_t r = 0; r <= last_row; ++r) {
    for (std::uint32_t c = first_col; c <= last_col; ++c) a.cells[c + a.cols * r] = 1;
  }
  return a;
}

// Stage coordinates (lateral, distance) of a world point in the hand deck's frame.
inline float lateral_of(const StageArea& a, float x, float y) {
  return (x - a.frame.centre.x) * a.frame.side.x + (y - a.frame.centre.y) * a.frame.side.y;
}
inline float distance_of(const StageArea& a, float x, float y) {
  return (x - a.frame.centre.x) * a.frame.facing.x + (y - a.frame.centre.y) * a.frame.facing.y;
}

}  // namespace tarnis::performers::testing
