// Lines of the model in the SketchUp look: loose edges (used by no face) are
// drawn dark where they project, also where nothing but the venue floor lies
// behind them, and lines behind a face stay hidden; a component made of
// lines alone is drawn as its lines.

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "render/frame_values.hpp"
#include "scene/build_scene.hpp"
#include "scene/viewer.hpp"
#include "shared_renderer.hpp"
#include "skp/reader.hpp"
#include "support/skp_writer.hpp"

namespace tarnis::render {
namespace {

constexpr double kInch = 0.0254;

project::Camera camera_of(const skp::SkpCamera& c) {
  return project::Camera::look_at(glm::vec3(c.eye * kInch), glm::vec3(c.target * kInch),
                                  static_cast<float>(c.fov_deg));
}

// The scene as the show build makes it for a model without screens.
scene::Scene scene_of(const skp::SkpModel& model) {
  std::vector<bool> hidden(model.tags.size());
  for (std::uint32_t t = 0; t < model.tags.size(); ++t) hidden[t] = model.tag_hidden(t);
  return scene::build_scene(model, scene::scene_viewer(std::nullopt, model), hidden, {}, false);
}

// A drawn picture and where model points (inches, root frame) land in it.
struct Picture {
  std::vector<std::uint8_t> rgba;
  glm::mat4 view_proj;
  std::uint32_t width, height;

