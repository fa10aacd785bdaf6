#include "crowd_layout/barriers.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "scene/sample_stage.hpp"
#include "util/log.hpp"

namespace tarnis::crowd_layout {
namespace {

using scene::StageModelBuilder;

glm::dmat4 at(double x, double y, double z) {
  glm::dmat4 m(1.0);
  m[3] = glm::dvec4(x, y, z, 1.0);
  return m;
}

// Warnings of the module while it lives.
class LogCapture {
 public:
  LogCapture()
      : log_(util::logger("tarnis::crowd_layout")), sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16)) {
    log_->sinks().push_back(sink_);
  }
  ~LogCapture() { log_->sinks().pop_back(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::vector<std::string> lines() const { return sink_->last_formatted(); }

 private:
  std::shared_ptr<spdlog::logger> log_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

// Sets or clears an environment variable for one scope.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvVar() { unsetenv(name_); }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  const char* name_;
};

// A barrier section 2 m long along x: one box, 16 plan edges.
std::uint32_t add_section(StageModelBuilder& b, const std::string& name) {
  skp::SkpDefinition d = b.start_definition(name);
  b.add_box(d, {-1.0, -0.05, 0.0}, {1.0, 0.05, 1.1});
  return b.add_definition(std::move(d));
}

// Replaces definition `index` of `model` by an edited copy.
template <typename Edit>
void edit_definition(skp::SkpModel& model, std::uint32_t index, Edit&& edit) {
  auto copy = std::make_shared<skp::SkpDefinition>(model.definition(index));
  edit(*copy);
  model.definitions[index] = std::move(copy);
}

// ---------------------------------------------------------------- names

TEST(BarrierNames, KeywordWordsAndRunTogetherPhrases) {
  const struct {
    const char* name;
    bool barrier;
  } cases[] = {
      {"Hàng rào", true},          {"Mojo barrier 2m", true},    {"FENCING", true},
      {"barriers", true},          {"Barricade", true},          {"BARRICADES", true},
      {"fence", true},             {"Fences_02", true},          {"rao", true},
      {"HangRao01", true},         {"crowd control zone", true}, {"CrowdBarrier-3", true},
      {"Hàng Rào Mojo", true},     {"CrowdControl_01", false},   {"Barrierless", false},
      {"Rào", true},               {"Raoul", false},             {"crowd  control", false},
      {"", false},                 {"Truss 40x40", false},       {"hang_rao", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_barrier_name(c.name), c.barrier) << c.name;
}

// ---------------------------------------------------------------- walk

TEST(FindBarriers, RootFacesOnABarrierTagGiveSegmentsAndOneBottom) {
  StageModelBuilder b;
  const std::uint32_t tag = b.add_tag("barrier");
  skp::SkpDefinition root = b.start_definition(skp::kRootDefinitionName);
  b.set_tag(tag);
  b.add_box(root, {0, 0, 0.2}, {4, 0.1, 1.2});
  b.set_tag(std::nullopt);
  b.add_box(root, {10, 10, -3}, {11, 11, 0});  // untagged: neither segments nor ground
  const skp::SkpModel model = b.finish(std::move(root));

  const BarrierSet set = find_barriers(model, {false});
  ASSERT_EQ(set.segments.size(), 16U);  // 6 faces × 4 edges, less the 8 vertical ones
  for (const BarrierSegment& s : set.segments) {
    for (const float x : {s.x0, s.x1}) EXPECT_TRUE(std::abs(x) < 1e-5F || std::abs(x - 4.0F) < 1e-5F) << x;
    for (const float y : {s.y0, s.y1}) EXPECT_TRUE(std::abs(y) < 1e-5F || std::abs(y - 0.1F) < 1e-5F) << y;
  }
  ASSERT_TRUE(set.bottom);
  EXPECT_NEAR(*set.bottom, 0.2F, 1e-6F);

  // The same faces on a hidden tag give nothing at all.
  EXPECT_EQ(find_barriers(model, {true}), BarrierSet{});
}

TEST(FindBarriers, HiddenThingsGiveNothingAndShownOnesDo) {
  StageModelBuilder b;
  const std::uint32_t plain = b.add_tag("Untagged");
  const std::uint32_t other = b.add_tag("Rao phu");  // a barrier tag, shown or hidden below
  const std::uint32_t d_section = add_section(b, "Barrier section");
  skp::SkpDefinition root = b.start_definition(skp::kRootDefinitionName);
  b.set_tag(plain);
  b.add_instance(root, d_section, "", at(0, 0, 0));    // 0: shown
  b.add_instance(root, d_section, "", at(0, 5, 0));    // 1: hidden below
  b.set_tag(other);
  b.add_instance(root, d_section, "", at(0, 10, 0));   // 2: on the second tag
  skp::SkpModel model = b.finish(std::move(root));
  edit_definition(model, model.root, [](skp::SkpDefinition& d) { d.instances[1].hidden = true; });

  // Tag 1 hidden: only placement 0.
  BarrierSet set = find_barriers(model, {false, true});
  EXPECT_EQ(set.segments.size(), 16U);
  // A tag past the list is shown: placements 0 and 2.
  set = find_barriers(model, {false});
  ASSERT_EQ(set.segments.size(), 32U);
  EXPECT_NEAR(set.segments[0].y0, 10.0F, 0.06F);  // the last child is walked first
}

TEST(FindBarriers, BarrierPartsSkipHiddenFacesAndThe8000Container) {
  StageModelBuilder b;
  const std::uint32_t shown = b.add_tag("Khung");
  const std::uint32_t hidden = b.add_tag("An");
  // Placed inside the barrier only through the 8000 container.
  skp::SkpDefinition panel = b.start_definition("Barrier panel");
  b.add_box(panel, {-1, -0.05, 0}, {1, 0.05, 1});
  const std::uint32_t d_panel = b.add_definition(std::move(panel));
  skp::SkpDefinition barrier = b.start_definition("Rao");
  b.set_tag(shown);
  b.add_face(barrier, {{-1, 0, 0}, {1, 0, 0}, {1, 0, 1}, {-1, 0, 1}});  // 2 plan edges
  b.set_tag(hidden);
  b.add_face(barrier, {{-1, 1, 0}, {1, 1, 0}, {1, 1, 1}, {-1, 1, 1}});
  b.set_tag(std::nullopt);
  b.add_face(barrier, {{-1, 2, 0}, {1, 2, 0}, {1, 2, 1}, {-1, 2, 1}});  // flagged hidden below
  b.add_instance(barrier, d_panel, "", at(0, 5, 0));
  const std::uint32_t d_barrier = b.add_definition(std::move(barrier));
  skp::SkpDefinition root = b.start_definition(skp::kRootDefinitionName);
  b.add_instance(root, d_barrier, "", at(0, 0, 0));
  skp::SkpModel model = b.finish(std::move(root));
  edit_definition(model, d_barrier, [](skp::SkpDefinition& d) { d.faces[2].flags |= 1; });

  // With the panel walked: 2 edges of the shown face and 16 of the panel.
  EXPECT_EQ(find_barriers(model, {false, true}).segments.size(), 18U);
  edit_definition(model, d_panel, [](skp::SkpDefinition& d) { d.placed_wrapped_8000 = true; });
  const BarrierSet set = find_barriers(model, {false, true});
  ASSERT_EQ(set.segments.size(), 2U);
  EXPECT_FLOAT_EQ(set.segments[0].y0, 0.0F);
  ASSERT_TRUE(set.bottom);
  EXPECT_NEAR(*set.bottom, 0.0F, 1e-6F);  // the lowest point still looks at every face
}

TEST(FindBarriers, GroupsAreEnteredForTheBarriersInsideAndTransformsNormalised) {
  StageModelBuilder b;
  const std::uint32_t d_section = add_section(b, "Section 2m");
  skp::SkpDefinition group = b.start_definition("Khu khan gia");
  b.add_instance(group, d_section, "Mojo", at(0, 0, 0.3));  // a barrier by its instance name
  const std::uint32_t d_group = b.add_definition(std::move(group));
  skp::SkpDefinition root = b.start_definition(skp::kRootDefinitionName);
  b.add_instance(root, d_group, "", at(5, 7, 0));
  skp::SkpModel model = b.finish(std::move(root));
  // The group's placement stored with a homogeneous weight of 2 and a stray
  // last row: the same placement.
  edit_definition(model, model.root, [](skp::SkpDefinition& d) {
    glm::dmat4& m = d.instances[0].transform;
    m *= 2.0;
    m[0][3] = 7.0;
  });

  const BarrierSet set = find_barriers(model, {});
  ASSERT_EQ(set.segments.size(), 16U);
  float lo_x = 1e9F;
  float hi_y = -1e9F;
  for (const BarrierSegment& s : set.segments) {
    lo_x = std::min({lo_x, s.x0, s.x1});
    hi_y = std::max({hi_y, s.y0, s.y1});
  }
  EXPECT_NEAR(lo_x, 4.0F, 1e-5F);
  EXPECT_NEAR(hi_y, 7.05F, 1e-5F);
  ASSERT_TRUE(set.bottom);
  EXPECT_NEAR(*set.bottom, 0.3F, 1e-6F);
}

TEST(FindBarriers, NoBarrierNameAnywhereGivesAnEmptySet) {
  const skp::SkpModel model = [] {
    StageModelBuilder b;
    const std::uint32_t d = add_section(b, "Truss");
    skp::SkpDefinition root = b.start_definition(skp::kRootDefinitionName);
    b.add_instance(root, d, "Span", at(0, 0, 0));
    return b.finish(std::move(root));
  }();
  EXPECT_EQ(find_barriers(model, {}), BarrierSet{});
}

// Five sections at heights 0, 0, 0.1, 0.1 and 0.2.
skp::SkpModel five_heights() {
  StageModelBuilder b;
  const std::uint32_t d = add_section(b, "Barrier");
  skp::SkpDefinition root = b.start_definition(skp::kRootDefinitionName);
  const double heights[] = {0.1, 0.0, 0.2, 0.0, 0.1};
  for (int i = 0; i < 5; ++i) b.add_instance(root, d, "", at(2.0 * i, 0, heights[i]));
  return b.finish(std::move(root));
}

TEST(FindBarriers, BottomIsTheMedianAndTheDebugLineIsExact) {
  const skp::SkpModel model = five_heights();
  {
    const EnvVar unset("TN_DEBUG_BARRIERS", nullptr);
    testing::internal::CaptureStderr();
    const BarrierSet set = find_barriers(model, {});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(set.bottom);
    EXPECT_NEAR(*set.bottom, 0.1F, 1e-6F);
    EXPECT_EQ(set.segments.size(), 80U);
  }
  {
    const EnvVar empty("TN_DEBUG_BARRIERS", "");  // set, though empty
    testing::internal::CaptureStderr();
    find_barriers(model, {});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "barrier bottoms n=5 p0 0.00 p10 0.00 p50 0.10 p90 0.10 p100 0.20\n");
  }
}

// ---------------------------------------------------------------- crafted models

// `levels` definitions below the root, each placing the next one `fan`
// times; each holds one hidden face on a barrier tag, so every level "holds
// a barrier" while nothing is ever drawn.
skp::SkpModel fan_out(int levels, int fan) {
  StageModelBuilder b;
  const std::uint32_t tag = b.add_tag("barrier");
  std::uint32_t child = 0;
  for (int level = levels; level-- > 0;) {
    skp::SkpDefinition d = b.start_definition("Level " + std::to_string(level));
    b.set_tag(tag);
    b.add_face(d, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}});
    d.faces.back().flags |= 1;
    b.set_tag(std::nullopt);
    if (level + 1 < levels) {
      for (int i = 0; i < fan; ++i) b.add_instance(d, child, "", at(0.01 * i, 0, 0));
    }
    child = b.add_definition(std::move(d));
  }
  skp::SkpDefinition root = b.start_definition(skp::kRootDefinitionName);
  b.add_instance(root, child, "", at(0, 0, 0));
  return b.finish(std::move(root));
}

