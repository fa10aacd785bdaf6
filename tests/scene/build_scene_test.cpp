/*
 * Builds small models by hand, runs build_scene on them and checks the meshes, instances, paths,
 * screens and bounds that come out. Placements are walked last one first and depth first, so the
 * expected indices run against the order in which a test adds things. The builder takes metres,
 * while the model itself is in inches, and world matrices carry the 0.0254 scale. Its current tag
 * and material apply to whatever is added next until they are reset. The later tests use the
 * sample stage to check screen geometry against worked-out values and to compare runs with
 * different thread counts.
 */
#include "scene/build_scene.hpp"

#include <gtest/gtest.h>
#include <glm/geometric.hpp>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <tbb/global_control.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

#include "scene/sample_stage.hpp"
#include "scene/viewer.hpp"
#include "util/log.hpp"

namespace tarnis::scene {
namespace {

using Points = std::vector<glm::dvec3>;

// An upright square of one metre in the x-z plane with its lower left corner at (x, y, 0). Drawn
// from one side it makes two triangles, or six indices, and the counts in the tests below are
// multiples of these.
Points quad_at(double x, double y = 0.0) { return {{x, y, 0}, {x + 1, y, 0}, {x + 1, y, 1}, {x, y, 1}}; }

glm::dmat4 at(double x, double y, double z) {
  // glm stores matrices by column, so the fourth column is the translation.
  glm::dmat4 m(1.0);
  m[3] = glm::dvec4(x, y, z, 1.0);
  return m;
}

// Warnings of the scene logger while it lives.
class LogCapture {
 public:
  // Hooks into the logger that the scene code writes to and keeps the last 16 messages in memory.
  LogCapture() : log_(util::logger("tarnis::scene")), sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16)) {
    log_->sinks().push_back(sink_);
  }
  // Removes whichever sink is last, so captures must end in reverse order of creation and no other
  // sink may be added to this logger while one lives.
  ~LogCapture() { log_->sinks().pop_back(); }
  // A copy would pop a second sink from the logger when it is destroyed.
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::vector<std::string> lines() const { return sink_->last_formatted(); }

