#include "venue/venue.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "occlusion/grid.hpp"
#include "support/venue_seating.hpp"
#include "scene/build_scene.hpp"
#include "scene/sample_stage.hpp"
#include "util/log.hpp"

namespace tarnis::venue {
namespace {

glm::dmat4 at(double x, double y, double z) {
  glm::dmat4 m(1.0);
  m[3] = glm::dvec4(x, y, z, 1.0);
  return m;
}

// A small model made in code, and its scene.
struct Built {
  skp::SkpModel model;
  scene::Scene scene;
};

class ModelMaker {
 public:
  ModelMaker() { root_.id = 0; }

  std::uint32_t tag(const std::string& name) { return b_.add_tag(name); }

  // A component holding one box from (−x/2, −y/2, 0) to (x/2, y/2, z).
  std::uint32_t box(const std::string& name, glm::dvec3 size) {
    skp::SkpDefinition d = b_.start_definition(name);
    b_.add_box(d, {-size.x / 2, -size.y / 2, 0}, {size.x / 2, size.y / 2, size.z});
    return b_.add_definition(std::move(d));
  }
  // A component of level faces (each four corners) and anything else.
  std::uint32_t faces(const std::string& name, const std::vector<std::vector<glm::dvec3>>& faces) {
    skp::SkpDefinition d = b_.start_definition(name);
    for (const auto& f : faces) b_.add_face(d, f);
    return b_.add_definition(std::move(d));
  }
  // A component placing others.
  std::uint32_t group(const std::string& name, const std::vector<std::pair<std::uint32_t, glm::dvec3>>& children,
                      const std::string& child_name = "") {
    skp::SkpDefinition d = b_.start_definition(name);
    for (const auto& [def, pos] : children) b_.add_instance(d, def, child_name, at(pos.x, pos.y, pos.z));
    return b_.add_definition(std::move(d));
  }
  void place(std::uint32_t def, glm::dvec3 pos, const std::string& name = "", std::optional<std::uint32_t> tag = {}) {
    b_.set_tag(tag);
    b_.add_instance(root_, def, name, at(pos.x, pos.y, pos.z));
    b_.set_tag(std::nullopt);
  }

  Built finish() {
    Built out;
    out.model = b_.finish(std::move(root_));
    out.scene = scene::build_scene(out.model, std::nullopt, {}, {}, false);
    return out;
  }

