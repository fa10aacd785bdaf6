// The audience's shader functions against their C++ references, and the
// low-poly figures as the flat look draws them: lightsticks, the real-people
// cut and a seated, waving person.

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "render/frame_values.hpp"
#include "render/shader_sources.hpp"
#include "shader_harness.hpp"
#include "shading_reference.hpp"
#include "shared_renderer.hpp"

namespace tarnis::render {
namespace {

using A = RendererTestAccess;

// The audience frame of these tests: origin (0, -2), right +x, forward +y,
// 32 m across and 18 m deep, so that cell (column, row) of the grid has its
// centre at (column - 15.5, row - 1.5).
CrowdParams audience(float mode, float beats) {
  CrowdParams c;
  c.anim = {3.0f, beats, 0.7f, 1.0f};
  c.stick = {mode, 0.8f, 0.0f, 0.0f};
  c.stick_col = {0.2f, 0.9f, 0.4f, 0.0f};
  c.place = {0.0f, -2.0f, 1.0f, 0.0f};
  c.place2 = {0.0f, 1.0f, 0.0f, 0.0f};
  c.range = {-16.0f, 16.0f, 0.0f, 18.0f};
  for (std::size_t i = 0; i < c.grid.size(); ++i)
    c.grid[i] = {static_cast<float>(i % 7) / 7.0f, static_cast<float>(i % 5) / 5.0f, static_cast<float>(i) / 575.0f,
                 0.0f};
  return c;
}

std::array<glm::vec4, 6> header_of(const CrowdParams& c) {
  return {c.anim, c.stick, c.stick_col, c.place, c.place2, c.range};
}

class CrowdShading : public SharedRendererTest {
 protected:
  // Pixel x of a float target evaluates `expression` of a = texel (x, 0)
  // of the arguments, with the crowd module's text after the common one and
  // the crowd uniforms as the renderer holds them.
  std::vector<glm::vec4> evaluate(const std::string& expression, const std::vector<glm::vec4>& a) {
    const std::array<std::string_view, 1> modules = {"crowd.glsl"};
    const std::array<const gpu::BindGroup*, 2> groups = {A::frame_bg(r()).get(), A::crowd_bg(r()).get()};
    return evaluate_expression(expression, a, {}, modules, groups);
  }
};

TEST_F(CrowdShading, HashMatchesTheReferenceWhereTheSineAgrees) {
  // Small arguments: the sine's rounding, times 43758, stays well below the
  // tolerance. Large ones only have to stay in [0, 1) and spread out.
  std::vector<glm::vec4> a;
  for (int i = 0; i < 24; ++i)
    a.emplace_back(0.0005f * static_cast<float>(i), i % 3 == 0 ? 0.0f : 0.0004f * static_cast<float>(i), 0, 0);
  std::vector<glm::vec4> big;
  for (int i = 0; i < 400; ++i)
    big.emplace_back(static_cast<float>(i) * 1.7f * 131.0f / 400.0f, static_cast<float>(i % 37), 0, 0);
  const auto got = evaluate("vec4(hash21(a.xy))", a);
  ASSERT_EQ(got.size(), a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    const float want = reference::hash21(glm::vec2(a[i]));
    const float d = std::abs(got[i].x - want);
    EXPECT_LT(std::min(d, 1.0f - d), 0.01f) << a[i].x << ", " << a[i].y;
  }
  const auto spread = evaluate("vec4(hash21(a.xy))", big);
  ASSERT_EQ(spread.size(), big.size());
  int low = 0;
  for (const glm::vec4& v : spread) {
    ASSERT_GE(v.x, 0.0f);
    ASSERT_LT(v.x, 1.0f);
    low += v.x < 0.5f;
  }
  EXPECT_GT(low, 140);
  EXPECT_LT(low, 260);
}

TEST_F(CrowdShading, StickLightMatchesTheReferenceInEveryMode) {
  // People at the centres of grid cells, with phases and beats that
  // exercise the blink's on and off, the wave's sweep and the grid's rows.
  struct Person {
    glm::vec2 at;
    float phase;
  };
  std::vector<Person> people;
  for (int i = 0; i < 40; ++i) {
    const int column = (i * 7) % 32, row = (i * 5) % 18;
    people.push_back(
        {{static_cast<float>(column) - 15.5f, static_cast<float>(row) - 1.5f}, 0.137f * static_cast<float>(i)});
  }
  people.push_back({{-40.0f, -30.0f}, 0.5f});  // outside the frame: the nearest corner cell
  people.push_back({{40.0f, 90.0f}, 0.25f});
  std::vector<glm::vec4> a;
  for (const Person& p : people) a.emplace_back(p.at, p.phase, 0.0f);

  int blink_on = 0, blink_off = 0;
  for (float mode : {0.0f, 1.0f, 2.0f, 3.0f, 4.0f}) {
    for (float beats : {0.3f, 7.85f, 4095.5f}) {
      SCOPED_TRACE(::testing::Message() << "mode " << mode << ", beats " << beats);
      const CrowdParams c = audience(mode, beats);
      r().write_crowd_params(header_of(c), c.grid);
      const auto got = evaluate("vec4(stick_light(a.xy, a.z), 0.0)", a);
      ASSERT_EQ(got.size(), a.size());
      for (std::size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "person " << i);
        // The blink's hash of (phase × 131, beat) has arguments in the
        // thousands, where a sine times 43758 is decided by rounding: there
        // the GPU must give one of the two outcomes, and both must occur.
        const glm::vec3 on = reference::stick_light(c, people[i].at, 0.0f);
        const glm::vec3 off = reference::stick_light(c, people[i].at, 1.0f);
        const glm::vec3 g(got[i]);
        const bool is_on = glm::length(g - on) < 2e-4f;
        if (mode < 1.5f) {
          EXPECT_TRUE(is_on || glm::length(g - off) < 2e-4f) << g.g << " is neither " << on.g << " nor " << off.g;
          (is_on ? blink_on : blink_off)++;
        } else {
          for (int k = 0; k < 3; ++k) EXPECT_NEAR(g[k], on[k], 2e-4f);
        }
      }
    }
  }
  EXPECT_GT(blink_on, 20);
  EXPECT_GT(blink_off, 20);
  // Solid is the colour at full brightness; blink dims an "off" stick to 5 %.
  const CrowdParams solid = audience(4.0f, 1.0f);
  EXPECT_EQ(reference::stick_light(solid, {0, 0}, 0.9f), glm::vec3(solid.stick_col) * 0.8f);
  EXPECT_NEAR(reference::stick_light(audience(1.0f, 1.0f), {0, 0}, 0.9f).g, 0.9f * 0.05f * 0.8f, 1e-6f);
}

// ---- the figures in the flat look

constexpr std::uint32_t kW = 160, kH = 120;
constexpr std::uint32_t kTop = 0xff2020c8u, kLegs = 0xffc83c1eu, kSkin = 0xff78a0c8u, kHair = 0xff000000u;

CrowdInstance person(glm::vec3 feet, float code) {
  CrowdInstance c;
  c.pos_yaw = glm::vec4(feet, 0.0f);
  c.style = {1.0f, 0.0f, 0.5f, code};
  c.colors = {kTop, kLegs, kSkin, kHair};
  return c;
}

struct Picture {
  std::vector<std::uint8_t> rgba;
  glm::u8vec4 at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = (std::size_t{y} * kW + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }
  // The pixels for which `test` holds: count, top row, bottom row, centre.
  struct Region {
    int count = 0, top = 1 << 20, bottom = -1;
    glm::vec2 centre{0.0f};
  };
  template <typename Test>
  Region region(Test test, std::uint32_t x0 = 0, std::uint32_t x1 = kW) const {
    Region r;
    for (std::uint32_t y = 0; y < kH; ++y)
      for (std::uint32_t x = x0; x < x1; ++x) {
        if (!test(at(x, y))) continue;
        ++r.count;
        r.top = std::min(r.top, static_cast<int>(y));
        r.bottom = std::max(r.bottom, static_cast<int>(y));
        r.centre += glm::vec2(x, y);
      }
    if (r.count > 0) r.centre /= static_cast<float>(r.count);
    return r;
  }
};

bool is_stick(glm::u8vec4 c) { return c.g > 200 && c.r < 150 && c.b < 170; }
bool is_figure(glm::u8vec4 c) { return c.r < 250 || c.g < 250 || c.b < 250; }
bool is_legs(glm::u8vec4 c) { return c.b > 2 * c.r + 40 && c.g < 0.6 * c.b; }

class CrowdLook : public SharedRendererTest {
 protected:
  void SetUp() override {
    SharedRendererTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    project::RenderSettings rs;
    rs.msaa = 1;
    rs.view = project::ViewMode::SketchUp;
    r().settings() = rs;
    A::set_scene_uploaded(r(), true);
    camera_ = project::Camera::look_at(eye_, {0.0f, 0.0f, 1.0f}, 40.0f);
  }

