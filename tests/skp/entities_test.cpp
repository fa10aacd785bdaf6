/*
 * Builds small record trees in memory, reads them through read_list as one entity list, and
 * compares the resulting draft with expected vertices, edges, faces and instances. The path under
 * test runs from stored identifiers to positions: edges find their vertices, loop uses find their
 * edges, and whatever cannot be resolved is dropped along with what depends on it. Materials, tags
 * and instance definitions stay in the draft as the raw numbers the records hold. The transform
 * tests also depend on a process-wide environment variable, which their fixture clears after each
 * test.
 */
#include "skp/entities.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#include "skp_test_util.hpp"

namespace tarnis::skp {
namespace {

using namespace testing;

TEST(EntityList, ReadsVerticesEdgesAndAFaceLoop) {
  auto geometry = square_geometry();
  // The face record carries its header, four numbers whose first three become the normal, a loop
  // list, and 3503, which ends up as the back material. The front material would come from 2001 in
  // the header, so it stays unset here.
  geometry.push_back(Rec(5003, {Rec(3500, {header(77, 7), f64_rec(3501, {0, 0, -1, 0}), Rec(3502, {square_loop()}),
                                           int_rec(3503, 900)})}));
  const auto draft = read_list(geometry);
  const SkpDefinition& d = draft.definition;
  ASSERT_EQ(d.vertices.size(), 4U);
  EXPECT_EQ(d.vertices[2], glm::dvec3(1, 1, 0));
  ASSERT_EQ(d.edges.size(), 4U);
  // An edge's ends are zero-based positions in d.vertices, not the identifiers stored in the file.
  EXPECT_EQ(d.edges[1], (SkpEdge{1, 2, 6}));
  ASSERT_EQ(d.faces.size(), 1U);
  const SkpFace& f = d.faces[0];
  EXPECT_EQ(f.id, 77U);
  EXPECT_EQ(f.flags, 7);
  EXPECT_EQ(f.normal, glm::dvec3(0, 0, -1));
  ASSERT_EQ(f.loops.size(), 1U);
  // Each pair is the vertex a use starts from, then its edge, both as positions: {1, 1} is the
  // second vertex and the second edge.
  EXPECT_EQ(f.loops[0], (SkpLoop{{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
  ASSERT_EQ(draft.face_refs.size(), 1U);
  EXPECT_EQ(draft.face_refs[0].back_material, 900U);
  EXPECT_FALSE(draft.face_refs[0].front_material);
}

TEST(EntityList, ShortVertexDropsItsEdgeAndTheUsesOfThatEdge) {
  // Vertex 4's position has 23 bytes: it is dropped, so are edges 13 and 14,
  // and the loop keeps only two uses, too few for a face.
  Bytes short_position = test::f64_bytes({0, 1, 0});
  short_position.pop_back();
  const auto draft = read_list(
      {Rec(5001, {vertex_rec(1, 0, 0, 0), vertex_rec(2, 1, 0, 0), vertex_rec(3, 1, 1, 0),
                  Rec(2500, {Rec(2501, short_position), id_rec(4)})}),
       Rec(5002, {edge_rec(11, 1, 2), edge_rec(12, 2, 3), edge_rec(13, 3, 4), edge_rec(14, 4, 1)}),
       Rec(5003, {Rec(3500, {header(1), Rec(3502, {square_loop()})})})});
  EXPECT_EQ(draft.definition.vertices.size(), 3U);
  EXPECT_EQ(draft.definition.edges.size(), 2U);
  EXPECT_TRUE(draft.definition.faces.empty());
}

TEST(EntityList, ListsReadOneAfterAnotherKeepTheirIdentifiersApart) {
  // The identifiers of one list mean nothing in the next, whether the list
  // before was small or large enough to need a big identifier table.
  std::vector<Rec> many_vertices;
  for (std::uint64_t i = 0; i < 70000; ++i) many_vertices.push_back(vertex_rec(100 + i, 0, 0, 0));
  // Edge 11 below names vertices 1 and 2, which the square has, and edge 12 names 100 and 101, the
  // first two of the large list. Identifiers left over from either list would therefore bring an
  // edge back.
  const std::vector<std::vector<Rec>> before = {square_geometry(), {Rec(5001, many_vertices)}};
  for (const auto& first : before) {
    const auto earlier = read_list(first);
    EXPECT_FALSE(earlier.definition.vertices.empty());
    // Edges and uses naming vertices and edges of the earlier list only.
    const auto draft = read_list({Rec(5001, {vertex_rec(1000000, 0, 0, 0)}),
                                  Rec(5002, {edge_rec(11, 1, 2), edge_rec(12, 100, 101)}),
                                  Rec(5003, {Rec(3500, {header(1), Rec(3502, {square_loop()})})})});
    EXPECT_EQ(draft.definition.vertices.size(), 1U);
    EXPECT_TRUE(draft.definition.edges.empty());
    EXPECT_TRUE(draft.definition.faces.empty());
    // And a full list after it reads whole.
    auto geometry = square_geometry();
    geometry.push_back(Rec(5003, {Rec(3500, {header(2), Rec(3502, {square_loop()})})}));
    const auto square = read_list(geometry);
    ASSERT_EQ(square.definition.faces.size(), 1U);
    EXPECT_EQ(square.definition.faces[0].loops[0], (SkpLoop{{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
  }
}

TEST(EntityList, FaceCases) {
  struct Case {
    const char* what;
    std::vector<Rec> face;  // children of 3500
    std::size_t faces;
  };
  // A loop needs at least three uses that resolve, and a face needs a loop. In the first case use
  // 99 names no edge, so three stored uses shrink to two, the loop goes and the face goes with it.
  const std::vector<Case> cases = {
      {"two resolvable uses", {header(1), Rec(3502, {loop_rec({use_rec(11), use_rec(12), use_rec(99)})})}, 0},
      {"a loop list without loops", {header(1), Rec(3502, {Rec(9999, Bytes(8, 0))})}, 0},
      {"no loop list", {header(1)}, 0},
      {"one good loop", {header(1), Rec(3502, {square_loop()})}, 1},
  };
  for (const Case& c : cases) {
    auto geometry = square_geometry();
    geometry.push_back(Rec(5003, {Rec(3500, c.face)}));
    EXPECT_EQ(read_list(geometry).definition.faces.size(), c.faces) << c.what;
  }
}

TEST(EntityList, LoopsInFileOrderReversedUsesAndShortNormal) {
  auto geometry = square_geometry();
  // The three uses walk from vertex 1 to 4, 3 and 2 without returning to 1. The loop is still
  // expected whole, so a reader that insisted on closed loops would fail here.
  const Rec reversed_loop = loop_rec({use_rec(14, true), use_rec(13, true), use_rec(12, true)});
  geometry.push_back(Rec(5003, {Rec(3500, {header(1), f64_rec(3501, {1, 0, 0}),  // 24 bytes: ignored
                                           Rec(3502, {square_loop(), reversed_loop})})}));
  const auto draft = read_list(geometry);
  ASSERT_EQ(draft.definition.faces.size(), 1U);
  const SkpFace& f = draft.definition.faces[0];
  // The stored direction (1, 0, 0) must not show up: a 3501 record needs its fourth number before
  // its first three count.
  EXPECT_EQ(f.normal, glm::dvec3(0, 0, 1));
  ASSERT_EQ(f.loops.size(), 2U);
  EXPECT_EQ(f.loops[0][0].vertex, 0U);
  // A reversed use starts at its edge's end: edge 14 runs 4 -> 1.
  EXPECT_EQ(f.loops[1], (SkpLoop{{0, 3}, {3, 2}, {2, 1}}));
}

TEST(EntityList, FacesWithoutEdgesYieldNothing) {
  // Element 0 of the square is its vertex list, so the vertices exist but no use can find its
  // edge, and the face is left without a loop.
  auto draft = read_list({square_geometry()[0], Rec(5003, {Rec(3500, {header(1), Rec(3502, {square_loop()})})})});
  EXPECT_TRUE(draft.definition.faces.empty());
}

TEST(EntityList, SecondHeaderOfAFaceWinsWithItsMappings) {
  // Under 10000, branch 10001 is the front side and 10002 the back. The back numbers run downwards
  // from 9 to 1, so swapped sides would be noticed when single elements are checked.
  const Rec mapping = Rec(14001, {Rec(14002, {Rec(10000, {Rec(10001, {Rec(10003, {f64_rec(10005, {1, 2, 3, 4, 5, 6, 7, 8, 9})})}),
                                                              Rec(10002, {Rec(10003, {f64_rec(10005, {9, 8, 7, 6, 5, 4, 3, 2, 1})})})})})});
  const Rec first = Rec(2000, {int_rec(2001, 5), int_rec(2002, 6), Rec(1500, {Rec(1501, mapping.bytes()), int_rec(1502, 1)})});
  const Rec short_front = Rec(14001, {Rec(14002, {Rec(10000, {Rec(10001, {Rec(10003, {f64_rec(10005, {1, 2})})})})})});
  // This header differs from the first on purpose: it has flags but no tag, and two 1501 records,
  // the later with only two of the nine numbers a mapping needs.
  const Rec second = Rec(2000, {int_rec(2001, 8), Rec(2003, Bytes{7}),
                                Rec(1500, {Rec(1501, mapping.bytes()), Rec(1501, short_front.bytes()), int_rec(1502, 2)})});
  auto geometry = square_geometry();
  geometry.push_back(Rec(5003, {Rec(3500, {first, second, Rec(3502, {square_loop()})})}));
  const auto draft = read_list(geometry);
  ASSERT_EQ(draft.definition.faces.size(), 1U);
  const SkpFace& f = draft.definition.faces[0];
  EXPECT_EQ(f.id, 2U);
  EXPECT_EQ(f.flags, 7);
  EXPECT_EQ(draft.face_refs[0].front_material, 8U);
  // The winning header replaces the earlier one as a whole: tag 6 of the first header is not
  // inherited when the second has none.
  EXPECT_FALSE(draft.face_refs[0].tag);
  // The last 1501 is the extended data: its short front mapping clears the
  // front side; nothing there sets the back.
  EXPECT_FALSE(f.front_mapping());
  EXPECT_FALSE(f.back_mapping());

  // With the order swapped, the header with the full mapping comes last and wins. It has no 2003
  // record, so the flags must read 6, not the 7 of the header before it. The result goes into a
  // new draft because f still refers to the old one and is used again below.
  geometry.back() = Rec(5003, {Rec(3500, {second, first, Rec(3502, {square_loop()})})});
  const auto again = read_list(geometry);
  const SkpFace& g = again.definition.faces[0];
  ASSERT_TRUE(g.front_mapping() && g.back_mapping());
  EXPECT_EQ((*g.front_mapping())[0], 1);
  EXPECT_EQ((*g.back_mapping())[8], 1);
  EXPECT_EQ(g.flags, 6);
  EXPECT_EQ(again.face_refs[0].tag, 6U);

  // A face without placements keeps nothing for them; faces compare by
  // their placements' content, not by where those are held.
  EXPECT_FALSE(f.texturing);
  // Setting the same placements again gives the copy a holder of its own, which the next assertion
  // confirms; otherwise the equality could be passing just because both faces share one.
  SkpFace same = g;
  same.set_texturing(g.placements());
  ASSERT_NE(same.texturing, g.texturing);
  EXPECT_EQ(same, g);
  same.set_texturing({});
  EXPECT_FALSE(same.texturing);
  EXPECT_NE(same, g);
}

// A projection direction counts only on a projected placement and only as
// three finite numbers, not all zero.
TEST(EntityList, ProjectionDirectionBesideTheMapping) {
  struct Case {
    const char* what;
    std::vector<Rec> holder;  // children of the side's 10003
    std::optional<glm::dvec3> expected;
  };
  const double nan = std::nan("");
  // In 10004 the value 2 marks a projected placement and 1 a positioned one, so 3 is both and must
  // keep its direction. The expected (0, 0, 2) also shows that the vector is returned as stored,
  // not scaled to unit length.
  const Case cases[] = {
      {"projected", {int_rec(10004, 2, 4), f64_rec(10006, {0, -1, 0})}, glm::dvec3(0, -1, 0)},
      {"positioned and projected", {int_rec(10004, 3, 4), f64_rec(10006, {0, 0, 2})}, glm::dvec3(0, 0, 2)},
      {"positioned only: stale direction", {int_rec(10004, 1, 4), f64_rec(10006, {0, -1, 0})}, std::nullopt},
      {"no flags", {f64_rec(10006, {0, -1, 0})}, std::nullopt},
      {"all zero", {int_rec(10004, 2, 4), f64_rec(10006, {0, 0, 0})}, std::nullopt},
      {"not finite", {int_rec(10004, 2, 4), f64_rec(10006, {0, nan, 1})}, std::nullopt},
      {"short", {int_rec(10004, 2, 4), f64_rec(10006, {0, -1})}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<Rec> holder = c.holder;
    holder.push_back(f64_rec(10005, {1, 0, 0, 0, 1, 0, 0, 0, 1}));
    // Just the back branch is written, so a projection reported for the front would mean the sides
    // were mixed up.
    const Rec ext = Rec(14001, {Rec(14002, {Rec(10000, {Rec(10002, {Rec(10003, holder)})})})});
    auto geometry = square_geometry();
    geometry.push_back(Rec(5003, {Rec(3500, {Rec(2000, {Rec(1500, {Rec(1501, ext.bytes()), int_rec(1502, 1)})}),
                                             Rec(3502, {square_loop()})})}));
    const auto draft = read_list(geometry);
    ASSERT_EQ(draft.definition.faces.size(), 1U) << c.what;
    const SkpFace& f = draft.definition.faces[0];
    EXPECT_EQ(f.back_projection(), c.expected) << c.what;
    EXPECT_FALSE(f.front_projection()) << c.what;
    EXPECT_TRUE(f.back_mapping()) << c.what;  // read beside it, whatever the direction
  }
}

// The default flags 6 read as visible, while 7, which differs in the lowest bit alone, reads as
// hidden.
Rec instance_rec(std::uint64_t id, std::uint64_t definition, std::uint8_t flags = 6) {
  return Rec(6500, {Rec(2000, {int_rec(2001, 31), int_rec(2002, 41), Rec(2003, Bytes{flags}), id_rec(id)}),
                    text_rec(6501, "door"), int_rec(6503, definition)});
}

TEST(EntityList, InstancesOfTheThreeListKinds) {
  // Seven instance records go in and four come out. The one without 6503 has no definition to
  // place, 99 is a second record inside one 7500, and 98 sits in list 5006, from which no
  // instances are taken.
  const auto draft = read_list({
      Rec(5004, {instance_rec(1, 100), instance_rec(2, 100, 7), Rec(6500, {text_rec(6501, "no definition")})}),
      Rec(5005, {Rec(7500, {instance_rec(3, 101), instance_rec(99, 101)})}),
      Rec(5008, {Rec(8000, {instance_rec(4, 102)})}),
      Rec(5006, {instance_rec(98, 100)}),
  });
  ASSERT_EQ(draft.instances.size(), 4U);
  EXPECT_EQ(draft.instances[0].instance.kind, InstanceKind::Direct);
  EXPECT_FALSE(draft.instances[0].instance.hidden);
  EXPECT_TRUE(draft.instances[1].instance.hidden);
  EXPECT_EQ(draft.instances[2].instance.id, 3U);  // only the first 6500 of a 7500
  EXPECT_EQ(draft.instances[2].instance.kind, InstanceKind::Wrapped);
  EXPECT_EQ(draft.instances[3].instance.kind, InstanceKind::Wrapped8000);
  EXPECT_EQ(draft.instances[3].definition, 102U);
  EXPECT_EQ(draft.instances[0].instance.name, "door");
  EXPECT_EQ(draft.instances[0].material, 31U);
  EXPECT_EQ(draft.instances[0].tag, 41U);
  // instance_rec writes no 6502 record, and an instance without one gets the identity transform.
  EXPECT_EQ(draft.instances[0].instance.transform, glm::dmat4(1.0));
}

class TransformRows : public ::testing::Test {
 protected:
  // The variable belongs to the whole process, so a value left set would change the layout for
  // tests that run later. TearDown also runs when an assertion has failed.
  void TearDown() override { unsetenv("TN_XF_ROWS"); }

  // The definition number is needed even though nothing looks it up, since an instance without one
  // is dropped and at(0) would then throw.
  static glm::dmat4 read(std::initializer_list<double> numbers) {
    const auto draft = read_list({Rec(5004, {Rec(6500, {f64_rec(6502, numbers), int_rec(6503, 1)})})});
    return draft.instances.at(0).instance.transform;
  }
};

TEST_F(TransformRows, DefaultLayoutAndWeights) {
  unsetenv("TN_XF_ROWS");
  const glm::dmat4 m = read({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0.5});
  // Rows of the 3 x 3 part: column 0 holds r0, r3, r6.
  EXPECT_EQ(m[0], glm::dvec4(1, 4, 7, 0));
  EXPECT_EQ(m[1], glm::dvec4(2, 5, 8, 0));
  EXPECT_EQ(m[2], glm::dvec4(3, 6, 9, 0));
  // The thirteenth number is a divisor by default: 0.5 is stored as the weight 1 / 0.5 = 2, while
  // the translation stays as written.
  EXPECT_EQ(m[3], glm::dvec4(10, 11, 12, 2));
  // Zero and NaN have no usable inverse, so the weight falls back to 1 instead of becoming
  // infinite or NaN.
  EXPECT_EQ(read({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0})[3][3], 1.0);
  EXPECT_EQ(read({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, std::numeric_limits<double>::quiet_NaN()})[3][3], 1.0);
  // 96 bytes: too short, the identity stays.
  EXPECT_EQ(read({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), glm::dmat4(1.0));
}

TEST_F(TransformRows, SwitchKeepsStoredOrder) {
  // An empty value switches the stored order on just as "1" does: being set is what counts. In
  // this mode the first three numbers fill column 0 and the weight is kept as 0.5, not inverted.
  for (const char* value : {"", "1"}) {
    setenv("TN_XF_ROWS", value, 1);
    const glm::dmat4 m = read({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0.5});
    EXPECT_EQ(m[0], glm::dvec4(1, 2, 3, 0));
    EXPECT_EQ(m[2], glm::dvec4(7, 8, 9, 0));
    EXPECT_EQ(m[3], glm::dvec4(10, 11, 12, 0.5));
  }
  // The weight 2.0 is the sign of the default layout. As the value changes between reads within
  // one process, the reader must look the variable up again and not remember its first answer.
  setenv("TN_XF_ROWS", "\xff", 1);  // not valid Unicode: the switch is off
  EXPECT_EQ(read({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0.5})[3][3], 2.0);
}

}  // namespace
}  // namespace tarnis::skp
