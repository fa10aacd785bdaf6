// The show build on the sample stage and on variations of its project:
// which steps run, what they log and in which order, and where the
// performers and the automatic fixtures end up.

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <glm/geometric.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "crowd_layout/layout.hpp"
#include "lights/detect.hpp"
#include "performers/auto_fixtures.hpp"
#include "performers/stage_area.hpp"
#include "project/project.hpp"
#include "pyro/pyro.hpp"
#include "scene/build_scene.hpp"
#include "scene/sample_stage.hpp"
#include "scene/viewer.hpp"
#include "session/session.hpp"
#include "stage/detect_screens.hpp"
#include "stage/screen_inputs.hpp"
#include "util/log.hpp"
#include "venue/venue.hpp"

namespace tarnis::session {
namespace {

const skp::SkpModel& sample() {
  static const skp::SkpModel model = scene::StageModelBuilder::demo_stage();
  return model;
}

project::Project sample_project() {
  project::Project p;
  stage::detect_screens(p, sample());
  return p;
}

// The lines the build logs on "tarnis::session", in order.
struct Captured {
  scene::Scene scene;
  std::vector<std::string> lines;
};

Captured build_logged(const project::Project& p) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
  auto log = util::logger("tarnis::session");
  log->sinks().push_back(sink);
  Captured out{build_show(sample(), p), {}};
  log->sinks().pop_back();
  out.lines = sink->last_formatted();
  for (auto& l : out.lines) {
    // Keep only the message: the pattern's prefix ends with "] ".
    const auto at = l.rfind("] ");
    if (at != std::string::npos) l = l.substr(at + 2);
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
  }
  return out;
}

const Captured& sample_build() {
  static const Captured built = build_logged(sample_project());
  return built;
}

bool has_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
}

