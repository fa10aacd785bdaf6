// The automatic rig: who gets one, where the truss carries it, the rows it
// falls back to, and the fixtures it adds.

#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lights/autorig.hpp"
#include "lights/detect.hpp"
#include "occlusion/grid.hpp"
#include "project/project.hpp"
#include "scene/build_scene.hpp"
#include "scene/sample_stage.hpp"
#include "scene/viewer.hpp"
#include "stage/comp_layout.hpp"
#include "stage/detect_screens.hpp"
#include "stage/screen_inputs.hpp"
#include "util/log.hpp"

namespace tarnis::lights::autorig {
namespace {

using detect::DetectionResult;

// The audience is toward -y: depth runs along -y, lateral along +x.
project::StageFrame frame(float width, float depth) {
  // With the origin at zero, a point's depth is simply -y and its lateral offset x, which the row
  // checks below rely on.
  project::StageFrame f;
  f.origin = {0.0F, 0.0F, 0.0F};
  f.facing = {0.0F, -1.0F, 0.0F};
  f.side = {1.0F, 0.0F, 0.0F};
  f.width = width;
  f.top = 6.0F;
  f.depth = depth;
  return f;
}

struct Piece {
  std::string name;  // of the placement
  glm::dvec3 min;
  glm::dvec3 max;
};

// A model of plain boxes under the root, each placed by name, and its scene.
struct Stage {
  skp::SkpModel model;
  scene::Scene scene;
};

// Each piece gets a definition of its own, all called "Section", so only the placement's name can
// tell a truss from other boxes. The identity transform keeps the box corners as world
// coordinates. The root is started first but finished last, because the placements have to be
// added to it before it is moved into the model.
Stage stage(const std::vector<Piece>& pieces) {
  scene::StageModelBuilder b;
  skp::SkpDefinition root = b.start_definition(skp::kRootDefinitionName);
  root.id = 0;
  for (const Piece& p : pieces) {
    skp::SkpDefinition d = b.start_definition("Section");
    b.add_box(d, p.min, p.max);
    const std::uint32_t index = b.add_definition(std::move(d));
    b.add_instance(root, index, p.name, glm::dmat4(1.0));
  }
  Stage s;
  s.model = b.finish(std::move(root));
  s.scene = scene::build_scene(s.model, std::nullopt, {}, {}, false);
  return s;
}

// Groups of `count` fixtures each: (key, kind, count).
DetectionResult lights(const std::vector<std::tuple<std::string, std::uint8_t, std::uint64_t>>& groups) {
  DetectionResult r;
  for (const auto& [key, kind, count] : groups) {
    // Taken before the push, so it is the index of the group about to be added.
    const std::uint64_t g = r.groups.size();
    r.groups.push_back({key, key, count, 0.5F, kind});
    for (std::uint64_t k = 0; k < count; ++k) {
      detect::DetectedFixture f;
      f.group = g;
      // Ids run on from 1 across all groups, so no two fixtures share one.
      f.id = r.fixtures.size() + 1;
      f.path = {f.id};
      r.fixtures.push_back(f);
    }
  }
  return r;
}

std::map<std::string, std::uint64_t> counts(const DetectionResult& r) {
  std::map<std::string, std::uint64_t> out;
  // Groups from the model itself are left out, so an empty result means that no rig was added.
  for (const detect::FixtureGroup& g : r.groups) {
    if (is_rig_id(g.key)) out[g.key] = g.count;
  }
  return out;
}

// The pointers lead into r.fixtures: they hold only while r lives and its fixture list does not
// grow.
std::vector<const detect::DetectedFixture*> of_group(const DetectionResult& r, std::string_view key) {
  std::vector<const detect::DetectedFixture*> out;
  for (const detect::DetectedFixture& f : r.fixtures) {
    if (r.groups[f.group].key == key) out.push_back(&f);
  }
  return out;
}

// Beams, spots and washes are the lights that take the hang points, one each, so their number
// tells how many points were used. They come out group by group, not by position.
std::vector<const detect::DetectedFixture*> heads(const DetectionResult& r) {
  std::vector<const detect::DetectedFixture*> out;
  for (const char* key : {"__vlm_rig_beam", "__vlm_rig_spot", "__vlm_rig_wash"}) {
    for (const auto* f : of_group(r, key)) out.push_back(f);
  }
  return out;
}

// The info lines of the rig's logger while `run` runs.
template <typename Run>
std::string logged(Run&& run) {
  // The sink writes into this local stream while it hangs on the logger shared by name, so it must
  // come off again before the function returns. pop_back removes the last sink, which is why `run`
  // must not add one of its own.
  std::ostringstream text;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(text);
  // Only the message text is written, without time or level, so a test can compare the whole
  // output.
  sink->set_pattern("%v");
  const auto log = util::logger("tarnis::lights::autorig");
  log->sinks().push_back(sink);
  run();
  log->sinks().pop_back();
  return text.str();
}

TEST(AutoRig, WithoutTrussThreeRowsAboveTheStage) {
  const Stage s = stage({});
  DetectionResult r;
  // A value the call cannot plausibly return, so the 0 below must come from auto_rig.
  std::uint64_t own = 99;
  const std::string log = logged([&] { own = auto_rig(r, s.model, s.scene, frame(10.0F, 4.0F), 1.2F, 96, nullptr); });
  EXPECT_EQ(own, 0U);
  EXPECT_EQ(log, "\nauto rig: 30 lights above the stage (no truss found) (18 hang points)\n");
  // The 8 + 8 + 2 heads fill the 18 hang points; the 4 blinders, 6 strobes and 2 follow spots come
  // on top, which makes the 30 lights in the log.
  EXPECT_EQ(counts(r), (std::map<std::string, std::uint64_t>{{"__vlm_rig_beam", 8},
                                                              {"__vlm_rig_spot", 8},
                                                              {"__vlm_rig_wash", 2},
                                                              {"__vlm_rig_blinder", 4},
                                                              {"__vlm_rig_strobe", 6},
                                                              {"__vlm_rig_follow", 2}}));
  ASSERT_EQ(r.groups.size(), 6U);
  EXPECT_EQ(r.groups[0].name, "BEAM 7R (auto)");
  EXPECT_EQ(r.groups[5].name, "FOLLOW (auto)");
  EXPECT_FLOAT_EQ(r.groups[1].size, 0.6F);
  EXPECT_EQ(r.groups[3].kind, detect::kind_code::kBlinder);

  // Rows at depth 1, D / 2 and D + 0.8, max(6, 1.2 + 6) + 1.2 m up, 6 a row.
  std::map<float, int> rows;
  for (const auto* f : heads(r)) {
    EXPECT_FLOAT_EQ(f->centre.z, 8.4F);
    EXPECT_EQ(f->z_axis, glm::vec3(0, 0, -1));
    ++rows[-f->centre.y];
  }
  // Six a row follows from the width: round(10 / 1.8) = 6. The float keys match exactly, so any
  // scatter within a row would show as extra entries.
  EXPECT_EQ(rows, (std::map<float, int>{{1.0F, 6}, {2.0F, 6}, {4.8F, 6}}));
  // Blinders and strobes hang off the front row; the follow spots at front of house.
  for (const auto* f : of_group(r, "__vlm_rig_blinder")) {
    // The front row is at y = -4.8; blinders hang 0.3 m further toward the audience and 0.35 m
    // lower, and face the audience.
    EXPECT_FLOAT_EQ(f->centre.y, -4.8F - 0.3F);
    EXPECT_FLOAT_EQ(f->centre.z, 8.4F - 0.35F);
    EXPECT_EQ(f->z_axis, glm::vec3(0, -1, 0));
  }
  const auto follow = of_group(r, "__vlm_rig_follow");
  ASSERT_EQ(follow.size(), 2U);
  EXPECT_EQ(follow[0]->centre, glm::vec3(-3.0F, -26.0F, 6.2F));
  EXPECT_EQ(follow[1]->centre, glm::vec3(3.0F, -26.0F, 6.2F));
  // Follow spots look along +y, from the audience side back at the stage.
  EXPECT_EQ(follow[0]->z_axis, glm::vec3(0, 1, 0));

  // Identifiers count down from 2^64 - 5002, one path element each.
  ASSERT_EQ(r.fixtures.size(), 30U);
  for (std::size_t k = 0; k < r.fixtures.size(); ++k) {
    EXPECT_EQ(r.fixtures[k].id, 18446744073709546614ULL - k);
    EXPECT_EQ(r.fixtures[k].path, scene::ObjectPath{r.fixtures[k].id});
    EXPECT_FALSE(r.fixtures[k].has_lens);
    EXPECT_EQ(r.fixtures[k].y_axis, glm::vec3(0, -1, 0));
  }
}

TEST(AutoRig, OnlyModelsWithFewOwnLightsAreRigged) {
  namespace kc = detect::kind_code;
  struct Case {
    const char* what;
    DetectionResult lights;
    // The number of the model's own lights that count, which auto_rig returns whether or not it
    // adds a rig. Five still get one, six do not, and the sum runs over all groups: 3 + 3 = 6. In
    // the last case 21 fixtures are listed but only the 5 spots count; "__vlm_matrix" has the spot
    // kind, so it has to be excluded by its key.
    std::uint64_t own;
    bool rigged;
  };
  const std::vector<Case> cases = {
      {"five", lights({{"Spot", kc::kSpot, 5}}), 5, true},
      {"six", lights({{"Spot", kc::kSpot, 3}, {"Par", kc::kPar, 3}}), 6, false},
      {"matrices, lasers and program-made ones do not count",
       lights({{"Spot", kc::kSpot, 5}, {"Matrix", kc::kMatrix, 4}, {"Laser", kc::kLaser, 2},
               {"__vlm_laser_front", kc::kLaser, 4}, {"__vlm_matrix", kc::kSpot, 6}}),
       5, true},
  };
  const Stage s = stage({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // auto_rig appends to its argument, so each case works on a copy and compares the group count
    // with the one before the call.
    DetectionResult r = c.lights;
    const std::size_t before = r.groups.size();
    EXPECT_EQ(auto_rig(r, s.model, s.scene, frame(10.0F, 4.0F), 1.2F, 96, nullptr), c.own);
    EXPECT_EQ(r.groups.size() > before, c.rigged);
  }
}

// Three 30 m bars at 8 m: 27 cells each on a 22 m stage, 81 hang points.
std::vector<Piece> wide_truss() {
  std::vector<Piece> out;
  // The bars are 1.2 m apart, far enough for their points not to merge across bars: 3 × 27 = 81.
  for (const double y : {-0.1, -1.3, -2.5}) out.push_back({"Truss", {-15.05, y - 0.2, 8.0}, {15.05, y + 0.2, 8.4}});
  return out;
}

TEST(AutoRig, RigMaxLimitsTheHangPoints) {
  const Stage s = stage(wide_truss());
  const struct {
    std::uint32_t rig_max;
    std::size_t heads;
  } cases[] = {{0, 0}, {5, 8}, {20, 8}, {96, 80}, {200, 81}};
  // The limit is not the head count itself. Zero gives no heads, 5 and 20 both give 8, and 96
  // gives 80, one short of the 81 points available. At 200 the truss is the bound, with all 81
  // used.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rig_max);
    DetectionResult r;
    auto_rig(r, s.model, s.scene, frame(22.0F, 4.0F), 1.2F, c.rig_max, nullptr);
    EXPECT_EQ(heads(r).size(), c.heads);
    // 0.4 m under the bars' lower edge at 8.0. The fall-back rows would hang at 8.4, so this also
    // proves that the truss was used.
    for (const auto* f : heads(r)) EXPECT_NEAR(f->centre.z, 7.6F, 1e-4);
  }
}

TEST(AutoRig, BarsGiveMergedPointsTowersNone) {
  // Two 3 m bars at 8 m; a 2 m tall section (a tower) is left alone, so is
  // a bar named like nothing in particular.
  const Stage s = stage({{"Truss A", {0.1, -1.2, 8.0}, {3.1, -0.8, 8.4}},
                         {"", {0.1, -3.4, 8.0}, {3.1, -3.0, 8.4}},
                         {"Truss tower", {-3.0, -2.0, 4.0}, {0.0, -1.6, 6.0}},
                         {"Bar", {-6.0, -2.0, 8.0}, {-3.0, -1.6, 8.4}}});
  // The unnamed bar's definition is "Section"; name it truss through a tag instead.
  skp::SkpModel model = s.model;
  model.tags.push_back({std::nullopt, "Giàn treo", 77, false});
  // The root is copied, changed and put back in place of the old one, so the definition that
  // s.model holds stays as it was.
  auto root = std::make_shared<skp::SkpDefinition>(model.root_definition());
  // Instance 1 is the unnamed bar, second in the list above. Its tag field takes the index into
  // model.tags, not the 77 given to the tag.
  root->instances[1].tag = static_cast<std::uint32_t>(model.tags.size() - 1);
  model.definitions[model.root] = root;

  DetectionResult r;
  // The debug lines go to stderr rather than to the logger, so they need a capture of their own.
  // The variable has to be set before the call and is removed afterwards, so that later tests in
  // the process do not print them.
  testing::internal::CaptureStderr();
  setenv("TN_RIG_DEBUG", "1", 1);
  const std::string log = logged([&] { auto_rig(r, model, s.scene, frame(10.0F, 4.0F), 1.2F, 96, nullptr); });
  unsetenv("TN_RIG_DEBUG");
  const std::string debug = testing::internal::GetCapturedStderr();

  // Four cells on each of the two bars.
  EXPECT_NE(log.find("on the truss (8 hang points)"), std::string::npos) << log;
  // The tower counts as a truss piece but not as a horizontal one, so 3 pieces leave 2 bars, with
  // 6 points each making 12. The box called "Bar" is in none of these numbers.
  EXPECT_NE(debug.find("auto rig: 3 truss ids, 3 truss pieces, 2 horizontal, 12 points over the stage; frame "
                       "(0.00, 0.00, 0.00) fwd (0.00, -1.00, 0.00) width 10 front 4 deck 1.2\n"),
            std::string::npos)
      << debug;
  EXPECT_NE(debug.find("  truss piece lo (0.10, -1.20, 8.00) size (3.00, 0.40, 0.40)\n"), std::string::npos) << debug;

  // Six points 0.6 m apart per bar fall into 4 cells; the lowest (here the
  // first) point of each cell is kept, 0.4 m below the bar.
  std::vector<float> xs;
  for (const auto* f : heads(r)) {
    EXPECT_NEAR(f->centre.z, 7.6F, 1e-4);
    // The first bar is centred on y = -1.0 and the second on y = -3.2, so this keeps the first
    // bar's points alone.
    if (f->centre.y > -2.0F) xs.push_back(f->centre.x);
  }
  std::sort(xs.begin(), xs.end());
  // The raw points are at 0.1, 0.7, 1.3, 1.9, 2.5 and 3.1. 0.7 shares a cell with 1.3, and 1.9
  // with 2.5; the points are equally high, so the earlier one stays and 1.3 and 2.5 drop out.
  ASSERT_EQ(xs.size(), 4U);
  EXPECT_NEAR(xs[0], 0.1F, 1e-4);
  EXPECT_NEAR(xs[1], 0.7F, 1e-4);
  EXPECT_NEAR(xs[2], 1.9F, 1e-4);
  EXPECT_NEAR(xs[3], 3.1F, 1e-4);
}

TEST(AutoRig, HangPointsThatCannotSeeTheStageAreDropped) {
  // 400 × 400 × 100 cells of 0.1 m cover x and y from -20 to 20 and z from 0 to 10, which takes in
  // the stage and the points tested.
  occlusion::OcclusionGrid grid({-20, -20, 0}, 0.1F, 400, 400, 100);
  EXPECT_TRUE(aim_is_clear(grid, {0, -1, 7.6F}, {0, -1, 0}));
  // A ceiling 2 m under the point blocks the view down.
  grid.mark_triangle({-19, -19, 5.6F}, {19, -19, 5.6F}, {-19, 19, 5.6F});
  // The second half of the square; together the two triangles close the ceiling from -19 to 19
  // both ways.
  grid.mark_triangle({19, 19, 5.6F}, {19, -19, 5.6F}, {-19, 19, 5.6F});
  EXPECT_FALSE(aim_is_clear(grid, {0, -1, 7.6F}, {0, -1, 0}));
  EXPECT_FALSE(aim_is_clear(grid, {0, -1, 5.65F}, {0, -1, 0}));  // inside it
  // The same ceiling now lies 4 m below the point and still crosses the line to the target, yet
  // the view counts as clear: only obstacles nearer the point block it.
  EXPECT_TRUE(aim_is_clear(grid, {0, -1, 9.6F}, {0, -1, 0}));

  const Stage s = stage(wide_truss());
  DetectionResult r;
  // The truss points would hang at 7.6, 2 m above the ceiling, so every one is dropped and the rig
  // falls back to rows although a truss exists.
  auto_rig(r, s.model, s.scene, frame(20.0F, 4.0F), 1.2F, 96, &grid);
  ASSERT_EQ(heads(r).size(), 3U * 11U);  // the fall-back rows: round(20 / 1.8) a row
  for (const auto* f : heads(r)) EXPECT_FLOAT_EQ(f->centre.z, 8.4F);
}

// The sample stage with some of its tags hidden, rigged as a show build would.
struct SampleRig {
  DetectionResult lights;
  std::uint64_t own = 0;
  std::string log;
  project::StageFrame frame;
};

// The steps depend on each other. Screens are detected first because the project they fill feeds
// the tag flags and the scene's screen inputs. The extra tags are hidden before the scene is built
// and the fixtures are detected, so that both see the same visible parts.
SampleRig rig_sample(const std::vector<std::string>& hidden_tags) {
  const skp::SkpModel model = scene::StageModelBuilder::demo_stage();
  project::Project project;
  stage::detect_screens(project, model);
  std::vector<bool> hidden = stage::tag_hidden_flags(project, model);
  // The flags run parallel to model.tags. A name that no tag carries hides nothing and raises no
  // error.
  for (std::size_t t = 0; t < model.tags.size(); ++t) {
    if (std::find(hidden_tags.begin(), hidden_tags.end(), model.tags[t].name) != hidden_tags.end()) hidden[t] = true;
  }
  const scene::Scene s = scene::build_scene(model, scene::scene_viewer(std::nullopt, model), hidden,
                                            stage::scene_screen_inputs(project), true);
  SampleRig out;
  out.lights = detect::detect_fixtures(model, hidden, project.lights);
  // Collected before auto_rig runs, so the paths name only fixtures found in the model.
  std::vector<scene::ObjectPath> paths;
  for (const detect::DetectedFixture& f : out.lights.fixtures) paths.push_back(f.path);
  const auto grid = occlusion::OcclusionGrid::build(s, paths, s.bounds_min, s.bounds_max, true, 0.0F);
  const std::optional<project::StageFrame> frame = stage::stage_frame(project, s);
  EXPECT_TRUE(grid && frame);
  // ASSERT macros need a function returning void, so the failure is recorded by EXPECT and the
  // empty result returned before either optional is read.
  if (!grid || !frame) return out;
  out.frame = *frame;
  out.log = logged([&] { out.own = auto_rig(out.lights, model, s, *frame, 1.5F, 96, &*grid); });
  return out;
}

TEST(AutoRigSample, ItsOwnLightsNeedNoRig) {
  const SampleRig r = rig_sample({});
  // Far above the limit of five, so nothing is added and nothing logged.
  EXPECT_EQ(r.own, 42U);
  EXPECT_TRUE(counts(r.lights).empty());
  EXPECT_TRUE(r.log.empty());
}

TEST(AutoRigSample, WithoutItsLightsItRigsTheTruss) {
  const SampleRig r = rig_sample({"DEN"});
  // Hiding the tag has to bring the count down to five or fewer, or no rig would be added and the
  // checks below would have nothing to test.
  EXPECT_LE(r.own, 5U);
  EXPECT_NE(r.log.find("on the truss"), std::string::npos) << r.log;
  const auto h = heads(r.lights);
  ASSERT_GE(h.size(), 6U);
  const glm::vec2 towers[] = {{-12.5F, 0.8F}, {12.5F, 0.8F}, {-12.5F, 10.2F}, {12.5F, 10.2F}};
  for (const auto* f : h) {
    EXPECT_NEAR(f->centre.z, 10.8F, 0.01F);
    // Distance in plan only, as the conversion to vec2 drops the height: no head may hang on one
    // of the upright towers.
    for (const glm::vec2 t : towers) EXPECT_GT(glm::length(glm::vec2(f->centre) - t), 0.3F);
  }
}

TEST(AutoRigSample, WithoutLightsAndTrussItFallsBackToRows) {
  const SampleRig r = rig_sample({"DEN", "TRUSS"});
  EXPECT_NE(r.log.find("above the stage (no truss found)"), std::string::npos) << r.log;
  std::map<float, int> rows;
  for (const auto* f : heads(r.lights)) {
    // rig_sample passes a deck height of 1.5, so this is max(top, 1.5 + 6) + 1.2, the same rule as
    // for the plain stage.
    EXPECT_FLOAT_EQ(f->centre.z, std::max(r.frame.top, 7.5F) + 1.2F);
    // Depth is measured along the frame's facing, whichever way the sample stage points. Rounding
    // to centimetres keeps float noise from splitting one row into several keys.
    ++rows[std::round(glm::dot(f->centre - r.frame.origin, r.frame.facing) * 100.0F) / 100.0F];
  }
  EXPECT_EQ(rows.size(), 3U);
}

}  // namespace
}  // namespace tarnis::lights::autorig
