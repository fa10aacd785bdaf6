#include "app/song_time.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace tarnis::app {
namespace {

TEST(SongTime, RoundsToTenthsBeforeSplittingMinutes) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const struct {
    double seconds;
    const char* shown;
  } cases[] = {
      {65.3, "1:05.3"},
      {65.25, "1:05.2"},   // an exact tie goes to the even tenth
      {0.75, "0:00.8"},    // ... upwards too
      {65.35, "1:05.3"},   // just below the tie as a double: no double rounding
      {59.96, "1:00.0"},   // never "0:60.0"
      {3599.96, "60:00.0"},
      {0.0, "0:00.0"},
      {-0.0, "0:00.0"},
      {-3.0, "0:00.0"},
      {-0.01, "0:00.0"},
      {kInf, "0:00.0"},
      {-kInf, "0:00.0"},
      {std::numeric_limits<double>::quiet_NaN(), "0:00.0"},
      // Far past 2^64 seconds, exactly: 1.1e21 = 60 × 18333333333333333333 + 20.
      {1.1e21, "18333333333333333333:20.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt_minutes_seconds(c.seconds), c.shown) << c.seconds;
}

TEST(SongTime, MinutesSaturateAtTheLargest64BitCount) {
  for (const double seconds : {1.2e21, 1e300, std::numeric_limits<double>::max()}) {
    const std::string shown = fmt_minutes_seconds(seconds);
    EXPECT_TRUE(shown.starts_with("18446744073709551615:")) << shown;
    // The seconds part keeps its shape.
    EXPECT_EQ(shown.size(), std::string("18446744073709551615:00.0").size()) << shown;
  }
}

}  // namespace
}  // namespace tarnis::app
