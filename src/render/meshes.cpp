/*
 * Builds in code the triangle meshes of the light fixtures, the crowd figures and the beam cone.
 * The small builders append to a mesh passed in, offsetting their indices by the vertices already
 * there, so a figure is assembled by calling them one after another on the same mesh. Triangles
 * run counter-clockwise seen from the side their normals point to. Fixture vertices carry a part
 * number and crowd vertices a packed info word, so pieces that move or are coloured differently
 * can live in one mesh.
 */
#include "render/meshes.hpp"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <numbers>

namespace tarnis::render {

namespace {

constexpr float kTau = 2.0f * std::numbers::pi_v<float>;

// A vector whose reciprocal length is not a finite positive number
// normalises to zero.
glm::vec3 safe_normalize(glm::vec3 v) {
  // A zero vector gives an infinite reciprocal and an overflowing one gives 0; both fail the test
  // below, so degenerate faces get a zero normal instead of NaN.
  const float inv = 1.0f / std::sqrt(glm::dot(v, v));
  if (!std::isfinite(inv) || inv <= 0.0f) return glm::vec3(0.0f);
  return v * inv;
}

// Angle of step i of n around a circle (0 for a circle of no steps).
float step_angle(int i, int n) { return n > 0 ? static_cast<float>(i) * kTau / static_cast<float>(n) : 0.0f; }

template <typename Vertex>
std::uint32_t next_index(const Mesh<Vertex>& mesh) {
  // Has to be read before a builder pushes its own vertices, since it is the index the first of
  // them will get.
  return static_cast<std::uint32_t>(mesh.vertices.size());
}

template <typename Vertex>
void push_quad_indices(Mesh<Vertex>& mesh, std::uint32_t o) {
  // Two triangles that share the diagonal from corner 0 to corner 2, both with the winding of the
  // corners.
  mesh.indices.insert(mesh.indices.end(), {o, o + 1, o + 2, o, o + 2, o + 3});
}

// A rectangle facing +z whose uv runs from -1 to 1 on both axes. The fixtures place it 0.001 in
// front of the face behind it, such as 0.071 over a trim ending at 0.07, so that the two do not
// lie in one plane.
void lens_quad(FixtureMesh& mesh, float hx, float hy, float z, std::uint32_t part) {
  const glm::vec3 corners[4] = {{-hx, -hy, z}, {hx, -hy, z}, {hx, hy, z}, {-hx, hy, z}};
  const glm::vec2 uvs[4] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
  mesh_quad(mesh, corners, part, uvs);
}

}  // namespace

// The normal comes from the first three corners only, so the four should lie in a plane. Corners
// (0,0,0), (1,0,0), (1,1,0) give +z. Vertices are not shared with neighbouring quads, which keeps
// edges sharp.
void mesh_quad(FixtureMesh& mesh, const glm::vec3 (&corners)[4], std::uint32_t part, const glm::vec2 (&uvs)[4]) {
  const glm::vec3 normal = safe_normalize(glm::cross(corners[1] - corners[0], corners[2] - corners[0]));
  const std::uint32_t o = next_index(mesh);
  for (int i = 0; i < 4; ++i) mesh.vertices.push_back(FixtureVertex{corners[i], normal, part, uvs[i]});
  push_quad_indices(mesh, o);
}

// `lo` must be below `hi` on every axis: swapping them on one axis turns the winding and the
// normals inwards. A box adds 24 vertices and 36 indices, with uv zero throughout.
void mesh_box(FixtureMesh& mesh, glm::vec3 lo, glm::vec3 hi, std::uint32_t part) {
  const glm::vec2 z2(0.0f);
  const glm::vec2 uvs[4] = {z2, z2, z2, z2};
  const auto quad = [&](glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d) {
    const glm::vec3 corners[4] = {a, b, c, d};
    mesh_quad(mesh, corners, part, uvs);
  };
  // Each face counter-clockwise seen from outside.
  quad({lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z});  // top
  quad({lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, lo.y, lo.z});  // bottom
  quad({lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z});  // -y
  quad({hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z});  // +x
  quad({hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z});  // +y
  quad({lo.x, hi.y, lo.z}, {lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z});  // -x
}

// A fan around a centre vertex. The rim has n + 1 vertices, the last at the position of the first,
// so 32 segments make 34 vertices and 96 indices. The uv is the unit circle whatever the radius.
// With no segments, vertices are added but no triangles.
void mesh_disc(FixtureMesh& mesh, float z, float radius, int segments, std::uint32_t part, float facing) {
  const int n = std::max(segments, 0);
  const glm::vec3 normal(0.0f, 0.0f, facing > 0.0f ? 1.0f : -1.0f);
  const std::uint32_t centre = next_index(mesh);
  mesh.vertices.push_back(FixtureVertex{{0.0f, 0.0f, z}, normal, part, {0.0f, 0.0f}});
  for (int i = 0; i <= n; ++i) {
    const float theta = step_angle(i, n);
    const float c = std::cos(theta), s = std::sin(theta);
    mesh.vertices.push_back(FixtureVertex{{radius * c, radius * s, z}, normal, part, {c, s}});
  }
  for (int i = 0; i < n; ++i) {
    const std::uint32_t a = centre + 1 + static_cast<std::uint32_t>(i);
    // The rim runs counter-clockwise seen from +z, so a disc facing -z swaps two indices to stay
    // in step with its normal. A `facing` of 0 counts as -z in both places.
    if (facing > 0.0f) {
      mesh.indices.insert(mesh.indices.end(), {centre, a, a + 1});
    } else {
      mesh.indices.insert(mesh.indices.end(), {centre, a + 1, a});
    }
  }
}

// The side wall of a cone section, for z0 below z1. Neighbouring segments share vertices and their
// radial normals, so the wall shades as round. `closed` caps the z0 end only; the other end stays
// open.
void mesh_frustum(FixtureMesh& mesh, float z0, float z1, float r0, float r1, int segments, std::uint32_t part,
                  bool closed) {
  const int n = std::max(segments, 0);
  // The slope tilts the normals along z: radii 0.26 to 0.24 over a height of 0.06 give k = 0.33,
  // leaning towards the narrow end. The floor on the height avoids a division by zero.
  const float k = (r0 - r1) / std::max(std::fabs(z1 - z0), 0.0001f);
  const std::uint32_t first = next_index(mesh);
  for (int i = 0; i <= n; ++i) {
    const float theta = step_angle(i, n);
    const float c = std::cos(theta), s = std::sin(theta);
    const glm::vec3 normal = safe_normalize({c, s, k});
    mesh.vertices.push_back(FixtureVertex{{r0 * c, r0 * s, z0}, normal, part, {0.0f, 0.0f}});
    mesh.vertices.push_back(FixtureVertex{{r1 * c, r1 * s, z1}, normal, part, {0.0f, 0.0f}});
  }
  for (int i = 0; i < n; ++i) {
    // Vertices alternate between the z0 and z1 rims, so each segment starts two further on and o +
    // 2, o + 3 are the next pair.
    const std::uint32_t o = first + 2 * static_cast<std::uint32_t>(i);
    mesh.indices.insert(mesh.indices.end(), {o, o + 2, o + 1, o + 1, o + 2, o + 3});
  }
  if (closed) mesh_disc(mesh, z0, r0, n, part, -1.0f);
}

FixtureMesh fixture_mesh(std::uint32_t code) {
  FixtureMesh m;
  // In each fixture the light leaves along +z, with the lens facing that way. An unknown code
  // gives an empty mesh.
  switch (code) {
    case 0:  // moving head
      mesh_box(m, {-0.4f, -0.3f, -0.56f}, {0.4f, 0.3f, -0.36f}, kPartHousing);
      mesh_box(m, {-0.16f, -0.305f, -0.5f}, {0.16f, -0.3f, -0.42f}, kPartTrim);
      mesh_box(m, {-0.44f, -0.08f, -0.52f}, {-0.4f, 0.08f, -0.4f}, kPartTrim);
      mesh_box(m, {0.4f, -0.08f, -0.52f}, {0.44f, 0.08f, -0.4f}, kPartTrim);
      mesh_frustum(m, -0.36f, -0.32f, 0.22f, 0.22f, 20, kPartYoke, false);
      mesh_box(m, {-0.38f, -0.11f, -0.34f}, {0.38f, 0.11f, -0.26f}, kPartYoke);
      mesh_box(m, {-0.38f, -0.1f, -0.3f}, {-0.3f, 0.1f, 0.08f}, kPartYoke);
      mesh_box(m, {0.3f, -0.1f, -0.3f}, {0.38f, 0.1f, 0.08f}, kPartYoke);
      mesh_frustum(m, -0.24f, -0.16f, 0.16f, 0.25f, 24, kPartHead, true);
      mesh_frustum(m, -0.16f, 0.16f, 0.25f, 0.26f, 24, kPartHead, false);
      // The front ring turns with the head and the tilt hubs with the yoke:
      // only the base's trim stays put.
      mesh_frustum(m, 0.16f, 0.22f, 0.26f, 0.24f, 24, kPartHead, false);
      // The hubs bridge the gap from the arms' inner faces at 0.3 to 0.26, just outside the head,
      // whose radius is 0.255 at that height.
      mesh_box(m, {-0.3f, -0.05f, -0.05f}, {-0.26f, 0.05f, 0.05f}, kPartYoke);
      mesh_box(m, {0.26f, -0.05f, -0.05f}, {0.3f, 0.05f, 0.05f}, kPartYoke);
      // Set 0.015 behind the ring's front edge. The ring's radius there is 0.245, so a lens of
      // 0.235 fits inside without cutting through it.
      mesh_disc(m, 0.205f, 0.235f, 32, kPartHeadLens, 1.0f);
      break;
    case 1:  // PAR
      mesh_frustum(m, -0.3f, 0.18f, 0.2f, 0.22f, 24, kPartHousing, true);
      mesh_frustum(m, 0.18f, 0.22f, 0.22f, 0.2f, 24, kPartTrim, false);
      mesh_disc(m, 0.2f, 0.205f, 32, kPartBodyLens, 1.0f);
      mesh_box(m, {-0.26f, -0.03f, -0.12f}, {-0.23f, 0.03f, 0.1f}, kPartTrim);
      mesh_box(m, {0.23f, -0.03f, -0.12f}, {0.26f, 0.03f, 0.1f}, kPartTrim);
      break;
    case 2:  // strobe
      mesh_box(m, {-0.45f, -0.14f, -0.14f}, {0.45f, 0.14f, 0.06f}, kPartHousing);
      mesh_box(m, {-0.47f, -0.16f, 0.04f}, {0.47f, 0.16f, 0.07f}, kPartTrim);
      lens_quad(m, 0.42f, 0.11f, 0.071f, kPartBodyLens);
      break;
    case 3:  // blinder
      mesh_box(m, {-0.42f, -0.42f, -0.18f}, {0.42f, 0.42f, 0.04f}, kPartHousing);
      lens_quad(m, 0.4f, 0.4f, 0.041f, kPartBodyLens);
      break;
    case 4:  // batten
      mesh_box(m, {-0.5f, -0.05f, -0.07f}, {0.5f, 0.05f, 0.03f}, kPartHousing);
      lens_quad(m, 0.48f, 0.035f, 0.031f, kPartBodyLens);
      break;
    case 5:  // follow spot
      mesh_frustum(m, -0.55f, 0.3f, 0.15f, 0.15f, 24, kPartHousing, true);
      mesh_frustum(m, 0.3f, 0.42f, 0.18f, 0.2f, 24, kPartTrim, false);
      mesh_disc(m, 0.42f, 0.2f, 32, kPartBodyLens, 1.0f);
      mesh_box(m, {-0.05f, -0.3f, -0.25f}, {0.05f, -0.15f, 0.1f}, kPartTrim);
      break;
    case 6:  // laser
      mesh_box(m, {-0.3f, -0.2f, -0.3f}, {0.3f, 0.2f, 0.1f}, kPartHousing);
      lens_quad(m, 0.12f, 0.06f, 0.101f, kPartBodyLens);
      break;
    case 7:  // LED matrix
      mesh_box(m, {-0.5f, -0.5f, -0.12f}, {0.5f, 0.5f, 0.0f}, kPartHousing);
      lens_quad(m, 0.48f, 0.48f, 0.001f, kPartBodyLens);
      break;
    default: break;
  }
  return m;
}

void person_quad(CrowdMesh& mesh, const glm::vec3 (&corners)[4], std::uint32_t info) {
  const glm::vec3 normal = safe_normalize(glm::cross(corners[1] - corners[0], corners[2] - corners[0]));
  const std::uint32_t o = next_index(mesh);
  for (const glm::vec3& p : corners) mesh.vertices.push_back(CrowdVertex{p, normal, info});
  push_quad_indices(mesh, o);
}

// A tapered box from `a` to `b`. s0 and s1 are the half-widths at `a`, s2 and s3 those at `b`, so
// swapping the end points means swapping the pairs too. For a vertical segment the first of each
// pair is along x and the second along y: 0.17 and 0.11 make a body 0.34 wide and 0.22 deep.
void person_segment(CrowdMesh& mesh, glm::vec3 a, glm::vec3 b, float s0, float s1, float s2, float s3,
                    std::uint32_t info) {
  const glm::vec3 w = safe_normalize(b - a);
  // The reference must not be nearly parallel to the segment, or the cross product shrinks towards
  // zero and the box loses its width; segments close to the y axis therefore use x.
  const glm::vec3 ref = std::fabs(w.y) > 0.9f ? glm::vec3(1.0f, 0.0f, 0.0f) : glm::vec3(0.0f, 1.0f, 0.0f);
  const glm::vec3 u = safe_normalize(glm::cross(ref, w));
  const glm::vec3 v = safe_normalize(glm::cross(w, u));
  const glm::vec3 c0 = a - s0 * u - s1 * v, c1 = a + s0 * u - s1 * v, c2 = a + s0 * u + s1 * v,
                  c3 = a - s0 * u + s1 * v;
  const glm::vec3 d0 = b - s2 * u - s3 * v, d1 = b + s2 * u - s3 * v, d2 = b + s2 * u + s3 * v,
                  d3 = b - s2 * u + s3 * v;
  const auto quad = [&](glm::vec3 p0, glm::vec3 p1, glm::vec3 p2, glm::vec3 p3) {
    const glm::vec3 corners[4] = {p0, p1, p2, p3};
    person_quad(mesh, corners, info);
  };
  quad(c0, c1, d1, d0);
  quad(c1, c2, d2, d1);
  quad(c2, c3, d3, d2);
  quad(c3, c0, d0, d3);
  quad(d0, d1, d2, d3);  // end
  quad(c3, c2, c1, c0);  // start
}

// Rings run from the +z pole down to the angle `theta_max`: pi closes the shape, less leaves an
// open cap. Each ring has nine vertices, the last repeating the first position, so six rings of
// faces take 63 vertices. The normals are the unit sphere's directions, which is exact for equal
// radii and close for nearly equal ones.
void person_ellipsoid(CrowdMesh& mesh, glm::vec3 centre, glm::vec3 radii, float theta_max, int rings,
                      std::uint32_t info) {
  const int r = std::max(rings, 0);
  const std::uint32_t first = next_index(mesh);
  for (int j = 0; j <= r; ++j) {
    const float theta = r == 0 ? 0.0f : static_cast<float>(j) * theta_max / static_cast<float>(r);
    for (int k = 0; k <= 8; ++k) {
      const float phi = static_cast<float>(k) * kTau / 8.0f;
      const glm::vec3 dir(std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta));
      mesh.vertices.push_back(CrowdVertex{centre + radii * dir, dir, info});
    }
  }
  for (int j = 0; j < r; ++j) {
    for (int k = 0; k < 8; ++k) {
      const std::uint32_t q = first + 9 * static_cast<std::uint32_t>(j) + static_cast<std::uint32_t>(k);
      // q + 9 is the same column one ring further down. On the first ring q and q + 1 both lie on
      // the pole, so the first triangle there has no area.
      mesh.indices.insert(mesh.indices.end(), {q, q + 9, q + 1, q + 1, q + 9, q + 10});
    }
  }
}

