/*
 * Tests how the faces and edges of one definition become a SceneMesh: parts by material and side,
 * normals, texture coordinates and edge lines. Most cases describe a small model in an SkpSpec,
 * write it out and parse it back through read(), find the definition by name and compare the mesh
 * with values worked out by hand. A fault in the writer or parser can therefore fail these tests
 * as well. The mask passed to the builder has one entry per face, in face order. The last case
 * uses a real file and is skipped where that file is absent.
 */
#include "scene/definition_mesh.hpp"

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "skp/reader.hpp"
#include "support/skp_writer.hpp"

namespace tarnis::scene {
namespace {

using test::FaceOptions;
using test::SkpSpec;

// ASSERT macros cannot be used in a function that returns a value, so a failed parse is recorded
// with ADD_FAILURE and an empty model is returned.
skp::SkpModel read(const SkpSpec& spec) {
  auto model = skp::parse_skp(test::write_skp(spec), true);
  if (!model) {
    ADD_FAILURE() << model.error().text();
    return {};
  }
  return std::move(model).value();
}

// Searches the parsed model, so callers need not rely on the index the definition had in the spec.
// The first match wins; an unknown name records a failure and gives the root, as some index has to
// be returned.
std::uint32_t definition_named(const skp::SkpModel& model, const std::string& name) {
  for (std::uint32_t d = 0; d < model.definitions.size(); ++d) {
    if (model.definitions[d]->name == name) return d;
  }
  ADD_FAILURE() << "no definition " << name;
  return model.root;
}

std::vector<bool> all_faces(const skp::SkpModel& model, std::uint32_t d) {
  return std::vector<bool>(model.definition(d).faces.size(), true);
}

// A 4 x 4 square facing up, its corner at (x, 0, z).
std::vector<glm::dvec3> square(double x, double z = 0.0) {
  return {{x, 0, z}, {x + 4, 0, z}, {x + 4, 4, z}, {x, 4, z}};
}

// The matrix leads from texture coordinates to the face, so the mesh has to apply its inverse.
// With diag(2, 4, 1, 2) the corner (4, 4) gets u = (4 - 1) / 2 = 1.5 and v = -(4 - 2) / 4 = -0.5.
constexpr std::array<double, 9> diag(double a, double b, double tx = 0.0, double ty = 0.0) {
  return {a, 0, 0, 0, b, 0, tx, ty, 1};
}

// Signed turn of triangle t of a mesh around n.
double turn(const SceneMesh& m, std::size_t t, const glm::dvec3& n) {
  // t is a position in the index list, not a triangle number, so callers step it by 3. The result
  // is positive when the corners run counterclockwise as seen from the tip of n.
  const glm::dvec3 a(m.vertices[m.indices[t]].position);
  const glm::dvec3 b(m.vertices[m.indices[t + 1]].position);
  const glm::dvec3 c(m.vertices[m.indices[t + 2]].position);
  return glm::dot(n, glm::cross(b - a, c - a));
}

// Materials A (untextured) and B (textured, one repeat 20 x 10 inches) and
// five squares: A both sides, A front / B back, B front, B back, none.
struct SidesModel {
  // def is an index into this model, looked up after parsing.
  skp::SkpModel model;
  std::uint32_t def = 0;
};

SidesModel sides_model() {
  SkpSpec spec;
  const auto a = spec.add_material({.name = "A"});
  const auto b = spec.add_material(
      {.name = "B", .texture = test::TextureSpec{.picture = test::solid_png(2, 2, {9, 9, 9, 255}), .x_scale = 20, .y_scale = 10}});
  auto& d = spec.add_definition("Sides");
  d.add_face(square(0), {.front_material = a, .back_material = a});
  // The two mappings differ so that a coordinate shows which one was used. The 8 x 8 mapping
  // belongs to A, which has no texture, and must not appear anywhere.
  d.add_face(square(10), {.front_material = a, .back_material = b, .front_mapping = diag(8, 8), .back_mapping = diag(2, 4)});
  // Only the back side has a mapping here, while B is on the front. The front has to fall back to
  // planar coordinates and not borrow it.
  d.add_face(square(20), {.front_material = b, .back_mapping = diag(2, 4)});
  // The reverse case: B is on the back, so the back mapping counts and the 8 x 8 front mapping
  // must be ignored.
  d.add_face(square(30), {.back_material = b, .front_mapping = diag(8, 8), .back_mapping = diag(4, 2)});
  d.add_face(square(40));
  spec.root.place(spec.index_of(d));
  SidesModel out{read(spec), 0};
  out.def = definition_named(out.model, "Sides");
  return out;
}

TEST(DefinitionMesh, PartsBySideAndMaterial) {
  const SidesModel s = sides_model();
  const SceneMesh m = build_definition_mesh(s.model, s.def, all_faces(s.model, s.def), std::nullopt);
  EXPECT_EQ(m.definition, s.def);
  // Inherited first, then by material and side; for one material the
  // unsplit part, then the front half, then the back half.
  const std::vector<MeshPart> expected = {
      {PartSide::Inherited, 0, 0, 6, false},  // square 40
      {PartSide::Both, 0, 6, 6, false},       // square 0
      {PartSide::Both, 0, 12, 6, true},       // square 10, front half
      {PartSide::Both, 1, 18, 6, true},       // square 10, back half
      {PartSide::Front, 1, 24, 6, false},     // square 20
      {PartSide::Back, 1, 30, 6, false},      // square 30
  };
  // The fields are side, material, first index, index count and split. A square is two triangles,
  // hence 6 indices, and the parts follow each other without gaps. Five squares give six parts
  // because square 10 is drawn once for each side.
  EXPECT_EQ(m.parts, expected);
  ASSERT_EQ(m.indices.size(), 36U);
  EXPECT_EQ(m.vertices.size(), 6U * 4 + 5 * 4);  // each part's corners, then the edge-line vertices
  // Five squares with 4 edges of 2 ends give 40 indices over 20 line vertices, so the two lines
  // that meet at a corner share a vertex. Splitting square 10 does not double its lines.
  EXPECT_EQ(m.edge_indices.size(), 5U * 4 * 2);

  const glm::dvec3 up(0, 0, 1);
  auto part_vertices = [&](const MeshPart& p) {
    std::vector<SceneVertex> out;
    for (std::uint32_t k = p.first; k < p.first + p.count; ++k) out.push_back(m.vertices[m.indices[k]]);
    return out;
  };
  for (const MeshPart& p : m.parts) {
    // Square 10 is the only split face: its front half has material 0 and its back half material
    // 1.
    const bool back_half = p.split && p.material == 1;
    for (std::uint32_t t = p.first; t < p.first + p.count; t += 3) {
      // Only the back half of a split face is turned round.
      if (back_half) {
        EXPECT_LT(turn(m, t, up), 0.0);
      } else {
        EXPECT_GT(turn(m, t, up), 0.0);
      }
    }
    for (const SceneVertex& v : part_vertices(p)) {
      EXPECT_EQ(v.normal, back_half ? glm::vec3(0, 0, -1) : glm::vec3(0, 0, 1));
      const float x = v.position.x, y = v.position.y;
      switch (p.side) {
        case PartSide::Inherited:  // planar, unscaled
          EXPECT_EQ(v.uv, glm::vec2(x, -y));
          break;
        case PartSide::Front:  // textured but no mapping: planar, unscaled
          EXPECT_EQ(v.uv, glm::vec2(x, -y));
          break;
        case PartSide::Back:  // the back mapping even though the face is not turned
          EXPECT_EQ(v.uv, glm::vec2(x / 4, -y / 2));
          break;
        case PartSide::Both:
          if (back_half) {
            // The far corner (14, 4) of square 10 gets (7, -1). Had the 20 x 10 size of B been
            // applied as well, the values would differ.
            EXPECT_EQ(v.uv, glm::vec2(x / 2, -y / 4));  // back mapping, in inches whatever B's scale
          } else {
            EXPECT_EQ(v.uv, glm::vec2(0, 0));  // A has no texture
          }
          break;
      }
    }
  }
}

TEST(DefinitionMesh, MaskAndPaint) {
  const SidesModel s = sides_model();
  const SceneMesh painted = build_definition_mesh(s.model, s.def, all_faces(s.model, s.def), 0U);
  // Paint replaces the material on both sides of each face, also where none was set. Square 10
  // then has equal sides and needs no split, so all five squares join in one part of 5 * 6 = 30
  // indices.
  EXPECT_EQ(painted.parts, (std::vector<MeshPart>{{PartSide::Both, 0, 0, 30, false}}));

  // Keeps squares 0 and 20. The second part starts at index 6, so masked faces leave no gap.
  const SceneMesh some = build_definition_mesh(s.model, s.def, {true, false, true, false, false}, std::nullopt);
  EXPECT_EQ(some.parts, (std::vector<MeshPart>{{PartSide::Both, 0, 0, 6, false}, {PartSide::Front, 1, 6, 6, false}}));
  EXPECT_EQ(some.edge_indices.size(), 2U * 4 * 2);  // edges of hidden faces are not drawn
  EXPECT_EQ(some.bounds_min, glm::vec3(0, 0, 0));
  // Square 20 ends at x = 24. The hidden squares reach x = 44 and must not widen the bounds.
  EXPECT_EQ(some.bounds_max, glm::vec3(24, 4, 0));

  const SceneMesh none = build_definition_mesh(s.model, s.def, std::vector<bool>(5, false), std::nullopt);
  EXPECT_TRUE(none.vertices.empty());
  EXPECT_TRUE(none.indices.empty());
  EXPECT_TRUE(none.parts.empty());
  EXPECT_TRUE(none.edge_indices.empty());
  // With nothing drawn the bounds are zero, not the extreme start values of a minimum and maximum
  // search.
  EXPECT_EQ(none.bounds_min, glm::vec3(0));
  EXPECT_EQ(none.bounds_max, glm::vec3(0));
}

TEST(DefinitionMesh, TextureCoordinates) {
  struct Case {
    const char* what;
    std::vector<glm::dvec3> points;
    FaceOptions options;
    // A plain function pointer is enough because the lambdas capture nothing. It is given the
    // position of the vertex found in the mesh, so the check does not depend on the order of the
    // corners.
    glm::vec2 (*expected)(glm::vec3 p);
  };
  // The direction of a placement counts only if its flags contain 2: flags 2 and 3 project, flags
  // 1 does not. Projecting along -y gives points that differ only in y the same coordinates. At 45
  // degrees y shrinks by 0.7071 before the mapping is undone: the corner (4, 4) gives u = 1.5 and
  // v = -(2.828 - 2) / 4 = -0.207. The all-zero mapping has no inverse, which is why planar
  // coordinates take its place.
  const Case cases[] = {
      {"facing up: planar (x, -y)", square(0), {}, [](glm::vec3 p) { return glm::vec2(p.x, -p.y); }},
      {"facing down: planar (-x, -y)",
       {{0, 0, 0}, {0, 4, 0}, {4, 4, 0}, {4, 0, 0}},
       {},
       [](glm::vec3 p) { return glm::vec2(-p.x, -p.y); }},
      {"wall facing -y: planar (x, -z)",
       {{0, 0, 0}, {4, 0, 0}, {4, 0, 4}, {0, 0, 4}},
       {},
       [](glm::vec3 p) { return glm::vec2(p.x, -p.z); }},
      {"mapped, with an offset",
       square(0),
       {.front_mapping = diag(2, 4, 1, 2)},
       [](glm::vec3 p) { return glm::vec2((p.x - 1) / 2, -(p.y - 2) / 4); }},
      {"singular mapping: planar",
       square(0),
       {.front_mapping = std::array<double, 9>{}},
       [](glm::vec3 p) { return glm::vec2(p.x, -p.y); }},
      {"projected along -y onto a floor: axes across the direction",
       square(0),
       {.front_placement = FaceOptions::Placement{.flags = 2, .direction = {0, -1, 0}}},
       [](glm::vec3 p) { return glm::vec2(p.x, 0.0F); }},
      {"projected at 45 degrees, with a mapping",
       square(0),
       {.front_mapping = diag(2, 4, 1, 2),
        .front_placement = FaceOptions::Placement{.flags = 3, .direction = {0, -1, 1}}},
       [](glm::vec3 p) { return glm::vec2((p.x - 1) / 2, -(p.y * 0.70710678F - 2) / 4); }},
      {"stale direction of a positioned texture: ignored",
       square(0),
       {.front_placement = FaceOptions::Placement{.flags = 1, .direction = {0, -1, 0}}},
       [](glm::vec3 p) { return glm::vec2(p.x, -p.y); }},
      {"direction on the back side only: the front ignores it",
       square(0),
       {.back_placement = FaceOptions::Placement{.flags = 2, .direction = {0, -1, 0}}},
       [](glm::vec3 p) { return glm::vec2(p.x, -p.y); }},
  };
  for (const Case& c : cases) {
    SkpSpec spec;
    auto& d = spec.add_definition("D");
    d.add_face(c.points, c.options);
    const skp::SkpModel model = read(spec);
    const std::uint32_t def = definition_named(model, "D");
    const SceneMesh m = build_definition_mesh(model, def, {true}, std::nullopt);
    ASSERT_EQ(m.parts.size(), 1U) << c.what;
    // The faces have no material, so the part is Inherited, yet a stored mapping still shapes its
    // coordinates.
    EXPECT_EQ(m.parts[0].side, PartSide::Inherited) << c.what;
    // The first four vertices are the corners of the face. The edge-line vertices after them have
    // zero coordinates and would not match.
    for (std::uint32_t v = 0; v < 4; ++v) {
      const glm::vec2 want = c.expected(m.vertices[v].position);
      EXPECT_NEAR(m.vertices[v].uv.x, want.x, 1e-5) << c.what;
      EXPECT_NEAR(m.vertices[v].uv.y, want.y, 1e-5) << c.what;
    }
  }
}

// A floor square and a wall square meeting along y = 4, facing each other.
SceneMesh hinge(std::uint8_t shared_edge_flags, std::optional<glm::dvec3> wall_normal = std::nullopt,
                bool flat = false) {
  SkpSpec spec;
  auto& d = spec.add_definition("Hinge");
  // The shared edge goes in first so that it carries the wanted flags. The faces added next must
  // reuse it: the edge counts checked below hold only if both squares refer to this one edge.
  d.add_edge(d.vertex({0, 4, 0}), d.vertex({4, 4, 0}), shared_edge_flags);
  d.add_face(square(0));
  if (flat) {
    // Lays the second square in the plane of the first, from y = 4 to 8, so that a reversed normal
    // is exactly opposite to the first one.
    d.add_face({{0, 4, 0}, {4, 4, 0}, {4, 8, 0}, {0, 8, 0}}, {.normal = wall_normal});
  } else {
    // Without a given normal the order of these corners makes the wall face -y.
    d.add_face({{0, 4, 0}, {4, 4, 0}, {4, 4, 4}, {0, 4, 4}}, {.normal = wall_normal});
  }
  const skp::SkpModel model = read(spec);
  const std::uint32_t def = definition_named(model, "Hinge");
  return build_definition_mesh(model, def, {true, true}, std::nullopt);
}

// Counts only the vertices used by triangles, as the highest index plus one. This works because
// face vertices come before the edge-line vertices; a mesh without triangles gives 0.
std::size_t face_vertex_count(const SceneMesh& m) {
  std::uint32_t top = 0;
  for (std::uint32_t i : m.indices) top = std::max(top, i + 1);
  return top;
}

TEST(DefinitionMesh, NormalsAreSharedAcrossSoftEdgesOnly) {
  // The bit 0x10 makes the edge soft; with 6 alone, as below, it is drawn as a line. Two squares
  // have 8 corners, less the 2 that are merged.
  const SceneMesh soft = hinge(6 | 0x10);
  ASSERT_EQ(face_vertex_count(soft), 6U);  // the two shared corners are one vertex each
  // Halfway between the floor normal (0, 0, 1) and the wall normal (0, -1, 0), scaled back to unit
  // length.
  const glm::vec3 mean = glm::normalize(glm::vec3(0, -1, 1));
  int shared = 0;
  for (std::size_t v = 0; v < 6; ++v) {
    const SceneVertex& x = soft.vertices[v];
    if (x.position.y == 4 && x.position.z == 0) {
      ++shared;
      EXPECT_NEAR(glm::distance(x.normal, mean), 0.0F, 1e-6F);
    } else {
      EXPECT_TRUE(x.normal == glm::vec3(0, 0, 1) || x.normal == glm::vec3(0, -1, 0));
    }
  }
  EXPECT_EQ(shared, 2);
  // Two squares with a common side have 7 edges; leaving out the soft one gives 6 lines of 2
  // indices.
  EXPECT_EQ(soft.edge_indices.size(), 6U * 2);  // the soft edge is no line

  const SceneMesh hard = hinge(6);
  ASSERT_EQ(face_vertex_count(hard), 8U);
  // Across a hard edge nothing is merged: vertices 0 to 3 belong to the floor and 4 to 7 to the
  // wall, each with its own face normal.
  for (std::size_t v = 0; v < 4; ++v) EXPECT_EQ(hard.vertices[v].normal, glm::vec3(0, 0, 1));
  for (std::size_t v = 4; v < 8; ++v) EXPECT_EQ(hard.vertices[v].normal, glm::vec3(0, -1, 0));
  EXPECT_EQ(hard.edge_indices.size(), 7U * 2);

  // Opposite normals cancel: the face normal stands (the first face's, on
  // the vertex both share), never a zero or NaN normal.
  const SceneMesh folded = hinge(6 | 0x10, glm::dvec3(0, 0, -1), true);
  ASSERT_EQ(face_vertex_count(folded), 6U);
  for (std::size_t v = 0; v < 6; ++v) {
    const glm::vec3 n = folded.vertices[v].normal;
    EXPECT_TRUE(n == glm::vec3(0, 0, 1) || n == glm::vec3(0, 0, -1)) << v;
    // Only the corners at y = 4 are shared; the other corners of the second square may keep its
    // downward normal.
    if (folded.vertices[v].position.y == 4) {
      EXPECT_EQ(n, glm::vec3(0, 0, 1));
    }
  }

  // A stored normal of length 0 faces +z.
  const SceneMesh zero = hinge(6, glm::dvec3(0.0));
  // The corners of the wall would give -y, so +z shows that a zero normal is not worked out again
  // from the geometry.
  for (std::size_t v = 4; v < 8; ++v) EXPECT_EQ(zero.vertices[v].normal, glm::vec3(0, 0, 1));
}

TEST(DefinitionMesh, EdgeLines) {
  SkpSpec spec;
  auto& d = spec.add_definition("Lines");
  d.add_face(square(0));                                              // drawn
  d.add_face(square(10));                                             // not drawn
  d.add_edge(d.vertex({0, 0, 50}), d.vertex({0, 0, 60}));            // loose: drawn
  d.add_edge(d.vertex({1, 0, 50}), d.vertex({1, 0, 60}), 6 | 0x01);  // hidden
  d.add_edge(d.vertex({2, 0, 50}), d.vertex({2, 0, 60}), 0x08);      // smoothed
  d.add_edge(d.vertex({3, 0, 50}), d.vertex({3, 0, 60}), 0x10);      // soft
  const skp::SkpModel model = read(spec);
  const std::uint32_t def = definition_named(model, "Lines");
  // The mask hides the second square, so its four sides must go while edges that belong to no face
  // stay.
  const SceneMesh m = build_definition_mesh(model, def, {true, false}, std::nullopt);

  // Four corners of the drawn square and two ends of the loose line make 6 line vertices, for 4 +
  // 1 = 5 lines.
  ASSERT_EQ(m.vertices.size(), 4U + 6U);  // face corners, then one vertex per line end
  ASSERT_EQ(m.edge_indices.size(), 5U * 2);
  std::set<std::pair<std::array<float, 3>, std::array<float, 3>>> lines;
  for (std::size_t k = 0; k < m.edge_indices.size(); k += 2) {
    const SceneVertex& a = m.vertices.at(m.edge_indices[k]);
    const SceneVertex& b = m.vertices.at(m.edge_indices[k + 1]);
    for (const SceneVertex* v : {&a, &b}) {
      EXPECT_EQ(v->normal, glm::vec3(0, 0, 1));
      EXPECT_EQ(v->uv, glm::vec2(0, 0));
    }
    // Lines never use the four face vertices, so their fixed normal and zero coordinates cannot
    // disturb the shading or texture of the face.
    EXPECT_GE(std::min(m.edge_indices[k], m.edge_indices[k + 1]), 4U);
    // Sorting the two ends makes the direction of a line irrelevant. std::minmax returns
    // references to these temporary arrays, so the pair must be copied into the set within this
    // same statement. The set would hide a line drawn twice, but the index count above rules that
    // out.
    lines.insert(std::minmax(std::array{a.position.x, a.position.y, a.position.z},
                             std::array{b.position.x, b.position.y, b.position.z}));
  }
  using P = std::array<float, 3>;
  const std::set<std::pair<P, P>> expected = {
      std::minmax(P{0, 0, 50}, P{0, 0, 60}), std::minmax(P{0, 0, 0}, P{4, 0, 0}), std::minmax(P{4, 0, 0}, P{4, 4, 0}),
      std::minmax(P{4, 4, 0}, P{0, 4, 0}), std::minmax(P{0, 4, 0}, P{0, 0, 0})};
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(m.bounds_max, glm::vec3(4, 4, 60));  // lines count in the bounds
}

// Texture coordinates of SketchUp's own test file against the values its
// Ruby API tests assert (inches of texture; 20 x 20 in per repeat).
TEST(DefinitionMesh, RealFileTextureCoordinates) {
  const std::filesystem::path path = std::filesystem::path(TARNIS_FIXTURES_DIR) / "skp" / "uv_tile_at.skp";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "real SketchUp fixture not found: " << path;
  auto loaded = skp::load_skp_file(path, true);
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  const skp::SkpModel& model = *loaded;

  using P = glm::dvec3;
  using UV = glm::dvec2;
  // 39.37 inches are one metre, and the expected 19.685 is half of that.
  const std::vector<P> unit{{39.37, 0, 0}, {39.37, 39.37, 0}, {0, 39.37, 0}, {0, 0, 0}};
  struct Case {
    const char* definition;  // nullptr: the root
    std::vector<P> corners;
    std::vector<UV> uv;
  };
  // The root quad follows u = 2(x - 10) and v = -(y + 20), so it covers unequal scales and an
  // offset together. In the perpendicular case corners that differ only in y share their
  // coordinates. At an angle the v range shrinks to 19.685 * 0.7071 = 13.919.
  const Case cases[] = {
      {nullptr, {{10, 20, 0}, {40, 20, 0}, {40, 80, 0}, {10, 80, 0}}, {{0, -40}, {60, -40}, {60, -100}, {0, -100}}},
      {"MaterialPositioned", unit, {{19.685, 0}, {19.685, -19.685}, {0, -19.685}, {0, 0}}},
      {"MaterialProjectedParallel", unit, {{19.685, 0}, {19.685, -19.685}, {0, -19.685}, {0, 0}}},
      {"MaterialProjectedPerpendicular", unit, {{19.685, 19.685}, {19.685, 19.685}, {0, 19.685}, {0, 19.685}}},
      {"MaterialProjectedAtAngle", unit, {{19.685, 13.919}, {19.685, 0}, {0, 0}, {0, 13.919}}},
  };
  for (const Case& c : cases) {
    const std::uint32_t def = c.definition ? definition_named(model, c.definition) : model.root;
    const char* what = c.definition ? c.definition : "root quad";
    const SceneMesh m = build_definition_mesh(model, def, all_faces(model, def), std::nullopt);
    ASSERT_EQ(m.parts.size(), 1U) << what;
    EXPECT_NE(m.parts[0].side, PartSide::Inherited) << what;
    for (std::size_t k = 0; k < c.corners.size(); ++k) {
      // Corners are found by position, as their order in the mesh is not part of this test. Face
      // vertices come first, so the search meets them before the edge-line vertices at the same
      // places, whose coordinates are zero.
      const auto at = std::find_if(m.vertices.begin(), m.vertices.end(), [&](const SceneVertex& v) {
        return glm::distance(glm::dvec3(v.position), c.corners[k]) < 1e-3;
      });
      ASSERT_NE(at, m.vertices.end()) << what << " corner " << k;
      EXPECT_NEAR(at->uv.x, c.uv[k].x, 1e-2) << what << " corner " << k;
      EXPECT_NEAR(at->uv.y, c.uv[k].y, 1e-2) << what << " corner " << k;
    }
  }

  // Without a stored mapping the planar coordinates are kept, in inches.
  const std::uint32_t plain = definition_named(model, "MaterialNotPositioned");
  const SceneMesh p = build_definition_mesh(model, plain, all_faces(model, plain), std::nullopt);
  // The square starts at x = 19.685 and u starts there too, so planar coordinates are measured
  // from the origin of the definition and not from a corner of the face.
  const std::vector<std::pair<P, UV>> plain_corners{{{59.055, 0, 0}, {59.055, 0}},
                                                    {{59.055, 39.37, 0}, {59.055, -39.37}},
                                                    {{19.685, 39.37, 0}, {19.685, -39.37}},
                                                    {{19.685, 0, 0}, {19.685, 0}}};
  for (const auto& [corner, uv] : plain_corners) {
    const auto at = std::find_if(p.vertices.begin(), p.vertices.end(), [&](const SceneVertex& v) {
      return glm::distance(glm::dvec3(v.position), corner) < 1e-3;
    });
    ASSERT_NE(at, p.vertices.end());
    EXPECT_NEAR(at->uv.x, uv.x, 1e-2);
    EXPECT_NEAR(at->uv.y, uv.y, 1e-2);
  }
}

}  // namespace
}  // namespace tarnis::scene
