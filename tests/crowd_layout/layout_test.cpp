/*
 * Checks how a crowd is spread in front of a screen. crowd_areas picks the areas, such as a
 * rectangle, barrier pens and a strip around them, each with a target count; layout_crowd fills
 * them, adds people on seats and grandstands, and returns three lists of figures. The first tests
 * pin the random generator and one full layout to stored numbers, and the later ones check rules
 * that hold wherever a person lands. Several tests set the mix to men, which puts everybody in
 * list 0 in the order of placing, and tell areas apart by floor height.
 */
#include "crowd_layout/layout.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "crowd_layout/ground.hpp"
#include "crowd_layout/pens.hpp"
#include "occlusion/grid.hpp"
#include "util/log.hpp"
#include "venue/venue.hpp"

namespace tarnis::crowd_layout {
namespace {

// The main screen at the origin facing +x: distance = x, lateral = y.
const project::ScreenFrame kFrame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

std::size_t people(const CrowdPlacement& c) { return c.lists[0].size() + c.lists[1].size() + c.lists[2].size(); }

// Joins the lists one after the other, so the result is ordered by list and not by when a person
// was placed.
std::vector<render::CrowdInstance> everybody(const CrowdPlacement& c) {
  std::vector<render::CrowdInstance> all;
  for (const auto& l : c.lists) all.insert(all.end(), l.begin(), l.end());
  return all;
}

// Compares the people as raw bytes, which is stricter than comparing floats: 0.0 and −0.0 would
// count as different.
bool same_bytes(const CrowdPlacement& a, const CrowdPlacement& b) {
  for (std::size_t l = 0; l < 3; ++l) {
    if (a.lists[l].size() != b.lists[l].size()) return false;
    // The sizes are already known to match, so the comparison stays inside both buffers. Empty
    // lists are left out because their data pointer may be null, which memcmp does not allow.
    if (!a.lists[l].empty() &&
        std::memcmp(a.lists[l].data(), b.lists[l].data(), a.lists[l].size() * sizeof(render::CrowdInstance)) != 0) {
      return false;
    }
  }
  return a.frame == b.frame && a.ranges == b.ranges && a.seated == b.seated && a.outside == b.outside &&
         a.frame_present == b.frame_present;
}

template <typename F>
std::vector<std::string> logged(F&& f) {
  // Runs f with an extra sink on the logger and returns what was logged meanwhile, at most the
  // last 16 messages. f must return normally and leave the sinks alone, because the one removed
  // afterwards is simply the last.
  auto log = util::logger("tarnis::crowd_layout");
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  log->sinks().push_back(sink);
  f();
  log->sinks().pop_back();
  return sink->last_formatted();
}

// Pens made by hand: one pen over the cells [c0, c1) × [r0, r1) of a raster
// at `origin` with `cell` m cells, ringed by a one-cell barrier.
BarrierPens pen_block(glm::vec2 origin, float cell, std::uint64_t w, std::uint64_t h, std::uint64_t c0,
                      std::uint64_t c1, std::uint64_t r0, std::uint64_t r1, float floor) {
  // The pen must keep one cell of room on each side. With c0 or r0 at 0 the unsigned subtraction
  // below would wrap round, and c1 or r1 must stay below w and h because the ring includes that
  // column and row.
  BarrierPens p;
  p.origin = origin;
  p.cell = cell;
  p.width = w;
  p.height = h;
  p.floor = floor;
  p.mask.assign(w * h, 0);
  p.barrier.assign(w * h, 0);
  for (std::uint64_t r = r0 - 1; r <= r1; ++r) {
    for (std::uint64_t c = c0 - 1; c <= c1; ++c) {
      // Each visited cell goes into exactly one of the two rasters, so pen and barrier never
      // overlap.
      const bool inside = r >= r0 && r < r1 && c >= c0 && c < c1;
      (inside ? p.mask : p.barrier)[r * w + c] = 1;
    }
  }
  p.pen_count = 1;
  p.area = static_cast<float>((c1 - c0) * (r1 - r0)) * cell * cell;
  return p;
}

// ---------------------------------------------------------------- generator and golden layout

TEST(CrowdLayout, GeneratorStartsFromTheSeed) {
  // Each call of next_fraction moves the state on, so the three values depend on the order of
  // these lines.
  std::uint64_t state = generator_start(731);
  EXPECT_NEAR(next_fraction(state), 0.85979408F, 1e-7F);
  EXPECT_NEAR(next_fraction(state), 0.82920063F, 1e-7F);
  EXPECT_NEAR(next_fraction(state), 0.42308635F, 1e-7F);
}

TEST(CrowdLayout, GoldenLayout) {
  project::CrowdSettings s;
  // The default rectangle has lateral −14 to 14 and distance 14 to 45, so 28 × 31 × 1.2 = 1041.6
  // is cut to 1041 people: 531 + 337 + 173.
  const CrowdPlacement c = layout_crowd(s, kFrame, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(c.lists[0].size(), 531U);
  EXPECT_EQ(c.lists[1].size(), 337U);
  EXPECT_EQ(c.lists[2].size(), 173U);
  ASSERT_FALSE(c.lists[0].empty());
  const render::CrowdInstance& first = c.lists[0][0];
  EXPECT_NEAR(first.pos_yaw.x, 14.69685F, 1e-4F);
  EXPECT_NEAR(first.pos_yaw.y, -13.28081F, 1e-4F);
  EXPECT_EQ(first.pos_yaw.z, 0.0F);
  EXPECT_NEAR(first.pos_yaw.w, -2.23457F, 1e-4F);
  EXPECT_NEAR(first.style.x, 1.05421F, 1e-4F);
  EXPECT_NEAR(first.style.y, 0.58806F, 1e-4F);
  EXPECT_NEAR(first.style.z, 0.37864F, 1e-4F);
  // Below 32, the value from which the seat test recognises sitting figures.
  EXPECT_EQ(first.style.w, 17.0F);
  EXPECT_EQ(first.colors[0], 0xff281ec2U);
  EXPECT_EQ(first.colors[1], 0xff1c1919U);
  EXPECT_EQ(first.colors[2], 0xff4c668eU);
  EXPECT_EQ(first.colors[3], 0xff24299aU);
  // The ranges are the least and greatest lateral, then the least and greatest distance, of the
  // people themselves. They may pass the rectangle: the last column is centred at −14 + 30.5 ×
  // 0.913 = 13.84, and a shift of up to 0.37 m can take a person to 14.21.
  EXPECT_NEAR(c.ranges[0], -13.8774F, 1e-4F);
  EXPECT_NEAR(c.ranges[1], 14.2059F, 1e-4F);
  EXPECT_NEAR(c.ranges[2], 14.1265F, 1e-4F);
  EXPECT_NEAR(c.ranges[3], 44.9234F, 1e-4F);
  EXPECT_EQ(c.frame_present, 1U);
  EXPECT_EQ(c.frame, kFrame);
  EXPECT_EQ(c.seated, 0U);
  EXPECT_EQ(c.outside, 0U);

  // The 1041 places are the first of 31 columns by 34 rows, each person
  // within ±0.4 steps of a grid point: all of rows 0 to 32 (1023) and the
  // first 18 of row 33.
  const float g = std::sqrt(1.0F / 1.2F);
  for (const auto& p : everybody(c)) {
    // Undoes the grid, so that a place's centre becomes a whole number. For the first person col
    // is (−13.28 + 14) / 0.913 − 0.5 = 0.29 and row is 0.26, which is column 0 of row 0 with a
    // shift below 0.4.
    const float col = (p.pos_yaw.y + 14.0F) / g - 0.5F;
    const float row = (p.pos_yaw.x - 14.0F) / g - 0.5F;
    ASSERT_LE(std::abs(col - std::round(col)), 0.4F + 1e-4F);
    ASSERT_LE(std::abs(row - std::round(row)), 0.4F + 1e-4F);
    ASSERT_LT(std::round(col), 31.0F);
    ASSERT_LT(std::round(row), 34.0F);
    ASSERT_FALSE(std::round(row) == 33.0F && std::round(col) > 17.0F);
  }

  struct Variant {
    const char* what;
    std::function<void(project::CrowdSettings&)> set;
    std::array<std::size_t, 3> sizes;
  };
  const Variant variants[] = {
      {"men only", [](project::CrowdSettings& v) { v.mix = project::GenderMix::Men; }, {1041, 0, 0}},
      {"the next seed", [](project::CrowdSettings& v) { v.seed = 732; }, {526, 332, 183}},
  };
  // Leaves out which list a person is in and sorts the rest, so a layout that only handed the same
  // places to other lists would compare equal.
  auto positions = [](const CrowdPlacement& p) {
    std::vector<std::array<float, 3>> out;
    for (const auto& person : everybody(p)) out.push_back({person.pos_yaw.x, person.pos_yaw.y, person.pos_yaw.w});
    std::sort(out.begin(), out.end());
    return out;
  };
  for (const Variant& v : variants) {
    project::CrowdSettings vs;
    v.set(vs);
    const CrowdPlacement vc = layout_crowd(vs, kFrame, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ((std::array<std::size_t, 3>{vc.lists[0].size(), vc.lists[1].size(), vc.lists[2].size()}), v.sizes)
        << v.what;
    // Fewer or other draws: the places drawn after the first person move.
    EXPECT_NE(positions(vc), positions(c)) << v.what;
  }
  // The same settings must give the same bytes on a second call, so no state may carry over from
  // the layouts made in between.
  EXPECT_TRUE(same_bytes(c, layout_crowd(s, kFrame, nullptr, nullptr, nullptr, nullptr)));
}

// Switching the crowd off still fills in the frame; only the people and their ranges stay empty.
TEST(CrowdLayout, DisabledGivesTheEmptyPlacement) {
  project::CrowdSettings s;
  s.enabled = false;
  const CrowdPlacement c = layout_crowd(s, kFrame, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(people(c), 0U);
  EXPECT_EQ(c.frame, kFrame);
  EXPECT_EQ(c.frame_present, 1U);
  EXPECT_EQ(c.ranges, (std::array<float, 4>{}));
}

TEST(CrowdLayout, DensityIsClampedAtBothEnds) {
  struct Case {
    float density;
    std::size_t people;  // trunc(28 × 31 × clamped density)
    float step;
  };
  // The first three cases end at a density of 0.01: 868 m² × 0.01 = 8.68 gives 8 people, and the
  // step is √(1 / 0.01) = 10 m. A density that is not a number goes to this low end as well. The
  // last case ends at 4: 868 × 4 = 3472 people at steps of 0.5 m.
  const Case cases[] = {
      {0.0F, 8, 10.0F},
      {-3.0F, 8, 10.0F},
      {std::numeric_limits<float>::quiet_NaN(), 8, 10.0F},
      {10.0F, 3472, 0.5F},  // all 56 × 62 places
  };
  for (const Case& c : cases) {
    project::CrowdSettings s;
    s.density = c.density;
    const CrowdPlacement p = layout_crowd(s, kFrame, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(people(p), c.people) << c.density;
    for (const auto& person : everybody(p)) {
      // The column turns into a whole number only if the step is the expected one, so this checks
      // the clamped density a second time, independently of the count.
      const float col = (person.pos_yaw.y + 14.0F) / c.step - 0.5F;
      ASSERT_LE(std::abs(col - std::round(col)), 0.4F + 1e-3F) << c.density;
    }
  }
}

// ---------------------------------------------------------------- areas

TEST(CrowdLayout, BarriersOnlyWithoutBarriersStillFillsSeats) {
  project::CrowdSettings s;
  s.layout = project::CrowdLayout::BarriersOnly;
  s.sit = true;
  venue::VenueInfo v;
  for (int i = 0; i < 100; ++i) v.seats.push_back({10.0F, static_cast<float>(i), 0.0F});
  // Without pens this layout has no ground area, so whoever is placed below must be on a seat.
  EXPECT_TRUE(crowd_areas(s, kFrame, nullptr).empty());
  const CrowdPlacement c = layout_crowd(s, kFrame, nullptr, nullptr, &v, nullptr);
  // Some seats stay empty on purpose, so the test asks for more than 80 of the 100 and not for
  // all.
  EXPECT_GT(people(c), 80U);
  EXPECT_EQ(people(c), c.seated);
  // Values from 32 up mark sitting figures, which s.sit asks for.
  for (const auto& p : everybody(c)) EXPECT_GE(p.style.w, 32.0F);

  // The switch for the stands also turns off the single seats; with no ground area either, nobody
  // is left.
  s.stands = false;
  EXPECT_EQ(people(layout_crowd(s, kFrame, nullptr, nullptr, &v, nullptr)), 0U);
}

TEST(CrowdLayout, PensCoveringLittleOfTheRectangleComeAfterIt) {
  // 100 pen cells of 1 m over distance 10..20 and lateral −8..2; the
  // rectangle lateral 0..20, distance 10..30 holds 20 % of them, 5 % of
  // its area.
  const BarrierPens pens = pen_block({0, -12}, 1.0F, 30, 20, 10, 20, 4, 14, 0.5F);
  project::CrowdSettings s;
  s.lateral = {0, 20};
  s.distance = {10, 30};
  s.mix = project::GenderMix::Men;
  // Coverage is the share of pen cells inside the rectangle. Only lateral 0 to 2 of the pens' −8
  // to 2 lies in it, which is 20 of 100 cells.
  EXPECT_NEAR(pens.coverage(kFrame, {0, 20}, {10, 30}), 0.2F, 1e-6F);

  struct Case {
    project::CrowdLayout layout;
    std::vector<AreaKind> kinds;
  };
  const Case cases[] = {
      {project::CrowdLayout::Auto, {AreaKind::Rectangle, AreaKind::Pens}},
      {project::CrowdLayout::BarriersOnly, {AreaKind::Pens}},
      {project::CrowdLayout::Area, {AreaKind::Rectangle}},
  };
  for (const Case& c : cases) {
    s.layout = c.layout;
    const auto areas = crowd_areas(s, kFrame, &pens);
    ASSERT_EQ(areas.size(), c.kinds.size());
    for (std::size_t i = 0; i < areas.size(); ++i) EXPECT_EQ(areas[i].kind, c.kinds[i]);
  }

  s.layout = project::CrowdLayout::Auto;
  const auto areas = crowd_areas(s, kFrame, &pens);
  // The rectangle has 20 × 20 = 400 m² and the pens 100 m², each at 1.2 people per m². The target
  // takes no account of the overlap; places there are dropped only when the area is filled.
  EXPECT_EQ(areas[0].target, 480U);
  EXPECT_EQ(areas[1].target, 120U);
  EXPECT_EQ(areas[1].lateral, std::make_pair(-8.0F, 2.0F));
  // The pens' ranges come from the pen cells, not from the settings, and leave out the ring of
  // barrier cells.
  EXPECT_EQ(areas[1].distance, std::make_pair(10.0F, 20.0F));
  EXPECT_EQ(areas[1].floor, 0.5F);

  // The rectangle's people stand at the settings' floor (0), the pens' at
  // theirs (0.5): nobody of the rectangle is in a pen or on a barrier.
  const CrowdPlacement c = layout_crowd(s, kFrame, &pens, nullptr, nullptr, nullptr);
  std::size_t in_rect = 0;
  std::size_t in_pens = 0;
  for (const auto& p : c.lists[0]) {
    if (p.pos_yaw.z == 0.0F) {
      ++in_rect;
      ASSERT_FALSE(pens.in_pen(p.pos_yaw.x, p.pos_yaw.y));
      ASSERT_FALSE(pens.on_barrier(p.pos_yaw.x, p.pos_yaw.y));
    } else {
      ++in_pens;
      ASSERT_EQ(p.pos_yaw.z, 0.5F);
      ASSERT_TRUE(pens.in_pen(p.pos_yaw.x, p.pos_yaw.y));
    }
  }
  EXPECT_GT(in_rect, 300U);
  EXPECT_LT(in_rect, 480U);  // the places over pen and barrier cells stay empty
  EXPECT_EQ(in_pens, 120U);
  // People of the rectangle come first.
  EXPECT_EQ(c.lists[0].front().pos_yaw.z, 0.0F);
  // With men only, everybody is in list 0, so its front and back show the order in which the areas
  // were filled.
  EXPECT_EQ(c.lists[0].back().pos_yaw.z, 0.5F);
}

TEST(CrowdLayout, OutsideAreaKeepsAWalkwayAndRoom) {
  // Pens of 0.2 m cells over distance 10..20, lateral −8..2.
  const BarrierPens pens = pen_block({0, -12}, 0.2F, 150, 100, 50, 100, 20, 70, 0.0F);
  project::CrowdSettings s;
  s.lateral = {0, 20};
  s.distance = {10, 30};
  s.mix = project::GenderMix::Men;
  s.outside = true;
  const auto areas = crowd_areas(s, kFrame, &pens);
  ASSERT_EQ(areas.size(), 3U);
  const CrowdArea& out = areas[2];
  EXPECT_TRUE(out.outside);
  EXPECT_EQ(out.kind, AreaKind::Rectangle);
  // The strip goes 8 m past the pens and the rectangle taken together, which span lateral −8 to
  // 20. Away from the screen it goes 10 m past the farthest distance, 30.
  EXPECT_NEAR(out.lateral.first, -16.0F, 1e-5F);
  EXPECT_NEAR(out.lateral.second, 28.0F, 1e-5F);
  EXPECT_NEAR(out.distance.first, 11.0F, 1e-5F);  // 1 m beyond the pens' nearest distance
  EXPECT_NEAR(out.distance.second, 40.0F, 1e-5F);

  // A post standing in the outside area, 0.9 to 1.5 m and higher.
  occlusion::OcclusionGrid grid({0, -30, -1}, 0.25F, 200, 240, 16);
  // The post is a stack of 2 × 2 m squares, each made of two triangles. The steps of 0.2 m are
  // finer than the grid's 0.25 m, so no layer of cells is skipped within its height.
  for (float z = 0.0F; z <= 2.0F; z += 0.2F) {
    grid.mark_triangle({25, -14, z}, {27, -14, z}, {27, -12, z});
    grid.mark_triangle({25, -14, z}, {27, -12, z}, {25, -12, z});
  }
  const CrowdPlacement c = layout_crowd(s, kFrame, &pens, nullptr, nullptr, &grid);
  ASSERT_GT(c.outside, 100U);
  ASSERT_LE(c.outside, c.lists[0].size());
  std::vector<glm::vec2> barrier_cells;
  // Turns an index into row and column to get each barrier cell's centre, from which the walkway
  // is measured below.
  for (std::uint64_t i = 0; i < pens.barrier.size(); ++i) {
    if (pens.barrier[i] != 0) {
      barrier_cells.push_back(pens.origin + pens.cell * glm::vec2(static_cast<float>(i % pens.width) + 0.5F,
                                                                  static_cast<float>(i / pens.width) + 0.5F));
    }
  }
  // The outside area is filled last and everybody is in list 0, so its people are the last
  // c.outside entries. With another mix this slice would no longer pick them out.
  for (std::size_t i = c.lists[0].size() - c.outside; i < c.lists[0].size(); ++i) {
    const glm::vec2 p(c.lists[0][i].pos_yaw.x, c.lists[0][i].pos_yaw.y);
    // Allows for the random shift: 0.4 of a step that is 1.25 times the usual 0.913 m, so a person
    // may stand up to 0.46 m nearer than the area's edge.
    ASSERT_GE(p.x, 11.0F - 0.4F * 1.25F * 0.913F);
    ASSERT_FALSE(pens.in_pen(p.x, p.y));
    // The walkway is 1.2 m wide; one cell of 0.2 m is allowed for the raster's rounding.
    for (const glm::vec2& b : barrier_cells) ASSERT_GT(glm::distance(p, b), 1.2F - 0.2F) << p.x << ", " << p.y;
    ASSERT_FALSE(p.x >= 25 && p.x < 27 && p.y >= -14 && p.y < -12) << "in the post";
  }
}

TEST(CrowdLayout, AreasAbove60000TogetherAreScaledDown) {
  // A rectangle and a pen block of 60,000 each at 4 people per m²; neither
  // overlaps the other.
  const BarrierPens pens = pen_block({-1, 200}, 1.0F, 102, 152, 1, 101, 1, 151, 0.5F);  // 100 × 150 m
  project::CrowdSettings s;
  s.density = 4.0F;
  s.lateral = {0, 100};
  s.distance = {0, 150};
  const auto areas = crowd_areas(s, kFrame, &pens);
  ASSERT_EQ(areas.size(), 2U);
  // 100 × 150 m at 4 per m² is 60,000 for each area. crowd_areas reports these wishes in full, and
  // the cut to the common limit comes in layout_crowd.
  EXPECT_EQ(areas[0].target, 60000U);
  EXPECT_EQ(areas[1].target, 60000U);
  const CrowdPlacement c = layout_crowd(s, kFrame, &pens, nullptr, nullptr, nullptr);
  std::size_t low = 0;
  for (const auto& p : everybody(c)) low += p.pos_yaw.z == 0.0F ? 1 : 0;
  // 120,000 wanted against 60,000 allowed halves both areas alike, instead of filling the first
  // and leaving none for the second. The pens' floor of 0.5 tells the two apart.
  EXPECT_EQ(low, 30000U);
  EXPECT_EQ(people(c), 60000U);
}

TEST(CrowdLayout, ObstaclesKeepTheirCellsEmpty) {
  ObstacleMap map;
  map.origin = {0, -20};
  map.cell = 1.0F;
  map.nx = 60;
  map.ny = 40;
  map.mask.assign(map.nx * map.ny, 0);
  for (std::uint64_t r = 15; r < 25; ++r) {
    for (std::uint64_t col = 20; col < 25; ++col) map.mask[r * map.nx + col] = 1;  // x 20..25, y −5..5
  }
  project::CrowdSettings s;
  const CrowdPlacement c = layout_crowd(s, kFrame, nullptr, &map, nullptr, nullptr);
  // The blocked block is 5 × 10 m, about 60 places at 1.2 people per m². The bounds leave room for
  // the random shifts, and the lost places are not all made up elsewhere.
  EXPECT_LT(people(c), 1041U);
  EXPECT_GT(people(c), 950U);
  for (const auto& p : everybody(c)) ASSERT_FALSE(map.blocked(p.pos_yaw.x, p.pos_yaw.y));
}

// ---------------------------------------------------------------- seats and grandstands

TEST(CrowdLayout, SeatsAndGrandstandPlaces) {
  venue::VenueInfo v;
  for (int i = 0; i < 10000; ++i) v.seats.push_back({10.0F, static_cast<float>(i) * 0.01F, 1.0F});
  for (int i = 0; i < 1000; ++i) v.seats.push_back({0.5F, static_cast<float>(i), 1.0F});  // on the limit
  for (int i = 0; i < 10000; ++i) v.stands.push_back({20.25F, static_cast<float>(i) * 0.5F + 0.25F, 2.0F});
  for (int i = 0; i < 1000; ++i) v.stands.push_back({-3.0F, static_cast<float>(i), 2.0F});  // behind the screen

  // stand_share is the part of the grandstand places expected to be taken.
  struct Case {
    float density;
    double stand_share;
  };
  // The shares follow the density between two ends. 0.42 at 1.2 is a factor of 0.35, which would
  // give 1.4 at 4.0 and next to nothing at 0.01, where the expected shares stop at 1.0 and 0.1.
  const Case cases[] = {{1.2F, 0.42}, {4.0F, 1.0}, {0.01F, 0.1}};
  for (const Case& c : cases) {
    project::CrowdSettings s;
    s.layout = project::CrowdLayout::BarriersOnly;
    s.density = c.density;
    s.sit = false;
    const CrowdPlacement p = layout_crowd(s, kFrame, nullptr, nullptr, &v, nullptr);
    std::size_t on_seats = 0;
    std::size_t on_stands = 0;
    for (const auto& person : everybody(p)) {
      ASSERT_LT(person.style.w, 32.0F);
      // Seats were put at height 1 and grandstand places at 2, so the height tells which kind a
      // person is on.
      if (person.pos_yaw.z == 1.0F) {
        ++on_seats;
        ASSERT_EQ(person.pos_yaw.x, 10.0F);  // never at 0.5 m
      } else {
        ++on_stands;
        ASSERT_NEAR(person.pos_yaw.x, 20.25F, 0.1F + 1e-5F);
        // Grandstand places lie at 0.25, 0.75, 1.25 and so on. Taking off 0.25 puts them on
        // multiples of 0.5, and the distance to the nearest multiple is the shift, at most 0.1 m.
        const float y = person.pos_yaw.y - 0.25F;
        ASSERT_LE(std::abs(y - 0.5F * std::round(y / 0.5F)), 0.1F + 1e-4F);
      }
    }
    // The same bounds hold for all three densities: the density changes how full the stands are
    // but not the seats.
    EXPECT_GE(on_seats, 9300U) << c.density;  // 5 to 7 % stay empty
    EXPECT_LE(on_seats, 9500U) << c.density;
    EXPECT_NEAR(static_cast<double>(on_stands) / 10000.0, c.stand_share, 0.01) << c.density;
    // seated counts people on seats and stands even when, as here, they are standing figures.
    EXPECT_EQ(p.seated, on_seats + on_stands);
    // A nearest distance of 10 shows that neither the seats at 0.5 m nor the places behind the
    // screen were used.
    EXPECT_NEAR(p.ranges[2], 10.0F, 1e-5F);
    EXPECT_LE(p.ranges[3], 20.35F + 1e-5F);
  }
}

TEST(CrowdLayout, EverybodyFacesAPointBehindTheScreen) {
  venue::VenueInfo v;
  v.seats = {{10, 10, 0}, {30, -4, 0}, {-4, 0, 0}};  // the last one is behind the screen: unused
  project::CrowdSettings s;
  s.layout = project::CrowdLayout::BarriersOnly;
  // Two usable seats give few people per layout, and a seat may stay empty, so many seeds are
  // tried to see enough random turns.
  for (std::uint32_t seed = 1; seed < 50; ++seed) {
    s.seed = seed;
    for (const auto& p : everybody(layout_crowd(s, kFrame, nullptr, nullptr, &v, nullptr))) {
      // The figure faces (sin yaw, −cos yaw); the look point is (−4, 0).
      const glm::vec2 face(std::sin(p.pos_yaw.w), -std::cos(p.pos_yaw.w));
      // Seat (10, 10) looks along (−14, −10), about (−0.81, −0.58), which is a yaw of −0.95 before
      // the random turn. A person at the look point itself would have no direction; that place is
      // behind the screen and stays unused.
      const glm::vec2 to = glm::normalize(glm::vec2(-4, 0) - glm::vec2(p.pos_yaw.x, p.pos_yaw.y));
      // Rounding can push the product of two unit vectors just past 1, where acos gives no number,
      // so it is clamped first. A person may turn at most 0.3 rad, about 17°, away from the look
      // point.
      ASSERT_LE(std::acos(std::clamp(glm::dot(face, to), -1.0F, 1.0F)), 0.3F + 1e-4F);
    }
  }
}

// ---------------------------------------------------------------- crafted settings

TEST(CrowdLayout, CraftedSettingsStayBounded) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // at_most is an upper bound on the people placed, and warning is text that the first logged line
  // must contain.
  struct Case {
    const char* what;
    std::array<float, 2> lateral;
    std::array<float, 2> distance;
    LayoutLimits limits;
    std::size_t at_most;
    const char* warning;
  };
  // The huge range is finite, so it is cut and still filled up to the limit; ranges with an
  // infinite or undefined end give nobody. The last case lowers only the walk limit and keeps the
  // others at their defaults.
  const Case cases[] = {
      {"a huge lateral range", {-1e30F, 1e30F}, {14, 45}, {}, 60000, "cut"},
      {"an infinite range", {-inf, 14}, {14, 45}, {}, 0, "not a number"},
      {"a range that is not a number", {-14, 14}, {nan, 45}, {}, 0, "not a number"},
      {"a short walk", {-14, 14}, {14, 45}, {.walk = 100}, 100, "walk stopped after 100 places"},
  };
  for (const Case& c : cases) {
    project::CrowdSettings s;
    s.lateral = c.lateral;
    s.distance = c.distance;
    CrowdPlacement p;
    // The layout is stored from inside the lambda, so the people and the log lines come from the
    // same call.
    const auto lines = logged([&] { p = layout_crowd(s, kFrame, nullptr, nullptr, nullptr, nullptr, c.limits); });
    EXPECT_LE(people(p), c.at_most) << c.what;
    ASSERT_FALSE(lines.empty()) << c.what;
    // Only the first line is searched, so another message logged ahead of the warning would make
    // this fail.
    EXPECT_NE(lines[0].find(c.warning), std::string::npos) << c.what << ": " << lines[0];
  }
}

}  // namespace
}  // namespace tarnis::crowd_layout