  Picture draw(const CrowdParams& c, std::vector<CrowdInstance> men, const std::string& png) {
    r().write_crowd_params(header_of(c), c.grid);
    r().upload_crowd(men, {}, {});
    EXPECT_TRUE(r().render_frame(camera_, kW, kH, 0.0f));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    write_png(png, *r().output());
    return {read_rgba8(*r().output())};
  }

  // Pixels per metre upright at the feet of a figure at the origin.
  float pixels_per_metre() const {
    FrameInputs in;
    in.camera = camera_;
    in.width = kW;
    in.height = kH;
    const glm::mat4 vp = jittered_view_proj(in);
    const auto row = [&](float z) {
      const glm::vec4 c = vp * glm::vec4(0.0f, 0.0f, z, 1.0f);
      return (0.5f - c.y / c.w * 0.5f) * static_cast<float>(kH);
    };
    return row(0.0f) - row(1.0f);
  }

  static CrowdParams lively(float mode) {
    CrowdParams c = audience(mode, 0.0f);
    c.anim = {0.0f, 0.0f, 1.0f, 1.0f};  // full energy and dance amount, on the beat
    c.stick = {mode, 1.0f, 0.0f, 0.0f};
    c.stick_col = {0.0f, 1.0f, 0.0f, 0.0f};
    return c;
  }

