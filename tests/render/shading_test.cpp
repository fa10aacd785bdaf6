// The shading library evaluated on the GPU: a test-only fragment shader
// prepends the common text, evaluates one function per pixel of a float
// target and is compared with the C++ reference.

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "render/shader_sources.hpp"
#include "render/textures.hpp"
#include "shader_harness.hpp"
#include "shading_reference.hpp"
#include "shared_renderer.hpp"
#include "support/gl/gl_test.hpp"

namespace tarnis::render {
namespace {

using A = RendererTestAccess;

// Runs on the shared renderer. Each evaluate call overwrites the frame uniform and leaves it that
// way, so a test passes its frame every time and cannot count on an earlier one.
class ShadingTest : public SharedRendererTest {
 protected:
  // Evaluates `expression` for every pair of arguments with `frame` in the
  // frame uniform and `frame_bg` (the renderer's when null) as group 0.
  std::vector<glm::vec4> evaluate(const std::string& expression, const std::vector<glm::vec4>& a,
                                  const std::vector<glm::vec4>& b, const Frame& frame,
                                  const gpu::BindGroup* frame_bg = nullptr, std::string_view module = {}) {
    A::frame_buffer(*renderer_)->write(0, gpu::bytes_of(frame));
    const std::array<const gpu::BindGroup*, 1> groups = {frame_bg ? frame_bg : A::frame_bg(*renderer_).get()};
    if (module.empty()) return evaluate_expression(expression, a, b, {}, groups);
    const std::array<std::string_view, 1> modules = {module};
    return evaluate_expression(expression, a, b, modules, groups);
  }

};

TEST_F(ShadingTest, ToneCurveAndItsInverseMatchTheReference) {
  std::vector<glm::vec4> a, b;
  for (float v : {0.0f, 0.001f, 0.02f, 0.18f, 0.5f, 1.0f, 2.0f, 5.0f, 16.0f, 100.0f}) {
    a.emplace_back(v, v * 0.5f, v * 0.1f, 0.0f);   // a saturated orange
    // Dividing by 101 keeps the inverse's argument below 1: the last sample is 100 / 101, about
    // 0.99.
    b.emplace_back(0.0f, 0.5f, 1.0f, v / 101.0f);  // spectrum 0, 0.5, 1; a value 0..1 for the inverse
  }
  const Frame frame;
  const auto curve = evaluate("vec4(aces_fit_curve(a.xyz), aces_fit_inverse(b.w))", a, b, frame);
  const auto hill = evaluate("vec4(aces_hill(a.xyz), 0.0)", a, b, frame);
  const auto keep = evaluate("vec4(tonemap(a.xyz, b.x), 0.0)", a, b, frame);
  const auto half = evaluate("vec4(tonemap(a.xyz, b.y), 0.0)", a, b, frame);
  const auto film = evaluate("vec4(tonemap(a.xyz, b.z), 0.0)", a, b, frame);
  // A program that did not build gives an empty vector, and the loop below would index past its
  // end.
  ASSERT_EQ(curve.size(), a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(a[i].x);
    const glm::vec3 c(a[i]);
    EXPECT_NEAR(curve[i].x, reference::aces_fit_curve(c.x), 1e-5f);
    EXPECT_NEAR(curve[i].z, reference::aces_fit_curve(c.z), 1e-5f);
    EXPECT_NEAR(curve[i].w, reference::aces_fit_inverse(b[i].w), 1e-4f);
    // The inverse undoes the curve.
    EXPECT_NEAR(reference::aces_fit_curve(curve[i].w), b[i].w, 1e-4f);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(hill[i][k], reference::aces_hill(c)[k], 1e-5f);
      EXPECT_NEAR(keep[i][k], reference::tonemap(c, 0.0f)[k], 1e-5f);
      EXPECT_NEAR(half[i][k], reference::tonemap(c, 0.5f)[k], 1e-5f);
      EXPECT_NEAR(film[i][k], reference::tonemap(c, 1.0f)[k], 1e-5f);
    }
    // Spectrum 0 keeps the hue of the saturated colour.
    if (keep[i].x > 1e-3f && keep[i].x < 0.999f) {
      // The input's green is half its red, and the common scale keeps that: v = 0.18 gives about
      // 0.265 and 0.133.
      EXPECT_NEAR(keep[i].y / keep[i].x, 0.5f, 1e-3f);
    }
  }
  // Very bright and saturated: the film curve burns toward white.
  EXPECT_GT(film.back().z, 0.9f);
  // At v = 100 the doubled colour is (200, 100, 20) and the scaled one keeps blue at 20 / 200 =
  // 0.1, while the film curve lifts it to about 1.
  EXPECT_LT(keep.back().z, 0.2f);
}

TEST_F(ShadingTest, SanitizeZeroesBadValuesAndClamps) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The values straddle the limits: 1e5 gives 0 but 99999 gives 10000, 10050 and 12345 clamp to
  // 10000, and negatives end at 0.
  std::vector<glm::vec4> a = {
      {nan, inf, -inf, 1.5f}, {1e5f, 99999.0f, -3.0f, 1e4f + 50.0f}, {0.25f, -1e6f, 12345.0f, 0.0f}};
  const Frame frame;
  const auto got = evaluate("sanitize(a)", a, a, frame);
  ASSERT_EQ(got.size(), a.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(got[i][k], reference::sanitize(a[i][k])) << i << " " << k;
  // A NaN or zero normal shades as +z.
  const auto normals =
      evaluate("vec4(safe_normal(a.xyz), 0.0)", {{nan, 0, 1, 0}, {0, 0, 0, 0}, {0, 3, 0, 0}}, {{}, {}, {}}, frame);
  EXPECT_EQ(glm::vec3(normals[0]), glm::vec3(0, 0, 1));
  EXPECT_EQ(glm::vec3(normals[1]), glm::vec3(0, 0, 1));
  EXPECT_EQ(glm::vec3(normals[2]), glm::vec3(0, 1, 0));
}

TEST_F(ShadingTest, LuxRampFollowsItsStops) {
  std::vector<glm::vec4> a;
  // Steps of 0.025 up to 1; subtracting 0.1 for i = 0 only makes the first sample -0.1, which must
  // clamp to the bottom of the ramp.
  for (int i = 0; i <= 40; ++i) a.emplace_back(static_cast<float>(i) / 40.0f - 0.1f * (i == 0), 0, 0, 0);
  const Frame frame;
  const auto got = evaluate("vec4(lux_ramp(a.x), 0.0)", a, a, frame);
  ASSERT_EQ(got.size(), a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    const glm::vec3 want = reference::lux_ramp(a[i].x);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[i][k], want[k], 1e-5f) << a[i].x;
  }
  EXPECT_NEAR(got.back().x, 1.0f, 1e-6f);  // the top of the ramp is white
}

