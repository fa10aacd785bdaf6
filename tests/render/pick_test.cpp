// Picking: the sub-frustum that makes one pixel fill the 1 x 1 target, and
// what a pixel answers on the sample stage (its main LED wall, a crowd
// barrier, the sky) and on generated models (glass before a wall, two
// overlapping faces).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "project/project.hpp"
#include "scene/build_scene.hpp"
#include "scene/sample_stage.hpp"
#include "scene/viewer.hpp"
#include "shared_renderer.hpp"
#include "stage/detect_screens.hpp"
#include "stage/screen_inputs.hpp"

namespace tarnis::render {
namespace {

using A = RendererTestAccess;

// The normalised device position of a clip-space point.
glm::vec3 ndc(const glm::mat4& m, glm::vec3 world) {
  // The w of 1 lets the matrix's translation act on the point. The result is finite only where c.w
  // is not zero, so callers pass points the camera can project.
  const glm::vec4 c = m * glm::vec4(world, 1.0f);
  return glm::vec3(c) / c.w;
}

// Works backwards from the answer: points of one pixel are unprojected with the plain view matrix
// and sent through the pick matrix. The centre must land on (0, 0) and the corners on the target's
// own corners.
TEST(PickMatrix, PixelFillsTheTargetWithDepthUnchanged) {
  const project::Camera cam = project::Camera::look_at({1, -9, 3}, {0, 4, 2}, 50.0f);
  struct Case {
    std::uint32_t w, h, x, y;
  };
  // Covers the middle, the first and the last pixel of a wide target, then the last column of a
  // tiny 7 x 3 one, where a single pixel is a large share of the view.
  for (const Case c : {Case{160, 90, 80, 45}, Case{160, 90, 0, 0}, Case{160, 90, 159, 89}, Case{7, 3, 6, 1}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.x << "," << c.y);
    const glm::mat4 vp = cam.view_proj(static_cast<float>(c.w) / static_cast<float>(c.h));
    const glm::mat4 m = pick_matrix(vp, c.w, c.h, c.x, c.y);
    const glm::mat4 inv = glm::inverse(vp);
    // The pixel's centre and corners, pushed into the world at some depth.
    const auto world_at = [&](float px, float py) {
      // Pixel rows count downwards while device y points up, hence the flipped sign for y. For 160
      // x 90 and the centre of pixel (80, 45), x is 2 * 80.5 / 160 - 1 = 0.00625 and y is 1 - 2 *
      // 45.5 / 90 = -0.0111.
      const glm::vec4 p = inv * glm::vec4(2.0f * px / c.w - 1.0f, 1.0f - 2.0f * py / c.h, 0.01f, 1.0f);
      return glm::vec3(p) / p.w;
    };
    const float fx = static_cast<float>(c.x), fy = static_cast<float>(c.y);
    const glm::vec3 centre = ndc(m, world_at(fx + 0.5f, fy + 0.5f));
    EXPECT_NEAR(centre.x, 0.0f, 1e-3f);
    EXPECT_NEAR(centre.y, 0.0f, 1e-3f);
    // The depth must equal the plain view's for the same point, because the tests below unproject
    // a hit's depth with that plain matrix and would land elsewhere if picking rescaled it.
    EXPECT_NEAR(centre.z, ndc(vp, world_at(fx + 0.5f, fy + 0.5f)).z, 1e-6f);
    const glm::vec3 top_left = ndc(m, world_at(fx, fy));
    // The target is 2 units wide and holds one pixel, so a tolerance of 2e-3 is a thousandth of a
    // pixel.
    EXPECT_NEAR(top_left.x, -1.0f, 2e-3f);
    EXPECT_NEAR(top_left.y, 1.0f, 2e-3f);
    const glm::vec3 bottom_right = ndc(m, world_at(fx + 1.0f, fy + 1.0f));
    EXPECT_NEAR(bottom_right.x, 1.0f, 2e-3f);
    EXPECT_NEAR(bottom_right.y, -1.0f, 2e-3f);
  }
  EXPECT_TRUE(finite_matrix(glm::mat4(1.0f)));
  glm::mat4 bad(1.0f);
  // One infinite element off the diagonal must be enough to reject the matrix.
  bad[2][1] = std::numeric_limits<float>::infinity();
  EXPECT_FALSE(finite_matrix(bad));
}

class PickTest : public SharedRendererTest {};

TEST_F(PickTest, NothingBeforeASceneUpload) {
  const project::Camera cam = project::Camera::look_at({0, -10, 2}, {0, 0, 2}, 50.0f);
  ASSERT_EQ(r().scene_gpu(), nullptr);
  // Both pixels lie inside the 160 x 90 view, so the empty result comes from the absent scene. It
  // differs from the sky, which answers with a hit of id 0.
  EXPECT_FALSE(r().pick(cam, 160, 90, 80, 45));
  EXPECT_FALSE(r().pick(cam, 160, 90, 0, 0));
}

// Uploads the sample stage with one configured screen before each test, and keeps the model and
// scene on the CPU side so that an id can be traced back to its placement.
class SampleStagePick : public SharedRendererTest {
 protected:
  static constexpr std::uint32_t kW = 160, kH = 90;

