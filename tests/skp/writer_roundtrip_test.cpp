// The test-side writer and the reader agree on every field the writer can
// express; later fixtures rely on this.

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "skp/reader.hpp"
#include "support/skp_writer.hpp"

namespace tarnis::skp {
namespace {

// Indices returned by the spec are compared directly with positions in the model, which works
// because the reader keeps the order of adding. A new material, tag or definition placed before
// the others would shift fixed positions such as materials[1] or definition(0).
TEST(SkpWriter, RoundTripsAWholeModel) {
  test::SkpSpec spec;
  spec.version = "23.1.340";
  const auto red = spec.add_material({.name = "Red", .color = {255, 0, 0}});
  const auto glass = spec.add_material({.name = "Glass", .display_name = "Kính <trong>", .opacity = 0.25F});
  const auto oak = spec.add_material({.name = "Gỗ sồi", .color = {9, 8, 7}});
  const auto folder = spec.add_folder("Lights", true);
  const auto led = spec.add_tag("LED");
  const auto beam = spec.add_tag("Beam", false, folder);

  auto& panel = spec.add_definition("Panel");
  panel.add_quad({0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10},
                 {.front_material = red, .back_material = glass, .tag = led,
                  .front_mapping = std::array<double, 9>{1, 2, 3, 4, 5, 6, 7, 8, 9}});
  // The square outline and its one triangular hole read back as two loops, and flags 7 as hidden.
  panel.add_face({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}, {.flags = 7}, {{{1, 1, 0}, {1, 2, 0}, {2, 2, 0}}});
  // These two corners are already joined by the first side of the quad. The check below expects
  // edges[0] to be soft, so the flags must land on that edge.
  panel.add_edge(panel.vertex({0, 0, 0}), panel.vertex({10, 0, 0}), 6 | SkpEdge::kSoft);
  auto& rig = spec.add_definition("Rig");
  rig.add_box({0, 0, 0}, {1, 2, 3});
  // glm multiplies on the right, so a point is scaled first, then turned by 0.5 radians about z,
  // then moved. A transposed or reordered matrix would not compare equal.
  const glm::dmat4 turned = glm::scale(glm::rotate(glm::translate(glm::dmat4(1.0), glm::dvec3(1, 2, 3)), 0.5,
                                                   glm::dvec3(0, 0, 1)),
                                       glm::dvec3(2, 2, 2));
  auto& child = rig.place(spec.index_of(panel), turned, "front panel");
  child.material = glass;
  child.tag = beam;
  child.hidden = true;
  child.kind = test::ListKind::Wrapped8000;
  // Two place() calls make two separate instances of Rig: the first has identifier 42, the second
  // is Wrapped.
  spec.root.place(spec.index_of(rig)).id = 42;
  spec.root.place(spec.index_of(rig)).kind = test::ListKind::Wrapped;
  spec.camera = test::CameraSpec{.eye = {1, 2, 3}, .fov_deg = 50};
  spec.scenes.push_back({.name = "Side", .camera = {.perspective = false}, .hidden_tags = {led}});
  spec.front_color = std::array<std::uint8_t, 3>{1, 2, 3};

  auto read = parse_skp(test::write_skp(spec), true);
  ASSERT_TRUE(read.ok()) << read.error().text();
  const SkpModel& m = *read;
  EXPECT_EQ(m.version, "23.1.340");
  ASSERT_EQ(m.materials.size(), 3U);
  EXPECT_EQ(m.materials[oak].name, "Gỗ sồi");
  EXPECT_EQ(m.materials[oak].color, Rgb(9, 8, 7));  // its description found under a UTF-8 entry name
  EXPECT_EQ(m.materials[0].color, Rgb(255, 0, 0));
  EXPECT_EQ(m.materials[1].display_name, "Kính <trong>");
  EXPECT_EQ(m.materials[1].opacity, 0.25F);
  // Beam is not hidden itself; its folder "Lights" is.
  EXPECT_TRUE(m.tag_hidden(beam));
  EXPECT_FALSE(m.tag_hidden(led));

  const SkpDefinition& p = m.definition(0);
  ASSERT_EQ(p.faces.size(), 2U);
  EXPECT_EQ(p.faces[0].front_material, red);
  EXPECT_EQ(p.faces[0].back_material, glass);
  EXPECT_EQ(p.faces[0].tag, led);
  EXPECT_EQ(p.faces[0].front_mapping(), (std::array<double, 9>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_FALSE(p.faces[0].back_mapping());
  // The first two sides run along +x and +z, and their cross product (10, 0, 0) x (0, 0, 10) = (0,
  // -100, 0) points along -y.
  EXPECT_NEAR(p.faces[0].normal.y, -1.0, 1e-12);
  EXPECT_EQ(p.faces[1].loops.size(), 2U);
  EXPECT_TRUE(p.faces[1].hidden());
  EXPECT_TRUE(p.edges[0].soft());
  // Loops walk their vertices in the order given.
  const auto& outer = p.faces[0].loops[0];
  ASSERT_EQ(outer.size(), 4U);
  EXPECT_EQ(p.vertices[outer[2].vertex], glm::dvec3(10, 0, 10));
  // Each loop entry pairs a vertex with the edge leading to the next one, and the modulo closes
  // the loop from entry 3 back to entry 0. An edge may be stored in either direction, so both are
  // accepted.
  for (std::size_t i = 0; i < outer.size(); ++i) {
    const SkpEdge& e = p.edges[outer[i].edge];
    const std::uint32_t next = outer[(i + 1) % outer.size()].vertex;
    EXPECT_TRUE((e.start == outer[i].vertex && e.end == next) || (e.end == outer[i].vertex && e.start == next));
  }
  EXPECT_TRUE(p.placed_wrapped_8000);

  const SkpDefinition& r = m.definition(1);
  // The box must share its corners and sides: six separate quads would give 24 vertices and 24
  // edges.
  EXPECT_EQ(r.faces.size(), 6U);
  EXPECT_EQ(r.edges.size(), 12U);
  EXPECT_EQ(r.vertices.size(), 8U);
  ASSERT_EQ(r.instances.size(), 1U);
  const SkpInstance& in = r.instances[0];
  EXPECT_EQ(in.name, "front panel");
  EXPECT_EQ(in.material, glass);
  EXPECT_EQ(in.tag, beam);
  EXPECT_TRUE(in.hidden);
  EXPECT_EQ(in.kind, InstanceKind::Wrapped8000);
  for (int c = 0; c < 4; ++c) {
    for (int row = 0; row < 4; ++row) EXPECT_NEAR(in.transform[c][row], turned[c][row], 1e-12);
  }
  const auto& top = m.root_definition().instances;
  ASSERT_EQ(top.size(), 2U);
  EXPECT_EQ(top[0].id, 42U);
  EXPECT_EQ(top[1].kind, InstanceKind::Wrapped);
  ASSERT_TRUE(m.camera);
  EXPECT_EQ(m.camera->eye, glm::dvec3(1, 2, 3));
  EXPECT_EQ(m.camera->fov_deg, 50);
  ASSERT_EQ(m.scenes.size(), 1U);
  EXPECT_FALSE(m.scenes[0].perspective);
  // The spec lists hidden tags by index, but a scene holds their identifiers.
  EXPECT_EQ(m.scenes[0].hidden_tags, (std::vector<std::uint64_t>{spec.tag_id(led)}));
  EXPECT_EQ(m.front_color, Rgb(1, 2, 3));
  // The spec sets no back colour, so the default has to survive a front colour being set.
  EXPECT_EQ(m.back_color, kDefaultBackColor);
}

}  // namespace
}  // namespace tarnis::skp
