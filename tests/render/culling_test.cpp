// Instance culling: the frustum and size tests, the packing of the visible
// records and batch ranges, and the cache kept by the renderer.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "render/culling.hpp"
#include "render/frame_values.hpp"
#include "scene/scene.hpp"
#include "shared_renderer.hpp"
#include "support/gl/gl_test.hpp"

namespace tarnis::render {
namespace {

using A = RendererTestAccess;

// A camera at the origin's south looking north along +y, level.
project::Camera north_camera() {
  project::Camera c;
  c.target = {0.0f, 0.0f, 2.0f};
  c.yaw = 0.0f;
  c.pitch = 0.0f;
  c.distance = 10.0f;
  c.fov_y_deg = 50.0f;
  return c;
}

CullInputs inputs(const project::Camera& c, std::uint32_t w, std::uint32_t h, float cull_px) {
  CullInputs in;
  in.view_proj = c.view_proj(static_cast<float>(w) / static_cast<float>(h));
  in.eye = c.eye();
  in.fov_y = c.fov_y_deg * 0.017453292f;
  in.height = h;
  in.cull_px = cull_px;
  return in;
}

ObjectInstance tagged(float id) {
  ObjectInstance r;
  r.m0 = glm::vec4(id);
  return r;
}

TEST(Culling, FrustumSizeAndPacking) {
  const project::Camera cam = north_camera();  // eye at (0, -10, 2)
  // Slots: in view, behind the camera (large), far and small, around the
  // eye (inside its sphere), far left out of the frustum.
  const std::vector<BoundingSphere> spheres = {{{0, 5, 2}, 1.0f},
                                               {{0, -40, 2}, 20.0f},
                                               {{0, 400, 2}, 0.05f},
                                               {{0, -10, 2}, 3.0f},
                                               {{-200, 5, 2}, 1.0f}};
  std::vector<ObjectInstance> records;
  for (int i = 0; i < 5; ++i) records.push_back(tagged(static_cast<float>(i)));
  const std::vector<InstanceGroup> groups = {{0, 2}, {2, 1}, {3, 2}};
  const std::vector<BatchRange> batches = {{0, 3}, {0, 1}, {1, 1}, {2, 1}};

  CullResult off;
  cull_instances(inputs(cam, 320, 180, 0.0f), spheres, records, groups, batches, off);
  EXPECT_EQ(off.visible, (std::vector<std::uint32_t>{0, 2, 3})) << "no size test with cull_px 0";
  EXPECT_EQ(off.batches, (std::vector<InstanceRange>{{0, 3}, {0, 1}, {1, 1}, {2, 1}}));
  ASSERT_EQ(off.packed.size(), 3u);
  EXPECT_EQ(off.packed[1].m0.x, 2.0f);

  // 0.05 m at 410 m covers well under 4 pixels; the sphere around the eye
  // is never culled by its size, however small the threshold says it is.
  CullResult small;
  cull_instances(inputs(cam, 320, 180, 4.0f), spheres, records, groups, batches, small);
  EXPECT_EQ(small.visible, (std::vector<std::uint32_t>{0, 3}));
  EXPECT_EQ(small.batches, (std::vector<InstanceRange>{{0, 2}, {0, 1}, {1, 0}, {1, 1}}));
  CullResult huge;
  cull_instances(inputs(cam, 320, 180, 100000.0f), spheres, records, groups, batches, huge);
  EXPECT_EQ(huge.visible, (std::vector<std::uint32_t>{3}));
}

TEST(Culling, KeyComparesBits) {
  const glm::mat4 vp = north_camera().view_proj(16.0f / 9.0f);
  const CullKey a = CullKey::of(vp, 2.0f, 180);
  EXPECT_TRUE(a.same_bits(CullKey::of(vp, 2.0f, 180)));
  EXPECT_FALSE(a.same_bits(CullKey::of(vp, 2.0f, 181)));
  EXPECT_FALSE(a.same_bits(CullKey::of(vp, std::nextafter(2.0f, 3.0f), 180)));
  glm::mat4 moved = vp;
  moved[3][0] = std::nextafter(moved[3][0], 1.0f);
  EXPECT_FALSE(a.same_bits(CullKey::of(moved, 2.0f, 180)));
  EXPECT_FALSE(CullKey::of(vp, 0.0f, 180).same_bits(CullKey::of(vp, -0.0f, 180)));
  const float nan = std::nanf("");
  EXPECT_TRUE(CullKey::of(vp, nan, 180).same_bits(CullKey::of(vp, nan, 180)));
}

// A scene of one small box mesh placed `count` times along +y.
scene::Scene boxes(std::uint32_t count) {
  scene::Scene s;
  scene::SceneMesh m;
  m.vertices.resize(3);
  m.vertices[1].position = {1, 0, 0};
  m.vertices[2].position = {0, 0, 1};
  m.indices = {0, 1, 2};
  m.parts = {{scene::PartSide::Both, 0, 0, 3}};
  m.bounds_max = glm::vec3(1.0f);
  s.meshes.push_back(m);
  for (std::uint32_t i = 0; i < count; ++i) {
    scene::MeshInstance inst;
    inst.world = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 5.0f * static_cast<float>(i), 1.0f));
    s.instances.push_back(inst);
  }
  return s;
}