  glm::vec2 pixel_of(glm::dvec3 inches) const {
    const glm::vec4 clip = view_proj * glm::vec4(glm::vec3(inches * kInch), 1.0f);
    const glm::vec2 ndc = glm::vec2(clip) / clip.w;
    return {(ndc.x * 0.5f + 0.5f) * static_cast<float>(width), (0.5f - ndc.y * 0.5f) * static_cast<float>(height)};
  }
  // The darkest channel in the 3 x 3 pixels around a point, so that the
  // rounding of a line's pixels does not matter.
  int darkest_near(glm::dvec3 inches) const {
    const glm::vec2 p = pixel_of(inches);
    int darkest = 255;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const int x = static_cast<int>(p.x) + dx, y = static_cast<int>(p.y) + dy;
        if (x < 0 || y < 0 || x >= static_cast<int>(width) || y >= static_cast<int>(height)) continue;
        const std::size_t i = (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4;
        darkest = std::min({darkest, int{rgba[i]}, int{rgba[i + 1]}, int{rgba[i + 2]}});
      }
    }
    return darkest;
  }
};

class LooseEdges : public SharedRendererTest {
 protected:
  // Draws `model` in the SketchUp look with the venue floor at z = 0, as the
  // session sets it up. Single-sampled: a line is then a whole pixel wide
  // and fully dark, where multisampling would spread it over two lighter
  // ones.
  Picture draw(const skp::SkpModel& model, const project::Camera& camera, std::uint32_t w, std::uint32_t h,
               const std::string& png) {
    r().materials().upload_materials(model, nullptr);
    r().upload_scene(scene_of(model));
    r().set_ground_plane(0.0f);
    project::RenderSettings rs;
    rs.view = project::ViewMode::SketchUp;
    rs.msaa = 1;
    r().settings() = rs;
    EXPECT_TRUE(r().render_frame(camera, w, h, 0.0f));
    write_png(png, *r().output());
    FrameInputs in;
    in.camera = camera;
    in.width = w;
    in.height = h;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return {read_rgba8(*r().output()), jittered_view_proj(in), w, h};
  }
};

TEST_F(LooseEdges, DrawnWhereTheyProjectAndHiddenBehindFaces) {
  // One light wall in the root (x 0..40 in, y = 0, z 20..60) facing the
  // camera, and loose edges around it; the camera looks down at it from the
  // front, so the floor lies behind everything below the horizon.
  test::SkpSpec spec;
  const test::Index wall = spec.add_material({.name = "Wall", .color = {200, 200, 220}});
  test::DefSpec& root = spec.root;
  root.add_quad({0, 0, 20}, {40, 0, 20}, {40, 0, 60}, {0, 0, 60}, {.front_material = wall, .back_material = wall});
  struct Line {
    const char* what;
    glm::dvec3 a, b;
    std::uint8_t flags;
    bool dark;
  };
  const std::vector<Line> lines = {
      {"over the floor", {60, 0, 5}, {110, 0, 5}, 6, true},
      {"over the floor, across the view", {-60, -20, 2}, {-60, 30, 2}, 6, true},
      {"in front of the face", {5, -6, 48}, {35, -6, 52}, 6, true},
      {"behind the face", {5, 20, 28}, {35, 20, 28}, 6, false},
      {"soft, over the floor", {60, -10, 12}, {110, -10, 12}, 0x10, false},
      {"hidden, over the floor", {60, -20, 18}, {110, -20, 18}, 0x01, false},
  };
  for (const Line& l : lines) root.add_edge(root.vertex(l.a), root.vertex(l.b), l.flags);
  // A component of lines alone (no face at all), placed over the floor.
  test::DefSpec& plan = spec.add_definition("Plan");
  plan.add_edge(plan.vertex({0, 0, 0}), plan.vertex({50, 0, 0}));
  const glm::dvec3 plan_at(60, -30, 8);
  root.place(spec.index_of(plan), glm::translate(glm::dmat4(1.0), plan_at));
  const test::Bytes bytes = test::write_skp(spec);
  auto model = skp::parse_skp(bytes, true);
  ASSERT_TRUE(model.ok()) << model.error().text();

  const project::Camera camera = project::Camera::look_at(glm::vec3(0.5f, -4.0f, 2.2f), glm::vec3(0.5f, 0, 0.5f), 45);
  const Picture pic = draw(*model, camera, 192, 120, "tarnis_loose_edges.png");
  for (const Line& l : lines) {
    SCOPED_TRACE(l.what);
    for (const double t : {0.2, 0.5, 0.8}) {
      const int darkest = pic.darkest_near(l.a + (l.b - l.a) * t);
      if (l.dark) {
        EXPECT_LT(darkest, 40) << "at " << t;
      } else {
        EXPECT_GT(darkest, 120) << "at " << t;
      }
    }
  }
  // The wall's own outline is drawn too, and the component's lines.
  EXPECT_LT(pic.darkest_near({20, 0, 60}), 40);
  for (const double x : {10.0, 25.0, 40.0}) EXPECT_LT(pic.darkest_near(plan_at + glm::dvec3(x, 0, 0)), 40) << x;
}

TEST_F(LooseEdges, RealModelOutlineFromItsOwnCamera) {
  // A wall outlined by loose edges around one narrow textured face, saved
  // by SketchUp; its preview picture shows the outline in black.
  const std::filesystem::path path = std::filesystem::path(TARNIS_FIXTURES_DIR) / "skp" / "SKEXT-3298.skp";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "the shared model fixtures are not checked out: " << path;
  auto model = skp::load_skp_file(path, true);
  ASSERT_TRUE(model.ok()) << model.error().text();
  ASSERT_TRUE(model->camera.has_value());
  const Picture pic = draw(*model, camera_of(*model->camera), 640, 400, "tarnis_skext_3298.png");

  // Every drawn edge of the root is dark at its middle.
  const skp::SkpDefinition& root = model->root_definition();
  std::size_t checked = 0;
  for (const skp::SkpEdge& e : root.edges) {
    if ((e.flags & 0x19) != 0) continue;
    const glm::dvec3 mid = (root.vertices[e.start] + root.vertices[e.end]) * 0.5;
    EXPECT_LT(pic.darkest_near(mid), 60) << "edge " << e.start << "-" << e.end;
    ++checked;
  }
  EXPECT_GE(checked, 28u);
}

}  // namespace
}  // namespace tarnis::render
