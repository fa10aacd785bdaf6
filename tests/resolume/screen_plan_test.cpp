// The LED screens' lanes on the CPU: how a picture is fitted to a surface,
// where each screen finds its part of the composition, the drop flags and
// the screen lights with their colours from a composition frame. In the
// sanitizer tree with the other code that reads screen settings and frames
// from outside.

#include "render/screen_plan.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace tarnis::render {
namespace {

using project::FrameMode;
using project::ScreenConfig;
using project::ScreenKind;
using Clock = ScreenConfig::Clock;
using namespace std::chrono_literals;

constexpr float kPi = std::numbers::pi_v<float>;

void expect_near(glm::vec3 got, glm::vec3 want, float tol = 1e-5f) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tol) << "component " << k;
}

// s and t of a face point (u, v) under a fit.
glm::vec2 frame_at(const PictureFit& f, float u, float v) {
  return {f.fs.x * u + f.fs.y * v + f.fs.z, f.ft.x * u + f.ft.y * v + f.ft.z};
}

TEST(ScreenFit, CurvedSurfacesTurnTallPictures) {
  struct Case {
    const char* what;
    glm::vec2 size;
    float end_rise;
    glm::vec3 fs, ft;
    float aspect;
  };
  const std::vector<Case> cases = {
      // keep |ln(0.5 / 1.778)| = 1.27 against turned |ln(2 / 1.778)| + 0.6 = 0.72
      {"2 x 4 m, right end higher: s = v, t = 1 - u", {2, 4}, 1.0f, {0, 1, 0}, {-1, 0, 1}, 2.0f},
      {"2 x 4 m, no rise counts as higher", {2, 4}, 0.0f, {0, 1, 0}, {-1, 0, 1}, 2.0f},
      {"2 x 4 m, right end lower: s = 1 - v, t = u", {2, 4}, -1.0f, {0, -1, 1}, {1, 0, 0}, 2.0f},
      // keep 0.12 against 1.87
      {"4 x 2 m keeps it", {4, 2}, 1.0f, {1, 0, 0}, {0, 1, 0}, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PictureFit f = fit_screen_picture(FrameMode::Auto, {std::nullopt, true, c.end_rise, c.size}, 1920, 1080, 0);
    expect_near(f.fs, c.fs);
    expect_near(f.ft, c.ft);
    EXPECT_FLOAT_EQ(f.aspect, c.aspect);
  }
}

TEST(ScreenFit, FlatSurfacesFollowTheirRectangle) {
  const scene::OrientedRect tilted{{1.4f, 0.6f}, 0.1f, 1.78f, 1.0f};
  const glm::vec2 size(3.0f, 1.2f);
  const PictureFit identity{{1, 0, 0}, {0, 1, 0}, 2.5f};

  // Upright, or no usable rectangle: the face coordinates as they are.
  EXPECT_EQ(fit_screen_picture(FrameMode::Upright, {tilted, false, 0, size}, 1920, 1080, 0), identity);
  EXPECT_EQ(fit_screen_picture(FrameMode::Auto, {std::nullopt, false, 0, size}, 1920, 1080, 0), identity);
  const scene::OrientedRect flat{{1, 1}, 0, 0.0f, 1.0f};
  EXPECT_EQ(fit_screen_picture(FrameMode::Panel, {flat, false, 0, size}, 1920, 1080, 0), identity);
  const scene::OrientedRect nan_rect{{1, 1}, 0, std::numeric_limits<float>::quiet_NaN(), 1.0f};
  EXPECT_EQ(fit_screen_picture(FrameMode::Auto, {nan_rect, false, 0, size}, 1920, 1080, 0), identity);

  // Auto: the face (2.5 : 1) fits a 16 : 9 picture worse than the tilted
  // rectangle does; the picture runs along the rectangle.
  PictureFit f = fit_screen_picture(FrameMode::Auto, {tilted, false, 0, size}, 1920, 1080, 0);
  EXPECT_FLOAT_EQ(f.aspect, 1.78f);
  const auto at = [&](glm::vec2 metres) { return frame_at(f, metres.x / size.x, metres.y / size.y); };
  const glm::vec2 along(std::cos(0.1f), std::sin(0.1f)), across(-std::sin(0.1f), std::cos(0.1f));
  const glm::vec2 centre = at(tilted.centre);
  EXPECT_NEAR(centre.x, 0.5f, 1e-5f);
  EXPECT_NEAR(centre.y, 0.5f, 1e-5f);
  const glm::vec2 right = at(tilted.centre + along * (1.78f / 2.0f));
  EXPECT_NEAR(right.x, 1.0f, 1e-5f);
  EXPECT_NEAR(right.y, 0.5f, 1e-5f);
  const glm::vec2 bottom = at(tilted.centre + across * 0.5f);
  EXPECT_NEAR(bottom.x, 0.5f, 1e-5f);
  EXPECT_NEAR(bottom.y, 1.0f, 1e-5f);

  // A face shaped like the picture keeps its coordinates in Auto, while
  // Panel always runs along the rectangle.
  const glm::vec2 wide(1.9f, 1.05f);
  const scene::OrientedRect offset{{1.0f, 0.5f}, 0, 1.7f, 1.0f};
  EXPECT_EQ(fit_screen_picture(FrameMode::Auto, {offset, false, 0, wide}, 1920, 1080, 0).fs, identity.fs);
  f = fit_screen_picture(FrameMode::Panel, {offset, false, 0, wide}, 1920, 1080, 0);
  EXPECT_FLOAT_EQ(f.aspect, 1.7f);
  expect_near(f.fs, {1.9f / 1.7f, 0, 0.5f - 1.0f / 1.7f});

  // A portrait panel turns the picture a quarter; of the two quarter turns
  // that cost the same, the first (+90 degrees) is kept.
  const scene::OrientedRect portrait{{0.5f, 1.0f}, 0, 1.0f, 2.0f};
  f = fit_screen_picture(FrameMode::Auto, {portrait, false, 0, {1, 2}}, 1920, 1080, 0);
  EXPECT_FLOAT_EQ(f.aspect, 2.0f);
  EXPECT_NEAR(f.fs.y, 1.0f, 1e-5f);
  EXPECT_NEAR(f.fs.x, 0.0f, 1e-5f);
}

// A screen showing `rect` of the main composition.
ScreenConfig screen_at(std::array<float, 4> rect) {
  ScreenConfig s;
  s.rect = rect;
  return s;
}

scene::ScreenSurface surface(float area = 2.0f) {
  scene::ScreenSurface s;
  s.area = area;
  s.size = {2.0f, 1.0f};
  s.centre = {1, 2, 3};
  s.front = {0, -1, 0};
  s.side = {1, 0, 0};
  s.up = {0, 0, 1};
  return s;
}

TEST(ScreenLanes, OnlyTheFirst128ScreensGetLanesButAllLight) {
  std::vector<ScreenConfig> screens(130);
  std::vector<scene::ScreenSurface> surfaces(130, surface());
  std::vector<std::array<float, 3>> colours(130, {0.1f, 0.2f, 0.3f});
  for (std::size_t j = 0; j < screens.size(); ++j) {
    screens[j] = screen_at({0, 0, 100, 50});
    screens[j].brightness = 0.001f * static_cast<float>(j + 1);
    // Only three lights, so the list ends before MAX_LIGHTS.
    screens[j].enabled = j == 0 || j >= 128;
  }
  ScreenLaneInputs in;
  in.screens = screens;
  in.surfaces = surfaces;
  in.colours = colours;
  in.comp_width = 1920;
  in.comp_height = 1080;
  const ScreenLanes out = screen_lanes(in);
  EXPECT_FLOAT_EQ(out.params.xforms[127].w, 0.128f);
  EXPECT_EQ(out.drops.size(), 130u);
  ASSERT_EQ(out.lights.size(), 3u);
  EXPECT_FLOAT_EQ(out.lights[1].color.w, 0.129f * 1.0f);
  EXPECT_FLOAT_EQ(out.lights[2].color.w, 0.130f);
  EXPECT_EQ(out.lights[2].pos_area, glm::vec4(1, 2, 3, 2));
  EXPECT_EQ(out.lights[2].right, glm::vec4(1, 0, 0, 1.0f));
  EXPECT_EQ(out.lights[2].up, glm::vec4(0, 0, 1, 0.5f));
  EXPECT_EQ(glm::vec3(out.lights[2].color), glm::vec3(0.1f, 0.2f, 0.3f));

  // With every screen lit the list stops at MAX_LIGHTS, in screen order.
  for (ScreenConfig& s : screens) s.enabled = true;
  EXPECT_EQ(screen_lanes(in).lights.size(), MAX_LIGHTS);
}

TEST(ScreenLanes, InputSlotsScaleTheRectangle) {
  // Input 1 lives at (1936, 0) in a 3216 x 1080 texture, 1280 x 720 for a
  // nominal 1920 x 1080 picture.
  const std::vector<CompSlot> slots = {{1, 0, 0, 1920, 1080, 1920, 1080}, {0, 0, 0, 0, 0, 0, 0},
                                       {1, 1936, 0, 1280, 720, 1920, 1080}};
  std::vector<ScreenConfig> screens(4, screen_at({480, 270, 960, 540}));
  screens[1].input = 2;
  screens[2].input = 1;  // not live
  screens[3].input = 9;  // no such input
  ScreenLaneInputs in;
  in.screens = screens;
  in.slots = slots;
  in.comp_width = 3216;
  in.comp_height = 1080;
  in.frame_arrived = true;
  in.cabinet_gray = 0.035f;
  const ScreenParams p = screen_lanes(in).params;

  const float w = 3216, h = 1080;
  EXPECT_EQ(p.params[0].w, 1.0f);
  EXPECT_EQ(p.src[0], glm::vec4(0, 0, 1920 / w, 1));
  EXPECT_EQ(p.cx[0], glm::vec4(960 / w, 0, 480 / w, 0));
  EXPECT_EQ(p.cy[0], glm::vec4(0, 540 / h, 270 / h, 0));

  const float k = 1280.0f / 1920.0f;
  EXPECT_EQ(p.params[1].w, 1.0f);
  EXPECT_EQ(p.src[1], glm::vec4(1936 / w, 0, 3216 / w, 720 / h));
  EXPECT_FLOAT_EQ(p.cx[1].x, k * 960 / w);
  EXPECT_FLOAT_EQ(p.cx[1].z, 1936 / w + k * 480 / w);
  EXPECT_FLOAT_EQ(p.cy[1].z, k * 270 / h);
  EXPECT_FLOAT_EQ(p.fs[1].w, 0.5f / (960 * k));

  // Not live, or no such input: plain texture pixels, the whole texture, no signal.
  for (std::size_t j : {2u, 3u}) {
    SCOPED_TRACE(j);
    EXPECT_EQ(p.params[j].w, 0.0f);
    EXPECT_EQ(p.src[j], glm::vec4(0, 0, 1, 1));
    EXPECT_EQ(p.cx[j], p.cx[0]);
  }
  EXPECT_EQ(p.comp, glm::vec4(3216, 1080, 1, 0.035f));
  // No surface: the identity fit.
  EXPECT_EQ(p.fs[0], glm::vec4(1, 0, 0, 0.5f / 960));
  EXPECT_EQ(p.turns[0], glm::vec4(0, 1, 1, 1));
  // Lanes without a screen, and the mask lanes the atlas fills later.
  EXPECT_EQ(p.src[4], glm::vec4(0, 0, 1, 1));
  EXPECT_EQ(p.cx[4], glm::vec4(1, 0, 0, 0));
  EXPECT_EQ(p.cy[4], glm::vec4(0, 1, 0, 0));
  EXPECT_EQ(p.turns[4], glm::vec4(0, 1, 1, 1));
  EXPECT_EQ(p.xforms[4], glm::vec4(0));
  EXPECT_EQ(p.mask[0], glm::vec4(0));
}

TEST(ScreenLanes, CornerPinTurnsAndFits) {
  ScreenConfig s = screen_at({100, 100, 800, 400});
  s.quad = std::array<project::RectPoint, 4>{{{0.1f, 0.0f}, {0.9f, 0.1f}, {1.0f, 1.0f}, {0.0f, 0.9f}}};
  s.rotation = project::PictureTurn::R270;
  s.flip_x = true;
  s.turn = {60.0f, 0.0f, 90.0f};
  s.brightness = 0.7f;
  std::vector<ScreenConfig> screens = {s};
  ScreenLaneInputs in;
  in.screens = screens;
  in.comp_width = 1920;
  in.comp_height = 1080;
  const ScreenParams p = screen_lanes(in).params;
  EXPECT_EQ(p.xforms[0], glm::vec4(3, 1, 0, 0.7f));
  EXPECT_NEAR(p.turns[0].x, kPi / 2, 1e-6f);
  EXPECT_NEAR(p.turns[0].y, 0.5f, 1e-6f);
  EXPECT_EQ(p.turns[0].z, 1.0f);
  // P0 = (180, 100), P1 = (820, 140), P3 = (100, 460).
  EXPECT_NEAR(p.cx[0].x, 640.0f / 1920, 1e-6f);
  EXPECT_NEAR(p.cx[0].y, -80.0f / 1920, 1e-6f);
  EXPECT_NEAR(p.cx[0].z, 180.0f / 1920, 1e-6f);
  EXPECT_NEAR(p.cy[0].x, 40.0f / 1080, 1e-6f);
  EXPECT_NEAR(p.cy[0].y, 360.0f / 1080, 1e-6f);

  // Moving only the bottom-right corner changes nothing.
  (*screens[0].quad)[2] = {0.5f, 1.4f};
  const ScreenParams moved = screen_lanes(in).params;
  EXPECT_EQ(std::memcmp(&moved, &p, sizeof p), 0);

  // A quarter turn swaps the picture size the fit sees: on a curved tall
  // surface the upright picture is turned, the one turned a quarter is not.
  std::vector<scene::ScreenSurface> tall(1, surface());
  tall[0].size = {2, 4};
  tall[0].curved = true;
  tall[0].end_rise = 1;
  screens = {screen_at({0, 0, 1920, 1080})};
  in.screens = screens;
  in.surfaces = tall;
  EXPECT_EQ(screen_lanes(in).params.fs[0], glm::vec4(0, 1, 0, 0.5f / 1920));
  screens[0].rotation = project::PictureTurn::R90;
  EXPECT_EQ(screen_lanes(in).params.fs[0], glm::vec4(1, 0, 0, 0.5f / 1920));
  // A surface of 0.01 m or less is not fitted.
  tall[0].size = {2, 0.01f};
  screens[0].rotation = project::PictureTurn::R0;
  EXPECT_EQ(screen_lanes(in).params.fs[0], glm::vec4(1, 0, 0, 0.5f / 1920));
}

TEST(ScreenLanes, DropsFallAndFallenFabricsGiveNoLight) {
  const Clock::time_point now = Clock::time_point{} + 100s;
  const auto fabric = [&](ScreenKind kind, bool dropped, std::optional<Clock::duration> ago) {
    ScreenConfig s = screen_at({0, 0, 100, 100});
    s.kind = kind;
    s.dropped = dropped;
    if (ago) s.drop_started = now - *ago;
    return s;
  };
  struct Case {
    const char* what;
    ScreenConfig screen;
    float fraction;
    std::array<bool, 2> drops;
    bool lit;
  };
  const std::vector<Case> cases = {
      {"a kabuki dropped 0.4 s ago", fabric(ScreenKind::Kabuki, true, 400ms), 0.25f, {false, false}, true},
      {"a kabuki dropped 0.8 s ago", fabric(ScreenKind::Kabuki, true, 800ms), 1.0f, {false, true}, false},
      {"a kabuki dropped without a time", fabric(ScreenKind::Kabuki, true, std::nullopt), 1.0f, {false, true}, false},
      {"a drop that starts later", fabric(ScreenKind::Gauze, true, -2s), 0.0f, {true, false}, true},
      {"a gauze hanging", fabric(ScreenKind::Gauze, false, 400ms), 0.0f, {true, false}, true},
      {"an LED screen never drops", fabric(ScreenKind::Led, true, std::nullopt), 0.0f, {false, false}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<ScreenConfig> screens = {c.screen};
    const std::vector<scene::ScreenSurface> surfaces = {surface()};
    const std::vector<std::array<float, 3>> colours = {{0.4f, 0.8f, 1.0f}};
    ScreenLaneInputs in;
    in.screens = screens;
    in.surfaces = surfaces;
    in.colours = colours;
    in.now = now;
    const ScreenLanes out = screen_lanes(in);
    EXPECT_NEAR(out.params.params[0].z, c.fraction, 1e-6f);
    EXPECT_EQ(out.params.params[0].x, static_cast<float>(c.screen.kind));
    EXPECT_EQ(out.drops, (std::vector<std::array<bool, 2>>{c.drops}));
    EXPECT_EQ(screen_drop_states(screens, now), out.drops);
    ASSERT_EQ(out.lights.size(), c.lit ? 1u : 0u);
    if (c.lit) {
      const float k = c.screen.kind == ScreenKind::Led ? 1.0f : 0.25f;
      EXPECT_EQ(out.lights[0].color, glm::vec4(0.4f * k, 0.8f * k, 1.0f * k, 1.0f));
    }
  }

  // Disabled screens and surfaces without area give no light; a colour
  // missing from the list is black.
  std::vector<ScreenConfig> screens(3, screen_at({0, 0, 10, 10}));
  screens[0].enabled = false;
  const std::vector<scene::ScreenSurface> surfaces = {surface(), surface(0.0f), surface()};
  ScreenLaneInputs in;
  in.screens = screens;
  in.surfaces = surfaces;
  in.led_gain = 1.6f;
  const ScreenLanes out = screen_lanes(in);
  ASSERT_EQ(out.lights.size(), 1u);
  EXPECT_EQ(out.lights[0].color, glm::vec4(0, 0, 0, 1.6f));
}

TEST(ScreenLightColours, SampleTheRectangleLinearly) {
  // 4 x 2 pixels: the left column red, the rest grey 128, rows padded to 20 bytes.
  constexpr std::size_t kStride = 20;
  std::vector<std::uint8_t> frame(kStride * 2, 0);
  for (std::size_t y = 0; y < 2; ++y) {
    for (std::size_t x = 0; x < 4; ++x) {
      std::uint8_t* p = &frame[y * kStride + x * 4];
      p[0] = x == 0 ? 255 : 128;
      p[1] = p[2] = x == 0 ? 0 : 128;
      p[3] = 255;
    }
  }
  const float grey = std::pow((128.0f / 255.0f + 0.055f) / 1.055f, 2.4f);
  std::vector<ScreenConfig> screens = {
      screen_at({0, 0, 4, 2}),        // everything
      screen_at({-500, 0, 100, 2}),   // left of the frame: column 0 alone
      screen_at({1, 1, 100, 100}),    // clamped to the frame
      screen_at({std::numeric_limits<float>::quiet_NaN(), 0, 1, 1}),
      screen_at({0, 0, std::numeric_limits<float>::infinity(), 1}),
  };
  std::vector<std::array<float, 3>> c = screen_light_colors(4, 2, kStride, frame, screens);
  ASSERT_EQ(c.size(), screens.size());
  EXPECT_NEAR(c[0][0], (1.0f + 3 * grey) / 4, 1e-6f);
  EXPECT_NEAR(c[0][1], 3 * grey / 4, 1e-6f);
  EXPECT_EQ(c[1], (std::array<float, 3>{1, 0, 0}));
  EXPECT_NEAR(c[2][1], grey, 1e-6f);
  EXPECT_EQ(c[3], (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(c[4], (std::array<float, 3>{0, 0, 0}));

  // A short buffer: only the samples inside it count.
  c = screen_light_colors(4, 2, kStride, std::span(frame).first(kStride + 3), screens);
  EXPECT_NEAR(c[0][0], (1.0f + 3 * grey + 1.0f) / 5, 1e-6f);
  // An empty frame is black.
  EXPECT_EQ(screen_light_colors(0, 2, kStride, frame, screens)[0], (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(screen_light_colors(4, 2, kStride, {}, screens)[0], (std::array<float, 3>{0, 0, 0}));
  // Offsets are 64-bit: a huge stride skips the rows it cannot reach.
  c = screen_light_colors(4, 2, std::numeric_limits<std::size_t>::max() / 2, frame, screens);
  EXPECT_EQ(c[1], (std::array<float, 3>{1, 0, 0}));
}

}  // namespace
}  // namespace tarnis::render
