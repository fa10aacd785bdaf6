/*
 * Tests how a set of faces becomes a ScreenSurface, flat or curved. One case calls the axis fit
 * directly; the others make faces with arc(), build them through a SurfaceFixture and check the
 * surface's direction, size, texture coordinates and end rise. The last case also reads the debug
 * output, so it changes the process environment and a shared logger and has to put both back.
 */
#include "scene/curved.hpp"

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include <cmath>
#include <numbers>

#include <spdlog/sinks/ringbuffer_sink.h>

#include <cstdlib>
#include <string>

#include "surface_fixture.hpp"
#include "util/log.hpp"

namespace tarnis::scene {
namespace {

using testing::arc;
using testing::SurfaceFixture;

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;

ScreenSurface build_arc(const std::vector<std::vector<glm::dvec3>>& faces, const ScreenInput& screen = {},
                        const std::optional<glm::dvec3>& viewer = std::nullopt) {
  SurfaceFixture fx;
  fx.add(faces);
  return fx.build(screen, viewer);
}

// An empty surface counts as a failure, so a build that yields no vertices cannot pass for one
// that shows its front everywhere.
bool all_front(const ScreenSurface& s) {
  for (const ScreenVertex& v : s.vertices) {
    if (v.flags != 1U) return false;
  }
  return !s.vertices.empty();
}

TEST(CurveAxis, EqualNormalsAreFlatUnlessForced) {
  const std::vector<NormalSample> flat{{{0, -1, 0}, 2.0}, {{0, -1, 0}, 3.0}};
  EXPECT_FALSE(fit_curve_axis(flat, {0, -1, 0}, false));
  const auto forced = fit_curve_axis(flat, {0, -1, 0}, true);
  ASSERT_TRUE(forced);
  // When forced, the axis must still be of unit length and at right angles to the shared normal,
  // although equal normals alone do not single one out.
  EXPECT_NEAR(glm::length(*forced), 1.0, 1e-12);
  EXPECT_NEAR(glm::dot(*forced, glm::dvec3(0, -1, 0)), 0.0, 1e-12);
  // Nothing looks along the facing direction: no axis at all.
  EXPECT_FALSE(fit_curve_axis(flat, {0, 1, 0}, true));
}

TEST(CurvedScreen, QuarterCylinderOfRadiusFive) {
  const ScreenSurface s = build_arc(arc(0, 0, 5, 45 * kDeg, 135 * kDeg, 20, 0, 3, true));
  ASSERT_TRUE(s.curved);
  EXPECT_NEAR(s.up.x, 0.0, 1e-6);
  EXPECT_NEAR(s.up.y, 0.0, 1e-6);
  EXPECT_NEAR(s.up.z, 1.0, 1e-6);
  EXPECT_NEAR(s.front.z, 0.0, 1e-6);
  EXPECT_LT(s.front.y, -0.5);
  EXPECT_TRUE(all_front(s));
  // The width is measured along the curve: a quarter turn at radius 5 is 5 * pi / 2 = 7.85, while
  // the straight distance between the ends is only 7.07.
  EXPECT_NEAR(s.size.x, 5 * kPi / 2, 1e-3);
  EXPECT_NEAR(s.size.y, 3.0, 1e-5);
  EXPECT_EQ(s.end_rise, 0.0F);
  // u grows to the right of a viewer in front (towards +x).
  for (const ScreenVertex& v : s.vertices) {
    // The arc ends at x = 5 cos 45 = 3.54, so a limit of 3.5 picks out just the vertices at the
    // very end.
    if (v.position.x > 3.5) {
      EXPECT_GT(v.uv.x, 0.99F);
    }
    if (v.position.x < -3.5) {
      EXPECT_LT(v.uv.x, 0.01F);
    }
  }
}

TEST(CurvedScreen, AutomaticChoiceNeedsAWideEvenSpread) {
  struct Case {
    const char* name;
    double span_deg;
    int faces;
    bool curved;
  };
  // 50 degrees: the normals spread too little. Two panels 30 degrees apart
  // fail the shape test; 60 degrees apart leave most of their span empty.
  for (const Case& c : {Case{"arc 50", 50, 10, false}, Case{"arc 180", 180, 18, true}, Case{"panels 30", 60, 2, false},
                        Case{"panels 60", 120, 2, false}}) {
    // The arc is centred on 90 degrees: a span of 50 runs from 65 to 115. A flat face has its
    // normal at the middle of its own share, so 10 faces spread their normals over 45 degrees and
    // two faces over half the span.
    const double half = c.span_deg / 2 * kDeg;
    const ScreenSurface s = build_arc(arc(0, 0, 5, kPi / 2 - half, kPi / 2 + half, c.faces, 0, 3, true));
    EXPECT_EQ(s.curved, c.curved) << c.name;
    // Set flat, or forced curved, whatever the faces.
    ScreenInput flat;
    // The projection itself keeps its default value; projection_set alone makes that default
    // binding, so even the 180 degree arc has to stay flat.
    flat.projection_set = true;
    EXPECT_FALSE(build_arc(arc(0, 0, 5, kPi / 2 - half, kPi / 2 + half, c.faces, 0, 3, true), flat).curved) << c.name;
    ScreenInput cylinder;
    cylinder.projection = Projection::Cylindrical;
    cylinder.projection_set = true;
    EXPECT_TRUE(build_arc(arc(0, 0, 5, kPi / 2 - half, kPi / 2 + half, c.faces, 0, 3, true), cylinder).curved)
        << c.name;
  }
}

TEST(CurvedScreen, WrappedColumnShowsAllRound) {
  const double r = 0.5;
  // A full ring of equal faces has no side that stands out as the front. The viewer at y = -10
  // supplies one.
  const ScreenSurface s = build_arc(arc(0, 0, r, 0, 2 * kPi, 24, 0, 3, false), {}, glm::dvec3(0, -10, 1.5));
  ASSERT_TRUE(s.curved);
  EXPECT_TRUE(all_front(s));
  EXPECT_LT(s.front.y, -0.95);  // towards the viewer
  // The circumference is 3.14, so at least 2.83 of it must be covered, and never more than one
  // full turn.
  EXPECT_GT(s.size.x, 0.9 * 2 * kPi * r);
  EXPECT_LE(s.size.x, 2 * kPi * r + 1e-6);
}

TEST(CurvedScreen, EndRise) {
  // A ribbon seen from -y whose right (+x) end is lifted.
  for (const auto& [rise, want] : {std::pair{0.5, 1.0F}, std::pair{-0.5, -1.0F}, std::pair{0.05, 0.0F}}) {
    // The angles run from 150 down to 30 degrees, which puts the last face at +x. end_rise holds
    // only a direction, 1, -1 or 0, and a rise of 0.05 still counts as level.
    const ScreenSurface s = build_arc(arc(0, 0, 5, 150 * kDeg, 30 * kDeg, 12, 0, 3, true, rise));
    ASSERT_TRUE(s.curved) << rise;
    EXPECT_TRUE(all_front(s)) << rise;
    EXPECT_EQ(s.end_rise, want) << rise;
  }
}

TEST(CurvedScreen, DebugLinesWithTnScreenDebug) {
  auto log = util::logger("tarnis::scene");
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4);
  log->sinks().push_back(sink);
  const auto faces = arc(0, 0, 5, 45 * kDeg, 135 * kDeg, 20, 0, 3, true);
  SurfaceFixture quiet;
  quiet.add(faces);
  // The variable may already be set in the shell that runs the tests.
  unsetenv("TN_SCREEN_DEBUG");
  ::testing::internal::CaptureStderr();
  quiet.build();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(sink->last_formatted().empty());