  void SetUp() override {
    SharedRendererTest::SetUp();
    // A skip or fatal failure in the base set-up returns only from that function, so it has to be
    // tested here before the renderer is used.
    if (IsSkipped() || HasFatalFailure()) return;
    model_ = scene::StageModelBuilder::demo_stage();
    project::Project p;
    p.screens = {project::ScreenConfig::new_("LED - MAN CHINH", project::TagRule{"LED - MAN CHINH"}, 1920, 1080)};
    scene_ = scene::build_scene(model_, scene::scene_viewer(std::nullopt, model_), stage::tag_hidden_flags(p, model_),
                                stage::scene_screen_inputs(p), true);
    r().materials().upload_materials(model_, nullptr);
    r().upload_scene(scene_);
  }

  // The placement an object id names under the latest culling.
  std::uint32_t placement_of(std::uint32_t id) const {
    // Ids count from 1 over the visible slots: id - 1 picks a slot, and the slot names the
    // placement. Call it before another pick or render replaces that list. Id 0 wraps round to a
    // huge index and a screen id is far too large, so at() throws for both.
    const SceneGpu& sg = *r_const().scene_gpu();
    return sg.instance_of_slot.at(sg.visible_slots.at(id - 1));
  }
  const Renderer& r_const() const { return *renderer_; }

