#include "performers/stage_area.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarnis::performers {
namespace {

// 16 columns from lateral -2 to 2; deck in columns 4..11 (lateral -1..1),
// rows 0..40, plus column 12 to row 20.
StageArea sample_deck() {
  StageArea a;
  a.cols = 16;
  a.lat0 = -2.0F;
  a.cells.assign(static_cast<std::size_t>(a.cols) * a.rows, 0);
  for (std::uint32_t r = 0; r <= 40; ++r) {
    for (std::uint32_t c = 4; c <= 11; ++c) a.cells[c + a.cols * r] = 1;
  }
  for (std::uint32_t r = 0; r <= 20; ++r) a.cells[12 + a.cols * r] = 1;
  return a;
}

TEST(StageArea, FrontEdgeIsTheFarthestDeckEdgeNearTheLateralPosition) {
  const StageArea a = sample_deck();
  EXPECT_FLOAT_EQ(a.front_edge(0.0F, 0.6F).value(), 0.3F + 41 * 0.25F);  // 10.55
  // Only column 12 (centre 1.125) lies within 0.1 of 1.1.
  EXPECT_FLOAT_EQ(a.front_edge(1.1F, 0.1F).value(), 0.3F + 21 * 0.25F);
  // A column centre exactly half a span away still counts.
  EXPECT_FLOAT_EQ(a.front_edge(1.625F, 0.5F).value(), 0.3F + 21 * 0.25F);
  EXPECT_FALSE(a.front_edge(-1.7F, 0.2F).has_value());  // only empty columns
  EXPECT_FALSE(a.front_edge(50.0F, 3.0F).has_value());  // beyond the grid
  EXPECT_FALSE(StageArea{}.front_edge(0.0F, 3.0F).has_value());
}

TEST(StageArea, OnDeckNeedsTheCellAndItsFourNeighboursAtTheRadius) {
  const StageArea a = sample_deck();
  EXPECT_TRUE(a.on_deck(0.0F, 5.0F, 0.35F));
  // Deck columns 4..12 end at lateral 1.25: 0.2 inside the last column, the
  // point 0.35 further out is not deck.
  EXPECT_FALSE(a.on_deck(1.05F, 5.0F, 0.35F));
  EXPECT_TRUE(a.on_deck(1.05F, 5.0F, 0.15F));
  // Column 12 ends at row 20 (distance 5.55): column 12's point 0.4 beyond is not deck.
  EXPECT_FALSE(a.on_deck(1.1F, 5.3F, 0.4F));
  // Outside the grid on every side, and numbers that are not numbers.
  EXPECT_FALSE(a.on_deck(0.0F, 0.2F, 0.0F));
  EXPECT_FALSE(a.on_deck(-2.1F, 5.0F, 0.0F));
  EXPECT_FALSE(a.on_deck(0.0F, 30.0F, 0.0F));
  EXPECT_FALSE(a.on_deck(std::numeric_limits<float>::quiet_NaN(), 5.0F, 0.0F));
  EXPECT_FALSE(a.on_deck(0.0F, 1e30F, 0.0F));
  EXPECT_FALSE(a.on_deck(0.0F, 5.0F, 0.35F + 10.0F));
}

}  // namespace
}  // namespace tarnis::performers