TEST_F(ShadingTest, HazeDensityMatchesTheReference) {
  Frame frame;
  // A strength (y) of 0.0005 is under the 0.001 cut-off, so the first pass must give exactly 1; x
  // = 1/9 makes the coarse noise repeat every 9 units.
  frame.atmo = glm::vec4(1.0f / 9.0f, 0.0005f, 14.0f, 1.0f);
  frame.wind = glm::vec4(1.3f, -0.7f, 0.2f, 1.0f);
  frame.floor = glm::vec4(-0.02f, 1.0f, 1.0f, 0.0f);
  std::vector<glm::vec4> a;
  // The points include negative x and heights below the floor at -0.02, which exercise the
  // wrapping and the height clamp.
  for (int i = 0; i < 24; ++i) {
    a.emplace_back(static_cast<float>(i) * 1.37f - 9.0f, static_cast<float>(i % 5) * 2.1f,
                   static_cast<float>(i % 7) * 1.3f - 1.0f, 0.0f);
  }
  const auto flat = evaluate("vec4(haze_density(a.xyz))", a, a, frame);
  ASSERT_EQ(flat.size(), a.size());
  for (const glm::vec4& v : flat) EXPECT_EQ(v.x, 1.0f);  // no structure: exactly 1

  frame.atmo.y = 0.8f;
  const auto got = evaluate("vec4(haze_density(a.xyz))", a, a, frame);
  const std::vector<std::uint8_t> noise = textures::haze_noise();
  float low_sum = 0.0f, high_sum = 0.0f;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const float want = reference::haze_density(glm::vec3(a[i]), frame, noise);
    // The sampler's filter weights have a few bits of precision.
    EXPECT_NEAR(got[i].x, want, 0.02f + 0.01f * want) << i;
  }
  // Smoke lies thicker near the floor.
  std::vector<glm::vec4> column;
  for (int i = 0; i < 64; ++i)
    column.emplace_back(static_cast<float>(i % 8) * 3.1f, static_cast<float>(i / 8) * 2.3f, 0.0f, 0.0f);
  std::vector<glm::vec4> raised(column);
  // With strength 0.8 the height factor is about 1.19 at z = 0 and 0.89 at z = 40. Noise can
  // reverse that for a single pair of points, so sums over 64 are compared.
  for (glm::vec4& p : raised) p.z = 40.0f;
  for (const glm::vec4& v : evaluate("vec4(haze_density(a.xyz))", column, column, frame)) low_sum += v.x;
  for (const glm::vec4& v : evaluate("vec4(haze_density(a.xyz))", raised, raised, frame)) high_sum += v.x;
  EXPECT_GT(low_sum, high_sum);
}

