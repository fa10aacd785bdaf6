/*
 * Drops instances whose bounding sphere lies outside the view or looks too small, and packs the
 * rest tightly. Testing goes group by group, so each group's survivors end up adjacent and a batch
 * becomes one range over its consecutive groups.
 */
#include "render/culling.hpp"

#include <cmath>
#include <cstring>

#include <glm/geometric.hpp>

namespace tarnis::render {

CullKey CullKey::of(const glm::mat4& view_proj, float cull_px, std::uint32_t height) {
  CullKey k;
  std::memcpy(k.view_proj.data(), &view_proj[0][0], sizeof(float) * 16);
  k.cull_px = cull_px;
  k.height = height;
  return k;
}

bool CullKey::same_bits(const CullKey& other) const {
  return std::memcmp(view_proj.data(), other.view_proj.data(), sizeof(float) * 16) == 0 &&
         std::memcmp(&cull_px, &other.cull_px, sizeof(float)) == 0 && height == other.height;
}

void cull_instances(const CullInputs& in, std::span<const BoundingSphere> spheres,
                    std::span<const ObjectInstance> instances, std::span<const InstanceGroup> groups,
                    std::span<const BatchRange> batches, CullResult& out) {
  // The rows of the matrix give the four sides and the near plane; the
  // projection has no far plane.
  const glm::mat4& m = in.view_proj;
  const auto row = [&](int r) { return glm::vec4(m[0][r], m[1][r], m[2][r], m[3][r]); };
  const glm::vec4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
  // A point is inside where each plane gives at least 0: r3 + r0 stands for x >= -w, and r3 - r2
  // for z <= w, the near side.
  std::array<glm::vec4, 5> planes = {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r3 - r2};
  for (glm::vec4& p : planes) {
    const float len = glm::length(glm::vec3(p));
    if (len > 0.0f) p /= len;
  }
  // At height 1080 and a field of view of 90 degrees the scale is 540, so radius 0.5 at distance
  // 100 covers 2.7 pixels. With cull_px 6 the threshold is 3 and it is dropped; with 4 it is 2 and
  // it stays.
  const float pixel_scale = 0.5f * static_cast<float>(in.height) / std::tan(in.fov_y * 0.5f);
  const float threshold = 0.5f * in.cull_px;

  out.visible.clear();
  out.packed.clear();
  std::vector<InstanceRange> group_result(groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const std::uint32_t first = static_cast<std::uint32_t>(out.packed.size());
    const InstanceGroup& group = groups[g];
    for (std::uint32_t i = group.first_slot; i < group.first_slot + group.count; ++i) {
      if (i >= spheres.size() || i >= instances.size()) break;
      const glm::vec3 c = spheres[i].centre;
      const float r = spheres[i].radius;
      bool culled = false;
      for (const glm::vec4& p : planes) {
        if (glm::dot(glm::vec3(p), c) + p.w < -r) {
          culled = true;
          break;
        }
      }
      if (!culled && in.cull_px > 0.0f) {
        const float d = glm::length(c - in.eye);
        // Testing d > r first keeps an object that surrounds the eye and avoids dividing by 0.
        if (d > r && r / d * pixel_scale < threshold) culled = true;
      }
      if (culled) continue;
      out.packed.push_back(instances[i]);
      out.visible.push_back(i);
    }
    group_result[g] = {first, static_cast<std::uint32_t>(out.packed.size()) - first};
  }
  out.batches.assign(batches.size(), InstanceRange{});
  for (std::size_t b = 0; b < batches.size(); ++b) {
    const BatchRange& br = batches[b];
    if (br.first_group >= group_result.size()) continue;
    // If three groups keep 3, 0 and 2 instances, their ranges start at 0, 3 and 3; a batch of the
    // last two starts at 3 with count 2.
    InstanceRange r{group_result[br.first_group].first, 0};
    for (std::uint32_t g = br.first_group; g < br.first_group + br.group_count && g < group_result.size(); ++g)
      r.count += group_result[g].count;
    out.batches[b] = r;
  }
}

}  // namespace tarnis::render
