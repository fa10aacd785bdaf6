// Beams, glows, lasers, particles and light bodies as they reach the HDR
// picture: a dark stage with every effect after the beams pass off, so the
// light read back is what these draws added.

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "render/frame_values.hpp"
#include "render/meshes.hpp"
#include "render/view_targets.hpp"
#include "shared_renderer.hpp"

namespace tarnis::render {
namespace {

using A = RendererTestAccess;
using project::RenderSettings;

constexpr std::uint32_t kW = 160, kH = 90;
constexpr float kNothing = 60000.0f;

std::vector<glm::vec4> read_float(const gpu::Texture& t) {
  std::vector<glm::vec4> out(std::size_t{t.desc().width} * t.desc().height);
  glGetTextureImage(t.name(), 0, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(out.size() * sizeof(glm::vec4)), out.data());
  return out;
}

// A beam across the view: lens at (-3, 0, 2) pointing along +x, 6 m long.
BeamInstance across_beam() {
  BeamInstance b;
  b.origin = {-3.0f, 0.0f, 2.0f, 6.0f};
  b.dir = {1.0f, 0.0f, 0.0f, 0.1f};
  b.color = {20.0f, 20.0f, 20.0f, 0.05f};
  b.params = {0.3f, 1.0f, 0.0f, 0.0f};
  b.optics = {0.0f, 0.0f, 0.0f, -1.0f};
  return b;
}

class LightsDraw : public SharedRendererTest {
 protected:
  void SetUp() override {
    SharedRendererTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    r().settings() = quiet_stage();
    camera_ = project::Camera::look_at({-2.0f, -8.0f, 2.0f}, {0.0f, 0.0f, 2.0f}, 50.0f);
  }

  glm::mat4 view_proj(std::uint32_t w, std::uint32_t h) const {
    FrameInputs in;
    in.camera = camera_;
    in.width = w;
    in.height = h;
    return jittered_view_proj(in);
  }

  // Pixel (x, y) of a world point, y down.
  std::pair<int, int> pixel_of(glm::vec3 p, std::uint32_t w = kW, std::uint32_t h = kH) const {
    const glm::vec4 c = view_proj(w, h) * glm::vec4(p, 1.0f);
    return {static_cast<int>((c.x / c.w * 0.5f + 0.5f) * static_cast<float>(w)),
            static_cast<int>((0.5f - c.y / c.w * 0.5f) * static_cast<float>(h))};
  }