TEST_F(ShadingTest, FixtureVisibilityReadsTheShadowCubes) {
  // Two fixtures in an atlas of 4 tiles per row (48-texel faces): every
  // distance 150 but one face of fixture 1, which holds a wall at 5 m.
  constexpr int kTile = 48, kPerRow = 4;
  const int width = kPerRow * kTile, height = 3 * kTile;
  std::vector<float> atlas(static_cast<std::size_t>(width * height), 150.0f);
  // Tile 6 is column 2 of row 1, so the wall fills texels 96..143 across and 48..95 down.
  const int blocked_tile = 1 * 6 + 0;  // fixture 1, face +X
  for (int y = 0; y < kTile; ++y)
    for (int x = 0; x < kTile; ++x)
      atlas[static_cast<std::size_t>(((blocked_tile / kPerRow) * kTile + y) * width + (blocked_tile % kPerRow) * kTile +
                                     x)] = 5.0f;
  auto shadow =
      StageLights::create_shadow_texture(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), atlas);
  const gpu::BindGroup& base = *A::frame_bg(*renderer_);
  std::vector<gpu::BindResource> resources;
  // Copies the renderer's bindings 0 to 8 and then swaps only number 2, so the other resources
  // stay as the renderer has them.
  for (std::uint32_t binding = 0; binding <= 8; ++binding) resources.push_back(*base.resource(binding));
  resources[2].texture = shadow;
  auto group = gpu::BindGroup::create("frame_bg", A::group_layout(*renderer_, GroupLayoutId::Frame), resources);
  ASSERT_TRUE(group.ok());

  Frame frame;
  frame.shadow = glm::vec4(48.0f, static_cast<float>(kPerRow), 1.0f, 150.0f);
  std::vector<glm::vec4> a, b;
  const std::vector<glm::vec3> directions = {{1, 0.1f, 0.2f}, {1, -0.5f, 0.4f}, {-1, 0.2f, 0},
                                             {0.3f, 1, 0},    {0, 0.2f, -1},    {0.6f, 0.6f, 0.5f}};
  // A negative index must come out lit; 7 lies past the atlas, where the reference clamps its
  // lookups to edge texels of 150.
  for (float fi : {-1.0f, 0.0f, 1.0f, 7.0f}) {
    for (const glm::vec3& d : directions) {
      // 0.3 is under the 0.6 cut-off; the others probe the soft edge behind the wall at 5: 3 gives
      // 1, 5.2 about 0.94, 5.6 about 0.28, and 6 and 20 give 0.
      for (float len : {0.3f, 3.0f, 5.2f, 5.6f, 6.0f, 20.0f}) {
        a.emplace_back(glm::normalize(d) * len, 0.0f);
        b.emplace_back(fi, 0.0f, 0.0f, 0.0f);
      }
    }
  }
  const auto got = evaluate("vec4(fixture_visible(b.x, a.xyz))", a, b, frame, group.value().get());
  ASSERT_EQ(got.size(), a.size());
  int shadowed = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const float want = reference::fixture_visible(b[i].x, glm::vec3(a[i]), frame, atlas, width, height);
    EXPECT_NEAR(got[i].x, want, 1e-5f) << "fixture " << b[i].x << " at " << a[i].x << "," << a[i].y << "," << a[i].z;
    if (want < 0.5f) ++shadowed;
  }
  // Three directions hit the +X face of fixture 1 and are dark at 5.6, 6 and 20, nine samples in
  // all; a count of zero would mean that the comparison had seen only lit points.
  EXPECT_GT(shadowed, 0);
  // Shadows off: everything is lit.
  frame.shadow.z = 0.0f;
  for (const glm::vec4& v : evaluate("vec4(fixture_visible(b.x, a.xyz))", a, b, frame, group.value().get()))
    EXPECT_EQ(v.x, 1.0f);
}

