// Frame rendering of whole views: exact pictures of the flat looks, the
// final pass against its C++ reference, the view rules, and every effect
// step checked by a property on a picture written before the chain.

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include "render/frame_values.hpp"
#include "render/view_targets.hpp"
#include "shading_reference.hpp"
#include "shared_renderer.hpp"
#include "support/gl/gl_test.hpp"

namespace tarnis::render {
namespace {

using A = RendererTestAccess;
using project::RenderSettings;

std::vector<glm::vec4> read_float(const gpu::Texture& t) {
  std::vector<glm::vec4> out(std::size_t{t.desc().width} * t.desc().height);
  glGetTextureImage(t.name(), 0, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(out.size() * sizeof(glm::vec4)), out.data());
  return out;
}

std::vector<float> read_red(const gpu::Texture& t) {
  std::vector<float> out(std::size_t{t.desc().width} * t.desc().height);
  glGetTextureImage(t.name(), 0, GL_RED, GL_FLOAT, static_cast<GLsizei>(out.size() * sizeof(float)), out.data());
  return out;
}

float srgb_to_linear(std::uint8_t v) {
  const float c = static_cast<float>(v) / 255.0f;
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// A wall (y = 0, facing -y) standing on the floor (z = 0), seen from the
// front: the distance of every pixel.
struct Crease {
  glm::mat4 inv;
  glm::vec3 eye;
  std::uint32_t w, h;
  float operator()(int x, int y) const {
    const glm::vec2 ndc(2.0f * (static_cast<float>(x) + 0.5f) / static_cast<float>(w) - 1.0f,
                        1.0f - 2.0f * (static_cast<float>(y) + 0.5f) / static_cast<float>(h));
    const glm::vec4 p = inv * glm::vec4(ndc, 0.5f, 1.0f);
    const glm::vec3 ray = glm::normalize(glm::vec3(p) / p.w - eye);
    float best = 60000.0f;
    if (ray.z < 0.0f) {
      const float t = -eye.z / ray.z;
      if ((eye + ray * t).y <= 0.0f) best = std::min(best, t);
    }
    if (ray.y > 0.0f) {
      const float t = -eye.y / ray.y;
      if ((eye + ray * t).z >= 0.0f) best = std::min(best, t);
    }
    return best;
  }
};

class FrameTest : public SharedRendererTest {
 protected:
  // Renders the window view with `hdr` (and `dist`, metres) written over
  // the main pass's picture before the effects.
  void render_input(std::uint32_t w, std::uint32_t h, float time, const std::function<glm::vec4(int, int)>& hdr,
                    const std::function<float(int, int)>& dist = nullptr) {
    A::set_after_main_pass(r(), [&](ViewTargets& view) {
      std::vector<glm::vec4> colour(std::size_t{w} * h);
      std::vector<float> metres(std::size_t{w} * h, 60000.0f);
      for (int y = 0; y < static_cast<int>(h); ++y)
        for (int x = 0; x < static_cast<int>(w); ++x) {
          colour[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)] = hdr(x, y);
          if (dist) metres[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)] = dist(x, y);
        }
      glTextureSubImage2D(view.hdr->name(), 0, 0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA,
                          GL_FLOAT, colour.data());
      glTextureSubImage2D(view.dist->name(), 0, 0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RED,
                          GL_FLOAT, metres.data());
    });
    ASSERT_TRUE(r().render_frame(camera_, w, h, time));
    A::set_after_main_pass(r(), nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }

  ViewTargets& view() { return *A::main_targets(r()); }

  project::Camera camera_;
};

TEST_F(FrameTest, FlatLooksReadBackExactly) {
  for (std::uint32_t msaa : {4u, 1u}) {
    SCOPED_TRACE(msaa);
    r().settings().msaa = msaa;
    r().settings().view = project::ViewMode::SketchUp;
    ASSERT_TRUE(r().render_frame(camera_, 64, 36, 0.0f));
    for (std::uint8_t v : read_rgba8(*r().output())) ASSERT_EQ(v, 255);

    r().settings().view = project::ViewMode::Stage;
    r().settings().lux_scale = 1000.0f;
    ASSERT_TRUE(r().render_frame(camera_, 64, 36, 0.0f));
    const std::vector<std::uint8_t> lux = read_rgba8(*r().output());
    for (std::size_t i = 0; i < lux.size(); ++i) ASSERT_EQ(lux[i], i % 4 == 3 ? 255 : 0) << i;
    r().settings().lux_scale = 0.0f;
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  // With LED walls glowing in the haze, the stage look fills the glow
  // target; the lux view adds none of it (no beams pass) and stays black.
  ScreenLight wall;
  wall.pos_area = glm::vec4(0.0f, 5.0f, 2.0f, 8.0f);
  wall.normal = glm::vec4(0.0f, -1.0f, 0.0f, 0.0f);
  wall.color = glm::vec4(1.0f, 1.0f, 1.0f, 50.0f);
  wall.right = glm::vec4(1.0f, 0.0f, 0.0f, 2.0f);
  wall.up = glm::vec4(0.0f, 0.0f, 1.0f, 1.0f);
  A::screen_lights(r()) = {wall};
  A::light_scales_mut(r()).haze = 1.0f;
  r().settings() = RenderSettings{};
  r().settings().led_haze = 2.0f;
  ASSERT_TRUE(r().render_frame(camera_, 64, 36, 0.0f));
  float glow = 0.0f;
  for (const glm::vec4& v : read_float(*view().fx->haze)) glow += v.r;
  EXPECT_GT(glow, 0.0f);
  r().settings().lux_scale = 1000.0f;
  ASSERT_TRUE(r().render_frame(camera_, 64, 36, 0.0f));
  const std::vector<std::uint8_t> lux = read_rgba8(*r().output());
  for (std::size_t i = 0; i < lux.size(); ++i) ASSERT_EQ(lux[i], i % 4 == 3 ? 255 : 0) << i;
}

TEST_F(FrameTest, StageLookCentreMatchesTheFinalPassReference) {
  for (const glm::vec3 background : {RenderSettings{}.background, glm::vec3(0.4f, 0.25f, 0.1f)}) {
    for (const auto& [w, h] : {std::pair{64u, 36u}, std::pair{320u, 180u}}) {
      SCOPED_TRACE(::testing::Message() << w << " x " << h << " background " << background.r);
      RenderSettings rs;  // a new project's look, with the listed effects off
      rs.auto_exposure = false;
      rs.bloom = 0.0f;
      rs.glare = false;
      rs.ao = false;
      rs.atmosphere = 0.0f;
      rs.background = background;
      r().settings() = rs;
      ASSERT_TRUE(r().render_frame(camera_, w, h, 1.0f));
      FrameInputs in;
      in.camera = camera_;
      in.width = w;
      in.height = h;
      const FxFrame fx = fx_frame_values(rs, in, frame_options(rs, in, 1.0f));
      const std::vector<std::uint8_t> out = read_rgba8(*r().output());
      const auto check = [&](std::uint32_t x, std::uint32_t y) {
        const glm::vec2 uv((static_cast<float>(x) + 0.5f) / static_cast<float>(w),
                           (static_cast<float>(y) + 0.5f) / static_cast<float>(h));
        const glm::vec3 want = reference::final_plain(background, 1.0f, fx, uv);
        for (int k = 0; k < 3; ++k) {
          EXPECT_NEAR(static_cast<float>(out[(std::size_t{y} * w + x) * 4 + static_cast<std::size_t>(k)]), want[k],
                      1.5f)
              << "pixel " << x << "," << y << " channel " << k;
        }
        EXPECT_EQ(out[(std::size_t{y} * w + x) * 4 + 3], 255);
      };
      check(w / 2, h / 2);
      check(0, 0);  // the vignette's corner
    }
  }
}

TEST_F(FrameTest, GroundPlaneDrawsThroughTheMainPass) {
  constexpr std::uint32_t kW = 96, kH = 54;
  A::set_scene_uploaded(r(), true);
  r().set_ground_plane(0.0f);
  camera_.target = {0.0f, 0.0f, 1.7f};
  camera_.pitch = -0.25f;
  camera_.distance = 10.0f;
  const glm::vec3 eye = camera_.eye();
  FrameInputs in;
  in.camera = camera_;
  in.width = kW;
  in.height = kH;
  const Crease ground_only{glm::inverse(jittered_view_proj(in)), eye, kW, kH};
  for (std::uint32_t msaa : {4u, 1u}) {
    SCOPED_TRACE(msaa);
    RenderSettings rs;
    rs.msaa = msaa;
    rs.view = project::ViewMode::SketchUp;  // the flat look shows the ground colour as it is
    r().settings() = rs;
    ASSERT_TRUE(r().render_frame(camera_, kW, kH, 0.0f));
    const std::vector<std::uint8_t> out = read_rgba8(*r().output());
    const std::vector<float> dist = read_red(*view().dist);
    const std::size_t low = (std::size_t{kH} - 3) * kW + kW / 2, high = std::size_t{2} * kW + kW / 2;
    // The flat floor is a light grey with darker lines every 5 m: along
    // the low row, every pixel lies between line and floor and most show
    // the floor itself.
    const glm::vec3 plain(0.80f, 0.80f, 0.77f), line(0.70f, 0.70f, 0.67f);
    std::size_t on_floor = 0;
    for (std::size_t x = 0; x < kW; ++x) {
      bool plain_pixel = true;
      for (int k = 0; k < 3; ++k) {
        const float v = out[((std::size_t{kH} - 3) * kW + x) * 4 + static_cast<std::size_t>(k)];
        EXPECT_GE(v, reference::srgb_encode(line[k]) * 255.0f - 1.5f) << x;
        EXPECT_LE(v, reference::srgb_encode(plain[k]) * 255.0f + 1.5f) << x;
        plain_pixel = plain_pixel && std::abs(v - reference::srgb_encode(plain[k]) * 255.0f) <= 1.5f;
      }
      on_floor += plain_pixel ? 1 : 0;
    }
    EXPECT_GT(on_floor, std::size_t{kW} * 3 / 4);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(out[high * 4 + static_cast<std::size_t>(k)], 255) << "the sky stays white";
    // The distance target holds metres to the ground, 60000 where nothing is.
    // The drawn plane lies 0.02 m below the ground height.
    const float to_zero = ground_only(kW / 2, kH - 3);
    const float want = to_zero * (eye.z + 0.02f) / eye.z;
    EXPECT_NEAR(dist[low], want, want * 0.01f);
    EXPECT_EQ(dist[high], 60000.0f);
  }
  write_png("tarnis_ground_sketchup.png", *r().output());
  r().settings() = RenderSettings{};
  ASSERT_TRUE(r().render_frame(camera_, 320, 180, 0.0f));
  write_png("tarnis_ground_stage.png", *r().output());
  // Without a ground plane, or with the floor off, only the clear colour.
  r().settings().view = project::ViewMode::SketchUp;
  r().settings().floor = false;
  ASSERT_TRUE(r().render_frame(camera_, kW, kH, 0.0f));
  for (std::uint8_t v : read_rgba8(*r().output())) ASSERT_EQ(v, 255);
}

TEST_F(FrameTest, ViewRules) {
  r().settings().msaa = 4;
  ASSERT_TRUE(r().render_frame(camera_, 64, 36, 0.0f));
  const auto window = A::main_targets(r());
  const std::uint64_t generation = r().targets_generation();
  ASSERT_NE(window->hdr_msaa, nullptr);
  ASSERT_NE(window->dist_msaa, nullptr);
  EXPECT_EQ(window->depth->desc().samples, 4u);

  // Too small: refused, nothing made or replaced.
  EXPECT_FALSE(r().render_frame(camera_, 1, 720, 0.0f));
  EXPECT_FALSE(r().render_frame(camera_, 720, 1, 0.0f));
  EXPECT_EQ(A::main_targets(r()), window);
  EXPECT_EQ(r().targets_generation(), generation);

  // The same size again reuses everything.
  ASSERT_TRUE(r().render_frame(camera_, 64, 36, 0.1f));
  EXPECT_EQ(A::main_targets(r()), window);
  EXPECT_EQ(r().targets_generation(), generation);

  // An off-screen view leaves the window's targets and generation alone and
  // keeps its own for the next call.
  constexpr std::uint64_t kNdi = 0x4D110000 + 3;
  ViewLease ndi = r().lease_view(kNdi);
  ASSERT_TRUE(r().render_view(ndi, camera_, 96, 54, 0.2f));
  EXPECT_EQ(A::main_targets(r()), window);
  EXPECT_EQ(r().targets_generation(), generation);
  const ViewTargets* saved = r().saved_view(kNdi);
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->width, 96u);
  ASSERT_TRUE(r().render_view(ndi, camera_, 96, 54, 0.3f));
  EXPECT_EQ(r().saved_view(kNdi), saved);
  {
    const ViewLease tiny = r().lease_view(0x5EC0DE00);
    EXPECT_FALSE(r().render_view(tiny, camera_, 1, 1, 0.3f));
    EXPECT_EQ(r().saved_view(0x5EC0DE00), nullptr);
  }
  ndi.reset();
  EXPECT_EQ(r().saved_view(kNdi), nullptr);

  // 4 -> 2 samples: drawn without multisampling, targets made once more.
  r().settings().msaa = 2;
  ASSERT_TRUE(r().render_frame(camera_, 64, 36, 0.4f));
  EXPECT_EQ(r().targets_generation(), generation + 1);
  EXPECT_EQ(A::sample_count(r()), 1u);
  EXPECT_EQ(A::main_targets(r())->hdr_msaa, nullptr);
  EXPECT_EQ(A::main_targets(r())->dist_msaa, nullptr);
  ASSERT_TRUE(r().render_frame(camera_, 64, 36, 0.5f));
  EXPECT_EQ(r().targets_generation(), generation + 1);

  // The view's screen group shows the view's exposure at binding 4.
  EXPECT_EQ(A::main_targets(r())->screen_bg->resource(4)->texture, A::main_targets(r())->fx->expo);

  // The interface's clip state is what it was before the frame.
  GLint origin = 0;
  glGetIntegerv(GL_CLIP_ORIGIN, &origin);
  EXPECT_EQ(origin, GL_LOWER_LEFT);
  glClipControl(GL_UPPER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
  ASSERT_TRUE(r().render_frame(camera_, 64, 36, 0.6f));
  GLint depth_mode = 0;
  glGetIntegerv(GL_CLIP_ORIGIN, &origin);
  glGetIntegerv(GL_CLIP_DEPTH_MODE, &depth_mode);
  EXPECT_EQ(origin, GL_UPPER_LEFT);
  EXPECT_EQ(depth_mode, GL_NEGATIVE_ONE_TO_ONE);
  glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
}

// An off-screen view lives exactly as long as some lease on it: shared by
// two consumers, handed on by a move, freed with the last lease; an empty
// lease draws nothing.
TEST_F(FrameTest, LeasedViewsLiveWhileALeaseHoldsThem) {
  constexpr std::uint64_t kView = 0x1EA5E;
  ViewLease first = r().lease_view(kView);
  ViewLease second = r().lease_view(kView);
  EXPECT_EQ(r().saved_view(kView), nullptr) << "no targets before the first render";
  ASSERT_TRUE(r().render_view(first, camera_, 48, 27, 0.0f));
  const ViewTargets* made = r().saved_view(kView);
  ASSERT_NE(made, nullptr);

  // The second consumer draws into the same targets, and keeps them when
  // the first lets go.
  first.reset();
  EXPECT_FALSE(r().render_view(first, camera_, 48, 27, 0.1f)) << "a dropped lease draws nothing";
  EXPECT_EQ(r().saved_view(kView), made);
  ASSERT_TRUE(r().render_view(second, camera_, 48, 27, 0.1f));
  EXPECT_EQ(r().saved_view(kView), made);

  // A move hands the view on; the lease moved from holds nothing.
  ViewLease moved = std::move(second);
  EXPECT_FALSE(second);
  EXPECT_TRUE(moved);
  EXPECT_EQ(moved.id(), kView);
  EXPECT_FALSE(r().render_view(second, camera_, 48, 27, 0.2f));
  EXPECT_EQ(r().saved_view(kView), made);

  // The last lease frees the targets; a new lease starts without them.
  moved = ViewLease();
  EXPECT_EQ(r().saved_view(kView), nullptr);
  const ViewLease again = r().lease_view(kView);
  EXPECT_EQ(r().saved_view(kView), nullptr);
  EXPECT_FALSE(r().render_view(ViewLease(), camera_, 48, 27, 0.3f)) << "an empty lease";
}

TEST_F(FrameTest, BloomLevelsHalveDownToTheSmallest) {
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> full_hd = {{960, 540}, {480, 270}, {240, 135},
                                                                        {120, 67},  {60, 33},   {30, 16}};
  for (std::uint32_t k = 0; k < 6; ++k) EXPECT_EQ(bloom_level_size(1920, 1080, k), full_hd[k]);
  ASSERT_TRUE(r().render_frame(camera_, 2, 2, 0.0f));
  for (const auto& level : view().bloom) {
    EXPECT_EQ(level->desc().width, 1u);
    EXPECT_EQ(level->desc().height, 1u);
  }
  ASSERT_TRUE(r().render_frame(camera_, 200, 90, 0.0f));
  EXPECT_EQ(view().bloom[3]->desc().width, 12u);
  EXPECT_EQ(view().bloom[3]->desc().height, 5u);
  EXPECT_EQ(view().fx->glare->desc().width, 100u);
  EXPECT_EQ(view().fx->atmo16->desc().width, 12u);
  EXPECT_EQ(view().fx->atmo64->desc().height, 1u);
}

TEST_F(FrameTest, BloomSpreadsADotAndNanContributesNothing) {
  constexpr std::uint32_t kW = 160, kH = 90;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const auto dot = [](int x, int y) {
    return std::abs(x - 110) <= 1 && std::abs(y - 45) <= 1 ? glm::vec4(40.0f, 40.0f, 40.0f, 1.0f)
                                                           : glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
  };
  const auto with_bad_pixels = [&](int x, int y) {
    if (x == 20 && y == 20) return glm::vec4(nan, 1.0f, 1.0f, 1.0f);
    if (x == 30 && y == 60) return glm::vec4(std::numeric_limits<float>::infinity(), 0.0f, 0.0f, 1.0f);
    return dot(x, y);
  };
  r().settings() = quiet_stage();
  render_input(kW, kH, 0.0f, dot);
  const std::vector<std::uint8_t> plain = read_rgba8(*r().output());
  r().settings().bloom = 1.0f;
  render_input(kW, kH, 0.0f, dot);
  const std::vector<std::uint8_t> bloomed = read_rgba8(*r().output());
  const std::vector<glm::vec4> level0 = read_float(*view().bloom[0]);
  write_png("tarnis_bloom_dot.png", *r().output());

  const auto px = [&](const std::vector<std::uint8_t>& img, int x, int y) {
    return img[(static_cast<std::size_t>(y) * kW + static_cast<std::size_t>(x)) * 4];
  };
  for (int d : {4, 8, 12}) {
    EXPECT_LE(px(plain, 110 + d, 45), 1) << d;  // black but for the dither
    EXPECT_GT(px(bloomed, 110 + d, 45), px(plain, 110 + d, 45) + 2) << d;
    EXPECT_GT(px(bloomed, 110, 45 - d), 2) << d;
  }
  EXPECT_GT(px(bloomed, 110 + 4, 45), px(bloomed, 110 + 12, 45));  // falls off with distance
  EXPECT_GT(level0[22 * (kW / 2) + 55].r, 0.5f);

  // NaN and infinite pixels change nothing in any level.
  render_input(kW, kH, 0.0f, with_bad_pixels);
  const std::vector<glm::vec4> bad0 = read_float(*view().bloom[0]);
  ASSERT_EQ(bad0.size(), level0.size());
  for (std::size_t i = 0; i < bad0.size(); ++i) {
    ASSERT_TRUE(std::isfinite(bad0[i].r) && std::isfinite(bad0[i].g) && std::isfinite(bad0[i].b)) << i;
    ASSERT_EQ(glm::vec3(bad0[i]), glm::vec3(level0[i])) << i;
  }
}

TEST_F(FrameTest, GlareDrawsRaysAlongTheBladeDirections) {
  constexpr std::uint32_t kW = 320, kH = 180;
  const auto dot = [](int x, int y) {
    return std::abs(x - 160) <= 1 && std::abs(y - 90) <= 1 ? glm::vec4(60.0f, 60.0f, 60.0f, 1.0f)
                                                           : glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
  };
  RenderSettings rs = quiet_stage();
  rs.glare = true;
  rs.glare_intensity = 1.0f;
  rs.glare_blades = 4;  // four rays
  rs.glare_threshold = 1.5f;
  rs.glare_length = 0.6f;
  const auto streaks = [&](float rotation_deg) {
    rs.glare_rotation = rotation_deg;
    r().settings() = rs;
    render_input(kW, kH, 0.0f, dot);
    return read_float(*view().fx->glare);
  };
  const auto lum = [&](const std::vector<glm::vec4>& g, int x, int y) {
    return g[static_cast<std::size_t>(y) * (kW / 2) + static_cast<std::size_t>(x)].r;
  };
  const std::vector<glm::vec4> straight = streaks(0.0f);
  write_png("tarnis_glare_rays.png", *r().output());
  const std::vector<glm::vec4> turned = streaks(45.0f);
  constexpr int cx = 80, cy = 45;
  for (int d : {6, 10, 20}) {
    SCOPED_TRACE(d);
    const int diag = static_cast<int>(std::lround(d / std::sqrt(2.0f)));
    // Rotation 0: rays along x and y, not along the diagonals.
    EXPECT_GT(lum(straight, cx - d, cy), 4.0f * lum(straight, cx - diag, cy - diag) + 1e-4f);
    EXPECT_GT(lum(straight, cx, cy - d), 4.0f * lum(straight, cx + diag, cy - diag) + 1e-4f);
    // Turned by 45 degrees: the other way round.
    EXPECT_GT(lum(turned, cx - diag, cy - diag), 4.0f * lum(turned, cx - d, cy) + 1e-4f);
  }
  // With glare off the streak target is cleared every frame.
  rs.glare = false;
  r().settings() = rs;
  render_input(kW, kH, 0.0f, dot);
  for (const glm::vec4& v : read_float(*view().fx->glare)) ASSERT_EQ(glm::vec3(v), glm::vec3(0.0f));
}

TEST_F(FrameTest, FinalPassVignetteAndChromaticAberration) {
  constexpr std::uint32_t kW = 320, kH = 180;
  RenderSettings rs = quiet_stage();
  rs.vignette = 1.0f;
  r().settings() = rs;
  const glm::vec3 grey(0.3f);
  render_input(kW, kH, 0.0f, [&](int, int) { return glm::vec4(grey, 1.0f); });
  const std::vector<std::uint8_t> out = read_rgba8(*r().output());
  FrameInputs in;
  in.width = kW;
  in.height = kH;
  const FxFrame fx = fx_frame_values(rs, in, frame_options(rs, in, 1.0f));
  for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{319u, 179u}, std::pair{160u, 90u}, std::pair{40u, 150u}}) {
    const glm::vec2 uv((static_cast<float>(x) + 0.5f) / kW, (static_cast<float>(y) + 0.5f) / kH);
    const glm::vec3 want = reference::final_plain(grey, 1.0f, fx, uv);
    EXPECT_NEAR(static_cast<float>(out[(std::size_t{y} * kW + x) * 4]), want.r, 1.5f) << x << "," << y;
  }
  EXPECT_LT(srgb_to_linear(out[0]), 0.3f * srgb_to_linear(out[(90u * kW + 160u) * 4]));