TEST(FindBarriersHostile, FanOutStopsAtThePlacementBudgetWithOneWarning) {
  const skp::SkpModel model = fan_out(40, 10);
  const LogCapture log;
  const BarrierSet set = find_barriers(model, {});
  EXPECT_TRUE(set.segments.empty());
  EXPECT_FALSE(set.bottom);
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_NE(lines[0].find("barrier search stopped after 4000000 placements"), std::string::npos) << lines[0];
}

TEST(FindBarriersHostile, TheBudgetCountsWalkedPlacements) {
  // The root and 1 + 3 + 9 + 27 placements below it: 41.
  const skp::SkpModel model = fan_out(4, 3);
  const LogCapture log;
  find_barriers(model, {}, {.placements = 41});
  EXPECT_TRUE(log.lines().empty());
  find_barriers(model, {}, {.placements = 40});
  EXPECT_EQ(log.lines().size(), 1U);
}

TEST(FindBarriersHostile, LowestPointsShareOneBudget) {
  // Five barrier placements of a tree two wide and six deep under each: 127
  // visits per lowest point.
  StageModelBuilder b;
  std::uint32_t child = 0;
  for (int level = 7; level-- > 0;) {
    skp::SkpDefinition d = b.start_definition("Part " + std::to_string(level));
    b.add_face(d, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}});
    if (level < 6) {
      for (int i = 0; i < 2; ++i) b.add_instance(d, child, "", at(0, 0, 0));
    }
    child = b.add_definition(std::move(d));
  }
  skp::SkpDefinition root = b.start_definition(skp::kRootDefinitionName);
  for (int i = 0; i < 5; ++i) b.add_instance(root, child, "barrier", at(2.0 * i, 0, 0.1 * i));
  const skp::SkpModel model = b.finish(std::move(root));

  {
    const LogCapture log;
    const BarrierSet all = find_barriers(model, {}, {.lowest_point_visits = 5 * 127});
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(all.segments.empty());
    ASSERT_TRUE(all.bottom);
    EXPECT_NEAR(*all.bottom, 0.2F, 1e-6F);
  }
  // Room for two measurements: the third is cut and dropped, and the walk
  // stops before any face is drawn.
  const LogCapture log;
  const BarrierSet cut = find_barriers(model, {}, {.lowest_point_visits = 2 * 127 + 100});
  ASSERT_EQ(log.lines().size(), 1U);
  EXPECT_NE(log.lines()[0].find("lowest points"), std::string::npos);
  EXPECT_TRUE(cut.segments.empty());
  ASSERT_TRUE(cut.bottom);
  EXPECT_NEAR(*cut.bottom, 0.1F, 1e-6F);  // of 0.0 and 0.1, the upper middle
}

