/*
 * Pins down the demo stage that StageModelBuilder::demo_stage() makes in code: its lists, counts,
 * identifiers, geometry, placements and cameras. Each test builds its own model and reads it
 * either by name or by fixed index. The indices depend on the order in which the builder adds
 * things, so moving or inserting a piece there calls for new numbers here. The last test requires
 * two builds to be equal.
 */
#include "scene/sample_stage.hpp"

#include <gtest/gtest.h>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include <string>

namespace tarnis::scene {
namespace {

// The pointer refers into the model and is valid only as long as the model lives. Callers check
// for nullptr before using it.
const skp::SkpDefinition* find_definition(const skp::SkpModel& model, const std::string& name) {
  for (const auto& d : model.definitions) {
    if (d->name == name) return d.get();
  }
  return nullptr;
}

// Looks only at instances placed directly in the root.
const skp::SkpInstance* find_instance(const skp::SkpModel& model, const std::string& name) {
  for (const auto& inst : model.root_definition().instances) {
    if (inst.name == name) return &inst;
  }
  return nullptr;
}

TEST(SampleStage, ListsCountsAndIdentifiers) {
  const skp::SkpModel model = StageModelBuilder::demo_stage();
  ASSERT_EQ(model.definitions.size(), 13U);
  EXPECT_EQ(model.definition_count, 13U);
  // The root comes last, after the twelve pieces it places.
  EXPECT_EQ(model.root, 12U);
  EXPECT_EQ(model.root_definition().name, "Model");
  EXPECT_EQ(model.root_definition().id, 0U);
  EXPECT_EQ(model.face_count, 306U);
  // Faces do not share corners: a loop of n corners brings n vertices and n edges, so both totals
  // are the same.
  EXPECT_EQ(model.edge_count, 1416U);
  EXPECT_EQ(model.vertex_count, 1416U);
  EXPECT_EQ(model.instance_count, 85U);
  // The root holds as many instances as the whole model, so no piece contains instances of its
  // own.
  EXPECT_EQ(model.root_definition().instances.size(), 85U);
  EXPECT_EQ(model.load_ms, 0U);
  EXPECT_TRUE(model.tag_folders.empty());
  EXPECT_EQ(model.version, "Velmora Stage");

  ASSERT_EQ(model.materials.size(), 6U);
  EXPECT_EQ(model.materials[0].name, "LED");
  EXPECT_EQ(model.materials[0].id, 1001U);
  EXPECT_EQ(model.materials[0].color, skp::Rgb(6, 6, 8));
  EXPECT_EQ(model.materials[5].display_name, "Rao thep");
  EXPECT_EQ(model.materials[5].color, skp::Rgb(150, 156, 162));
  ASSERT_EQ(model.tags.size(), 13U);
  EXPECT_EQ(model.tags[12].name, "HANG RAO");
  // The numbers fit one running count: six materials take 1001 to 1006 and thirteen tags take 1007
  // to 1019.
  EXPECT_EQ(model.tags[12].id, 1019U);
  EXPECT_EQ(model.root_definition().faces.front().id, 1021U);

  const std::vector<std::string> names{"LED IMAG 16x9",
                                       "Khung IMAG",
                                       "Truss 40x40 (1m)",
                                       "Beam 230W 7R",
                                       "Wash LED 19x15 K15",
                                       "Spot 350W",
                                       "LED Par 54x3W",
                                       "Strobe Atomic 3000 LED",
                                       "Blinder 4-lite",
                                       "Laser 10W RGB",
                                       "Loa line array",
                                       "Barrier rao",
                                       "Model"};
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(model.definitions[i]->name, names[i]);
  for (const char* body : {"Beam 230W 7R", "Wash LED 19x15 K15", "Spot 350W"}) {
    const skp::SkpDefinition* d = find_definition(model, body);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->faces.size(), 38U) << body;
    EXPECT_EQ(d->vertices.size(), 180U) << body;
  }

