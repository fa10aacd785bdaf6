/*
 * Checks the rows of LED matrices and lasers added to a detection result against stage positions
 * worked out by hand. A test takes a stage area from hand_deck, passes a DetectionResult through
 * auto_led_matrix and auto_lasers, then finds the added groups by key and turns fixture centres
 * back into lateral and distance. Both calls append to the result. Groups already in it decide
 * whether a row is added and which group index its fixtures carry, so its earlier contents matter.
 */
#include "performers/auto_fixtures.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "hand_deck.hpp"
#include "lights/detect.hpp"
#include "performers/stage_area.hpp"

namespace tarnis::performers {
namespace {

using lights::detect::DetectedFixture;
using lights::detect::DetectionResult;
using lights::detect::FixtureGroup;
using testing::distance_of;
using testing::hand_deck;
using testing::lateral_of;

// Added fixtures take their ids downwards from this value.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr float kScreenWidth = 12.0F;
// Middle of a 12 m by 6 m main screen's top edge, in the hand deck's frame.
const glm::vec3 kTopPoint{3.0F, 2.0F, 7.0F};

// Fixtures name their group by index, so the key is first resolved to an index. The pointers keep
// the order of r.fixtures, which the id checks rely on, and point into r, so r must not grow while
// they are in use.
std::vector<const DetectedFixture*> of_group(const DetectionResult& r, const std::string& key) {
  std::vector<const DetectedFixture*> out;
  for (std::size_t g = 0; g < r.groups.size(); ++g) {
    if (r.groups[g].key != key) continue;
    for (const DetectedFixture& f : r.fixtures) {
      if (f.group == g) out.push_back(&f);
    }
  }
  return out;
}

// Gives the first group with the key, or nullptr. The pointer goes into r.groups, so look groups
// up only after the last call that may append one.
const FixtureGroup* group(const DetectionResult& r, const std::string& key) {
  for (const FixtureGroup& g : r.groups) {
    if (g.key == key) return &g;
  }
  return nullptr;
}

std::vector<float> laterals(const StageArea& a, const std::vector<const DetectedFixture*>& fs) {
  std::vector<float> out;
  for (const DetectedFixture* f : fs) out.push_back(lateral_of(a, f->centre.x, f->centre.y));
  return out;
}

// Order counts as well as values. The size check stops this helper before it reads past the end of
// got, but the calling test carries on.
void expect_near_all(const std::vector<float>& got, const std::vector<float>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-4) << "at " << i;
}

TEST(AutoFixtures, DefaultsOnATwelveMetreScreen) {
  const StageArea a = hand_deck();  // front edge 6.05 m
  DetectionResult r;
  // This spot group takes index 0, so the added groups start at 1, and its kind holds back neither
  // matrices nor lasers.
  r.groups.push_back({"Spot", "Spot", 1, 0.3F, lights::detect::kind_code::kSpot});
  r.fixtures.push_back({});
  auto_led_matrix(r, a, 6, 5, kScreenWidth);
  auto_lasers(r, a, 4, 2, kTopPoint, kScreenWidth);
  ASSERT_EQ(r.groups.size(), 4U);

  // Matrices: 5 m behind the front edge, 1.92 m apart.
  const FixtureGroup* m = group(r, "__vlm_led_matrix");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->name, "LED MATRIX 5x5");
  EXPECT_EQ(m->count, 6U);
  EXPECT_FLOAT_EQ(m->size, 0.6F);
  EXPECT_EQ(m->kind, lights::detect::kind_code::kMatrix);
  const auto matrices = of_group(r, "__vlm_led_matrix");
  // The row spans 80 % of the screen width: 12 m gives 9.6 m, and five gaps of 1.92 m between six
  // matrices.
  expect_near_all(laterals(a, matrices), {-4.8F, -2.88F, -0.96F, 0.96F, 2.88F, 4.8F});
  for (std::size_t i = 0; i < matrices.size(); ++i) {
    const DetectedFixture& f = *matrices[i];
    EXPECT_NEAR(distance_of(a, f.centre.x, f.centre.y), 1.05F, 1e-4);
    EXPECT_FLOAT_EQ(f.centre.z, a.deck_z + 0.65F);
    EXPECT_EQ(f.id, kMax - i);
    EXPECT_EQ(f.path, project::ObjectPath{f.id});
    EXPECT_EQ(f.group, 1U);
    EXPECT_FALSE(f.has_lens);
    // 0.6 m wide along the side (world x here), 0.12 m deep, 0.6 m high.
    EXPECT_EQ(f.half, glm::vec3(0.3F, 0.06F, 0.3F));
    // The half extents are measured along these axes, so the box turns with the stage.
    EXPECT_EQ(f.x_axis, a.frame.side);
    EXPECT_EQ(f.y_axis, a.frame.facing);
    EXPECT_EQ(f.z_axis, glm::vec3(0.0F, 0.0F, 1.0F));
  }