class CullingCache : public SharedRendererTest {
 protected:
  void SetUp() override {
    SharedRendererTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    renderer_->settings().msaa = 1;
  }
};

TEST_F(CullingCache, ReusedWhileCameraAndSizeStayAndRedoneOnUpload) {
  const project::Camera cam = north_camera();
  r().upload_scene(boxes(4));
  ASSERT_NE(r().scene_gpu(), nullptr);
  EXPECT_FALSE(r().scene_gpu()->cull_valid);
  EXPECT_EQ(r().scene_gpu()->objects_drawn, 4u);

  // All four stand in front of the camera; the CPU copy of the last
  // sphere is moved behind it.
  A::scene_mut(r()).spheres[3].centre = glm::vec3(0.0f, -100.0f, 1.0f);
  ASSERT_TRUE(r().render_frame(cam, 64, 36, 0.0f));
  EXPECT_TRUE(r().scene_gpu()->cull_valid);
  EXPECT_EQ(r().scene_gpu()->objects_drawn, 3u);
  EXPECT_EQ(r().scene_gpu()->visible_slots, (std::vector<std::uint32_t>{0, 1, 2}));

  // The same camera and size: the cached result stands even though the
  // spheres changed behind the cache's back.
  A::scene_mut(r()).spheres[0].centre = glm::vec3(0.0f, -100.0f, 1.0f);
  ASSERT_TRUE(r().render_frame(cam, 64, 36, 0.1f));
  EXPECT_EQ(r().scene_gpu()->objects_drawn, 3u);
  // Another height culls again.
  ASSERT_TRUE(r().render_frame(cam, 64, 40, 0.2f));
  EXPECT_EQ(r().scene_gpu()->visible_slots, (std::vector<std::uint32_t>{1, 2}));
  // An edit invalidates; an empty edit list does not.
  r().begin_instance_edit({});
  r().transform_edit_instances(glm::mat4(1.0f));
  EXPECT_TRUE(r().scene_gpu()->cull_valid);
  const std::vector<std::uint32_t> first = {0};
  r().begin_instance_edit(first);
  r().transform_edit_instances(glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 0.5f)));
  EXPECT_FALSE(r().scene_gpu()->cull_valid);
  // A flattening move is refused: the object keeps its last good placement.
  const ObjectInstance good = r().scene_gpu()->instances[0];
  EXPECT_EQ(good.m2.w, 1.5f);
  r().transform_edit_instances(glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, 0.0f, 1.0f)));
  EXPECT_EQ(std::memcmp(&r().scene_gpu()->instances[0], &good, sizeof good), 0);

  // A new upload with the same camera and size culls again.
  r().upload_scene(boxes(4));
  EXPECT_FALSE(r().scene_gpu()->cull_valid);
  ASSERT_TRUE(r().render_frame(cam, 64, 40, 0.3f));
  EXPECT_EQ(r().scene_gpu()->objects_drawn, 4u);
  // The visible records were written packed to the front of the buffer.
  const std::vector<std::byte> bytes = r().scene_gpu()->instance_buffer->read(0, 4 * sizeof(ObjectInstance));
  ObjectInstance second;
  std::memcpy(&second, bytes.data() + sizeof(ObjectInstance), sizeof(ObjectInstance));
  EXPECT_EQ(second.m1.w, 5.0f);
}

}  // namespace
}  // namespace tarnis::render