  // Renders with a black main pass whose distance target is `dist` (metres
  // along the view ray; nothing by default) and returns the HDR picture.
  std::vector<glm::vec4> render(const std::function<float(glm::vec3 eye, glm::vec3 ray)>& dist = nullptr,
                                std::uint32_t w = kW, std::uint32_t h = kH) {
    const glm::mat4 inv = glm::inverse(view_proj(w, h));
    const glm::vec3 eye = camera_.eye();
    A::set_after_main_pass(r(), [&](ViewTargets& view) {
      std::vector<glm::vec4> colour(std::size_t{w} * h, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
      std::vector<float> metres(std::size_t{w} * h, kNothing);
      if (dist) {
        for (std::uint32_t y = 0; y < h; ++y)
          for (std::uint32_t x = 0; x < w; ++x) {
            const glm::vec2 ndc(2.0f * (static_cast<float>(x) + 0.5f) / static_cast<float>(w) - 1.0f,
                                1.0f - 2.0f * (static_cast<float>(y) + 0.5f) / static_cast<float>(h));
            const glm::vec4 p = inv * glm::vec4(ndc, 0.5f, 1.0f);
            metres[std::size_t{y} * w + x] = dist(eye, glm::normalize(glm::vec3(p) / p.w - eye));
          }
      }
      glTextureSubImage2D(view.hdr->name(), 0, 0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA,
                          GL_FLOAT, colour.data());
      glTextureSubImage2D(view.dist->name(), 0, 0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RED,
                          GL_FLOAT, metres.data());
    });
    EXPECT_TRUE(r().render_frame(camera_, w, h, 0.0f));
    A::set_after_main_pass(r(), nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return read_float(*A::main_targets(r())->hdr);
  }

  // Renders the main pass as it is and returns the HDR picture.
  std::vector<glm::vec4> render_main(std::uint32_t w, std::uint32_t h) {
    EXPECT_TRUE(r().render_frame(camera_, w, h, 0.0f));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return read_float(*A::main_targets(r())->hdr);
  }

  static float at(const std::vector<glm::vec4>& img, std::pair<int, int> px, std::uint32_t w = kW) {
    return img[static_cast<std::size_t>(px.second) * w + static_cast<std::size_t>(px.first)].g;
  }

  void lights(std::vector<BeamInstance> beams, LightScales scales) { r().lights().upload_lights(beams, {}, scales); }

  project::Camera camera_;
};

TEST_F(LightsDraw, BeamLightsItsConeOnlyAndScalesWithItsGain) {
  lights({across_beam()}, {1.0f, 1.0f, 1.0f, 0.0f});
  const auto one = render();
  const auto mid = pixel_of({0.0f, 0.0f, 2.0f});
  const auto beside = pixel_of({0.0f, 0.0f, 3.2f});
  EXPECT_GT(at(one, mid), 1e-4f);
  EXPECT_EQ(at(one, beside), 0.0f);
  for (const glm::vec4& v : one) ASSERT_TRUE(std::isfinite(v.r) && std::isfinite(v.g) && std::isfinite(v.b));

  lights({across_beam()}, {1.0f, 2.0f, 1.0f, 0.0f});
  const auto two = render();
  EXPECT_NEAR(at(two, mid) / at(one, mid), 2.0f, 0.02f);

  // A wall across the beam at x = 0 (between the camera and the far half).
  const auto wall = [](glm::vec3 eye, glm::vec3 ray) {
    return ray.x > 1e-6f ? std::max(-eye.x / ray.x, 0.0f) : kNothing;
  };
  const auto walled = render(wall);
  EXPECT_EQ(at(walled, pixel_of({1.5f, 0.0f, 2.0f})), 0.0f);
  EXPECT_GT(at(walled, pixel_of({-1.5f, 0.0f, 2.0f})), 1e-4f);
}

// The software path draws the cones at half size and adds them back: the
// picture keeps the full-size one's light, stays dark where the full-size
// one is dark away from the beams' edges, and stops at the same walls.
TEST_F(LightsDraw, HalfSizeBeamsKeepTheFullSizePicture) {
  const bool software = r().software_path();
  BeamInstance toward = across_beam();
  toward.origin = {1.5f, 4.0f, 3.5f, 12.0f};
  toward.dir = glm::vec4(glm::normalize(glm::vec3(-1.0f, -1.5f, -1.0f)), 0.15f);
  toward.color = {5.0f, 12.0f, 30.0f, 0.08f};
  lights({across_beam(), toward}, {1.0f, 1.0f, 1.0f, 0.0f});
  // A pillar in front of the beams (x in -0.6..0.2 seen from the camera at
  // y = -8) and the floor at z = 0 behind everything.
  const auto set = [](glm::vec3 eye, glm::vec3 ray) {
    const float at_pillar = ray.y > 1e-6f ? (-3.0f - eye.y) / ray.y : kNothing;
    const glm::vec3 p = eye + ray * at_pillar;
    if (at_pillar < kNothing && p.x > -0.6f && p.x < 0.2f) return at_pillar;
    return ray.z < -1e-6f ? -eye.z / ray.z : kNothing;
  };
  const std::uint32_t w = 320, h = 180;
  r().set_software_path(false);
  const auto full = render(set, w, h);
  r().set_software_path(true);
  const auto half = render(set, w, h);
  r().set_software_path(software);

  double sum_full = 0.0, sum_half = 0.0, diff = 0.0;
  for (std::size_t i = 0; i < full.size(); ++i) {
    sum_full += full[i].g;
    sum_half += half[i].g;
    diff += std::abs(full[i].g - half[i].g);
  }
  ASSERT_GT(sum_full, 0.0);
  EXPECT_NEAR(sum_half / sum_full, 1.0, 0.03);
  EXPECT_LT(diff / sum_full, 0.12);
  // Dark in the full-size picture with nothing lit within two pixels: dark
  // in the half-size one too (no light over the pillar's edges).
  const auto lit_near = [&](int x, int y) {
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        const int u = std::clamp(x + dx, 0, int(w) - 1), v = std::clamp(y + dy, 0, int(h) - 1);
        if (full[static_cast<std::size_t>(v) * w + static_cast<std::size_t>(u)].g > 0.0f) return true;
      }
    return false;
  };
  for (int y = 0; y < int(h); ++y) {
    for (int x = 0; x < int(w); ++x) {
      if (lit_near(x, y)) continue;
      ASSERT_EQ(half[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)].g, 0.0f) << x << ", " << y;
    }
  }
}

TEST_F(LightsDraw, GlowSpritesFollowHazeBeamOnlyAndWalls) {
  // Pointing at the camera so that the lens glows fully.
  BeamInstance b = across_beam();
  b.origin = {0.0f, 0.0f, 2.0f, 4.0f};
  b.dir = glm::vec4(glm::normalize(camera_.eye() - glm::vec3(0.0f, 0.0f, 2.0f)), 0.1f);
  const auto lens = pixel_of({0.0f, 0.0f, 2.0f});

  lights({b}, {0.0f, 1.0f, 1.0f, 1.0f});  // haze 0: no cone, glow only
  EXPECT_GT(at(render(), lens), 1e-3f);
  // Across the view: the cone is gone, the (dimmer) glow stays.
  lights({across_beam()}, {0.0f, 1.0f, 1.0f, 1.0f});
  const auto across = render();
  EXPECT_EQ(at(across, pixel_of({0.0f, 0.0f, 2.0f})), 0.0f);
  EXPECT_GT(at(across, pixel_of({-3.0f, 0.0f, 2.0f})), 0.0f);

  b.params.w = 1.0f;  // beam only
  lights({b}, {0.0f, 1.0f, 1.0f, 1.0f});
  for (const glm::vec4& v : render()) ASSERT_EQ(glm::vec3(v), glm::vec3(0.0f));

  b.params.w = 0.0f;
  lights({b}, {0.0f, 1.0f, 1.0f, 1.0f});
  const auto hidden = render([](glm::vec3, glm::vec3) { return 2.0f; });  // a wall 2 m in front of the camera
  EXPECT_EQ(at(hidden, lens), 0.0f);
}

TEST_F(LightsDraw, CameraInsideAConeSeesFiniteLight) {
  BeamInstance b = across_beam();
  b.origin = {0.0f, -12.0f, 2.0f, 20.0f};
  b.dir = {0.0f, 1.0f, 0.0f, 0.3f};
  camera_ = project::Camera::look_at({0.0f, -6.0f, 2.0f}, {0.0f, 10.0f, 2.0f}, 50.0f);
  lights({b}, {1.0f, 1.0f, 1.0f, 0.0f});
  const auto img = render();
  for (const glm::vec4& v : img) ASSERT_TRUE(std::isfinite(v.r) && std::isfinite(v.g) && std::isfinite(v.b));
  EXPECT_GT(img[std::size_t{kH / 2} * kW + kW / 2].g, 0.0f);
}

TEST_F(LightsDraw, LasersCrossEveryColumnAndStayFiniteEndOn) {
  r().settings().laser_intensity = 1.0f;
  lights({}, {1.0f, 1.0f, 1.0f, 1.0f});
  LaserInstance far;
  far.a = {-40.0f, 60.0f, 5.0f, 0.002f};
  far.b = {40.0f, 60.0f, 5.0f, 0.0f};
  far.color = {5.0f, 0.0f, 0.0f, 0.0f};
  std::vector<LaserInstance> lasers = {far};
  r().lights().upload_lasers(lasers);
  const auto img = render();
  int x0 = std::max(pixel_of(glm::vec3(far.a)).first, 0), x1 = std::min(pixel_of(glm::vec3(far.b)).first, int(kW) - 1);
  ASSERT_LT(x0, x1);
  for (int x = x0; x <= x1; ++x) {
    bool lit = false;
    for (std::uint32_t y = 0; y < kH; ++y) lit = lit || img[y * kW + static_cast<std::uint32_t>(x)].r > 0.0f;
    ASSERT_TRUE(lit) << "column " << x;
  }

  // Seen end-on: the side vector falls back to +z; only finite values.
  const glm::vec3 ahead = glm::normalize(glm::vec3(0.0f, 0.0f, 2.0f) - camera_.eye());
  LaserInstance end_on;
  end_on.a = glm::vec4(camera_.eye() + 0.5f * ahead, 0.01f);
  end_on.b = glm::vec4(camera_.eye() + 20.0f * ahead, 0.0f);
  end_on.color = {5.0f, 5.0f, 5.0f, 0.0f};
  lasers = {end_on};
  r().lights().upload_lasers(lasers);
  for (const glm::vec4& v : render()) ASSERT_TRUE(std::isfinite(v.r) && std::isfinite(v.g) && std::isfinite(v.b));
}

TEST_F(LightsDraw, SmallSparksKeepTheirLightAndPuffsHideBehindWalls) {
  lights({}, {1.0f, 1.0f, 1.0f, 1.0f});
  // 40 m away the smallest sprite has a radius of 4.8 cm, a few pixels
  // through a 5° lens; sparks of 1 cm and 0.5 cm are blown up to it and
  // keep their light ∝ r².
  const project::Camera wide = camera_;
  camera_.fov_y_deg = 5.0f;
  const auto total = [&](float radius) {
    ParticleInstance p;
    p.pos_size = glm::vec4(camera_.eye() + 40.0f * glm::normalize(glm::vec3(0.0f, 0.0f, 2.0f) - camera_.eye()),
                           radius);
    p.color = {100.0f, 100.0f, 100.0f, 0.0f};
    std::vector<ParticleInstance> list = {p};
    r().lights().upload_particles(list);
    double sum = 0.0;
    for (const glm::vec4& v : render(nullptr, 640, 360)) sum += v.g;
    return sum;
  };
  const double big = total(0.01f), small = total(0.005f);
  ASSERT_GT(small, 0.0);
  EXPECT_NEAR(big / small, 4.0, 0.08);
  camera_ = wide;

  ParticleInstance puff;
  puff.pos_size = {0.0f, 0.0f, 2.0f, 0.5f};
  puff.color = {5.0f, 5.0f, 5.0f, 1.0f};
  std::vector<ParticleInstance> list = {puff};
  r().lights().upload_particles(list);
  double seen = 0.0;
  for (const glm::vec4& v : render()) seen += v.g;
  EXPECT_GT(seen, 0.0);
  for (const glm::vec4& v : render([](glm::vec3, glm::vec3) { return 3.0f; })) ASSERT_EQ(v.g, 0.0f);
}

}  // namespace
}  // namespace tarnis::render