  const FixtureGroup* front = group(r, "__vlm_laser_front");
  ASSERT_NE(front, nullptr);
  EXPECT_EQ(front->name, "LASER RGB 5W (auto)");
  EXPECT_FLOAT_EQ(front->size, 0.35F);
  EXPECT_EQ(front->kind, lights::detect::kind_code::kLaser);
  const auto fronts = of_group(r, "__vlm_laser_front");
  // 85 % of 12 m is 10.2 m, so four lasers stand 3.4 m apart.
  expect_near_all(laterals(a, fronts), {-5.1F, -1.7F, 1.7F, 5.1F});
  for (std::size_t i = 0; i < fronts.size(); ++i) {
    // 0.45 m behind the front edge: 6.05 - 0.45 = 5.6.
    EXPECT_NEAR(distance_of(a, fronts[i]->centre.x, fronts[i]->centre.y), 5.6F, 1e-4);
    EXPECT_FLOAT_EQ(fronts[i]->centre.z, a.deck_z + 0.12F);
    EXPECT_EQ(fronts[i]->id, kMax - 100 - i);
    EXPECT_EQ(fronts[i]->half, glm::vec3(0.16F, 0.2F, 0.1F));
  }

  const FixtureGroup* top = group(r, "__vlm_laser_top");
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->name, "LASER RGB 20W (auto)");
  EXPECT_EQ(top->count, 2U);
  EXPECT_FLOAT_EQ(top->size, 0.4F);
  const auto tops = of_group(r, "__vlm_laser_top");
  // 40 % of 12 m is 4.8 m, with a laser at each end.
  expect_near_all(laterals(a, tops), {-2.4F, 2.4F});
  for (std::size_t i = 0; i < tops.size(); ++i) {
    EXPECT_NEAR(distance_of(a, tops[i]->centre.x, tops[i]->centre.y), 0.4F, 1e-5);
    // Height here comes from the screen's top edge, 7 + 0.45 = 7.45 m, not from the deck.
    EXPECT_FLOAT_EQ(tops[i]->centre.z, kTopPoint.z + 0.45F);
    EXPECT_EQ(tops[i]->id, kMax - 200 - i);
    EXPECT_EQ(tops[i]->group, 3U);
  }
}

TEST(AutoFixtures, ModelFixturesOfTheKindSuppressTheRow) {
  const StageArea a = hand_deck();
  DetectionResult with_laser;
  // The group counts no fixtures, yet its presence is enough to keep out both laser rows.
  with_laser.groups.push_back({"Laser", "Laser", 0, 0.3F, lights::detect::kind_code::kLaser});
  auto_lasers(with_laser, a, 4, 2, kTopPoint, kScreenWidth);
  auto_led_matrix(with_laser, a, 6, 5, kScreenWidth);
  EXPECT_EQ(group(with_laser, "__vlm_laser_front"), nullptr);
  EXPECT_EQ(group(with_laser, "__vlm_laser_top"), nullptr);
  EXPECT_NE(group(with_laser, "__vlm_led_matrix"), nullptr);

  DetectionResult with_matrix;
  with_matrix.groups.push_back({"Matrix", "Matrix", 0, 0.6F, lights::detect::kind_code::kMatrix});
  auto_led_matrix(with_matrix, a, 6, 5, kScreenWidth);
  auto_lasers(with_matrix, a, 4, 2, kTopPoint, kScreenWidth);
  EXPECT_EQ(group(with_matrix, "__vlm_led_matrix"), nullptr);
  EXPECT_NE(group(with_matrix, "__vlm_laser_front"), nullptr);
}

