#pragma once
// What the floor and obstacle passes need of each shared mesh, worked out
// once per call in the mesh's own frame, for the placements that only turn,
// mirror, scale and move it in plan (no tilt): chairs, barriers, truss
// sections, speakers, most of a venue. Such a placement keeps every angle to
// the vertical and scales every area by one factor, so
// - a triangle is near-horizontal (or steep) in the world exactly when it is
//   in the mesh's frame, and its world area and centroid follow from its
//   local ones;
// - edges with the same plan ends in the mesh's frame have the same plan
//   ends in the world, and sampling an edge depends on its plan ends alone:
//   the obstacle pass samples each such plan segment once per placement
//   instead of once for every triangle edge over it (a wall quad's top,
//   bottom and diagonal are one segment).
// The results equal those of transforming every triangle, up to float
// rounding in the last bits.

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <optional>
#include <vector>

#include "scene/scene.hpp"

namespace tarnis::crowd_layout::detail {

// A placement matrix that moves the plan and the height apart: world x, y
// depend on local x, y alone (a turn, mirror and uniform scale) and world z
// on local z alone, by the same scale.
struct PlanSimilarity {
  glm::vec2 x_axis{0.0F};  // world plan image of local x
  glm::vec2 y_axis{0.0F};  // world plan image of local y
  glm::vec2 origin{0.0F};  // world plan position of the local origin
  float z_scale = 0.0F;    // world z = z_scale × local z + z_offset (negative: upside down)
  float z_offset = 0.0F;
  float area_scale = 0.0F;  // world area per local area (the scale squared)

  glm::vec2 plan(float x, float y) const { return origin + x * x_axis + y * y_axis; }
};

// The matrix as a plan similarity, if it is one (the axes may differ in
// length or angle by a relative 1e-5).
std::optional<PlanSimilarity> plan_similarity(const glm::mat4& world);

struct LevelTriangle {
  glm::vec3 centroid{0.0F};  // mesh frame
  float area = 0.0F;         // mesh frame units squared
};

struct SteepTriangle {
  float z_min = 0.0F;  // of its corners, mesh frame
  float z_max = 0.0F;
  float normal = 0.0F;  // length of the cross product of two edges, mesh frame
};

// A plan segment under edges of steep triangles; a point for vertical edges.
struct PlanSegment {
  glm::vec2 a{0.0F};  // mesh frame
  glm::vec2 b{0.0F};
  std::uint32_t first = 0;  // into MeshSurvey::owners
  std::uint32_t count = 0;
};

struct MeshSurvey {
  std::vector<LevelTriangle> level;  // near-horizontal triangles (|n.z| ≥ 0.95 |n|)
  std::vector<SteepTriangle> steep;  // steep triangles (|n.z| ≤ 0.8 |n|)
  std::vector<PlanSegment> segments;
  std::vector<std::uint32_t> owners;  // steep triangles over each segment, into `steep`
};

enum class SurveyKind : std::uint8_t { Level, Steep };

// One entry per scene mesh: a survey for the meshes that at least two plan
// similarities place (a mesh placed once is cheaper to transform), none for
// the others. `vertex_counts` holds how many leading vertices the triangles
// of each mesh use; triangles past them are left out.
std::vector<std::optional<MeshSurvey>> survey_meshes(const scene::Scene& scene,
                                                     const std::vector<std::uint32_t>& vertex_counts, SurveyKind kind);

}  // namespace tarnis::crowd_layout::detail
