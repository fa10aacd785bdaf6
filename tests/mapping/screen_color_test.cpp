// The screens' colour rule: the first screens' swatches, every HSV sector,
// and indices far past any real screen list.
#include "mapping/screen_color.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace tarnis::mapping {
namespace {

TEST(ScreenColor, ChannelsPerSectorAreTruncated) {
  struct Case {
    std::size_t index;
    Rgba8 rgba;
  };
  // Hues 0.52, 0.657, 0.794, 0.931, 0.068, 0.205, 0.342: indices 0 to 6
  // pass through all six sectors; 76 is 0.3 × 255 = 76.5 cut, not rounded.
  const Case cases[] = {
      {0, {76, 233, 255, 255}}, {1, {76, 86, 255, 255}},  {2, {212, 76, 255, 255}},
      {3, {255, 76, 150, 255}}, {4, {255, 149, 76, 255}}, {5, {213, 255, 76, 255}},
      {6, {76, 255, 85, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(screen_color(c.index), c.rgba);
  }
}

TEST(ScreenColor, LargeIndicesStayOnTheWheel) {
  // 1000 × 0.137 is a whole number of turns: the colour of screen 0 again.
  EXPECT_EQ(screen_color(1000), screen_color(0));
  const Rgba8 far = screen_color(std::size_t{1} << 40);
  EXPECT_EQ(far, (Rgba8{253, 76, 255, 255}));
  const Rgba8 last = screen_color(~std::size_t{0});
  EXPECT_EQ(last[3], 255);
  EXPECT_EQ(std::min({last[0], last[1], last[2]}), 76) << "saturation 0.7 keeps the lowest channel at 76";
}

}  // namespace
}  // namespace tarnis::mapping