// Lateral positions (in the deck's frame) of the crowd instances that are
// not singers; meant for a show without an audience.
std::vector<float> dancer_laterals(const scene::Scene& s) {
  std::vector<float> out;
  const auto& frame = s.stage->frame;
  for (const auto& list : s.crowd->lists) {
    for (const auto& inst : list) {
      const glm::vec3 pos(inst.pos_yaw);
      const bool singer = std::any_of(s.performers.begin(), s.performers.end(),
                                      [&](const glm::vec3& p) { return glm::length(p - pos) < 1e-4F; });
      if (!singer) out.push_back(glm::dot(pos - frame.centre, frame.side));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ShowBuild, SampleStageLogsEachStepInOrder) {
  const auto& lines = sample_build().lines;
  const std::vector<std::string> expected_starts = {
      "ground Some(",     "crowd obstacles in ",
      "stage deck Some(", "moving heads drawn as 3D lights: 26 parts of the model hidden",
      "occlusion grid ",  "venue: 0 seats, 0 grandstand places (",
  };
  std::size_t next = 0;
  for (const auto& line : lines) {
    if (next < expected_starts.size() && line.starts_with(expected_starts[next])) ++next;
  }
  EXPECT_EQ(next, expected_starts.size())
      << "missing or out of order: " << expected_starts[std::min(next, expected_starts.size() - 1)];
  for (const auto& line : lines) {
    if (line.starts_with("ground ") || line.starts_with("stage deck ") || line.starts_with("venue: ")) {
      EXPECT_TRUE(line.ends_with(" ms)")) << line;
    }
  }
}

TEST(ShowBuild, SampleStageGetsDeckPerformersAndMatrices) {
  const scene::Scene& s = sample_build().scene;
  ASSERT_TRUE(s.stage);
  EXPECT_NEAR(s.stage->deck_z, 1.5F, 0.03F);
  ASSERT_TRUE(s.ground);
  ASSERT_TRUE(s.occlusion);
  ASSERT_TRUE(s.obstacle_band);
  ASSERT_TRUE(s.venue);

  ASSERT_EQ(s.performers.size(), 1U);
  const auto& frame = s.stage->frame;
  EXPECT_NEAR(glm::dot(s.performers[0] - frame.centre, frame.side), 0.0F, 1e-3F);
  // Without an audience the lists hold the performers alone.
  project::Project alone = sample_project();
  alone.crowd.enabled = false;
  const scene::Scene only = build_show(sample(), alone);
  const std::vector<float> dancers = dancer_laterals(only);
  ASSERT_EQ(dancers.size(), 4U);
  const float want[] = {-2.6F, -1.2F, 1.2F, 2.6F};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(dancers[i], want[i], 1e-3F) << i;

  ASSERT_TRUE(s.fixtures);
  EXPECT_EQ(s.fixtures->groups.size(), 8U);
  const auto has_group = [&](auto pred) {
    return std::any_of(s.fixtures->groups.begin(), s.fixtures->groups.end(), pred);
  };
  EXPECT_TRUE(has_group([](const auto& g) { return g.name == "LED MATRIX 5x5"; }));
  // The sample has lasers of its own, so none are added.
  EXPECT_FALSE(has_group([](const auto& g) { return g.key.starts_with("__vlm_laser"); }));
}

// What the build keeps and skips when parts of the project change.
TEST(ShowBuild, ProjectVariations) {
  const Captured& base = sample_build();
  const std::size_t base_instances = base.scene.instances.size();

  {
    SCOPED_TRACE("no enabled screen");
    project::Project p = sample_project();
    for (auto& sc : p.screens) sc.enabled = false;
    const Captured c = build_logged(p);
    EXPECT_FALSE(c.scene.obstacle_band);
    EXPECT_FALSE(c.scene.stage);
    EXPECT_FALSE(c.scene.venue);
    EXPECT_TRUE(c.scene.performers.empty());
    for (const auto& list : c.scene.crowd->lists) EXPECT_TRUE(list.empty());
    EXPECT_TRUE(c.scene.occlusion);
    EXPECT_FALSE(c.scene.fixtures->fixtures.empty());
    EXPECT_FALSE(has_prefix(c.lines, "crowd obstacles"));
    EXPECT_FALSE(has_prefix(c.lines, "stage deck"));
    EXPECT_FALSE(has_prefix(c.lines, "venue:"));
  }
  {
    SCOPED_TRACE("floor_auto off");
    project::Project p = sample_project();
    p.crowd.floor_auto = false;
    p.crowd.floor_z = 0.5F;
    const scene::Scene s = build_show(sample(), p);
    // The measured ground is still kept; the floor is the setting's.
    EXPECT_EQ(s.ground, base.scene.ground);
    EXPECT_EQ(floor_value(p, s), 0.5F);
    EXPECT_NE(floor_value(sample_project(), s), 0.5F);
  }
  {
    SCOPED_TRACE("animate_fixtures off");
    project::Project p = sample_project();
    p.render.animate_fixtures = false;
    const Captured c = build_logged(p);
    EXPECT_EQ(c.scene.instances.size(), base_instances + 26);
    EXPECT_FALSE(has_prefix(c.lines, "moving heads"));
  }
  {
    SCOPED_TRACE("audience off");
    project::Project p = sample_project();
    p.crowd.enabled = false;
    const scene::Scene s = build_show(sample(), p);
    ASSERT_EQ(s.performers.size(), 1U);
    std::size_t total = 0;
    for (const auto& list : s.crowd->lists) {
      for (const auto& inst : list) {
        EXPECT_GE(inst.style.w, 4.0F) << "only performers without an audience";
        ++total;
      }
    }
    EXPECT_EQ(total, 5U);
  }
}

TEST(ShowBuild, MainScreenIsTheLargestEnabledOneLaterWinningTies) {
  scene::Scene s;
  project::Project p;
  p.screens.resize(4);
  s.screens.resize(5);
  const float areas[] = {10.0F, 30.0F, 30.0F, 50.0F, 90.0F};  // the fifth has no project screen
  for (std::size_t i = 0; i < 5; ++i) s.screens[i].area = areas[i];
  p.screens[3].enabled = false;
  EXPECT_EQ(main_screen_index(p, s), std::optional<std::size_t>(2));
  for (auto& sc : p.screens) sc.enabled = false;
  EXPECT_EQ(main_screen_index(p, s), std::nullopt);
}

// Raises a stop flag when the build logs its `at`-th step line (1 = the
// first); counts every line it sees.
class StopAtLine final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  StopAtLine(std::atomic<bool>& stop, std::size_t at) : stop_(stop), at_(at) {}
  std::size_t seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg&) override {
    if (++seen_ == at_) stop_.store(true);
  }
  void flush_() override {}

 private:
  std::atomic<bool>& stop_;
  std::size_t at_;
  std::size_t seen_ = 0;
};

// A build whose stop flag rises during a step gives up before the next one
// (it logs nothing more) and hands out no scene, whichever step it was in;
// a flag raised before it starts stops it at once, and one never raised
// builds the same show as the plain build.
TEST(ShowBuild, StopsBetweenItsStepsAndHandsOutNothing) {
  const Captured& whole = sample_build();
  const std::size_t steps = whole.lines.size();
  ASSERT_GE(steps, 5U);
  auto log = util::logger("tarnis::session");
  for (std::size_t at = 0; at <= steps + 1; ++at) {
    SCOPED_TRACE(at == 0 ? std::string("raised before the start") : "raised at line " + std::to_string(at));
    std::atomic<bool> stop{at == 0};
    auto sink = std::make_shared<StopAtLine>(stop, at);
    log->sinks().push_back(sink);
    const std::optional<scene::Scene> built = build_show(sample(), sample_project(), stop);
    log->sinks().pop_back();
    if (at == 0 || at <= steps) {
      EXPECT_FALSE(built);
      EXPECT_EQ(sink->seen(), at) << "a step ran after the stop";
    } else {
      ASSERT_TRUE(built) << "never raised";
      EXPECT_EQ(sink->seen(), steps);
      EXPECT_EQ(built->instances.size(), whole.scene.instances.size());
      EXPECT_EQ(built->performers.size(), whole.scene.performers.size());
      ASSERT_TRUE(built->fixtures && built->venue && built->occlusion);
      EXPECT_EQ(built->fixtures->fixtures.size(), whole.scene.fixtures->fixtures.size());
    }
  }
}

}  // namespace
}  // namespace tarnis::session
