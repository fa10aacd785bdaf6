// LED screens in the main pass: the sample stage's main wall showing a
// composition, checked pixel by pixel against a C++ reference of the LED
// face; mirrored, masked, as a falling kabuki and as a screen past the
// uniform lanes; and the exact LED colours of the stage look.

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include "project/project.hpp"
#include "render/frame_values.hpp"
#include "render/materials.hpp"
#include "render/view_targets.hpp"
#include "resolume/mask_grid.hpp"
#include "scene/build_scene.hpp"
#include "scene/sample_stage.hpp"
#include "scene/viewer.hpp"
#include "shading_reference.hpp"
#include "shared_renderer.hpp"
#include "stage/detect_screens.hpp"
#include "stage/screen_inputs.hpp"

namespace tarnis::render {
namespace {

using A = RendererTestAccess;
using project::ScreenConfig;
using Clock = ScreenConfig::Clock;
using namespace std::chrono_literals;

constexpr std::uint32_t kW = 320, kH = 180;
constexpr std::array<std::uint8_t, 3> kRed = {200, 30, 30}, kGreen = {30, 180, 60};

std::vector<float> read_red(const gpu::Texture& t) {
  std::vector<float> out(std::size_t{t.desc().width} * t.desc().height);
  glGetTextureImage(t.name(), 0, GL_RED, GL_FLOAT, static_cast<GLsizei>(out.size() * sizeof(float)), out.data());
  return out;
}

glm::vec3 linear(std::array<std::uint8_t, 3> c) {
  return {srgb_byte_to_linear(c[0]), srgb_byte_to_linear(c[1]), srgb_byte_to_linear(c[2])};
}

float smoothstep(float a, float b, float x) {
  const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

glm::vec3 sketchup_shade(glm::vec3 n, glm::vec3 base) {
  const glm::vec3 l = glm::normalize(glm::vec3(-0.38f, -0.62f, 0.69f));
  return base * std::clamp(0.45f + 0.8f * std::max(glm::dot(n, l), 0.0f), 0.0f, 1.0f);
}

glm::vec3 flat_bytes(glm::vec3 c) {
  c = glm::clamp(c, 0.0f, 1.0f);
  return glm::vec3(reference::srgb_encode(c.r), reference::srgb_encode(c.g), reference::srgb_encode(c.b)) * 255.0f;
}

// The LED face of a screen facing -y in the flat look with exact colours
// (the default): the picture up to 0.95, dimmer at grazing angles, over the
// glossy black mask.
glm::vec3 led_face(glm::vec3 picture, glm::vec3 eye, glm::vec3 world) {
  const glm::vec3 n(0.0f, -1.0f, 0.0f);
  const float facing = glm::dot(glm::normalize(eye - world), n);
  const glm::vec3 emit = glm::min(picture, glm::vec3(0.95f));
  return flat_bytes(emit * (0.45f + 0.55f * smoothstep(0.0f, 0.55f, facing)) + sketchup_shade(n, glm::vec3(0.015f)));
}

// A kabuki drop facing -y in the flat look, lit by the picture.
glm::vec3 kabuki_face(glm::vec3 picture, float led_gain) {
  return flat_bytes(sketchup_shade({0, -1, 0}, glm::vec3(0.5f)) + picture * led_gain * 0.6f);
}

// A point of the main wall seen at a pixel.
struct WallPixel {
  std::size_t index;
  glm::vec3 world;
};

class StageScreens : public SharedRendererTest {
 protected:
  void SetUp() override {
    SharedRendererTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    model_ = scene::StageModelBuilder::demo_stage();
    r().materials().upload_materials(model_, nullptr);
    r().set_ground_plane(0.0f);
    project::RenderSettings rs;
    rs.view = project::ViewMode::SketchUp;
    r().settings() = rs;
    const skp::SkpCamera& c = model_.scenes.front();  // the audience's
    camera_ = project::Camera::look_at(glm::vec3(c.eye * 0.0254), glm::vec3(c.target * 0.0254),
                                       static_cast<float>(c.fov_deg));
    // The composition: red left, green right, a quarter of its nominal size.
    std::vector<std::uint8_t> comp(480 * 270 * 4);
    for (std::size_t i = 0; i < 480 * 270; ++i) {
      const auto& c3 = i % 480 < 240 ? kRed : kGreen;
      comp[i * 4] = c3[0];
      comp[i * 4 + 1] = c3[1];
      comp[i * 4 + 2] = c3[2];
      comp[i * 4 + 3] = 255;
    }
    r().composition().upload_input(0, 480, 270, 480 * 4, comp, 1920, 1080);
  }

  static ScreenConfig wall() { return ScreenConfig::new_("LED - MAN CHINH", project::TagRule{"LED - MAN CHINH"}, 1920, 1080); }

  // The project's screens built into the sample stage and uploaded.
  void build(const std::vector<ScreenConfig>& screens) {
    project::Project p;
    p.screens = screens;
    scene_ = scene::build_scene(model_, scene::scene_viewer(std::nullopt, model_), stage::tag_hidden_flags(p, model_),
                                stage::scene_screen_inputs(p), true);
    r().upload_scene(scene_);
  }

  // What the session does for a screens update: plan the masks, fill the
  // grids when the plan is new, hand everything over.
  void update(const std::vector<ScreenConfig>& screens) {
    MaskPlan plan = plan_masks(screens);
    if (plan.hash != r().composition().mask_hash()) {
      for (MaskTile& t : plan.tiles) t.grid = resolume::mask_grid(t.masks, t.map, t.width, t.height);
    }
    r().update_screens(screens, &scene_, {}, plan, now_);
  }

  std::vector<std::uint8_t> render() {
    EXPECT_TRUE(r().render_frame(camera_, kW, kH, 0.0f));
    return read_rgba8(*r().output());
  }

  // Pixels that see the wall's LED face, away from its edges and from the
  // middle where red meets green.
  std::vector<WallPixel> wall_pixels() {
    const std::vector<float> dist = read_red(*A::main_targets(r())->dist);
    FrameInputs in;
    in.camera = camera_;
    in.width = kW;
    in.height = kH;
    const glm::mat4 inv = glm::inverse(jittered_view_proj(in));
    const glm::vec3 eye = camera_.eye();
    std::vector<WallPixel> out;
    for (std::uint32_t y = 0; y < kH; ++y) {
      for (std::uint32_t x = 0; x < kW; ++x) {
        const glm::vec2 ndc(2.0f * (static_cast<float>(x) + 0.5f) / kW - 1.0f,
                            1.0f - 2.0f * (static_cast<float>(y) + 0.5f) / kH);
        const glm::vec4 p = inv * glm::vec4(ndc, 0.5f, 1.0f);
        const glm::vec3 d = glm::normalize(glm::vec3(p) / p.w - eye);
        const float t = (9.6f - eye.y) / d.y;
        const glm::vec3 w = eye + d * t;
        const std::size_t i = std::size_t{y} * kW + x;
        if (std::abs(w.x) < 1.5f || std::abs(w.x) > 7.5f || w.z < 2.6f || w.z > 7.9f) continue;
        if (std::abs(dist[i] - t) > 0.01f * t) continue;  // something in front
        out.push_back({i, w});
      }
    }
    return out;
  }

  static glm::vec3 at(const std::vector<std::uint8_t>& rgba, std::size_t i) {
    return {rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2]};
  }

  void expect_wall(const std::vector<std::uint8_t>& rgba, const std::vector<WallPixel>& pixels,
                   const std::function<glm::vec3(const WallPixel&)>& want) {
    int bad = 0;
    for (const WallPixel& p : pixels) {
      const glm::vec3 got = at(rgba, p.index), w = want(p);
      for (int k = 0; k < 3; ++k) {
        if (std::abs(got[k] - w[k]) > 2.0f && bad++ < 5) {
          ADD_FAILURE() << "pixel " << p.index % kW << "," << p.index / kW << " at x " << p.world.x << " z "
                        << p.world.z << " channel " << k << ": " << got[k] << " want " << w[k];
        }
      }
    }
    EXPECT_EQ(bad, 0);
  }

  skp::SkpModel model_;
  scene::Scene scene_;
  project::Camera camera_;
  Clock::time_point now_ = Clock::time_point{} + 1000s;
};

TEST_F(StageScreens, TheMainWallShowsItsPicture) {
  std::vector<ScreenConfig> screens = {wall()};
  build(screens);
  update(screens);
  const std::vector<std::uint8_t> plain = render();
  write_png("tarnis_screens_wall.png", *r().output());
  const std::vector<WallPixel> pixels = wall_pixels();
  ASSERT_GT(pixels.size(), 500u);
  const glm::vec3 eye = camera_.eye();
  const auto picture = [&](bool left) { return linear(left ? kRed : kGreen); };
  expect_wall(plain, pixels, [&](const WallPixel& p) { return led_face(picture(p.world.x < 0), eye, p.world); });

  // Mirrored: the sides swap.
  screens[0].flip_x = true;
  update(screens);
  expect_wall(render(), pixels, [&](const WallPixel& p) { return led_face(picture(p.world.x > 0), eye, p.world); });

  // A mask over the left half leaves the black LED mask there.
  screens[0].flip_x = false;
  screens[0].masks = {project::Mask{{{{0, 0}, {0.5f, 0}, {0.5f, 1}, {0, 1}}}, false}};
  update(screens);
  ASSERT_NE(r().composition().mask_hash(), 0u);
  const std::vector<std::uint8_t> masked = render();
  write_png("tarnis_screens_masked.png", *r().output());
  expect_wall(masked, pixels, [&](const WallPixel& p) {
    return led_face(p.world.x < 0 ? glm::vec3(0.0f) : picture(false), eye, p.world);
  });
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(StageScreens, AKabukiFallsFromItsTopEdge) {
  std::vector<ScreenConfig> screens = {wall()};
  screens[0].kind = project::ScreenKind::Kabuki;
  screens[0].dropped = true;
  screens[0].drop_started = now_ - 2s;
  build(screens);
  update(screens);
  ASSERT_EQ(A::screen_drops(r()), (std::vector<std::array<bool, 2>>{{false, true}}));
  const std::vector<std::uint8_t> fallen = render();

  screens[0].drop_started = now_ - 400ms;
  update(screens);
  const std::vector<std::uint8_t> falling = render();
  write_png("tarnis_screens_kabuki.png", *r().output());
  // Its top quarter (6 m high from 2.2 m) is gone: the frame behind shows as
  // when the whole drop has fallen; below it the fabric catches the picture.
  const std::vector<WallPixel> pixels = wall_pixels();
  std::size_t top = 0, fabric = 0;
  for (const WallPixel& p : pixels) {
    if (p.world.z > 6.8f) {
      ++top;
      const glm::vec3 got = at(falling, p.index), want = at(fallen, p.index);
      for (int k = 0; k < 3; ++k) ASSERT_NEAR(got[k], want[k], 1.0f) << p.world.z;
    } else if (p.world.z < 6.6f) {
      ++fabric;
      const glm::vec3 got = at(falling, p.index);
      const glm::vec3 want = kabuki_face(linear(p.world.x < 0 ? kRed : kGreen), r().settings().led_gain);
      for (int k = 0; k < 3; ++k) ASSERT_NEAR(got[k], want[k], 2.0f) << p.world.x << "," << p.world.z;
    }
  }
  EXPECT_GT(top, 50u);
  EXPECT_GT(fabric, 200u);
}

TEST_F(StageScreens, AHalfDroppedGauzeShowsItsLowerHalfOverTheStage) {
  // The sample's gauze: 20 m wide, 2 m high from 8.8 m, at y = 0.6 m.
  std::vector<ScreenConfig> screens = {
      ScreenConfig::new_("Gauze", project::TagRule{"Gauze - DAU SAN KHAU"}, 1920, 1080)};
  screens[0].kind = project::ScreenKind::Gauze;
  screens[0].dropped = true;
  screens[0].drop_started = now_ - 2s;
  build(screens);
  update(screens);
  const std::vector<std::uint8_t> behind = render();
  // (t / 0.8 s)^2 = 0.5: the upper half has gone.
  screens[0].drop_started = now_ - std::chrono::microseconds(565685);
  update(screens);
  ASSERT_EQ(A::screen_drops(r()), (std::vector<std::array<bool, 2>>{{true, false}}));
  const std::vector<std::uint8_t> half = render();
  write_png("tarnis_screens_gauze.png", *r().output());

  FrameInputs in;
  in.camera = camera_;
  in.width = kW;
  in.height = kH;
  const glm::mat4 inv = glm::inverse(jittered_view_proj(in));
  const glm::vec3 eye = camera_.eye();
  const float a = screens[0].opacity;
  std::size_t upper = 0, lower = 0;
  for (std::uint32_t y = 0; y < kH; ++y) {
    for (std::uint32_t x = 0; x < kW; ++x) {
      const glm::vec2 ndc(2.0f * (static_cast<float>(x) + 0.5f) / kW - 1.0f,
                          1.0f - 2.0f * (static_cast<float>(y) + 0.5f) / kH);
      const glm::vec4 p = inv * glm::vec4(ndc, 0.5f, 1.0f);
      const glm::vec3 d = glm::normalize(glm::vec3(p) / p.w - eye);
      const glm::vec3 w = eye + d * ((0.6f - eye.y) / d.y);
      const std::size_t i = std::size_t{y} * kW + x;
      if (std::abs(w.x) < 1.5f || std::abs(w.x) > 8.0f) continue;
      const glm::vec3 got = at(half, i), under = at(behind, i);
      if (w.z > 9.9f && w.z < 10.7f) {
        ++upper;
        for (int k = 0; k < 3; ++k) ASSERT_NEAR(got[k], under[k], 1.0f) << x << "," << y;
      } else if (w.z > 8.9f && w.z < 9.7f) {
        // Premultiplied fabric over what the blended pass found there.
        ++lower;
        const glm::vec3 dst(srgb_byte_to_linear(static_cast<std::uint8_t>(under.r)),
                            srgb_byte_to_linear(static_cast<std::uint8_t>(under.g)),
                            srgb_byte_to_linear(static_cast<std::uint8_t>(under.b)));
        const glm::vec3 src = sketchup_shade({0, -1, 0}, glm::vec3(0.6f)) * a +
                              linear(w.x < 0 ? kRed : kGreen) * r().settings().led_gain * (0.3f + 0.7f * a);
        const glm::vec3 want = flat_bytes(src + dst * (1.0f - a));
        for (int k = 0; k < 3; ++k) ASSERT_NEAR(got[k], want[k], 2.0f) << x << "," << y << " channel " << k;
      }
    }
  }
  EXPECT_GT(upper, 100u);
  EXPECT_GT(lower, 100u);
}

TEST_F(StageScreens, AScreenPastTheLanesShowsNoPicture) {
  // 131 screens, the wall last: lane 127 (which every screen from 128 on
  // would otherwise borrow) shows the whole composition.
  std::vector<ScreenConfig> screens(130, ScreenConfig::new_("x", project::TagRule{"no such tag"}, 1920, 1080));
  screens.push_back(wall());
  build(screens);
  ASSERT_GT(r().scene_gpu()->screen_ranges[130].count, 0u);
  update(screens);
  const std::vector<std::uint8_t> rgba = render();
  const std::vector<WallPixel> pixels = wall_pixels();
  ASSERT_GT(pixels.size(), 500u);
  const glm::vec3 eye = camera_.eye();
  expect_wall(rgba, pixels, [&](const WallPixel& p) { return led_face(glm::vec3(0.0f), eye, p.world); });
}

TEST_F(StageScreens, ExactLedColoursComeOutAsSent) {
  // A uniform composition colour on the wall seen head-on, the set unlit and
  // every effect that would change a pixel off.
  const std::array<std::uint8_t, 4> texel = {200, 100, 50, 255};
  std::vector<std::uint8_t> comp;
  for (int i = 0; i < 64 * 36; ++i) comp.insert(comp.end(), texel.begin(), texel.end());
  r().composition().upload_input(0, 64, 36, 64 * 4, comp, 1920, 1080);
  const std::vector<ScreenConfig> screens = {wall()};
  build(screens);
  update(screens);
  project::RenderSettings rs;
  rs.view = project::ViewMode::Stage;
  rs.ambient = 0.0f;
  rs.key_light = 0.0f;
  rs.spill = 0.0f;
  rs.fog = 0.0f;
  rs.led_exact = true;
  rs.bloom = 0.0f;
  rs.glare = false;
  rs.ao = false;
  rs.atmosphere = 0.0f;
  rs.vignette = 0.0f;
  rs.chromatic = 0.0f;
  rs.pixel_grid = 0.0f;
  rs.auto_exposure = false;
  rs.lens_flare = 0.0f;
  r().settings() = rs;
  const project::Camera head_on = project::Camera::look_at({0, -20, 5.2f}, {0, 9.6f, 5.2f}, 40.0f);
  constexpr std::uint32_t kSide = 64;
  ASSERT_TRUE(r().render_frame(head_on, kSide, kSide, 0.0f));
  const std::vector<std::uint8_t> rgba = read_rgba8(*r().output());
  write_png("tarnis_screens_exact.png", *r().output());
  for (std::uint32_t y = kSide / 2 - 3; y <= kSide / 2 + 3; ++y) {
    for (std::uint32_t x = kSide / 2 - 3; x <= kSide / 2 + 3; ++x) {
      const std::size_t i = (std::size_t{y} * kSide + x) * 4;
      for (std::size_t k = 0; k < 3; ++k) ASSERT_NEAR(rgba[i + k], texel[k], 2) << x << "," << y << " channel " << k;
    }
  }
}

}  // namespace
}  // namespace tarnis::render