namespace tarnis::render {
namespace {

// The light body's head turns as the vertex stage turns it: tilt about the
// mesh x axis (head and lens), then pan about its z axis (yoke, head, lens).
glm::vec3 turn(glm::vec3 p, std::uint32_t part, float pan, float tilt) {
  if (part == kPartHead || part == kPartHeadLens) {
    const float c = std::cos(tilt), s = std::sin(tilt);
    p = {p.x, p.y * c - p.z * s, p.y * s + p.z * c};
  }
  if (part >= kPartYoke && part <= kPartHeadLens) {
    const float c = std::cos(pan), s = std::sin(pan);
    p = {p.x * c - p.y * s, p.x * s + p.y * c, p.z};
  }
  return p;
}

class LightBodies : public LightsDraw {};

TEST_F(LightBodies, MovingHeadLensFacesWhereItIsTurned) {
  constexpr std::uint32_t kSide = 160;
  RenderSettings rs = quiet_stage();
  rs.view = project::ViewMode::SketchUp;
  r().settings() = rs;
  A::set_scene_uploaded(r(), true);

  // The lens centre and its facing direction in the mesh.
  const FixtureMesh mesh = fixture_mesh(0);
  const FixtureVertex* centre = nullptr;
  for (const FixtureVertex& v : mesh.vertices) {
    if ((v.info & 255u) != kPartHeadLens) continue;
    if (centre == nullptr || glm::length(v.uv) < glm::length(centre->uv)) centre = &v;
  }
  ASSERT_NE(centre, nullptr);

  const glm::vec3 origin(0.0f, 0.0f, 3.0f);
  const glm::vec3 light(0.6f, 0.3f, 0.1f);
  const auto body = [&](float pan, float tilt) {
    FixtureBody b;
    b.mesh = 0;
    b.instance.pos_scale = glm::vec4(origin, 1.0f);
    b.instance.side_pan = {1.0f, 0.0f, 0.0f, pan};
    b.instance.front_tilt = {0.0f, 1.0f, 0.0f, tilt};
    b.instance.axis_lens = {0.0f, 0.0f, 1.0f, 0.8f};
    b.instance.light = glm::vec4(light, 0.0f);  // one big lens
    b.instance.body = {0.0f, 0.0f, 0.8f, 1.0f};
    std::vector<FixtureBody> list = {b};
    r().lights().upload_fixtures(list);
  };
  const auto look_from_axis = [&](float pan, float tilt) {
    const glm::vec3 at = origin + turn(centre->pos, kPartHeadLens, pan, tilt);
    const glm::vec3 n = glm::normalize(turn(centre->normal, kPartHeadLens, pan, tilt));
    // A little off the exact axis so that look_at keeps a level camera.
    camera_ = project::Camera::look_at(at + 3.0f * n + glm::vec3(0.01f, 0.013f, 0.0f), at, 40.0f);
    return std::pair{at, n};
  };

  const float quarter = std::numbers::pi_v<float> / 2.0f;
  for (const auto& [pan, tilt] : std::vector<std::pair<float, float>>{{0.0f, 0.0f}, {0.0f, quarter}, {quarter, quarter}}) {
    SCOPED_TRACE(testing::Message() << "pan " << pan << " tilt " << tilt);
    body(pan, tilt);
    const auto [at, n] = look_from_axis(pan, tilt);
    const auto img = render_main(kSide, kSide);
    const auto px = pixel_of(at, kSide, kSide);
    const glm::vec3 got(img[static_cast<std::size_t>(px.second) * kSide + static_cast<std::size_t>(px.first)]);
    // Dark glass in the flat look plus the lamp at the lens centre (emit 1, facing 1).
    const glm::vec3 l = glm::normalize(glm::vec3(-0.38f, -0.62f, 0.69f));
    const glm::vec3 glass(0.015f * std::clamp(0.45f + 0.8f * std::max(glm::dot(n, l), 0.0f), 0.0f, 1.0f));
    const glm::vec3 want = glass + light;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 3.0f / 255.0f) << c;
  }

  // The rest pose's camera looking at a tilted head: the housing is there.
  look_from_axis(0.0f, 0.0f);
  body(0.0f, quarter);
  const glm::vec3 rest_at = origin + centre->pos;
  const auto img = render_main(kSide, kSide);
  const auto px = pixel_of(rest_at, kSide, kSide);
  const glm::vec3 got(img[static_cast<std::size_t>(px.second) * kSide + static_cast<std::size_t>(px.first)]);
  EXPECT_LT(got.r, 0.1f);
  EXPECT_GT(got.b, 0.2f);
}

}  // namespace
}  // namespace tarnis::render
