// The turn panel's apply step on a group of screens, and the eye that looks
// at a screen.
#include "mapping/screen_turn.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>

namespace tarnis::mapping {
namespace {

// Tests turn angles in degrees and the eye placed in front of a screen. An edit carries the angles
// shown after and before a panel change, a step to add, and a reset flag; apply_turn works it into
// one screen's angles in place and returns whether they changed. A group is turned by applying the
// same edit to each screen.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(ScreenTurn, WrapKeepsBothEnds) {
  struct Case {
    float in, out;
  };
  // Both 180 and -180 are kept as they stand, though they are the same direction; values outside
  // move by whole turns, as in 185 - 360 = -175. NaN and infinity become 0.
  const Case cases[] = {{185, -175}, {360, 0},  {180, 180},  {-180, -180}, {400, 40},
                        {-185, 175}, {-540, -180}, {720.5f, 0.5f}, {kNan, 0},    {-kInf, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(wrap_turn(c.in), c.out);
  }
}

TEST(ScreenTurn, ApplyToGroup) {
  // Targets at X 10 and 30, the first the primary; Y and Z their own.
  struct Case {
    const char* what;
    TurnEdit edit;
    TurnAngles a, b;  // expected after
  };
  const TurnAngles start_a{10, 5, -20}, start_b{30, 7, 100};
  // A step is relative: 15 takes X from 10 to 25 and from 30 to 45. A drag is absolute, but only
  // on the axis whose two shown values differ, so both get X = 12 while the second keeps its 7 and
  // 100. Reset wins over the step of 90 given with it.
  const Case cases[] = {
      {"plus step", {{10, 5, -20}, {10, 5, -20}, {15, 0, 0}, false}, {25, 5, -20}, {45, 7, 100}},
      {"drag X to 12", {{12, 5, -20}, {10, 5, -20}, {}, false}, {12, 5, -20}, {12, 7, 100}},
      {"flip", {{10, 5, -20}, {10, 5, -20}, {180, 0, 0}, false}, {-170, 5, -20}, {-150, 7, 100}},
      {"reset", {{10, 5, -20}, {10, 5, -20}, {0, 0, 90}, true}, {0, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TurnAngles a = start_a, b = start_b;
    EXPECT_TRUE(apply_turn(a, c.edit));
    EXPECT_TRUE(apply_turn(b, c.edit));
    EXPECT_EQ(a, c.a);
    EXPECT_EQ(b, c.b);
  }
}

TEST(ScreenTurn, ChangeCountsOnlyRealChanges) {
  const TurnEdit idle{};
  TurnAngles kept{0, 0, -180};
  // No change is reported for -180, because rewriting it as 180 would mark an untouched screen as
  // edited.
  EXPECT_FALSE(apply_turn(kept, {{0, 0, -180}, {0, 0, -180}, {}, false}));
  EXPECT_EQ(kept[2], -180.0f);

  TurnAngles flipped{10, 0, 0};
  const TurnEdit flip{{10, 0, 0}, {10, 0, 0}, {180, 0, 0}, false};
  EXPECT_TRUE(apply_turn(flipped, flip));
  // The second flip starts from the wrapped value: 10 + 180 gives -170, and -170 + 180 is 10
  // again.
  EXPECT_TRUE(apply_turn(flipped, {{-170, 0, 0}, {-170, 0, 0}, {180, 0, 0}, false}));
  EXPECT_EQ(flipped[0], 10.0f);

  TurnAngles far{0, 0, 400};
  // The edit itself asks for nothing, yet the stored 400 is wrapped to 40, and that counts as a
  // change.
  EXPECT_TRUE(apply_turn(far, {{0, 0, 400}, {0, 0, 400}, {}, false}));
  EXPECT_EQ(far[2], 40.0f);

  TurnAngles z180{0, 0, 180};
  EXPECT_TRUE(apply_turn(z180, {{0, 0, 180}, {0, 0, 180}, {0, 0, 180}, false}));
  EXPECT_EQ(z180[2], 0.0f);

  // A stored NaN: the shown NaN differs from itself, and the axis becomes
  // 0 once; the next frame (shown 0) changes nothing.
  TurnAngles nan{kNan, 1, 2};
  EXPECT_TRUE(apply_turn(nan, {{kNan, 1, 2}, {kNan, 1, 2}, {}, false}));
  EXPECT_EQ(nan, (TurnAngles{0, 1, 2}));
  EXPECT_FALSE(apply_turn(nan, {{0, 1, 2}, {0, 1, 2}, {}, false}));
  // The idle edit shows zeros while Y and Z hold 1 and 2: shown values are compared with each
  // other, not with the stored angles.
  EXPECT_FALSE(apply_turn(nan, idle));
}

TEST(ScreenTurn, FuzzedValuesStayInRange) {
  const float specials[] = {0.0f, -0.0f, FLT_MAX, -FLT_MAX, kNan, kInf, -kInf, FLT_MIN, 180.0f, -180.0f};
  std::mt19937 rng(47);
  std::uniform_int_distribution<int> pick(0, 2 * static_cast<int>(std::size(specials)));
  std::uniform_real_distribution<float> wide(-1e6f, 1e6f);
  const auto value = [&] {
    const int k = pick(rng);
    return k < static_cast<int>(std::size(specials)) ? specials[k] : wide(rng);
  };
  for (int i = 0; i < 100'000; ++i) {
    TurnAngles turn{value(), value(), value()};
    TurnEdit edit{{value(), value(), value()}, {value(), value(), value()}, {value(), value(), value()}, i % 7 == 0};
    // The result is ignored, as only the range matters here. Sums such as FLT_MAX + FLT_MAX
    // overflow to infinity and must still end within it.
    apply_turn(turn, edit);
    for (float a : turn) {
      ASSERT_TRUE(std::isfinite(a)) << i;
      ASSERT_GE(a, -180.0f) << i;
      ASSERT_LE(a, 180.0f) << i;
    }
  }
}

TEST(ScreenTurn, LookAtEye) {
  const std::optional<glm::vec3> small = look_at_eye({0.0f, 9.6f, 5.2f}, {0.0f, -1.0f, 0.0f}, 1.0f, 1.0f);
  ASSERT_TRUE(small);
  EXPECT_NEAR(small->x, 0.0f, 1e-6f);
  // The distance has a floor of 3, since 1.4 × 1 would be too near: 9.6 - 3 = 6.6 along the
  // normal. The eye also sits 0.5 higher in Z, 5.2 + 0.5 = 5.7.
  EXPECT_NEAR(small->y, 6.6f, 1e-5f);
  EXPECT_NEAR(small->z, 5.7f, 1e-5f);
  // 1.4 × 10 m: 14 m in front.
  const std::optional<glm::vec3> wide = look_at_eye({0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 10.0f, 4.0f);
  ASSERT_TRUE(wide);
  EXPECT_NEAR(wide->x, 14.0f, 1e-5f);
  EXPECT_FALSE(look_at_eye({kNan, 0, 0}, {0, 1, 0}, 1, 1));
  EXPECT_FALSE(look_at_eye({0, 0, 0}, {0, 1, 0}, kInf, 1));
  // Finite inputs can still overflow: 1.4 × FLT_MAX is infinite, so there is no eye.
  EXPECT_FALSE(look_at_eye({FLT_MAX, 0, 0}, {1, 0, 0}, FLT_MAX, 1));
}

}  // namespace
}  // namespace tarnis::mapping