CrowdMesh crowd_person_mesh(std::uint32_t kind) {
  CrowdMesh m;
  if (kind >= kCrowdKinds) return m;
  enum Slot : std::uint32_t { kSkin = 0, kTop = 1, kLegs = 2, kHair = 3, kShoes = 4, kStick = 5 };
  enum Group : std::uint32_t { kBody = 0, kArmLeft = 1, kArmRight = 2, kHead = 3, kLegLeft = 4, kLegRight = 5 };
  // The slot sits in the low byte and the group above it: hair on the head is 3 + 3 * 256 = 771.
  const auto info = [](std::uint32_t slot, std::uint32_t group) { return slot + group * 256u; };

  const bool woman = kind != 0;
  const float W = woman ? 0.058f : 0.065f;  // leg half-width
  const float H = woman ? 0.8084f : 0.86f;  // hip height
  const float X = woman ? 0.085f : 0.095f;  // leg offset
  const float S = woman ? 1.34f : 1.43f;    // shoulder height
  const float C = woman ? 1.53f : 1.63f;    // head centre height
  const float R = woman ? 0.1f : 0.105f;    // head radius
  const float A = woman ? 0.185f : 0.215f;  // shoulder half-width
  const float M = woman ? 0.04f : 0.048f;   // arm thickness
  const float cap = woman ? 1.7f : 1.25f;   // hair cap angle

  // Negative x is the left side, for legs and arms alike. The shoes extend towards -y, which makes
  // that the figure's front.
  for (float side : {-1.0f, 1.0f}) {
    const std::uint32_t group = side < 0.0f ? kLegLeft : kLegRight;
    person_segment(m, {side * X, -0.03f, 0.0f}, {side * X, -0.09f, 0.07f}, 0.055f, 0.05f, 0.05f, 0.05f,
                   info(kShoes, group));
    person_segment(m, {side * X, 0.0f, 0.06f}, {1.05f * side * X, 0.0f, H}, W, 1.1f * W, 1.25f * W, 1.3f * W,
                   info(kind == 2 ? kSkin : kLegs, group));
  }
  if (kind == 2) {
    // These heights are H - 0.36 and H + 0.06 for this kind's H of 0.8084, written out; a change
    // of H has to be carried over here. The piece hangs over the upper legs, which are skin for
    // this kind.
    person_segment(m, {0.0f, 0.0f, 0.4484f}, {0.0f, 0.0f, 0.8684f}, 0.2f, 0.15f, 0.16f, 0.11f, info(kLegs, kBody));
  } else {
    person_segment(m, {0.0f, 0.0f, H - 0.12f}, {0.0f, 0.0f, H + 0.06f}, 0.16f, 0.1f, 0.16f, 0.1f, info(kLegs, kBody));
  }
  if (kind == 0) {
    person_segment(m, {0.0f, 0.0f, 0.9f}, {0.0f, 0.0f, 1.46f}, 0.17f, 0.11f, 0.215f, 0.12f, info(kTop, kBody));
  } else {
    person_segment(m, {0.0f, 0.0f, H + 0.04f}, {0.0f, 0.0f, H + 0.22f}, 0.16f, 0.1f, 0.13f, 0.09f, info(kTop, kBody));
    person_segment(m, {0.0f, 0.0f, H + 0.22f}, {0.0f, 0.0f, 1.36f}, 0.13f, 0.1f, 0.17f, 0.1f, info(kTop, kBody));
  }
  person_segment(m, {0.0f, 0.0f, S}, {0.0f, 0.0f, C - 0.08f}, 0.045f, 0.045f, 0.045f, 0.045f, info(kSkin, kHead));
  person_ellipsoid(m, {0.0f, 0.0f, C}, {R, 1.05f * R, 1.15f * R}, std::numbers::pi_v<float>, 6, info(kSkin, kHead));
  // The cap is narrower than the head is tall (1.08 R against 1.15 R), so the lift of 0.01 keeps
  // the crown covered: with R = 0.1 it reaches 0.118 above C and the head 0.115.
  person_ellipsoid(m, {0.0f, 0.01f, C + 0.01f}, glm::vec3(1.08f * R), cap, 3, info(kHair, kHead));
  if (woman) {
    person_segment(m, {0.0f, 0.05f, 1.22f}, {0.0f, 0.05f, 1.53f}, 0.11f, 0.05f, 0.115f, 0.07f, info(kHair, kHead));
  }
  for (float side : {-1.0f, 1.0f}) {
    const std::uint32_t group = side < 0.0f ? kArmLeft : kArmRight;
    const glm::vec3 shoulder(side * A, 0.0f, S - 0.02f);
    const glm::vec3 elbow(side * (A + 0.03f), 0.0f, S - 0.3f);
    const glm::vec3 wrist(side * (A + 0.05f), -0.02f, S - 0.56f);
    const glm::vec3 hand(side * (A + 0.05f), -0.02f, S - 0.64f);
    // Arm segments run from the lower joint to the upper one, so the first two half-widths belong
    // to the lower end. Sharing the joint points keeps the pieces connected.
    person_segment(m, elbow, shoulder, 0.9f * M, 0.9f * M, M, M, info(kTop, group));
    person_segment(m, wrist, elbow, 0.75f * M, 0.75f * M, 0.85f * M, 0.85f * M, info(kSkin, group));
    person_segment(m, hand, wrist, 0.03f, 0.02f, 0.035f, 0.025f, info(kSkin, group));
  }
  // Starts inside the hand, which spans S - 0.56 to S - 0.64, and hangs down from it. It carries
  // the right arm's group so that it stays with that hand.
  person_segment(m, {A + 0.05f, -0.02f, S - 0.61f}, {A + 0.05f, -0.02f, S - 0.87f}, 0.014f, 0.014f, 0.026f, 0.026f,
                 info(kStick, kArmRight));
  if (woman) {
    // Bit 16 is free for this flag, as the largest slot and group sum stays far below 65536.
    for (CrowdVertex& v : m.vertices) v.info |= 65536u;
  }
  return m;
}