  // Chromatic aberration: beyond a vertical edge toward the right, red is
  // pulled from the bright side and blue from the dark side.
  constexpr int kEdge = 288;
  const auto edge = [](int x, int) { return x < kEdge ? glm::vec4(1.0f, 1.0f, 1.0f, 1.0f) : glm::vec4(0, 0, 0, 1); };
  rs.vignette = 0.0f;
  rs.chromatic = 2.0f;
  r().settings() = rs;
  render_input(kW, kH, 0.0f, edge);
  write_png("tarnis_chromatic_edge.png", *r().output());
  const std::vector<std::uint8_t> split = read_rgba8(*r().output());
  const std::size_t i = (std::size_t{30} * kW + kEdge + 1) * 4;
  EXPECT_GT(static_cast<int>(split[i]), static_cast<int>(split[i + 2]) + 30);
  rs.chromatic = 0.0f;
  r().settings() = rs;
  render_input(kW, kH, 0.0f, edge);
  const std::vector<std::uint8_t> plain = read_rgba8(*r().output());
  EXPECT_NEAR(static_cast<int>(plain[i]), static_cast<int>(plain[i + 2]), 1);
}

TEST_F(FrameTest, AutoExposureMovesTowardTheMeterPerView) {
  constexpr std::uint32_t kW = 64, kH = 36;
  RenderSettings rs = quiet_stage();
  rs.auto_exposure = true;
  r().settings() = rs;
  const auto grey = [](float g) { return [g](int, int) { return glm::vec4(g, g, g, 1.0f); }; };
  const auto meter = [&] { return read_float(*view().fx->expo)[0].r; };

  render_input(kW, kH, 10.0f, grey(0.2f));
  EXPECT_NEAR(meter(), 0.2f, 0.002f) << "a fresh view takes the meter at full weight";
  render_input(kW, kH, 11.0f, grey(0.8f));
  const float after_second = 0.2f + (1.0f - std::exp(-1.8f)) * 0.6f;
  EXPECT_NEAR(meter(), after_second, 0.004f);

  // Another view between two window frames keeps its own time.
  {
    const ViewLease other = r().lease_view(0x4D110001);
    ASSERT_TRUE(r().render_view(other, camera_, kW, kH, 11.1f));
    render_input(kW, kH, 11.25f, grey(0.8f));
  }
  const float after_third = after_second + (1.0f - std::exp(-1.8f * 0.25f)) * (0.8f - after_second);
  EXPECT_NEAR(meter(), after_third, 0.004f);

  // A time going backwards steps by nothing.
  render_input(kW, kH, 5.0f, grey(0.05f));
  EXPECT_NEAR(meter(), after_third, 0.004f);

  EXPECT_FLOAT_EQ(exposure_weight(true, 0.0f), 1.0f);
  EXPECT_NEAR(exposure_weight(false, 1.0f), 0.835f, 0.001f);
  EXPECT_NEAR(exposure_weight(false, 7.0f), 0.835f, 0.001f);
}

TEST_F(FrameTest, AmbientOcclusionDarkensACrease) {
  constexpr std::uint32_t kW = 320, kH = 180;
  camera_.target = {0.0f, 0.0f, 0.5f};
  camera_.pitch = -0.35f;
  camera_.distance = 6.0f;
  camera_.fov_y_deg = 60.0f;
  FrameInputs in;
  in.camera = camera_;
  in.width = kW;
  in.height = kH;
  const glm::mat4 vp = jittered_view_proj(in);
  const Crease crease{glm::inverse(vp), camera_.eye(), kW, kH};
  const auto pixel_of = [&](glm::vec3 p) {
    const glm::vec4 c = vp * glm::vec4(p, 1.0f);
    return std::pair{static_cast<int>((c.x / c.w * 0.5f + 0.5f) * kW),
                     static_cast<int>((0.5f - c.y / c.w * 0.5f) * kH)};
  };
  const auto grey = [](int, int) { return glm::vec4(0.2f, 0.2f, 0.2f, 1.0f); };
  RenderSettings rs = quiet_stage();
  rs.ao = true;
  rs.ao_strength = 1.5f;
  rs.ao_radius = 0.5f;
  r().settings() = rs;
  render_input(kW, kH, 0.0f, grey, crease);
  const std::vector<glm::vec4> lit = read_float(*view().hdr);
  const auto at = [&](glm::vec3 p) {
    const auto [x, y] = pixel_of(p);
    return lit[static_cast<std::size_t>(y) * kW + static_cast<std::size_t>(x)].r;
  };
  const float in_corner = at({0.0f, 0.0f, 0.06f});
  const float on_wall = at({0.0f, 0.0f, 1.6f});
  const float on_floor = at({0.0f, -2.5f, 0.0f});
  EXPECT_LT(in_corner, 0.85f * on_wall) << in_corner << " " << on_wall;
  EXPECT_NEAR(on_wall, 0.2f, 0.02f);
  EXPECT_NEAR(on_floor, 0.2f, 0.02f);
  // The sky (nothing drawn) keeps its light.
  EXPECT_NEAR(lit[5].r, 0.2f, 1e-3f);

  // Off (also with quality Fast): the picture is untouched.
  rs.quality = project::RenderQuality::Fast;
  r().settings() = rs;
  render_input(kW, kH, 0.0f, grey, crease);
  EXPECT_NEAR(read_float(*view().hdr)[static_cast<std::size_t>(pixel_of({0.0f, 0.0f, 0.06f}).second) * kW +
                                      static_cast<std::size_t>(pixel_of({0.0f, 0.0f, 0.06f}).first)]
                  .r,
              0.2f, 1e-3f);
}

TEST_F(FrameTest, LedHazeAndAtmosphereFollowTheHazeScale) {
  constexpr std::uint32_t kW = 128, kH = 72;
  camera_.target = {0.0f, 4.0f, 2.0f};
  camera_.distance = 10.0f;
  ScreenLight wall;
  wall.pos_area = glm::vec4(0.0f, 5.0f, 2.0f, 8.0f);
  wall.normal = glm::vec4(0.0f, -1.0f, 0.0f, 0.0f);
  wall.color = glm::vec4(1.0f, 0.5f, 0.25f, 20.0f);
  wall.right = glm::vec4(1.0f, 0.0f, 0.0f, 2.0f);
  wall.up = glm::vec4(0.0f, 0.0f, 1.0f, 1.0f);
  const auto dark = [](int, int) { return glm::vec4(0.0f, 0.0f, 0.0f, 1.0f); };
  const auto mean_red = [](const std::vector<glm::vec4>& img) {
    double s = 0.0;
    for (const glm::vec4& v : img) s += v.r;
    return static_cast<float>(s / static_cast<double>(img.size()));
  };

  RenderSettings rs = quiet_stage();
  rs.led_haze = 1.0f;
  r().settings() = rs;
  A::screen_lights(r()) = {wall};
  std::vector<float> glow, added;
  for (float haze : {0.0f, 0.5f, 1.0f}) {
    A::light_scales_mut(r()).haze = haze;
    render_input(kW, kH, 0.0f, dark);
    glow.push_back(haze > 0.0f ? mean_red(read_float(*view().fx->haze)) : 0.0f);
    added.push_back(mean_red(read_float(*view().hdr)));
  }
  EXPECT_EQ(added[0], 0.0f);
  EXPECT_GT(glow[1], 1e-4f);
  EXPECT_NEAR(glow[2] / glow[1], 2.0f, 0.02f);
  EXPECT_GT(added[1], 1e-4f);
  EXPECT_NEAR(added[2] / added[1], 2.0f, 0.05f);
  // No screen light: no glow.
  A::screen_lights(r()).clear();
  render_input(kW, kH, 0.0f, dark);
  EXPECT_EQ(mean_red(read_float(*view().hdr)), 0.0f);

  // The atmosphere: a bright patch makes the hazy air glow, in proportion
  // to the haze (clamped at 2).
  rs = quiet_stage();
  rs.atmosphere = 1.0f;
  r().settings() = rs;
  const auto patch = [](int x, int y) {
    return x > 40 && x < 80 && y > 20 && y < 50 ? glm::vec4(4.0f, 2.0f, 1.0f, 1.0f) : glm::vec4(0, 0, 0, 1);
  };
  std::vector<float> air;
  for (float haze : {0.0f, 0.5f, 1.0f, 3.0f}) {
    A::light_scales_mut(r()).haze = haze;
    render_input(kW, kH, 0.0f, patch);
    air.push_back(read_float(*view().hdr)[5 * kW + 5].r);  // a dark pixel
  }
  EXPECT_EQ(air[0], 0.0f);
  EXPECT_GT(air[1], 1e-4f);
  EXPECT_NEAR(air[2] / air[1], 2.0f, 0.02f);
  EXPECT_NEAR(air[3] / air[1], 4.0f, 0.04f);
}

// A picture to look at: a dark stage with a bright wash, a few hot points
// and a coloured wall through every effect of the stage look.
TEST_F(FrameTest, StageLookPicture) {
  constexpr std::uint32_t kW = 320, kH = 180;
  camera_.target = {0.0f, 0.0f, 0.5f};
  camera_.pitch = -0.35f;
  camera_.distance = 6.0f;
  camera_.fov_y_deg = 60.0f;
  FrameInputs in;
  in.camera = camera_;
  in.width = kW;
  in.height = kH;
  const Crease crease{glm::inverse(jittered_view_proj(in)), camera_.eye(), kW, kH};
  const auto scene = [&](int x, int y) {
    glm::vec4 c(0.02f, 0.02f, 0.03f, 1.0f);
    if (crease(x, y) < 1000.0f) c = glm::vec4(0.08f, 0.07f, 0.06f, 1.0f);
    if (x > 100 && x < 220 && y > 30 && y < 90) c = glm::vec4(0.9f, 0.2f, 0.6f, 1.0f);  // an LED wall
    for (int k = 0; k < 4; ++k)
      if (std::abs(x - (60 + 65 * k)) <= 1 && std::abs(y - 20) <= 1) c = glm::vec4(80.0f, 70.0f, 50.0f, 1.0f);
    return c;
  };
  RenderSettings rs;
  rs.msaa = 1;
  r().settings() = rs;
  A::light_scales_mut(r()).haze = 1.0f;
  render_input(kW, kH, 0.0f, scene, crease);
  render_input(kW, kH, 1.0f, scene, crease);
  write_png("tarnis_stage_look.png", *r().output());
  const std::vector<std::uint8_t> out = read_rgba8(*r().output());
  // Hot points burn out; the wall keeps its colour; the corners are darker.
  EXPECT_GT(out[(20u * kW + 60u) * 4], 200);
  EXPECT_GT(out[(60u * kW + 160u) * 4], out[(60u * kW + 160u) * 4 + 1] + 40);
  EXPECT_LT(out[(178u * kW + 2u) * 4], out[(120u * kW + 160u) * 4]);
}

}  // namespace
}  // namespace tarnis::render
