#pragma once
// Meshes built in code: the bodies of the stage lights, the low-poly audience
// figures and the unit beam cone. Lengths in metres, z up.

#include <cstdint>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <vector>

#include "render/records.hpp"

namespace tarnis::render {

// A triangle list; indices are relative to the mesh's first vertex.
template <typename Vertex>
struct Mesh {
  std::vector<Vertex> vertices;
  std::vector<std::uint32_t> indices;
};

using FixtureMesh = Mesh<FixtureVertex>;
using CrowdMesh = Mesh<CrowdVertex>;
using ConeMesh = Mesh<ConeVertex>;

// Light-body part codes (bits 0-7 of FixtureVertex::info).
enum FixturePart : std::uint32_t {
  kPartHousing = 0,
  kPartYoke = 1,
  kPartHead = 2,
  kPartHeadLens = 3,
  kPartBodyLens = 4,
  kPartTrim = 5,
};

constexpr std::uint32_t kFixtureMeshCodes = 8;
constexpr std::uint32_t kCrowdKinds = 3;

// Light-body primitives, each appending to `mesh`.
void mesh_quad(FixtureMesh& mesh, const glm::vec3 (&corners)[4], std::uint32_t part, const glm::vec2 (&uvs)[4]);
void mesh_box(FixtureMesh& mesh, glm::vec3 min, glm::vec3 max, std::uint32_t part);
void mesh_disc(FixtureMesh& mesh, float z, float radius, int segments, std::uint32_t part, float facing);
void mesh_frustum(FixtureMesh& mesh, float z0, float z1, float r0, float r1, int segments, std::uint32_t part,
                  bool closed);

// The light body of mesh code 0..7: moving head, PAR, strobe, blinder,
// batten, follow spot, laser, LED matrix. Other codes give an empty mesh.
FixtureMesh fixture_mesh(std::uint32_t code);

// Figure primitives, each appending to `mesh`.
void person_quad(CrowdMesh& mesh, const glm::vec3 (&corners)[4], std::uint32_t info);
void person_segment(CrowdMesh& mesh, glm::vec3 a, glm::vec3 b, float s0, float s1, float s2, float s3,
                    std::uint32_t info);
void person_ellipsoid(CrowdMesh& mesh, glm::vec3 centre, glm::vec3 radii, float theta_max, int rings,
                      std::uint32_t info);

// Audience figure of kind 0 (man), 1 (woman in trousers), 2 (woman in a
// skirt); other kinds give an empty mesh. Figures stand on z = 0, facing -y.
CrowdMesh crowd_person_mesh(std::uint32_t kind);

// The unit beam cone: 50 vertices (two rings of 24 and the two cap centres)
// and 288 indices.
ConeMesh beam_cone_mesh();

}  // namespace tarnis::render