// A closed cylinder of radius 1 from z = 0 to z = 1. Vertices 0 to 23 are the ring at z = 0 and 24
// to 47 the ring at z = 1. The centres must follow directly after them, because the indices name
// 48 and 49 as literals that hold only for a ring of 24.
ConeMesh beam_cone_mesh() {
  ConeMesh m;
  constexpr std::uint32_t kRing = 24;
  for (float plane : {0.0f, 1.0f}) {
    for (std::uint32_t i = 0; i < kRing; ++i) {
      const float a = static_cast<float>(i) / static_cast<float>(kRing) * kTau;
      m.vertices.push_back(ConeVertex{{std::cos(a), std::sin(a), plane}});
    }
  }
  m.vertices.push_back(ConeVertex{{0.0f, 0.0f, 0.0f}});  // 48: centre of the lens end
  m.vertices.push_back(ConeVertex{{0.0f, 0.0f, 1.0f}});  // 49: centre of the far end
  for (std::uint32_t i = 0; i < kRing; ++i) {
    // The last step wraps to vertex 0, so no seam vertex is repeated: step 23 joins 23 and 47 to 0
    // and 24.
    const std::uint32_t j = (i + 1) % kRing;
    // Two triangles for the wall, then one for each end cap, the z = 0 cap wound the other way so
    // that it faces outwards too.
    m.indices.insert(m.indices.end(), {i, j, j + kRing, i, j + kRing, i + kRing, 49, i + kRing, j + kRing, 48, j, i});
  }
  return m;
}

}  // namespace tarnis::render