  // Nine truss pieces: four towers and five spans.
  int truss = 0;
  // Instances refer to definitions by index, and 2 is the truss in the list of names above.
  for (const auto& inst : model.root_definition().instances) truss += inst.definition == 2 ? 1 : 0;
  EXPECT_EQ(truss, 9);
}

TEST(SampleStage, FacesEdgesAndTransforms) {
  const skp::SkpModel model = StageModelBuilder::demo_stage();
  for (const auto& def : model.definitions) {
    for (const skp::SkpFace& face : def->faces) {
      EXPECT_EQ(face.flags, 0);
      ASSERT_EQ(face.loops.size(), 1U);
      EXPECT_FALSE(face.back_material.has_value());
    }
  }
  // Soft edges: the 32 gate quads of the root and the side quads of every cylinder.
  const auto soft_edges = [](const skp::SkpDefinition& d) {
    std::size_t n = 0;
    for (const skp::SkpEdge& e : d.edges) {
      // 24 is 0x08 and 0x10 together, smoothed and soft, so these edges are not drawn as lines.
      EXPECT_TRUE(e.flags == 0 || e.flags == 24);
      n += e.flags == 24 ? 1 : 0;
    }
    return n;
  };
  EXPECT_EQ(soft_edges(model.root_definition()), 32U * 4U);
  // Each of the 18 side quads has four edges of its own, 72 in all; with shared edges there would
  // be only 54.
  EXPECT_EQ(soft_edges(*find_definition(model, "Beam 230W 7R")), 18U * 4U);
  EXPECT_EQ(soft_edges(*find_definition(model, "Blinder 4-lite")), 4U * 14U * 4U);
  EXPECT_EQ(soft_edges(*find_definition(model, "Barrier rao")), 0U);

  const auto& root = model.root_definition();
  const auto near = [](const glm::dvec3& a, const glm::dvec3& b) { return glm::length(a - b) < 1e-12; };
  EXPECT_TRUE(near(root.faces[0].normal, {0, 0, -1}));   // deck bottom
  EXPECT_TRUE(near(root.faces[1].normal, {0, 0, 1}));    // deck top
  EXPECT_TRUE(near(root.faces[12].normal, {0, -1, 0}));  // main LED wall
  EXPECT_EQ(root.faces[12].tag, 2U);
  // Floor LED: after the deck, runway, wall, frame and both gates.
  EXPECT_TRUE(near(root.faces[12 + 1 + 6 + 32].normal, {0, 0, 1}));
  EXPECT_EQ(root.faces[12 + 1 + 6 + 32].tag, 7U);
  // The main wall's corner, stored in inches.
  EXPECT_NEAR(root.vertices[root.faces[12].loops[0][0].vertex].x, -8.0 / 0.0254, 1e-9);

  for (const char* name : {"IMAG phai", "Khung IMAG phai"}) {
    const skp::SkpInstance* inst = find_instance(model, name);
    ASSERT_NE(inst, nullptr);
    // A determinant of -1 means mirrored at full size. Taking the 3 x 3 part leaves the position
    // out. The left screen below is not mirrored and has +1.
    EXPECT_NEAR(glm::determinant(glm::dmat3(inst->transform)), -1.0, 1e-12) << name;
  }
  const skp::SkpInstance* left = find_instance(model, "IMAG trai");
  ASSERT_NE(left, nullptr);
  EXPECT_NEAR(glm::determinant(glm::dmat3(left->transform)), 1.0, 1e-12);
  // Column 3 of a glm matrix holds the translation, here 16.5 m to the left.
  EXPECT_NEAR(left->transform[3][0], -16.5 / 0.0254, 1e-9);
  EXPECT_EQ(left->transform[3][3], 1.0);

  ASSERT_TRUE(model.camera.has_value());
  EXPECT_EQ(model.camera->name, "");
  ASSERT_EQ(model.scenes.size(), 2U);
  EXPECT_EQ(model.scenes[0].name, "Khán giả");
  EXPECT_EQ(model.scenes[1].name, "Toàn cảnh");
  // The audience camera stands 26 m out on the -y side, the side the main wall faces.
  EXPECT_NEAR(model.scenes[0].eye.y, -26.0 / 0.0254, 1e-9);
  EXPECT_TRUE(model.scenes[1].perspective);
}

TEST(SampleStage, TwoBuildsAreIdentical) {
  // The comparison covers whole models, so a value that changes from one build to the next, such
  // as a counter that is not reset, would show up here.
  EXPECT_EQ(StageModelBuilder::demo_stage(), StageModelBuilder::demo_stage());
}

}  // namespace
}  // namespace tarnis::scene
