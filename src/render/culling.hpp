#pragma once
// Which object instances a view can see: spheres outside the view frustum,
// and (when asked) spheres that would cover fewer pixels than a threshold,
// are left out. The visible records are packed to the front of the
// instance buffer and every batch gets the range of its visible instances.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "render/records.hpp"
#include "render/scene_gpu.hpp"

namespace tarnis::render {

// What a culling result depends on. Compared bit for bit: a matrix that
// differs in any bit (even -0 against 0) culls again.
struct CullKey {
  std::array<float, 16> view_proj{};
  float cull_px = 0.0f;
  std::uint32_t height = 0;

  static CullKey of(const glm::mat4& view_proj, float cull_px, std::uint32_t height);
  bool same_bits(const CullKey& other) const;
};

struct CullInputs {
  glm::mat4 view_proj{1.0f};  // unjittered
  glm::vec3 eye{0.0f};
  float fov_y = 0.0f;  // radians
  std::uint32_t height = 1;
  float cull_px = 0.0f;  // 0: no size test
};

struct CullResult {
  std::vector<InstanceRange> batches;     // per batch range: packed first, visible count
  std::vector<std::uint32_t> visible;     // packed position -> slot
  std::vector<ObjectInstance> packed;     // the visible records in packed order
};

void cull_instances(const CullInputs& in, std::span<const BoundingSphere> spheres,
                    std::span<const ObjectInstance> instances, std::span<const InstanceGroup> groups,
                    std::span<const BatchRange> batches, CullResult& out);

}  // namespace tarnis::render