TEST(AutoFixtures, MatrixGridNamesAndCounts) {
  const StageArea a = hand_deck();
  struct Case {
    std::uint32_t count, grid;
    const char* name;  // nullptr: no group
    std::uint64_t placed;
  };
  // The grid is held to 2..8, so 0 and 1 give 2x2 and 12 gives 8x8. The count stops at 256, and
  // zero adds no group at all.
  for (const Case& c : std::vector<Case>{{6, 1, "LED MATRIX 2x2", 6},
                                         {6, 12, "LED MATRIX 8x8", 6},
                                         {1, 5, "LED MATRIX 5x5", 1},
                                         {1000, 5, "LED MATRIX 5x5", 256},
                                         {0, 5, nullptr, 0},
                                         {6, 0, "LED MATRIX 2x2", 6}}) {
    SCOPED_TRACE(std::to_string(c.count) + " of grid " + std::to_string(c.grid));
    // Each case needs a fresh result, since the matrix group added by one call would suppress the
    // row in the next.
    DetectionResult r;
    auto_led_matrix(r, a, c.count, c.grid, kScreenWidth);
    const FixtureGroup* g = group(r, "__vlm_led_matrix");
    if (c.name == nullptr) {
      EXPECT_EQ(g, nullptr);
      EXPECT_TRUE(r.fixtures.empty());
      // With nothing placed, g is null and fixtures.back() below would have no element to read.
      continue;
    }
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->name, c.name);
    EXPECT_EQ(g->count, c.placed);
    EXPECT_EQ(r.fixtures.size(), c.placed);
    EXPECT_EQ(r.fixtures.back().id, kMax - (c.placed - 1));
  }
  // A lone matrix stands in the middle.
  DetectionResult one;
  auto_led_matrix(one, a, 1, 5, kScreenWidth);
  EXPECT_NEAR(lateral_of(a, one.fixtures[0].centre.x, one.fixtures[0].centre.y), 0.0F, 1e-6);
}

TEST(AutoFixtures, LaserRowsFollowTheSettingsSpacingAndTheDeck) {
  // laser_front 20 places the first 16 on the spacing of 20; laser_top 10 the
  // first 8 of 10.
  {
    const StageArea a = hand_deck();
    DetectionResult r;
    auto_lasers(r, a, 20, 10, kTopPoint, kScreenWidth);
    std::vector<float> want_front, want_top;
    // Steps are 10.2 / 19, about 0.54 m, so the sixteenth laser ends near 2.95 and the row is not
    // centred.
    for (int i = 0; i < 16; ++i) want_front.push_back(static_cast<float>(i) * 10.2F / 19.0F - 5.1F);
    for (int i = 0; i < 8; ++i) want_top.push_back(static_cast<float>(i) * 4.8F / 9.0F - 2.4F);
    expect_near_all(laterals(a, of_group(r, "__vlm_laser_front")), want_front);
    expect_near_all(laterals(a, of_group(r, "__vlm_laser_top")), want_top);
    EXPECT_EQ(group(r, "__vlm_laser_front")->count, 16U);
    EXPECT_EQ(group(r, "__vlm_laser_top")->count, 8U);
  }
  // One front laser stands at lateral 0; on a 2 m wide deck (lateral -1..1)
  // the outer lasers find no deck and the group counts only those placed.
  {
    const StageArea narrow = hand_deck(28, 35);
    DetectionResult one, four;
    auto_lasers(one, narrow, 1, 0, kTopPoint, kScreenWidth);
    expect_near_all(laterals(narrow, of_group(one, "__vlm_laser_front")), {0.0F});
    EXPECT_EQ(group(one, "__vlm_laser_top"), nullptr);
    auto_lasers(four, narrow, 4, 0, kTopPoint, 3.0F);  // span 3 × 0.85: ±2.55, ±0.85
    // The two that remain keep their places from the row of four, 1.7 m apart, and are not spread
    // afresh over the narrow deck.
    expect_near_all(laterals(narrow, of_group(four, "__vlm_laser_front")), {-0.85F, 0.85F});
    EXPECT_EQ(group(four, "__vlm_laser_front")->count, 2U);
  }
  // No deck: no front row and no matrices, but the top row hangs from the
  // screen all the same; a width that is not a number takes the narrowest span.
  {
    StageArea empty = hand_deck(8, 55, 0);
    // Clearing the cells removes the deck but keeps the frame, which the laterals are still
    // measured in.
    std::fill(empty.cells.begin(), empty.cells.end(), 0);
    DetectionResult r;
    auto_led_matrix(r, empty, 6, 5, kScreenWidth);
    auto_lasers(r, empty, 4, 2, kTopPoint, std::numeric_limits<float>::quiet_NaN());
    ASSERT_EQ(r.groups.size(), 1U);
    EXPECT_EQ(r.groups[0].key, "__vlm_laser_top");
    // The skipped rows leave no empty groups behind, so the top row gets index 0 here instead of
    // 3.
    EXPECT_EQ(r.fixtures[0].group, 0U);
    // A span of 1.6 m is 40 % of 4 m, the width used in place of NaN.
    expect_near_all(laterals(empty, of_group(r, "__vlm_laser_top")), {-0.8F, 0.8F});
  }
}

}  // namespace
}  // namespace tarnis::performers