  skp::SkpModel model_;
  scene::Scene scene_;
  // Eye and target share the height 5.2, so the view runs level along +y and its centre meets the
  // wall's face at y = 9.6.
  const project::Camera cam_ = project::Camera::look_at({0, -20, 5.2f}, {0, 9.6f, 5.2f}, 50.0f);
};

TEST_F(SampleStagePick, TheWallBeforeItsFrameAtTheCentre) {
  const auto hit = r().pick(cam_, kW, kH, kW / 2, kH / 2);
  ASSERT_TRUE(hit);
  // A screen's id is the screen bit with a number from 1 in the low bits, so the project's only
  // screen gives 1.
  EXPECT_EQ(hit->id, kPickScreenBit | 1u);
  // The depth, taken back through the view, lands on the wall's face.
  const glm::mat4 vp = cam_.view_proj(static_cast<float>(kW) / kH);
  const float cx = 2.0f * (kW / 2 + 0.5f) / kW - 1.0f, cy = 1.0f - 2.0f * (kH / 2 + 0.5f) / kH;
  // Only y is compared, since the wall's face is a plane of constant y and the pixel centre's
  // small offset in x and z does not matter.
  const glm::vec4 p = glm::inverse(vp) * glm::vec4(cx, cy, hit->depth, 1.0f);
  EXPECT_NEAR(p.y / p.w, 9.6f, 0.01f);
}

TEST_F(SampleStagePick, ABarrierPanelNamesItsPlacementUnderAnyLaterView) {
  // The panels of the crowd barrier: their definition's placements.
  std::vector<std::uint32_t> panels;
  for (std::uint32_t i = 0; i < scene_.instances.size(); ++i) {
    const scene::SceneMesh& mesh = scene_.meshes[scene_.instances[i].mesh];
    if (model_.definitions[mesh.definition]->name == "Barrier rao") panels.push_back(i);
  }
  // A fatal check, because panels[13] below relies on the count.
  ASSERT_EQ(panels.size(), 26u);
  const glm::mat4 vp = cam_.view_proj(static_cast<float>(kW) / kH);
  // The panel just right of the middle: its upright's centre.
  const std::uint32_t panel = panels[13];
  const scene::SceneMesh& mesh = scene_.meshes[scene_.instances[panel].mesh];
  const glm::vec3 centre = glm::vec3(scene_.instances[panel].world *
                                     glm::vec4(0.0f, 0.0f, 0.5f * (mesh.bounds_min.z + mesh.bounds_max.z), 1.0f));
  const glm::vec3 at = ndc(vp, centre);
  // Maps device coordinates back to the pixel holding the point, with truncation choosing the
  // pixel. An x of 0.25 gives 1.25 * 0.5 * 160 = 100, and a y of 0.5 gives 22.5, so row 22.
  const auto px = static_cast<std::uint32_t>((at.x + 1.0f) * 0.5f * kW);
  const auto py = static_cast<std::uint32_t>((1.0f - at.y) * 0.5f * kH);
  ASSERT_LT(px, kW);
  ASSERT_LT(py, kH);

  const auto first = r().pick(cam_, kW, kH, px, py);
  ASSERT_TRUE(first);
  // Id 0 is the sky and ids with the screen bit are LED walls, so a model placement lies strictly
  // between.
  ASSERT_GT(first->id, 0u);
  ASSERT_LT(first->id, kPickScreenBit);
  EXPECT_EQ(placement_of(first->id), panel);
  EXPECT_GT(first->depth, 0.0f);

  // Another view, looking away, culls otherwise: the pick culls again for
  // its own camera.
  const project::Camera away = project::Camera::look_at({0, -20, 5.2f}, {0, -40, 5.2f}, 50.0f);
  ASSERT_TRUE(r().render_view(r().lease_view(7), away, 64, 36, 0.0f));
  const auto again = r().pick(cam_, kW, kH, px, py);
  ASSERT_TRUE(again);
  ASSERT_GT(again->id, 0u);
  // Compares placements instead of ids, since an id is just a position in the latest visible list.
  EXPECT_EQ(placement_of(again->id), panel);
}

// Separates two kinds of answer: a valid pixel on nothing gives a hit of id 0 and depth 0, while a
// pixel outside the view or a view of zero size gives no result.
TEST_F(SampleStagePick, SkyEdgesAndHostilePixels) {
  EXPECT_EQ(r().pick(cam_, kW, kH, kW / 2, 0), (PickHit{0, 0.0f}));
  EXPECT_TRUE(r().pick(cam_, kW, kH, kW - 1, kH - 1));
  EXPECT_FALSE(r().pick(cam_, kW, kH, kW, kH / 2));
  EXPECT_FALSE(r().pick(cam_, kW, kH, kW / 2, kH));
  EXPECT_FALSE(r().pick(cam_, 0, kH, 0, 0));
  EXPECT_FALSE(r().pick(cam_, kW, 0, 0, 0));
  project::Camera broken = cam_;
  // A camera that is not finite answers like the sky, not with an empty result.
  broken.target.x = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(r().pick(broken, kW, kH, kW / 2, kH / 2), (PickHit{0, 0.0f}));
  // The broken camera left the culling alone: the wall still answers.
  EXPECT_EQ(r().pick(cam_, kW, kH, kW / 2, kH / 2)->id, kPickScreenBit | 1u);
}

// A square of side 2 m in the x-z plane facing -y, drawn with `material`.
scene::SceneMesh square(std::uint32_t material) {
  scene::SceneMesh m;
  for (const glm::vec3 p : {glm::vec3(-1, 0, -1), glm::vec3(1, 0, -1), glm::vec3(1, 0, 1), glm::vec3(-1, 0, 1)})
    m.vertices.push_back({p, glm::vec3(0, -1, 0), glm::vec2(0)});
  // Both triangles run counter-clockwise seen from -y, in agreement with the vertex normals.
  m.indices = {0, 1, 2, 0, 2, 3};
  m.parts = {{scene::PartSide::Both, material, 0, 6}};
  m.bounds_min = glm::vec3(-1, 0, -1);
  m.bounds_max = glm::vec3(1, 0, 1);
  return m;
}

skp::SkpMaterial paint(std::string name, float opacity) {
  skp::SkpMaterial m;
  // The assignment runs right to left: the string moves into display_name and is then copied to
  // name, so both hold it.
  m.name = m.display_name = std::move(name);
  m.color = {120, 120, 120};
  m.opacity = opacity;
  return m;
}

TEST_F(PickTest, GlassIsSeenThroughAndTheNearerFaceWins) {
  skp::SkpModel model;
  model.materials = {paint("Wall", 1.0f), paint("Glass", 0.5f)};
  r().materials().upload_materials(model, nullptr);
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint32_t, float>> squares;  // material, y of the face
    std::uint32_t want;                                     // the placement answering
    float want_y;
  };
  // The camera stands at y = -12, so -2 is nearer than 0. The first case passes over the nearer
  // glass; the other two swap the upload order of equal walls, so only depth can explain both
  // answers.
  const std::vector<Case> cases = {
      {"glass before a wall", {{1, -2.0f}, {0, 0.0f}}, 1, 0.0f},
      {"nearer drawn first", {{0, -2.0f}, {0, 0.0f}}, 0, -2.0f},
      {"nearer drawn last", {{0, 0.0f}, {0, -2.0f}}, 1, -2.0f},
  };
  const project::Camera cam = project::Camera::look_at({0, -12, 0}, {0, 0, 0}, 40.0f);
  constexpr std::uint32_t kW = 64, kH = 36;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scene::Scene s;
    s.meshes = {square(0), square(1)};
    for (const auto& [material, y] : c.squares) {
      scene::MeshInstance i;
      // Mesh 0 is drawn with material 0 and mesh 1 with material 1, so one number serves for both.
      i.mesh = material;
      i.world = glm::translate(glm::mat4(1.0f), glm::vec3(0, y, 0));
      s.instances.push_back(i);
    }
    r().upload_scene(s);
    const auto hit = r().pick(cam, kW, kH, kW / 2, kH / 2);
    ASSERT_TRUE(hit);
    ASSERT_GT(hit->id, 0u);
    const SceneGpu& sg = *r().scene_gpu();
    EXPECT_EQ(sg.instance_of_slot.at(sg.visible_slots.at(hit->id - 1)), c.want);
    const glm::mat4 vp = cam.view_proj(static_cast<float>(kW) / kH);
    // The centre of pixel (32, 18) in 64 x 36 is 2 * 32.5 / 64 - 1 = 1/64 across and 1 - 2 * 18.5
    // / 36 = -1/36 up.
    const glm::vec4 p =
        glm::inverse(vp) * glm::vec4(1.0f / kW, -1.0f / kH, hit->depth, 1.0f);
    EXPECT_NEAR(p.y / p.w, c.want_y, 0.01f);
  }
}