TEST_F(ShadingTest, LensEmissionMatchesTheReferenceForEveryStyle) {
  std::vector<glm::vec4> a, b;
  // The loops give 7 × 2 × 3 × 17 × 19 = 13566 samples, which is also the width of the textures.
  // OpenGL 4.5 guarantees only 16384, so a finer grid may need splitting.
  for (float style = 0.0f; style <= 6.0f; style += 1.0f) {
    for (float size : {0.45f, 0.9f}) {
      for (float cells : {7.0f, 19.0f, 8.0f}) {
        // The uneven starting values keep samples off uv = 0 (the nearest are y = -0.047 and x =
        // -0.023). With 8 cells a seam lies there, and rounding could flip fract between 0 and
        // nearly 1.
        for (float y = -1.087f; y <= 1.0f; y += 0.13f) {
          for (float x = -1.013f; x <= 1.0f; x += 0.11f) {
            a.emplace_back(x, y, 0.0f, 0.0f);
            b.emplace_back(style, size, cells, 0.0f);
          }
        }
      }
    }
  }
  const auto got = evaluate("vec4(lens_emit(a.xy, b.x, b.y, b.z), hex_dist(a.xy, b.y * 0.3), 0.0, 0.0)", a, b,
                            Frame{}, nullptr, "fixture.glsl");
  ASSERT_EQ(got.size(), a.size());
  int lit = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const glm::vec2 uv(a[i]);
    const float want = reference::lens_emit(uv, b[i].x, b[i].y, b[i].z);
    // ASSERT stops at the first mismatch instead of printing thousands.
    ASSERT_NEAR(got[i].x, want, 1e-5f) << "style " << b[i].x << " size " << b[i].y << " cells " << b[i].z << " at "
                                       << uv.x << "," << uv.y;
    ASSERT_NEAR(got[i].y, reference::hex_dist(uv, b[i].y * 0.3f), 1e-5f);
    if (want > 0.5f) ++lit;
  }
  EXPECT_GT(lit, 0);
}

TEST_F(ShadingTest, BeamSegmentMatchesTheReference) {
  // A beam along +x from the apex, tan 0.2, lit from 0.5 m to 10 m along
  // its axis. a = (ray direction, tan), b = (eye - apex, near plane).
  struct Case {
    const char* what;
    glm::vec3 d, co;
  };
  const std::vector<Case> cases = {
      {"from inside the cone", {1.0f, 0.05f, 0.0f}, {5.0f, 0.0f, 0.1f}},
      {"side-on through the axis", {0.0f, 1.0f, 0.0f}, {5.0f, -3.0f, 0.0f}},
      {"missing the cone", {0.0f, 1.0f, 0.0f}, {5.0f, -3.0f, 2.0f}},
      {"behind the apex along the axis (both nappes)", {1.0f, 0.01f, 0.0f}, {-2.0f, 0.1f, 0.0f}},
      {"parallel to the end planes beyond the far one", {0.0f, 1.0f, 0.0f}, {12.0f, -3.0f, 0.0f}},
      {"across the cone at a slant", {0.3f, 1.0f, 0.2f}, {2.0f, -4.0f, -0.5f}},
  };
  std::vector<glm::vec4> a, b;
  for (const Case& c : cases) {
    // The cone test needs a unit direction. The reference below gets these same float values
    // widened to double, so both sides start from the same rounding.
    a.emplace_back(glm::normalize(c.d), 0.2f);
    b.emplace_back(c.co, 0.5f);
  }
  const auto got = evaluate("beam_segment(a.xyz, b.xyz, vec3(1.0, 0.0, 0.0), a.w, b.w, 10.0, 1e6)", a, b, Frame{},
                            nullptr, "beam.glsl");
  ASSERT_EQ(got.size(), a.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const glm::vec4 want = reference::beam_segment(glm::dvec3(glm::vec3(a[i])), glm::dvec3(glm::vec3(b[i])),
                                                   glm::dvec3(1.0, 0.0, 0.0), 0.2, 0.5, 10.0, 1e6);
    EXPECT_EQ(got[i].w, want.w);
    EXPECT_NEAR(got[i].x, want.x, 1e-3f);
    EXPECT_NEAR(got[i].y, want.y, 1e-3f);
    EXPECT_NEAR(got[i].z, want.z, 1e-4f * std::max(1.0f, want.z));
  }
  const auto at = [&](std::size_t i) { return got[i]; };
  // These expectations come from the geometry and not from the reference, so an error shared by
  // both implementations could still show. In case 1 the cone's radius at 5 m is 1 and the eye is
  // 3 m off the axis, so the ray is inside from t = 2 to 4.
  EXPECT_EQ(at(0).x, 0.0f);                 // the piece starts at the eye
  EXPECT_NEAR(at(1).y - at(1).x, 2.0f, 1e-3f);  // 2 × 5 m × tan
  EXPECT_NEAR(at(1).z, 2.0f / 25.0f, 1e-4f);    // side-on: length / s²
  EXPECT_EQ(at(2).w, 0.0f);
  EXPECT_EQ(at(3).w, 1.0f);
  // The ray enters the cone past the apex at about t = 2.63, just after the near plane at 2.5.
  EXPECT_GT(at(3).x, 2.0f);  // the piece beyond the apex, inside the slab
  // This ray stays at 12 m along the axis, past the far plane at 10, so the parallel case rejects
  // it before the cone is tested.
  EXPECT_EQ(at(4).w, 0.0f);
}

}  // namespace
}  // namespace tarnis::render