 private:
  std::shared_ptr<spdlog::logger> log_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

// Every field the scene build fills.
void expect_same_scene(const Scene& a, const Scene& b) {
  // Exact comparison, floats included: even a sum taken in a different order may count as a
  // difference.
  EXPECT_EQ(a.meshes, b.meshes);
  EXPECT_EQ(a.instances, b.instances);
  EXPECT_EQ(a.screens, b.screens);
  EXPECT_EQ(a.paths, b.paths);
  EXPECT_EQ(a.triangle_count, b.triangle_count);
  EXPECT_EQ(a.bounds_min, b.bounds_min);
  EXPECT_EQ(a.bounds_max, b.bounds_max);
}

// One screen with a single rule. A disabled screen keeps its place in the list, so the indices of
// results and inputs still match.
ScreenInput screen_with(ScreenRule rule, bool enabled = true) {
  ScreenInput s;
  s.name = "screen";
  s.enabled = enabled;
  s.rules.push_back(std::move(rule));
  return s;
}

std::size_t faces_of(const ScreenSurface& s) { return s.face_count; }

TEST(BuildScene, EmptyModel) {
  StageModelBuilder b;
  const skp::SkpModel model = b.finish(b.start_definition("Model"));
  const std::vector<ScreenInput> screens{screen_with(ScreenRule::tag("LED")), screen_with(ScreenRule::tag("x"), false)};
  const Scene scene = build_scene(model, std::nullopt, {}, screens, false);
  EXPECT_TRUE(scene.meshes.empty());
  EXPECT_TRUE(scene.instances.empty());
  EXPECT_TRUE(scene.paths.empty());
  EXPECT_EQ(scene.triangle_count, 0U);
  // With nothing to measure, the bounds fall back to a box of 10 m to each side of the origin,
  // never an empty or inverted one.
  EXPECT_EQ(scene.bounds_min, glm::vec3(-10.0F));
  EXPECT_EQ(scene.bounds_max, glm::vec3(10.0F));
  // There is one surface for each input even when nothing matched or the screen is disabled, and
  // it equals a default-constructed one.
  ASSERT_EQ(scene.screens.size(), 2U);
  EXPECT_EQ(scene.screens[0], ScreenSurface{});
  EXPECT_EQ(scene.screens[1], ScreenSurface{});
}

// Placements of one definition share a mesh as long as their paint is the same. A placement's
// material doesn't split the mesh; it is stored on the instance. So six placements need three
// meshes: plain for a, b and f, red for c and d, blue for e.
TEST(BuildScene, PlacementsShareMeshesByMaskAndPaint) {
  StageModelBuilder b;
  const std::uint32_t red = b.add_material("Red", 0x0000FF);
  const std::uint32_t blue = b.add_material("Blue", 0xFF0000);
  skp::SkpDefinition panel = b.start_definition("Panel");
  b.add_face(panel, quad_at(0));
  const std::uint32_t d = b.add_definition(std::move(panel));
  skp::SkpDefinition root = b.start_definition("Model");
  b.add_instance(root, d, "a", at(0, 0, 0));
  b.add_instance(root, d, "b", at(2, 0, 0));
  b.add_instance(root, d, "c", at(4, 0, 0));
  root.instances.back().paint = red;
  b.add_instance(root, d, "d", at(6, 0, 0));
  root.instances.back().paint = red;
  b.add_instance(root, d, "e", at(8, 0, 0));
  root.instances.back().paint = blue;
  b.add_instance(root, d, "f", at(10, 0, 0));
  root.instances.back().material = blue;
  // Copied now because finish() below takes the root by move.
  const std::vector<std::uint64_t> ids = [&] {
    std::vector<std::uint64_t> out;
    for (const auto& inst : root.instances) out.push_back(inst.id);
    return out;
  }();
  const skp::SkpModel model = b.finish(std::move(root));
  const Scene scene = build_scene(model, std::nullopt, {}, {}, false);

  // Visited last placement first: f, e, d, c, b, a.
  ASSERT_EQ(scene.instances.size(), 6U);
  ASSERT_EQ(scene.paths.size(), 6U);
  EXPECT_EQ(scene.paths[0], ObjectPath{ids[5]});
  EXPECT_EQ(scene.paths[5], ObjectPath{ids[0]});
  ASSERT_EQ(scene.meshes.size(), 3U);  // plain, blue paint, red paint
  // Meshes are numbered at first use in visiting order: f makes 0, e makes 1, d makes 2, then c
  // reuses 2 while b and a reuse 0.
  const std::vector<std::uint32_t> mesh_of{0, 1, 2, 2, 0, 0};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(scene.instances[i].mesh, mesh_of[i]) << i;
  EXPECT_EQ(scene.instances[0].material, blue);
  EXPECT_FALSE(scene.instances[1].material.has_value());
  // Six placements of a two-triangle square; sharing a mesh doesn't lower the count.
  EXPECT_EQ(scene.triangle_count, 12U);
  // World matrices carry the inch-to-metre scale and the placement.
  EXPECT_NEAR(scene.instances[0].world[0][0], 0.0254F, 1e-7);
  EXPECT_NEAR(scene.instances[0].world[3][0], 10.0F, 1e-5);
  EXPECT_NEAR(scene.bounds_min.x, 0.0F, 1e-5);
  // The last placement starts at 10 m and the square adds one more.
  EXPECT_NEAR(scene.bounds_max.x, 11.0F, 1e-5);
  EXPECT_NEAR(scene.bounds_max.z, 1.0F, 1e-5);
}

// A definition of lines alone (an outline, a 2-D plan) is placed and drawn
// as its lines, and counts in the bounds.
TEST(BuildScene, DefinitionOfLinesAloneIsDrawn) {
  StageModelBuilder b;
  skp::SkpDefinition outline = b.start_definition("Outline");
  // Written straight into the definition and not through the builder's face helper, so these are
  // inches: 40 becomes 40 * 0.0254 = 1.016 m in the bounds.
  outline.vertices = {{0, 0, 0}, {40, 0, 0}, {40, 0, 20}, {0, 0, 20}};
  // The modulo closes the outline by joining corner 3 back to corner 0.
  for (std::uint32_t k = 0; k < 4; ++k) outline.edges.push_back(skp::SkpEdge{k, (k + 1) % 4});
  const std::uint32_t d = b.add_definition(std::move(outline));
  skp::SkpDefinition root = b.start_definition("Model");
  b.add_instance(root, d, "plan", at(0, 0, 0));
  const skp::SkpModel model = b.finish(std::move(root));
  const Scene scene = build_scene(model, std::nullopt, {}, {}, false);

  ASSERT_EQ(scene.instances.size(), 1U);
  const SceneMesh& mesh = scene.meshes.at(scene.instances[0].mesh);
  EXPECT_TRUE(mesh.indices.empty());
  // Four edges with two end points each.
  EXPECT_EQ(mesh.edge_indices.size(), 8U);
  EXPECT_EQ(scene.triangle_count, 0U);
  EXPECT_NEAR(scene.bounds_max.x, 40 * 0.0254F, 1e-5);
  EXPECT_NEAR(scene.bounds_max.z, 20 * 0.0254F, 1e-5);
}

// Things can be hidden by a flag on a face, a flag on an instance, or a hidden tag on either.
// Hiding an instance takes everything below it along, while hiding a face leaves its placement in
// the paths.
TEST(BuildScene, HiddenThingsAndTheirSubtrees) {
  StageModelBuilder b;
  const std::uint32_t shown = b.add_tag("shown");
  const std::uint32_t hidden = b.add_tag("hidden");
  skp::SkpDefinition leaf = b.start_definition("Leaf");
  b.add_face(leaf, quad_at(0));
  b.set_tag(hidden);
  b.add_face(leaf, quad_at(2));  // on a hidden tag
  b.set_tag(std::nullopt);
  b.add_face(leaf, quad_at(4));
  leaf.faces.back().flags = 1;  // hidden face
  const std::uint32_t d_leaf = b.add_definition(std::move(leaf));
  skp::SkpDefinition ghost = b.start_definition("Ghost");
  b.add_face(ghost, quad_at(0));
  ghost.faces.back().flags = 1;
  const std::uint32_t d_ghost = b.add_definition(std::move(ghost));
  skp::SkpDefinition group = b.start_definition("Group");
  b.add_instance(group, d_leaf, "", at(0, 0, 0));
  const std::uint32_t d_group = b.add_definition(std::move(group));

  skp::SkpDefinition root = b.start_definition("Model");
  b.add_instance(root, d_group, "visible", at(0, 0, 0));
  b.add_instance(root, d_group, "hidden instance", at(0, 5, 0));
  root.instances.back().hidden = true;
  b.set_tag(hidden);
  b.add_instance(root, d_group, "on hidden tag", at(0, 10, 0));
  b.set_tag(shown);
  b.add_instance(root, d_group, "on shown tag", at(0, 15, 0));
  b.set_tag(std::nullopt);
  b.add_instance(root, d_ghost, "all faces hidden", at(0, 20, 0));
  const skp::SkpModel model = b.finish(std::move(root));

  // Indexed by tag in the order the tags were added: "shown" is 0 and "hidden" is 1.
  const std::vector<bool> tag_hidden{false, true};
  const Scene scene = build_scene(model, std::nullopt, tag_hidden, {}, false);
  // Paths: ghost, leaf under "on shown tag", leaf under "visible".
  ASSERT_EQ(scene.paths.size(), 3U);
  ASSERT_EQ(scene.instances.size(), 2U);  // the ghost draws nothing
  // The ghost is visited first and holds path 0 without having an instance. Instances therefore
  // have to be matched to paths through this index and not by position.
  EXPECT_EQ(scene.instances[0].path, 1U);
  ASSERT_EQ(scene.meshes.size(), 2U);
  EXPECT_TRUE(scene.meshes[0].indices.empty());   // the ghost's mesh stays
  EXPECT_EQ(scene.meshes[1].indices.size(), 6U);  // one of three faces
  // Two visible leaf placements with one shown square each, so 2 * 2 triangles.
  EXPECT_EQ(scene.triangle_count, 4U);

  // With no hidden list every tag shows.
  const Scene all = build_scene(model, std::nullopt, {}, {}, false);
  // The placement on the hidden tag comes back, but the instance with its own hidden flag stays
  // out.
  EXPECT_EQ(all.paths.size(), 4U);
  // The leaf face on the tag returns, giving two squares. The face with its own hidden flag is
  // still missing.
  EXPECT_EQ(all.meshes[1].indices.size(), 12U);
}

TEST(BuildScene, NestingStopsBelowDepthFortyNine) {
  StageModelBuilder b;
  // A definition that places itself once.
  skp::SkpDefinition self = b.start_definition("Self");
  b.add_face(self, quad_at(0));
  // Index 0 is the one this definition will get when it is added below, being the first in the
  // model, so it places itself.
  b.add_instance(self, 0, "", at(0, 0, 1));
  const std::uint32_t d = b.add_definition(std::move(self));
  skp::SkpDefinition root = b.start_definition("Model");
  b.add_instance(root, d, "", at(0, 0, 0));
  const skp::SkpModel model = b.finish(std::move(root));

  LogCapture log;
  const Scene scene = build_scene(model, std::nullopt, {}, {}, false);
  // One path for each depth from 1 to 49. Without the limit this model would never end.
  ASSERT_EQ(scene.paths.size(), 49U);
  EXPECT_EQ(scene.paths.back().size(), 49U);
  EXPECT_EQ(scene.meshes.size(), 1U);
  // The first copy stands at z = 0 and 48 nested ones each rise by one metre, so the deepest
  // square spans 48 to 49.
  EXPECT_NEAR(scene.bounds_max.z, 49.0F, 1e-4);
  // Reaching the depth limit is silent, unlike running out of placements in the next test.
  EXPECT_TRUE(log.lines().empty());
}

// Each copy places two more, so the depth limit alone would still allow 2^49 - 1 placements. The
// budget has to end the walk, and it leaves a usable partial scene and one warning.
TEST(BuildScene, SelfMultiplyingModelStopsAtThePlacementBudget) {
  StageModelBuilder b;
  skp::SkpDefinition self = b.start_definition("Twice");
  b.add_face(self, quad_at(0));
  b.add_instance(self, 0, "", at(0, 0, 1));
  b.add_instance(self, 0, "", at(1, 0, 0));
  const std::uint32_t d = b.add_definition(std::move(self));
  skp::SkpDefinition root = b.start_definition("Model");
  b.add_instance(root, d, "", at(0, 0, 0));
  const skp::SkpModel model = b.finish(std::move(root));

  LogCapture log;
  const Scene scene = build_scene(model, std::nullopt, {}, {}, false, 5000);
  EXPECT_EQ(scene.paths.size(), 4999U);  // the root counts as a placement
  EXPECT_EQ(scene.instances.size(), 4999U);
  ASSERT_EQ(log.lines().size(), 1U);
  EXPECT_NE(log.lines()[0].find("stopped after 5000 placements"), std::string::npos) << log.lines()[0];
  // The walk goes deep first: the first placements reach the depth limit.
  EXPECT_EQ(scene.paths[48].size(), 49U);
}

// A definition with a plain face, a red face and a red-front/blue-back face,
// all on no tag, plus one face on tag "LED".
struct ScreenModel {
  skp::SkpModel model;
  std::uint64_t first_id = 0;   // instance "one"
  std::uint64_t second_id = 0;  // instance "two"
};

// Seen from a placement, faces 0 and 3 have no material of their own and take the placement's.
// "one" is blue and "two" has none, which lets the material rules tell them apart. Face 2 has a
// different material on each side and is drawn twice, so a placement comes to five squares, or ten
// triangles.
ScreenModel screen_model() {
  StageModelBuilder b;
  const std::uint32_t red = b.add_material("Red", 0x0000FF);
  const std::uint32_t blue = b.add_material("Blue", 0xFF0000);
  const std::uint32_t led = b.add_tag("LED");
  skp::SkpDefinition panel = b.start_definition("Panel");
  b.add_face(panel, quad_at(0));  // 0: plain
  b.set_material(red);
  b.add_face(panel, quad_at(2));  // 1: red
  b.add_face(panel, quad_at(4));  // 2: red front, blue back
  panel.faces.back().back_material = blue;
  b.set_material(std::nullopt);
  b.set_tag(led);
  b.add_face(panel, quad_at(6));  // 3: on LED
  b.set_tag(std::nullopt);
  const std::uint32_t d = b.add_definition(std::move(panel));
  skp::SkpDefinition root = b.start_definition("Model");
  b.add_instance(root, d, "one", at(0, 0, 0));
  root.instances.back().material = blue;
  b.add_instance(root, d, "two", at(0, 5, 0));
  ScreenModel out;
  // The ids must be read before the root is moved into finish().
  out.first_id = root.instances[0].id;
  out.second_id = root.instances[1].id;
  out.model = b.finish(std::move(root));
  return out;
}

TEST(BuildScene, ScreenRulesSelectFaces) {
  const ScreenModel m = screen_model();
  struct Case {
    const char* name;
    std::vector<ScreenInput> screens;
    std::vector<std::size_t> faces;  // face count per screen
  };
  // Counts run over both placements. "LED" finds face 3 twice, "Red" finds faces 1 and 2 twice,
  // and "Blue" finds faces 0 and 3 of "one", which inherit it. A placement rule takes all four
  // faces below that instance. When two screens want the same face, the earlier one gets it,
  // leaving 3 of 4 for the second. A disabled screen claims nothing, so the next one gets all 4.
  // Tag names are case-sensitive.
  const std::vector<Case> cases{
      {"tag", {screen_with(ScreenRule::tag("LED"))}, {2}},
      {"missing tag", {screen_with(ScreenRule::tag("led"))}, {0}},
      {"material by front", {screen_with(ScreenRule::material("Red"))}, {4}},
      // The plain face of the blue-painted placement; the blue back of face 2 does not count.
      {"material inherited", {screen_with(ScreenRule::material("Blue"))}, {2}},
      {"missing material", {screen_with(ScreenRule::material("Green"))}, {0}},
      {"instance", {screen_with(ScreenRule::placed(m.second_id))}, {4}},
      {"instance not on any path", {screen_with(ScreenRule::placed(12345))}, {0}},
      {"first screen wins", {screen_with(ScreenRule::tag("LED")), screen_with(ScreenRule::placed(m.first_id))}, {2, 3}},
      {"disabled gets nothing",
       {screen_with(ScreenRule::tag("LED"), false), screen_with(ScreenRule::placed(m.first_id))},
       {0, 4}},
  };
  for (const Case& c : cases) {
    const Scene scene = build_scene(m.model, std::nullopt, {}, c.screens, false);
    ASSERT_EQ(scene.screens.size(), c.faces.size()) << c.name;
    for (std::size_t s = 0; s < c.faces.size(); ++s)
      EXPECT_EQ(faces_of(scene.screens[s]), c.faces[s]) << c.name << " " << s;
    EXPECT_EQ(scene.meshes.size(), 1U) << c.name;  // faces stay in the model mesh
  }
}

// Hiding the screen faces changes what "one" draws, so it can't share a mesh with "two" any
// longer. Its new mesh is empty and its instance is dropped, but its path and the screen surface
// both stay.
TEST(BuildScene, HiddenScreenFacesGiveTheOwnerItsOwnMesh) {
  const ScreenModel m = screen_model();
  const std::vector<ScreenInput> screens{screen_with(ScreenRule::placed(m.first_id))};
  const Scene kept = build_scene(m.model, std::nullopt, {}, screens, false);
  const Scene hidden = build_scene(m.model, std::nullopt, {}, screens, true);
  ASSERT_EQ(hidden.meshes.size(), 2U);
  // "two" is visited first and keeps the full mesh; "one" loses its four screen faces.
  EXPECT_EQ(hidden.instances[0].mesh, 0U);
  // Five quads' worth: the red/blue face is drawn once per side.
  EXPECT_EQ(hidden.meshes[0].indices.size(), 30U);
  EXPECT_TRUE(hidden.meshes[1].indices.empty());
  EXPECT_EQ(hidden.instances.size(), 1U);  // "one" has nothing left to draw
  EXPECT_EQ(hidden.paths.size(), 2U);
  EXPECT_EQ(hidden.screens[0].face_count, 4U);
  EXPECT_EQ(kept.meshes.size(), 1U);
  // Ten triangles for each placement plus eight for the screen. The screen counts the two-sided
  // face once: 4 faces * 2.
  EXPECT_EQ(kept.triangle_count, 10U + 10U + 8U);  // both placements and the screen
  // "one" no longer adds its ten, while the screen's eight remain.
  EXPECT_EQ(hidden.triangle_count, 10U + 8U);
}

TEST(BuildScene, DebugLinesOnlyWithTarnisDebug) {
  const ScreenModel m = screen_model();
  const std::vector<ScreenInput> screens{screen_with(ScreenRule::tag("LED"))};
  // Placements under an instance on the LED tag.
  StageModelBuilder b;
  const std::uint32_t led = b.add_tag("Big LED wall");
  skp::SkpDefinition panel = b.start_definition("Panel");
  b.add_face(panel, quad_at(0));
  const std::uint32_t d = b.add_definition(std::move(panel));
  skp::SkpDefinition root = b.start_definition("Model");
  // Set after the face was added, so the tag is on the placement alone. Screen 0 still gets the
  // face through that ancestor.
  b.set_tag(led);
  b.add_instance(root, d, "", at(0, 0, 0));
  const skp::SkpModel model = b.finish(std::move(root));
  const std::vector<ScreenInput> wall{screen_with(ScreenRule::tag("Big LED wall")), screen_with(ScreenRule::tag("x"))};

  // Cleared first in case the variable is set in the shell that runs the tests.
  unsetenv("TARNIS_DEBUG");
  ::testing::internal::CaptureStderr();
  build_scene(model, std::nullopt, {}, wall, false);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  // Set between two builds in one process, so this works only while the variable is read afresh
  // and not remembered from an earlier build.
  setenv("TARNIS_DEBUG", "1", 1);
  ::testing::internal::CaptureStderr();
  build_scene(model, std::nullopt, {}, wall, false);
  const std::string out = ::testing::internal::GetCapturedStderr();
  // The environment belongs to the whole process; left set, it would make the tests that follow
  // print too.
  unsetenv("TARNIS_DEBUG");
  EXPECT_EQ(out,
            "dbg def 0 'Panel' anc [0] cands [0]\n"
            "dbg def 0 'Panel' anc [0] cands [0]\n"
            "dbg screen 0 faces 1\n"
            "dbg screen 1 faces 0\n");
}

// The order of choice is a position given by the caller, then the first scene with a perspective
// camera, then the current camera if it is in perspective, and otherwise nothing. Camera eyes are
// in inches, so 100 becomes 2.54 m; the caller's position is already in metres and passes through
// unchanged.
TEST(BuildScene, ViewerRule) {
  skp::SkpModel model;
  EXPECT_FALSE(scene_viewer(std::nullopt, model));
  skp::SkpCamera current;
  current.eye = {100, 0, 0};
  current.perspective = false;
  model.camera = current;
  EXPECT_FALSE(scene_viewer(std::nullopt, model));
  model.camera->perspective = true;
  EXPECT_EQ(scene_viewer(std::nullopt, model), glm::dvec3(2.54, 0, 0));
  skp::SkpCamera parallel;
  parallel.eye = {0, 100, 0};
  parallel.perspective = false;
  skp::SkpCamera scene;
  scene.eye = {0, 0, 100};
  // The parallel camera comes first, so the result shows that it is passed over and that a scene
  // goes ahead of the current camera.
  model.scenes = {parallel, scene};
  EXPECT_EQ(scene_viewer(std::nullopt, model), glm::dvec3(0, 0, 2.54));
  EXPECT_EQ(scene_viewer(glm::vec3(1, 2, 3), model), glm::dvec3(1, 2, 3));
}

// The sample stage with its main wall and left gate as screens, seen from the
// audience scene.
TEST(BuildScene, SampleStageScreens) {
  const skp::SkpModel model = StageModelBuilder::demo_stage();
  const std::optional<glm::dvec3> viewer = scene_viewer(std::nullopt, model);
  // Stops here if there is no viewer, since the next line dereferences it.
  ASSERT_TRUE(viewer);
  EXPECT_NEAR(viewer->y, -26.0, 1e-9);
  const std::vector<ScreenInput> screens{screen_with(ScreenRule::tag("LED - MAN CHINH")),
                                         screen_with(ScreenRule::tag("LED - CONG TRAI")),
                                         screen_with(ScreenRule::tag("LED - IMAG"))};
  const Scene scene = build_scene(model, viewer, {}, screens, false);
  EXPECT_EQ(scene.meshes.size(), 13U);
  EXPECT_EQ(scene.instances.size(), 86U);
  EXPECT_EQ(scene.paths.size(), 86U);

  const ScreenSurface& main = scene.screens[0];
  EXPECT_FALSE(main.curved);
  EXPECT_EQ(main.face_count, 1U);
  EXPECT_NEAR(glm::distance(glm::dvec3(main.front), glm::dvec3(0, -1, 0)), 0.0, 1e-6);
  EXPECT_NEAR(glm::distance(glm::dvec3(main.up), glm::dvec3(0, 0, 1)), 0.0, 1e-6);
  // Side is up x front, here (0, 0, 1) x (0, -1, 0) = (1, 0, 0), which is to the right for someone
  // facing the screen.
  EXPECT_NEAR(glm::distance(glm::dvec3(main.side), glm::dvec3(1, 0, 0)), 0.0, 1e-6);
  EXPECT_NEAR(main.size.x, 16.0, 1e-4);
  EXPECT_NEAR(main.size.y, 6.0, 1e-4);
  // 16 m * 6 m.
  EXPECT_NEAR(main.area, 96.0, 1e-3);
  EXPECT_NEAR(glm::distance(glm::dvec3(main.centre), glm::dvec3(0, 9.6, 5.2)), 0.0, 1e-4);

  // The gate: a quarter circle of radius 3.5 around (-8.3, 5.9), 5 m high.
  const ScreenSurface& gate = scene.screens[1];
  EXPECT_TRUE(gate.curved);
  EXPECT_EQ(gate.face_count, 16U);
  for (const ScreenVertex& v : gate.vertices) EXPECT_EQ(v.flags, 1U);
  EXPECT_NEAR(glm::distance(glm::dvec3(gate.up), glm::dvec3(0, 0, 1)), 0.0, 1e-6);
  EXPECT_NEAR(gate.front.z, 0.0, 1e-6);
  EXPECT_GT(gate.front.x, 0.0);  // between the ends' directions (0, -1) and (1, 0)
  EXPECT_LT(gate.front.y, 0.0);
  // The width is the true arc, 3.5 * pi / 2 = 5.498 m. The sum of the 16 flat chords is 5.496 m,
  // and the tolerance is tight enough to tell them apart.
  EXPECT_NEAR(gate.size.x, 3.5 * std::numbers::pi / 2, 1e-3);
  EXPECT_NEAR(gate.size.y, 5.0, 1e-4);
  EXPECT_EQ(gate.end_rise, 0.0F);
  // Area-weighted centre: the mean of the chord midpoints, on the bisector.
  const double k = std::numbers::pi / 64;
  // Distance of the mean chord midpoint from the axis, about 3.149 m. The mean of 16 unit vectors
  // spaced 2k apart has length sin(16k) / (16 sin(k)), and 16k is pi / 4.
  const double d = 3.5 * std::cos(k) * std::sin(std::numbers::pi / 4) / (16 * std::sin(k));
  const glm::dvec3 centre(-8.3 - d / std::sqrt(2.0), 5.9 + d / std::sqrt(2.0), 4.7);
  EXPECT_NEAR(glm::distance(glm::dvec3(gate.centre), centre), 0.0, 1e-4);
  // The area is that of the flat faces, about 27.48 square metres, so it uses the chords although
  // the width above uses the arc.
  EXPECT_NEAR(gate.area, 16 * 2 * 3.5 * std::sin(k) * 5, 1e-3);

  // The IMAG pair, each turned 18 degrees outwards: the mirrored right one
  // still shows its front to the audience.
  const ScreenSurface& imag = scene.screens[2];
  EXPECT_EQ(imag.face_count, 2U);
  const double s18 = std::sin(std::numbers::pi / 10);
  const double c18 = std::cos(std::numbers::pi / 10);
  for (const ScreenVertex& v : imag.vertices) {
    EXPECT_NEAR(v.normal.y, -c18, 1e-6);
    // The sideways part of the normal points away from the middle on both panels. A mirrored
    // placement that wasn't corrected for would show up here or in the y check as a flipped sign.
    EXPECT_NEAR(v.normal.x, v.position.x > 0 ? s18 : -s18, 1e-6);
  }
  // About -0.951. A normalised average of the two mirrored normals would give -1 instead.
  EXPECT_NEAR(imag.front.y, -c18, 1e-6);
}

// Builds with one thread, with eight and with no explicit cap, and wants identical results, order
// of meshes and instances included. Screen faces are hidden here, so the placements that need
// their own meshes are covered too.
TEST(BuildScene, SampleStageIsTheSameForAnyThreadCount) {
  const skp::SkpModel model = StageModelBuilder::demo_stage();
  const std::vector<ScreenInput> screens{
      screen_with(ScreenRule::tag("LED - MAN CHINH")), screen_with(ScreenRule::tag("LED - CONG TRAI")),
      screen_with(ScreenRule::tag("LED - CONG PHAI")), screen_with(ScreenRule::tag("LED - SAN"))};
  const auto viewer = scene_viewer(std::nullopt, model);
  Scene one;
  Scene eight;
  {
    // The cap lasts as long as this object. Of several live caps TBB applies the smallest, so
    // without separate blocks the second build would also run on one thread.
    tbb::global_control c(tbb::global_control::max_allowed_parallelism, 1);
    one = build_scene(model, viewer, {}, screens, true);
  }
  {
    tbb::global_control c(tbb::global_control::max_allowed_parallelism, 8);
    eight = build_scene(model, viewer, {}, screens, true);
  }
  expect_same_scene(one, eight);
  expect_same_scene(one, build_scene(model, viewer, {}, screens, true));
}

}  // namespace
}  // namespace tarnis::scene