TEST_F(PickTest, PickedInstanceGoesThroughThePicksCulling) {
  skp::SkpModel model;
  model.materials = {paint("Wall", 1.0f)};
  r().materials().upload_materials(model, nullptr);
  EXPECT_FALSE(r().picked_instance(1));  // no scene yet
  // The first square lies far outside the view and is culled, so the
  // picked square's id is not its placement's index + 1.
  scene::Scene s;
  s.meshes = {square(0)};
  for (const float x : {-40.0f, 0.0f, 5.0f}) {
    scene::MeshInstance i;
    i.world = glm::translate(glm::mat4(1.0f), glm::vec3(x, 0, 0));
    s.instances.push_back(i);
  }
  r().upload_scene(s);
  const project::Camera cam = project::Camera::look_at({0, -12, 0}, {0, 0, 0}, 40.0f);
  const auto hit = r().pick(cam, 64, 36, 32, 18);
  ASSERT_TRUE(hit);
  // Two squares survive the culling, so only ids 1 and 2 are valid. Reading id 1 directly as an
  // index would name the culled square 0.
  ASSERT_EQ(r().scene_gpu()->visible_slots.size(), 2u);
  EXPECT_EQ(r().picked_instance(hit->id), 1u);
  // In turn: the sky, the first id past the visible list, the largest value, and a screen's id,
  // which names no placement.
  for (const std::uint32_t id : {0u, 3u, 0xFFFFFFFFu, kPickScreenBit | 1u})
    EXPECT_FALSE(r().picked_instance(id)) << id;
}

}  // namespace
}  // namespace tarnis::render