  glm::vec3 eye_{0.0f, -4.0f, 1.0f};
  project::Camera camera_;
};

TEST_F(CrowdLook, LightstickModeZeroDrawsNoStickWhateverTheStyle) {
  const std::vector<CrowdInstance> one = {person({0, 0, 0}, 16.0f)};
  CrowdParams calm = lively(4.0f);
  calm.anim = {0.0f, 0.0f, 0.0f, 0.0f};
  const Picture solid = draw(calm, one, "tarnis_crowd_stick_solid.png");
  EXPECT_GT(solid.region(is_stick).count, 4);
  EXPECT_GT(solid.region(is_figure).count, 300);
  calm.stick.x = 0.0f;
  const Picture off = draw(calm, one, "tarnis_crowd_stick_off.png");
  EXPECT_EQ(off.region(is_stick).count, 0);
  EXPECT_GT(off.region(is_figure).count, 300);
  // Without the lightstick bit no stick is drawn in a lightstick mode either.
  calm.stick.x = 4.0f;
  EXPECT_EQ(draw(calm, {person({0, 0, 0}, 0.0f)}, "tarnis_crowd_no_stick.png").region(is_stick).count, 0);
}

TEST_F(CrowdLook, TheCutHidesFiguresNearerThanIt) {
  // One figure on the left 4.2 m from the eye, one on the right 8.1 m away.
  const std::vector<CrowdInstance> two = {person({-1.0f, 0.0f, 0.0f}, 0.0f), person({1.0f, 4.0f, 0.0f}, 0.0f)};
  CrowdParams c = audience(0.0f, 0.0f);
  c.anim = {};
  const Picture both = draw(c, two, "tarnis_crowd_uncut.png");
  EXPECT_GT(both.region(is_figure, 0, kW / 2).count, 300);
  EXPECT_GT(both.region(is_figure, kW / 2, kW).count, 100);
  c.stick.z = 6.0f;
  c.stick.w = eye_.x;
  c.place2.z = eye_.y;
  c.place2.w = eye_.z;
  const Picture cut = draw(c, two, "tarnis_crowd_cut.png");
  EXPECT_EQ(cut.region(is_figure, 0, kW / 2).count, 0);
  EXPECT_EQ(cut.region(is_figure, kW / 2, kW).count, both.region(is_figure, kW / 2, kW).count);
}

TEST_F(CrowdLook, SeatedWaverSitsAndRaisesItsStick) {
  const CrowdParams c = lively(4.0f);
  const Picture standing = draw(c, {person({0, 0, 0}, 16.0f + 3.0f)}, "tarnis_crowd_standing_waver.png");
  const Picture seated = draw(c, {person({0, 0, 0}, 48.0f + 3.0f)}, "tarnis_crowd_seated_waver.png");
  const float ppm = pixels_per_metre();
  // The head is what the middle columns show highest (the raised arms are
  // beside it).
  const auto head = [&](const Picture& p) {
    return p.region([](glm::u8vec4 px) { return is_figure(px) && !is_stick(px); }, kW / 2 - 3, kW / 2 + 3);
  };
  const auto head_up = head(standing), head_down = head(seated);
  ASSERT_GT(head_up.count, 10);
  ASSERT_GT(head_down.count, 10);
  // Seated: the head 0.42 m lower (a little less seen from the front, as
  // the body also moves back 0.4 m).
  EXPECT_GT(static_cast<float>(head_down.top - head_up.top), 0.3f * ppm);
  EXPECT_LT(static_cast<float>(head_down.top - head_up.top), 0.55f * ppm);
  // The thighs point at the camera: the legs are about half as tall.
  const auto legs_up = standing.region(is_legs), legs_down = seated.region(is_legs);
  ASSERT_GT(legs_up.count, 10);
  ASSERT_GT(legs_down.count, 10);
  EXPECT_LT(legs_down.bottom - legs_down.top, (legs_up.bottom - legs_up.top) * 7 / 10);
  // The waving arm holds the stick above the head, and it moves with the beat.
  const auto stick = seated.region(is_stick);
  ASSERT_GT(stick.count, 4);
  EXPECT_LT(stick.top, head_down.top);
  CrowdParams later = c;
  later.anim.y = 1.0f;  // the waving term swings from sin(1) to sin(1 + π)
  const auto moved =
      draw(later, {person({0, 0, 0}, 48.0f + 3.0f)}, "tarnis_crowd_seated_waver_later.png").region(is_stick);
  ASSERT_GT(moved.count, 4);
  EXPECT_GT(glm::length(moved.centre - stick.centre), 3.0f);
}

}  // namespace
}  // namespace tarnis::render
