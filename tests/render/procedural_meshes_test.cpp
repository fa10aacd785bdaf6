// The built-in meshes: primitive counts, normals and winding, the light
// bodies and audience figures, and the beam cone.

#include <gtest/gtest.h>

#include <cmath>
#include <glm/geometric.hpp>
#include <set>

#include "render/meshes.hpp"

namespace tarnis::render {
namespace {

bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

template <typename Vertex>
void expect_valid_indices(const Mesh<Vertex>& mesh) {
  // Indices come in whole triangles and each must name an existing vertex. A failed ASSERT leaves
  // only this helper, so the calling test carries on.
  ASSERT_EQ(mesh.indices.size() % 3, 0u);
  for (std::uint32_t i : mesh.indices) ASSERT_LT(i, mesh.vertices.size());
}

// Every triangle turns counter-clockwise seen from the side its normals face.
template <typename Vertex>
void expect_front_faces_outward(const Mesh<Vertex>& mesh) {
  // Written as t + 2 < size so that an empty mesh does not wrap the unsigned size below zero.
  for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
    const Vertex& a = mesh.vertices[mesh.indices[t]];
    const Vertex& b = mesh.vertices[mesh.indices[t + 1]];
    const Vertex& c = mesh.vertices[mesh.indices[t + 2]];
    // The cross product of two edges points to the side from which a, b, c run counter-clockwise,
    // and its length is twice the triangle's area.
    const glm::vec3 face = glm::cross(b.pos - a.pos, c.pos - a.pos);
    // A triangle without area has no facing, and its dot product near 0 would fail the strict
    // comparison below.
    if (glm::length(face) < 1e-9f) continue;  // the closing sliver of a ring
    // Summing the three normals gives a fair outward direction on curved shapes too, where the
    // corners' normals differ.
    EXPECT_GT(glm::dot(face, a.normal + b.normal + c.normal), 0.0f) << "triangle " << t / 3;
  }
}

TEST(ProceduralMeshes, PrimitiveCountsFollowTheirFormulas) {
  for (int n : {3, 8, 24, 32}) {
    SCOPED_TRACE(n);
    FixtureMesh disc;
    mesh_disc(disc, 0.1f, 0.2f, n, kPartBodyLens, 1.0f);
    // A centre plus n + 1 rim vertices, with one triangle per side: n = 8 gives 10 vertices and 24
    // indices.
    EXPECT_EQ(disc.vertices.size(), static_cast<std::size_t>(n + 2));
    EXPECT_EQ(disc.indices.size(), static_cast<std::size_t>(3 * n));
    FixtureMesh open, closed;
    mesh_frustum(open, -0.1f, 0.1f, 0.2f, 0.25f, n, kPartHead, false);
    mesh_frustum(closed, -0.1f, 0.1f, 0.2f, 0.25f, n, kPartHead, true);
    // Two rings of n + 1 vertices and two triangles per side. For n = 8 that is 18 vertices and 48
    // indices, and closing adds a single disc, giving 28 and 72.
    EXPECT_EQ(open.vertices.size(), static_cast<std::size_t>(2 * (n + 1)));
    EXPECT_EQ(open.indices.size(), static_cast<std::size_t>(6 * n));
    EXPECT_EQ(closed.vertices.size(), static_cast<std::size_t>(2 * (n + 1) + n + 2));
    EXPECT_EQ(closed.indices.size(), static_cast<std::size_t>(6 * n + 3 * n));
    expect_valid_indices(closed);
  }
  FixtureMesh box;
  mesh_box(box, {-1, -2, -3}, {1, 2, 3}, kPartHousing);
  // Four vertices for each of the six faces, since corners are not shared between faces with
  // different normals; two triangles a face make 36 indices.
  EXPECT_EQ(box.vertices.size(), 24u);
  EXPECT_EQ(box.indices.size(), 36u);
  CrowdMesh segment;
  person_segment(segment, {0, 0, 0}, {0, 0, 1}, 0.1f, 0.1f, 0.1f, 0.1f, 0);
  EXPECT_EQ(segment.vertices.size(), 24u);
  EXPECT_EQ(segment.indices.size(), 36u);
  for (int rings : {1, 3, 6}) {
    CrowdMesh ellipsoid;
    person_ellipsoid(ellipsoid, {0, 0, 1}, {0.1f, 0.1f, 0.1f}, 3.14159265f, rings, 0);
    // Each ring line has 9 vertices for 8 sides, and each band between two lines has 8 * 6 = 48
    // indices. Three rings therefore give 36 vertices and 144 indices.
    EXPECT_EQ(ellipsoid.vertices.size(), static_cast<std::size_t>(9 * (rings + 1)));
    EXPECT_EQ(ellipsoid.indices.size(), static_cast<std::size_t>(48 * rings));
    expect_valid_indices(ellipsoid);
  }
}

TEST(ProceduralMeshes, ClosedShapesFaceOutward) {
  FixtureMesh box;
  mesh_box(box, {-0.4f, -0.3f, -0.56f}, {0.4f, 0.3f, -0.36f}, kPartHousing);
  const glm::vec3 centre(0.0f, 0.0f, -0.46f);
  // Tests the normals against the box's centre first. The winding check compares triangles only
  // with their own normals, so alone it would pass a box with both turned inwards.
  for (const FixtureVertex& v : box.vertices) EXPECT_GT(glm::dot(v.normal, v.pos - centre), 0.0f);
  expect_front_faces_outward(box);
  FixtureMesh frustum;
  mesh_frustum(frustum, -0.24f, -0.16f, 0.16f, 0.25f, 24, kPartHead, true);
  expect_front_faces_outward(frustum);
  FixtureMesh down;
  // The last argument is -1 here against 1 in the count test: a disc facing the other way must
  // reverse its winding along with its normals.
  mesh_disc(down, 0.0f, 1.0f, 12, kPartHousing, -1.0f);
  expect_front_faces_outward(down);
  CrowdMesh segment;
  person_segment(segment, {0.1f, 0.0f, 0.06f}, {0.105f, 0.0f, 0.86f}, 0.065f, 0.07f, 0.08f, 0.085f, 0);
  expect_front_faces_outward(segment);
  CrowdMesh ellipsoid;
  person_ellipsoid(ellipsoid, {0, 0, 1.6f}, {0.1f, 0.105f, 0.12f}, 3.14159265f, 6, 0);
  expect_front_faces_outward(ellipsoid);
}

TEST(ProceduralMeshes, FrustumSlopeAndDegenerateNormals) {
  FixtureMesh straight;
  mesh_frustum(straight, 0.0f, 1.0f, 0.2f, 0.2f, 8, kPartHousing, false);
  for (const FixtureVertex& v : straight.vertices) {
    // Equal radii mean no slope, so the side normals stay level.
    EXPECT_FLOAT_EQ(v.normal.z, 0.0f);
    EXPECT_NEAR(glm::length(v.normal), 1.0f, 1e-6f);
  }
  FixtureMesh flat;  // z0 = z1: the slope uses 0.0001 as the height
  mesh_frustum(flat, 0.5f, 0.5f, 0.2f, 0.1f, 8, kPartHousing, false);
  // The radius shrinks by 0.1 over the substitute height 0.0001, a slope of 1000, so the normal
  // points almost straight along z. Dividing by the true height of 0 would give no usable number.
  const float k = 0.1f / 0.0001f;
  EXPECT_NEAR(flat.vertices[0].normal.z, k / std::sqrt(1.0f + k * k), 1e-6f);

  FixtureMesh quad;
  const glm::vec3 same[4] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
  const glm::vec2 uvs[4] = {};
  mesh_quad(quad, same, kPartBodyLens, uvs);
  // Four equal corners span no plane, and the normal must stay zero instead of turning into NaN
  // through a division by zero length.
  for (const FixtureVertex& v : quad.vertices) EXPECT_EQ(v.normal, glm::vec3(0.0f));
  CrowdMesh point;
  person_segment(point, {0, 0, 1}, {0, 0, 1}, 0.1f, 0.1f, 0.1f, 0.1f, 0);
  // A segment of zero length has no direction, so only finite values are asked for, not a
  // particular normal.
  for (const CrowdVertex& v : point.vertices) EXPECT_TRUE(finite(v.normal) && finite(v.pos));
  CrowdMesh sideways;  // along y: the reference axis switches to x
  person_segment(sideways, {0, 0, 0}, {0, 1, 0}, 0.1f, 0.2f, 0.1f, 0.2f, 0);
  // A reference axis parallel to the segment would give a zero cross product; unit normals show
  // that the switch took place.
  for (const CrowdVertex& v : sideways.vertices) EXPECT_NEAR(glm::length(v.normal), 1.0f, 1e-5f);
}

TEST(ProceduralMeshes, LightBodiesHaveTheirPiecesAndLensCoordinates) {
  struct Expected {
    std::uint32_t code;
    std::size_t vertices, indices;
  };
  // Sums of the pieces: boxes 24/36, quads 4/6, discs of n n+2/3n, frustums
  // of n 2(n+1)/6n plus a disc when closed.
  for (const Expected& e : {Expected{0, 468, 1044}, Expected{1, 208, 528}, Expected{2, 52, 78}, Expected{3, 28, 42},
                            Expected{4, 28, 42}, Expected{5, 184, 492}, Expected{6, 28, 42}, Expected{7, 28, 42}}) {
    // The totals can be checked by hand: code 2 has 52 vertices and 78 indices, which is two boxes
    // (48 and 72) and one quad (4 and 6).
    SCOPED_TRACE(e.code);
    const FixtureMesh m = fixture_mesh(e.code);
    EXPECT_EQ(m.vertices.size(), e.vertices);
    EXPECT_EQ(m.indices.size(), e.indices);
    expect_valid_indices(m);
  }
  // Codes run from 0 to 7; the next one yields an empty mesh.
  EXPECT_TRUE(fixture_mesh(8).vertices.empty());

  // The moving head's lens is its last piece: a disc on the head.
  const FixtureMesh head = fixture_mesh(0);
  // A disc of 32 sides has 34 vertices, the centre first and then the rim. This offset holds only
  // while the lens is the last piece appended.
  const auto lens_begin = head.vertices.end() - 34;
  EXPECT_EQ(lens_begin->uv, glm::vec2(0.0f));  // centre
  for (auto v = lens_begin; v != head.vertices.end(); ++v) {
    EXPECT_EQ(v->info, kPartHeadLens);
    EXPECT_FLOAT_EQ(v->pos.z, 0.205f);
    if (v != lens_begin) {
      // Rim coordinates lie on the unit circle, so the length of uv runs from 0 at the lens centre
      // to 1 at its edge.
      EXPECT_NEAR(glm::length(v->uv), 1.0f, 1e-5f);
    }
  }
  std::set<std::uint32_t> parts;
  for (const FixtureVertex& v : head.vertices) parts.insert(v.info);
  // Comparing whole sets catches a part that is missing as well as one that does not belong.
  EXPECT_EQ(parts, (std::set<std::uint32_t>{kPartHousing, kPartYoke, kPartHead, kPartHeadLens, kPartTrim}));

  // A strobe's window is a lens quad with corner coordinates.
  const FixtureMesh strobe = fixture_mesh(2);
  // The window must be the last piece, as its quad is found by stepping back four vertices.
  // Corners 0 and 2 are diagonal opposites.
  const auto window = strobe.vertices.end() - 4;
  EXPECT_EQ(window[0].uv, glm::vec2(-1, -1));
  EXPECT_EQ(window[2].uv, glm::vec2(1, 1));
  EXPECT_EQ(window[0].info, kPartBodyLens);
  EXPECT_EQ(window[0].normal, glm::vec3(0, 0, 1));
  for (const FixtureVertex& v : strobe.vertices) {
    if (v.info != kPartBodyLens) {
      EXPECT_EQ(v.uv, glm::vec2(0.0f));
    }
  }
}

TEST(ProceduralMeshes, AudienceFiguresByKind) {
  const CrowdMesh man = crowd_person_mesh(0);
  const CrowdMesh trousers = crowd_person_mesh(1);
  const CrowdMesh skirt = crowd_person_mesh(2);
  // 14 or 16 segments, a 6-ring head and a 3-ring hair cap.
  EXPECT_EQ(man.vertices.size(), 14u * 24 + 63 + 36);
  // In numbers, 504 + 288 + 144 = 936 indices for kind 0, the last two terms being the head and
  // the hair cap.
  EXPECT_EQ(man.indices.size(), 14u * 36 + 288 + 144);
  EXPECT_EQ(trousers.vertices.size(), 16u * 24 + 63 + 36);
  EXPECT_EQ(skirt.indices.size(), trousers.indices.size());
  EXPECT_TRUE(crowd_person_mesh(3).vertices.empty());
  for (const CrowdMesh* m : {&man, &trousers, &skirt}) expect_valid_indices(*m);

  // Bit 16 of info is clear throughout kind 0 and set on every vertex of kinds 1 and 2.
  for (const CrowdVertex& v : man.vertices) EXPECT_EQ(v.info & 65536u, 0u);
  for (const CrowdMesh* m : {&trousers, &skirt}) {
    for (const CrowdVertex& v : m->vertices) EXPECT_EQ(v.info & 65536u, 65536u);
  }

  // Kinds 1 and 2 differ only in the legs: trouser-coloured against bare,
  // hips against skirt.
  ASSERT_EQ(trousers.vertices.size(), skirt.vertices.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < trousers.vertices.size(); ++i) {
    const CrowdVertex& a = trousers.vertices[i];
    const CrowdVertex& b = skirt.vertices[i];
    // Pairing vertices by index works only while both kinds append their pieces in the same order.
    if (a.pos == b.pos && a.normal == b.normal && a.info == b.info) continue;
    ++differing;
    // The second byte of info is the body group and the lowest byte the surface: groups 4 and 5
    // are the two legs, whose surface changes while their positions do not.
    const std::uint32_t group = (a.info >> 8) & 255u;
    if (group == 4 || group == 5) {
      EXPECT_EQ(a.info & 255u, 2u);  // trousers
      EXPECT_EQ(b.info & 255u, 0u);  // bare skin
      EXPECT_EQ(a.pos, b.pos);
    } else {
      EXPECT_EQ(group, 0u);  // hips against skirt
    }
  }
  // Two leg segments and one hip segment of 24 vertices each, 72 in all. Every vertex of the three
  // has to differ.
  EXPECT_EQ(differing, 2u * 24 + 24);

  // The lightstick hangs from the +x hand.
  std::size_t stick = 0;
  for (const CrowdVertex& v : man.vertices) {
    if ((v.info & 255u) == 5u) {
      ++stick;
      EXPECT_EQ((v.info >> 8) & 255u, 2u);
      // The stick's vertices must all have x between 0.235 and 0.295.
      EXPECT_NEAR(v.pos.x, 0.215f + 0.05f, 0.03f);
    }
  }
  EXPECT_EQ(stick, 24u);
  // The figures face -y: the shoes point that way.
  float shoe_y = 0.0f;
  for (const CrowdVertex& v : man.vertices) {
    // Starts from 0 and only goes down, so a mesh without shoe vertices leaves 0 and fails the
    // check below.
    if ((v.info & 255u) == 4u) shoe_y = std::min(shoe_y, v.pos.y);
  }
  EXPECT_LT(shoe_y, -0.09f);
}

TEST(ProceduralMeshes, BeamCone) {
  const ConeMesh cone = beam_cone_mesh();
  // Two rings of 24 vertices, at 0 to 23 and 24 to 47, plus the two cap centres. Each of the 24
  // sides takes four triangles, or 12 indices, which makes 288.
  ASSERT_EQ(cone.vertices.size(), 50u);
  ASSERT_EQ(cone.indices.size(), 288u);
  expect_valid_indices(cone);
  EXPECT_EQ(cone.vertices[48].unit, glm::vec3(0, 0, 0));
  EXPECT_EQ(cone.vertices[49].unit, glm::vec3(0, 0, 1));
  // Vertices are 15 degrees apart, so vertex 6 stands at 90 degrees; vertex 30 is its partner on
  // the second ring, at z = 1.
  EXPECT_NEAR(cone.vertices[6].unit.x, 0.0f, 1e-6f);  // a quarter turn
  EXPECT_NEAR(cone.vertices[6].unit.y, 1.0f, 1e-6f);
  EXPECT_EQ(cone.vertices[30].unit.z, 1.0f);
  const std::vector<std::uint32_t> first(cone.indices.begin(), cone.indices.begin() + 12);
  // One side in order: two triangles of the wall, one of the cap around centre 49 and one around
  // centre 48, the last turned the other way because it faces the opposite side.
  EXPECT_EQ(first, (std::vector<std::uint32_t>{0, 1, 25, 0, 25, 24, 49, 24, 25, 48, 1, 0}));
  const std::vector<std::uint32_t> last(cone.indices.end() - 12, cone.indices.end());
  // Side 23 wraps back to vertices 0 and 24. The rings repeat no vertex at the seam, so without
  // the wrap the indices would run into the second ring and the cap centre.
  EXPECT_EQ(last, (std::vector<std::uint32_t>{23, 0, 24, 23, 24, 47, 49, 47, 24, 48, 0, 23}));
}

}  // namespace
}  // namespace tarnis::render