TEST(FindBarriersHostile, BrokenIndicesAndNonFiniteVerticesAreSkipped) {
  StageModelBuilder b;
  const std::uint32_t tag = b.add_tag("fence");
  skp::SkpDefinition root = b.start_definition(skp::kRootDefinitionName);
  b.set_tag(tag);
  b.add_face(root, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}});
  b.add_face(root, {{0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}});
  b.add_face(root, {{0, 2, 0}, {1, 2, 0}, {1, 2, 1}, {0, 2, 1}});
  skp::SkpModel model = b.finish(std::move(root));
  edit_definition(model, model.root, [](skp::SkpDefinition& d) {
    d.faces[0].loops[0][1].vertex = 9999;                             // past the vertices
    d.vertices[d.faces[1].loops[0][0].vertex].z = std::nan("");      // no height
    d.faces[2].tag = 77;                                               // past the tags
  });
  const BarrierSet set = find_barriers(model, {false});
  // Of the face with a corner that is not a number, only the top edge is
  // left: the corner takes its two edges with it.
  ASSERT_EQ(set.segments.size(), 1U);
  EXPECT_FLOAT_EQ(set.segments[0].y0, 1.0F);
  ASSERT_TRUE(set.bottom);
  EXPECT_FLOAT_EQ(*set.bottom, 0.0F);
}

}  // namespace
}  // namespace tarnis::crowd_layout
