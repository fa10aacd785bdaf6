/*
 * Reduces each repeatedly placed mesh to the triangles and plan edges of one survey kind, in the
 * mesh's own frame. `survey_meshes` first counts the placements that `plan_similarity` accepts,
 * then runs `survey` in parallel on the meshes with two or more. A Level survey fills only the
 * `level` list; a Steep survey fills the steep triangles, their merged plan segments and the
 * `owners` index that ties the two together.
 */
#include "crowd_layout/mesh_survey.hpp"

#include <glm/geometric.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <unordered_map>

namespace tarnis::crowd_layout::detail {

namespace {

// Squared cosines, compared with n.z² against |n|² so that no normal needs a square root. The
// limits are about 18 and 37 degrees from the vertical; triangles between them enter neither
// survey.
constexpr float kLevelCos2 = 0.95F * 0.95F;
constexpr float kSteepCos2 = 0.8F * 0.8F;

// Plan ends of a segment, the smaller end first, as bit patterns (−0 made
// +0 first, so that equal values compare equal).
using SegmentKey = std::array<std::uint32_t, 4>;

struct SegmentKeyHash {
  std::size_t operator()(const SegmentKey& k) const {
    std::uint64_t h = 0x9e3779b97f4a7c15ULL;
    for (const std::uint32_t v : k) h = (h ^ v) * 0x100000001b3ULL;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};

// Neighbouring triangles often walk a shared edge in opposite directions; ordering the ends gives
// both the same key.
SegmentKey segment_key(glm::vec2 a, glm::vec2 b) {
  if (b.x < a.x || (b.x == a.x && b.y < a.y)) std::swap(a, b);
  return {std::bit_cast<std::uint32_t>(a.x + 0.0F), std::bit_cast<std::uint32_t>(a.y + 0.0F),
          std::bit_cast<std::uint32_t>(b.x + 0.0F), std::bit_cast<std::uint32_t>(b.y + 0.0F)};
}

MeshSurvey survey(const scene::SceneMesh& mesh, std::uint32_t used, SurveyKind kind) {
  MeshSurvey out;
  std::unordered_map<SegmentKey, std::uint32_t, SegmentKeyHash> found;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;  // (segment, steep triangle)
  const std::vector<std::uint32_t>& idx = mesh.indices;
  for (std::size_t t = 0; t + 2 < idx.size(); t += 3) {
    if (idx[t] >= used || idx[t + 1] >= used || idx[t + 2] >= used) continue;
    const glm::vec3& a = mesh.vertices[idx[t]].position;
    const glm::vec3& b = mesh.vertices[idx[t + 1]].position;
    const glm::vec3& c = mesh.vertices[idx[t + 2]].position;
    // The length of n is twice the triangle's area, hence the halving for level triangles; steep
    // ones store the length itself.
    const glm::vec3 n = glm::cross(b - a, c - a);
    const float len2 = glm::dot(n, n);
    // A degenerate or broken triangle stays out; whether it is too small
    // in the world is asked per placement.
    if (!(len2 > 0.0F) || !std::isfinite(len2)) continue;
    if (kind == SurveyKind::Level) {
      // Squaring drops the sign of n.z, so winding and facing up or down do not matter.
      if (n.z * n.z >= kLevelCos2 * len2) out.level.push_back({(a + b + c) / 3.0F, std::sqrt(len2) / 2.0F});
      continue;
    }
    if (!(n.z * n.z <= kSteepCos2 * len2)) continue;
    const auto steep = static_cast<std::uint32_t>(out.steep.size());
    out.steep.push_back({std::min({a.z, b.z, c.z}), std::max({a.z, b.z, c.z}), std::sqrt(len2)});
    const glm::vec3* corners[3] = {&a, &b, &c};
    for (int e = 0; e < 3; ++e) {
      const glm::vec2 p(*corners[e]);
      const glm::vec2 q(*corners[(e + 1) % 3]);
      const auto [it, is_new] = found.try_emplace(segment_key(p, q), static_cast<std::uint32_t>(out.segments.size()));
      if (is_new) out.segments.push_back({p, q, 0, 0});
      pairs.emplace_back(it->second, steep);
    }
  }
  // Sorting puts the pairs of one segment side by side, which the `first` and `count` ranges rely
  // on. Duplicates arise within one triangle: with corners (0,0,0), (4,0,0), (4,0,3), the bottom
  // and the diagonal share a plan segment, so three pairs become two.
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  out.owners.reserve(pairs.size());
  for (const auto& [segment, steep] : pairs) {
    PlanSegment& s = out.segments[segment];
    if (s.count == 0) s.first = static_cast<std::uint32_t>(out.owners.size());
    ++s.count;
    out.owners.push_back(steep);
  }
  return out;
}

}  // namespace

std::optional<PlanSimilarity> plan_similarity(const glm::mat4& m) {
  // Exact zeros: placements turned only in plan are built from such
  // matrices, and any tilt would move plan points with their height.
  if (m[0][2] != 0.0F || m[1][2] != 0.0F || m[2][0] != 0.0F || m[2][1] != 0.0F) return std::nullopt;
  if (m[0][3] != 0.0F || m[1][3] != 0.0F || m[2][3] != 0.0F || m[3][3] != 1.0F) return std::nullopt;
  const glm::vec2 x(m[0]);
  const glm::vec2 y(m[1]);
  const float xx = glm::dot(x, x);
  // Relative to the squared length, so the test is equally strict at any scale: at scale 2, xx is
  // 4 and the tolerance 4e-5.
  const float tolerance = 1e-5F * xx;
  // The negated comparisons also reject NaN, which fails every ordering test.
  if (!(xx > 0.0F) || !std::isfinite(xx) || !(std::abs(glm::dot(y, y) - xx) <= tolerance) ||
      !(std::abs(glm::dot(x, y)) <= tolerance) || !(std::abs(m[2][2] * m[2][2] - xx) <= tolerance) ||
      !std::isfinite(m[3][0]) || !std::isfinite(m[3][1]) || !std::isfinite(m[3][2])) {
    return std::nullopt;
  }
  return PlanSimilarity{x, y, glm::vec2(m[3]), m[2][2], m[3][2], xx};
}

std::vector<std::optional<MeshSurvey>> survey_meshes(const scene::Scene& scene,
                                                     const std::vector<std::uint32_t>& vertex_counts, SurveyKind kind) {
  std::vector<std::uint32_t> placed(scene.meshes.size(), 0);
  for (const scene::MeshInstance& inst : scene.instances) {
    // Counting stops at 2, which spares further matrix tests for that mesh.
    if (inst.mesh < placed.size() && placed[inst.mesh] < 2 && plan_similarity(inst.world)) ++placed[inst.mesh];
  }
  std::vector<std::optional<MeshSurvey>> out(scene.meshes.size());
  // Each task writes only the `out` slots of its own range, so no lock is needed.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, scene.meshes.size()), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t m = r.begin(); m != r.end(); ++m) {
      if (placed[m] >= 2) out[m] = survey(scene.meshes[m], vertex_counts[m], kind);
    }
  });
  return out;
}

}  // namespace tarnis::crowd_layout::detail