  SurfaceFixture loud;
  loud.add(faces);
  ScreenInput screen;
  screen.name = "Cong";
  // A build has already run with the variable unset, so its value must be looked up again and not
  // kept from the first use.
  setenv("TN_SCREEN_DEBUG", "1", 1);
  ::testing::internal::CaptureStderr();
  loud.build(screen, std::nullopt, 3);
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Undo the changes before the checks, because a failing ASSERT_EQ leaves the test at once.
  // pop_back relies on the sink added above still being the last.
  unsetenv("TN_SCREEN_DEBUG");
  log->sinks().pop_back();

  // The logger writes to standard error too; the curved line is the last one.
  EXPECT_NE(err.find("\n  curved: centre DVec3("), std::string::npos) << err;
  // The ends lie at half the arc length, 5 * pi / 4 = 3.93, and the area is 7.85 * 3 = 23.6.
  EXPECT_NE(err.find(" u -3.93..3.93 v 0.00..3.00 shown 20/20 area 23.6\n"), std::string::npos) << err;
  EXPECT_EQ(err.back(), '\n');
  const std::vector<std::string> lines = sink->last_formatted();
  ASSERT_EQ(lines.size(), 1U);
  // Four clusters of the twenty faces, the heaviest first.
  EXPECT_NE(lines[0].find("screen 3 'Cong': 20 faces, clusters [\"(-0.27,-0.96,0.00) 13.0m2\", \"("), std::string::npos)
      << lines[0];
}

}  // namespace
}  // namespace tarnis::scene