 private:
  scene::StageModelBuilder b_;
  skp::SkpDefinition root_ = b_.start_definition(skp::kRootDefinitionName);
};

// An empty grid over x, y −20..20 and z −1..9 with 0.1 m cells.
occlusion::OcclusionGrid open_grid() { return occlusion::OcclusionGrid({-20, -20, -1}, 0.1F, 400, 400, 100); }

// Marks a box of the grid solid (its faces, two triangles each).
void mark_box(occlusion::OcclusionGrid& grid, glm::vec3 lo, glm::vec3 hi) {
  const glm::vec3 c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                          {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
  const int f[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {3, 0, 4, 7}};
  for (const auto& q : f) {
    grid.mark_triangle(c[q[0]], c[q[1]], c[q[2]]);
    grid.mark_triangle(c[q[0]], c[q[2]], c[q[3]]);
  }
}

// Lines logged to "tarnis::venue" while `f` runs.
template <typename F>
std::vector<std::string> logged(F&& f) {
  auto log = util::logger("tarnis::venue");
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  log->sinks().push_back(sink);
  f();
  log->sinks().pop_back();
  return sink->last_formatted();
}

bool contains(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// ---------------------------------------------------------------- names

TEST(VenueNames, SeatAndStandWords) {
  struct Case {
    const char* name;
    bool seat;
    bool stand;
  };
  const Case cases[] = {
      {"Ghế VIP", true, false},
      {"Ghế VIP Loa", false, false},
      {"Speaker ghế VIP", false, false},
      {"GHE-01", true, false},
      {"Armchair", true, false},
      {"Seatbelt", false, false},  // whole words only
      {"Seating block 3", true, false},
      {"KHÁN ĐÀI A", false, true},
      {"KhanDai2", false, true},
      {"Grandstand east", false, true},
      {"Bleachers", false, true},
      {"Khu ngồi VIP", false, true},
      {"Bậc ngồi", false, true},
      {"Tribune seats", true, true},
      {"Loa", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_seat_name(c.name), c.seat) << c.name;
    EXPECT_EQ(is_stand_name(c.name), c.stand) << c.name;
  }
}

// ---------------------------------------------------------------- marking

TEST(VenueMarking, InfoLineCountsIdsGroupsAndStandMeshes) {
  struct Case {
    const char* what;
    const char* definition;
    const char* instance;
    const char* tag;
    const char* line;
  };
  const Case cases[] = {
      {"a stand definition on a seat tag is in both sets; a seat id on the path wins the grouping", "KHÁN ĐÀI A", "",
       "Seat", "venue: 1 seat ids, 1 stand ids, 1 seat groups, 0 stand meshes"},
      {"an instance named as a seat, of a tribune, is stand geometry only", "Tribune 1", "Chair", "",
       "venue: 0 seat ids, 1 stand ids, 0 seat groups, 1 stand meshes"},
      {"an instance named as a seat is a seat", "Box", "Ghế", "", "venue: 1 seat ids, 0 stand ids, 1 seat groups, 0 stand meshes"},
  };
  for (const Case& c : cases) {
    ModelMaker m;
    const std::uint32_t tag = m.tag(c.tag);
    m.place(m.box(c.definition, {3, 3, 0.5}), {0, 5, 0}, c.instance, tag);
    const Built b = m.finish();
    const auto lines = logged([&] { analyze(b.model, b.scene, {0, 0, 0}, nullptr); });
    EXPECT_TRUE(contains(lines, c.line)) << c.what << (lines.empty() ? "" : ": " + lines.back());
  }
}

TEST(VenueMarking, NothingNamedGivesNothingAndLogsNothing) {
  const skp::SkpModel model = scene::StageModelBuilder::demo_stage();
  const scene::Scene s = scene::build_scene(model, std::nullopt, {}, {}, false);
  VenueInfo info;
  const auto lines = logged([&] { info = analyze(model, s, {0, 9.6F, 0}, nullptr); });
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(info, VenueInfo{});
}

// ---------------------------------------------------------------- seats

TEST(VenueSeats, WhatEachSeatGroupYields) {
  // Seat groups 5 m in front of the target (the origin), along +y.
  struct Case {
    const char* what;
    glm::dvec3 size;
    bool grid;
    std::vector<glm::vec3> seats;
  };
  const Case cases[] = {
      {"a chair: one place 0.39 m toward the target", {0.5, 0.5, 0.9}, true, {{0, 4.61F, 0}}},
      {"the same without a grid", {0.5, 0.5, 0.9}, false, {{0, 4.61F, 0}}},
      {"a sofa: three places along its long side",
       {1.9, 0.9, 0.8},
       true,
       {{-1.9F / 3, 4.41F, 0}, {0, 4.41F, 0}, {1.9F / 3, 4.41F, 0}}},
      {"a bench too long for a seat: a block of four", {3.0, 0.5, 0.45}, true,
       {{-1.125F, 5, 0}, {-0.375F, 5, 0}, {0.375F, 5, 0}, {1.125F, 5, 0}}},
      {"the same block without a grid", {3.0, 0.5, 0.45}, false,
       {{-1.125F, 5, 0}, {-0.375F, 5, 0}, {0.375F, 5, 0}, {1.125F, 5, 0}}},
      {"a flat pad: one place at its centre", {0.6, 0.6, 0.1}, true, {{0, 5, 0}}},
      {"2 m high: grandstand structure, no seat", {4.0, 3.0, 2.0}, true, {}},
  };
  for (const Case& c : cases) {
    ModelMaker m;
    m.place(m.box("Ghế", c.size), {0, 5, 0});
    const Built b = m.finish();
    const occlusion::OcclusionGrid grid = open_grid();
    const VenueInfo info = analyze(b.model, b.scene, {0, 0, 0}, c.grid ? &grid : nullptr);
    ASSERT_EQ(info.seats.size(), c.seats.size()) << c.what;
    for (std::size_t i = 0; i < c.seats.size(); ++i) {
      EXPECT_NEAR(info.seats[i].x, c.seats[i].x, 1e-4F) << c.what;
      EXPECT_NEAR(info.seats[i].y, c.seats[i].y, 1e-4F) << c.what;
      EXPECT_NEAR(info.seats[i].z, c.seats[i].z, 1e-4F) << c.what;
    }
    EXPECT_FLOAT_EQ(info.cell, 0.5F);
  }
}

TEST(VenueSeats, RoomChecksMoveOrDropAChairPlace) {
  // The chair of the table above: its front place is at (0, 4.61), its
  // own point at (0, 5). Thin slabs fill the grid cells (0.1 m) of the
  // heights the checks look at.
  struct Slab {
    glm::vec3 lo;
    glm::vec3 hi;
  };
  struct Case {
    const char* what;
    std::vector<Slab> slabs;
    std::vector<glm::vec3> seats;
  };
  const Case cases[] = {
      {"something 0.85 m above the front place: the chair's own point", {{{-0.1F, 4.5F, 0.82F}, {0.1F, 4.7F, 0.88F}}},
       {{0, 5, 0}}},
      {"no room at 1.5 m in front nor at 1.25 m on the chair: no place",
       {{{-2, 2, 1.47F}, {2, 8, 1.53F}}, {{-2, 2, 1.22F}, {2, 8, 1.28F}}},
       {}},
      {"a shelf 2 m up is no obstacle", {{{-2, 2, 1.97F}, {2, 8, 2.03F}}}, {{0, 4.61F, 0}}},
  };
  for (const Case& c : cases) {
    ModelMaker m;
    m.place(m.box("Chair", {0.5, 0.5, 0.9}), {0, 5, 0});
    const Built b = m.finish();
    occlusion::OcclusionGrid grid = open_grid();
    for (const Slab& s : c.slabs) mark_box(grid, s.lo, s.hi);
    const VenueInfo info = analyze(b.model, b.scene, {0, 0, 0}, &grid);
    ASSERT_EQ(info.seats.size(), c.seats.size()) << c.what;
    for (std::size_t i = 0; i < c.seats.size(); ++i) {
      EXPECT_NEAR(glm::length(info.seats[i] - c.seats[i]), 0.0F, 1e-4F) << c.what;
    }
  }
}

TEST(VenueSeats, AChairInsideAChairSizedGroupCountsOnce) {
  ModelMaker m;
  const std::uint32_t chair = m.box("Chair", {0.5, 0.5, 0.9});
  // "Seats" holds one chair: both are chair sized; only the outer counts.
  m.place(m.group("Seats", {{chair, {0, 0, 0}}}), {0, 5, 0});
  // A row of four chairs inside a seat-named group: the row is too long for
  // a chair, so its chairs count, and the row adds no block.
  m.place(m.group("Seat row", {{chair, {-1.8, 0, 0}}, {chair, {-0.6, 0, 0}}, {chair, {0.6, 0, 0}}, {chair, {1.8, 0, 0}}}),
          {0, 10, 0});
  const Built b = m.finish();
  const VenueInfo info = analyze(b.model, b.scene, {0, 0, 0}, nullptr);
  ASSERT_EQ(info.seats.size(), 5U);
  EXPECT_NEAR(info.seats[2].y, 4.61F, 1e-4F);  // sorted by x: the single chair at x 0
}

TEST(VenueSeats, DebugListingOnlyWithTheSwitch) {
  ModelMaker m;
  m.place(m.box("Chair", {0.5, 0.5, 0.9}), {0, 5, 0});
  m.place(m.box("Cushion", {0.6, 0.6, 0.1}), {3, 5, 0}, "Seat");
  const Built b = m.finish();
  occlusion::OcclusionGrid grid = open_grid();
  mark_box(grid, {2, 4, 1.0F}, {4, 6, 1.1F});  // over the cushion
  unsetenv("TN_VENUE_DEBUG");
  testing::internal::CaptureStderr();
  analyze(b.model, b.scene, {0, 0, 0}, &grid);
  const std::string quiet = testing::internal::GetCapturedStderr();  // the info line may be there
  EXPECT_EQ(quiet.find("seat group depth"), std::string::npos) << quiet;
  EXPECT_EQ(quiet.find("flat seat"), std::string::npos) << quiet;

  setenv("TN_VENUE_DEBUG", "1", 1);
  testing::internal::CaptureStderr();
  const VenueInfo info = analyze(b.model, b.scene, {0, 0, 0}, &grid);
  const std::string err = testing::internal::GetCapturedStderr();
  unsetenv("TN_VENUE_DEBUG");
  EXPECT_EQ(info.seats.size(), 1U);
  const std::uint64_t chair_id = b.model.root_definition().instances[0].id;
  const std::uint64_t cushion_id = b.model.root_definition().instances[1].id;
  EXPECT_NE(err.find(fmt::format("  seat group depth 1 id {} size (0.50, 0.50, 0.90) lo (-0.25, 4.75, 0.00) chair true\n",
                                 chair_id)),
            std::string::npos)
      << err;
  EXPECT_NE(err.find(fmt::format("  seat group depth 1 id {} size (0.60, 0.60, 0.10) lo (2.70, 4.70, 0.00) chair false\n",
                                 cushion_id)),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("  flat seat at (3.00, 5.00, 0.05) has no room (toward (0.00, 0.00, 0.00))\n"), std::string::npos)
      << err;
}

// ---------------------------------------------------------------- grandstands

// A grandstand of `tiers` treads 1 m deep and 4 m wide (x 0..4), rising
// `riser` per tier from y = 10, with extra level faces.
std::vector<std::vector<glm::dvec3>> stand_faces(int tiers, double riser) {
  std::vector<std::vector<glm::dvec3>> f;
  for (int k = 0; k < tiers; ++k) {
    const double y = 10.0 + k;
    const double z0 = riser * k;
    const double z1 = z0 + riser;
    f.push_back({{0, y, z0}, {4, y, z0}, {4, y, z1}, {0, y, z1}});
    f.push_back({{0, y, z1}, {4, y, z1}, {4, y + 1, z1}, {0, y + 1, z1}});
  }
  return f;
}

TEST(VenueStands, TreadsBecomePlacesRoofsAndShadowedTreadsDoNot) {
  struct Case {
    const char* what;
    std::vector<std::vector<glm::dvec3>> extra;
    bool grid;
    std::size_t places;
    std::vector<std::vector<glm::dvec3>> grid_only{};  // solid in the grid, not in the model
  };
  const double top = 0.4 * 5;
  const std::vector<glm::dvec3> roof{{-2, 8, top + 3}, {6, 8, top + 3}, {6, 17, top + 3}, {-2, 17, top + 3}};
  // A shelf 1.0 m above the top tread, over x 0..2 (eight of its cells),
  // too far above any tread to be reached itself.
  const std::vector<glm::dvec3> shelf{{0, 14, top + 1}, {2, 14, top + 1}, {2, 15, top + 1}, {0, 15, top + 1}};
  const Case cases[] = {
      {"five treads, 16 cells each", {}, false, 80},
      {"a roof 3 m above the top tread takes none", {roof}, false, 80},
      {"the same with a grid", {roof}, true, 80},
      {"a shelf 1.0 m above a tread blocks the cells under it", {shelf}, false, 72},
      {"a ceiling at head height over the top tread blocks the cells under it",
       {},
       true,
       72,
       {{{0, 14, top + 1.65}, {2, 14, top + 1.65}, {2, 15, top + 1.65}, {0, 15, top + 1.65}}}},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<glm::dvec3>> faces = stand_faces(5, 0.4);
    faces.insert(faces.end(), c.extra.begin(), c.extra.end());
    ModelMaker m;
    m.place(m.faces("KHÁN ĐÀI A", faces), {0, 0, 0});
    const Built b = m.finish();
    occlusion::OcclusionGrid grid = open_grid();
    if (c.grid) {
      faces.insert(faces.end(), c.grid_only.begin(), c.grid_only.end());
      for (const auto& f : faces) {
        grid.mark_triangle(glm::vec3(f[0]), glm::vec3(f[1]), glm::vec3(f[2]));
        grid.mark_triangle(glm::vec3(f[0]), glm::vec3(f[2]), glm::vec3(f[3]));
      }
    }
    const VenueInfo info = analyze(b.model, b.scene, {2, 0, 0}, c.grid ? &grid : nullptr);
    EXPECT_TRUE(info.seats.empty());
    ASSERT_EQ(info.stands.size(), c.places) << c.what;
    for (const glm::vec3& p : info.stands) {
      // Cell centres on the treads: the tread of y's tier, at its height.
      const int tier = static_cast<int>(std::floor(p.y - 10.0F));
      ASSERT_GE(tier, 0) << c.what;
      ASSERT_LT(tier, 5) << c.what;
      EXPECT_NEAR(p.z, 0.4F * static_cast<float>(tier + 1), 1e-4F) << c.what;
      EXPECT_NEAR(std::fmod(p.x, 0.5F), 0.25F, 1e-4F) << c.what;
    }
    EXPECT_TRUE(std::is_sorted(info.stands.begin(), info.stands.end(), [](const glm::vec3& p, const glm::vec3& q) {
      return std::tie(p.x, p.y, p.z) < std::tie(q.x, q.y, q.z);
    }));
  }
}

TEST(VenueStands, TheShowBuildsGridLetsTheAudienceClimbOrdinaryTiers) {
  // 0.4 m risers and 0.8 m treads, on the grid the show build makes (every
  // surface widened by a cell): the next tier reads solid over the back of
  // each tread, yet every tread is reached, as without a grid. The model's
  // own box gives 0.2 m cells; the benchmark venue's box (140 × 193 × 16 m)
  // 0.221 m cells, off the tiers' 0.4 m steps.
  for (const std::uint32_t tiers : {6U, 12U}) {
    for (const glm::vec3 box : {glm::vec3(0.0F), glm::vec3(140, 193, 16)}) {
      SCOPED_TRACE(testing::Message() << tiers << " tiers, box " << box.x);
      const test::Venue v =
          test::generate_seating_venue({.chairs = 0, .tiers = tiers, .stand_width = 10, .barrier_pen = false});
      const scene::Scene s = scene::build_scene(v.model, std::nullopt, {}, {}, false);
      const glm::vec3 hi = box.x > 0.0F ? s.bounds_min + box : s.bounds_max;
      const auto grid = occlusion::OcclusionGrid::build(s, {}, s.bounds_min, hi, false, 0.0F);
      ASSERT_TRUE(grid);
      const VenueInfo open = analyze(v.model, s, {0, 0, 0}, nullptr);
      const VenueInfo checked = analyze(v.model, s, {0, 0, 0}, &*grid);
      // 20 cells across; one or two deep on each tread.
      EXPECT_GE(open.stands.size(), std::size_t{20} * tiers);
      EXPECT_EQ(checked.stands.size(), open.stands.size());
      float top = 0.0F;
      for (const glm::vec3& p : checked.stands) top = std::max(top, p.z);
      EXPECT_NEAR(top, 0.4F * static_cast<float>(tiers), 1e-4F);
    }
  }
}

TEST(VenueStands, TallSeatGroupsAreSampledAndSeatsWinTheirCells) {
  ModelMaker m;
  // A seat-tagged grandstand 2 m high: grandstand structure, not seats.
  const std::uint32_t seat_tag = m.tag("Ghế");
  m.place(m.faces("Block", stand_faces(5, 0.4)), {0, 0, 0}, "", seat_tag);
  // A chair on the third tread (z 1.2) takes its cell.
  m.place(m.box("Chair", {0.5, 0.5, 0.9}), {1.25, 12.5, 1.2});
  const Built b = m.finish();
  const VenueInfo info = analyze(b.model, b.scene, {2, 0, 0}, nullptr);
  ASSERT_EQ(info.seats.size(), 1U);
  const glm::vec3 seat = info.seats[0];
  EXPECT_NEAR(seat.z, 1.2F, 1e-4F);
  EXPECT_EQ(info.stands.size(), 79U);
  for (const glm::vec3& p : info.stands) {
    EXPECT_FALSE(std::floor(p.x / 0.5F) == std::floor(seat.x / 0.5F) && std::floor(p.y / 0.5F) == std::floor(seat.y / 0.5F));
  }
}

TEST(VenueStands, OnlyTiersConnectedToTheLowestByLowStepsGrow) {
  // Treads with 0.8 m risers: the lowest tier is the only seed band, and no
  // step of 0.8 m is climbed.
  ModelMaker m;
  m.place(m.faces("Bleacher", stand_faces(4, 0.8)), {0, 0, 0});
  const Built b = m.finish();
  const VenueInfo info = analyze(b.model, b.scene, {2, 0, 0}, nullptr);
  ASSERT_EQ(info.stands.size(), 16U);
  for (const glm::vec3& p : info.stands) EXPECT_NEAR(p.z, 0.8F, 1e-4F);
}

// ---------------------------------------------------------------- hostile models

TEST(VenueHostile, BudgetsCutWithOneWarningEach) {
  struct Case {
    const char* what;
    VenueLimits limits;
    const char* warning;
    std::size_t at_most;
  };
  const Case cases[] = {
      {"cell visits", {.cell_visits = 40}, "cell visits", 40},
      {"distinct cells", {.tread_cells = 20}, "stopped at 20 cells", 20},
      {"places", {.places = 30}, "grandstand places stop at 30", 30},
  };
  for (const Case& c : cases) {
    ModelMaker m;
    m.place(m.faces("Grandstand", stand_faces(5, 0.4)), {0, 0, 0});
    const Built b = m.finish();
    VenueInfo info;
    const auto lines = logged([&] { info = analyze(b.model, b.scene, {2, 0, 0}, nullptr, c.limits); });
    EXPECT_LE(info.stands.size(), c.at_most) << c.what;
    EXPECT_FALSE(info.stands.empty()) << c.what;
    const auto warnings = std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("warn") != std::string::npos; });
    EXPECT_EQ(warnings, 1) << c.what;
    EXPECT_TRUE(contains(lines, c.warning)) << c.what;
  }
}

TEST(VenueHostile, SeatPlacesStopAtTheCap) {
  ModelMaker m;
  const std::uint32_t chair = m.box("Chair", {0.5, 0.5, 0.9});
  for (int i = 0; i < 10; ++i) m.place(chair, {i, 5, 0});
  const Built b = m.finish();
  VenueInfo info;
  const auto lines = logged([&] { info = analyze(b.model, b.scene, {0, 0, 0}, nullptr, {.places = 4}); });
  EXPECT_EQ(info.seats.size(), 4U);
  EXPECT_TRUE(contains(lines, "seats stop at 4 places"));
}

TEST(VenueHostile, FarAndBrokenGeometryIsSkipped) {
  // Scenes made directly: a stand mesh whose triangles lie 2,000 km out, are
  // not numbers, or reach past the cell cap of one triangle.
  const float inch = 0.0254F;
  const float big = 2e6F / inch;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<glm::vec3> tri;  // inches
  };
  const Case cases[] = {
      {"2,000 km out", {{big, 0, 0}, {big + 100, 0, 0}, {big, 100, 0}}},
      {"not a number", {{nan, 0, 0}, {100, 0, 0}, {0, 100, 0}}},
      {"a triangle over 200,000 cells", {{0, 0, 0}, {1000 / inch, 0, 0}, {0, 1000 / inch, 0}}},
  };
  for (const Case& c : cases) {
    ModelMaker m;
    m.place(m.faces("Khán đài", {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}}), {0, 0, 0});
    Built b = m.finish();
    ASSERT_EQ(b.scene.instances.size(), 1U);
    scene::SceneMesh& mesh = b.scene.meshes[b.scene.instances[0].mesh];
    mesh.vertices.clear();
    mesh.indices = {0, 1, 2};
    for (const glm::vec3& p : c.tri) mesh.vertices.push_back({p, {0, 0, 1}, {0, 0}});
    const VenueInfo info = analyze(b.model, b.scene, {0, 0, 0}, nullptr);
    EXPECT_TRUE(info.stands.empty()) << c.what;
  }
}

}  // namespace
}  // namespace tarnis::venue
