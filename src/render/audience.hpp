#pragma once
// The audience on the GPU, one per renderer: the crowd's three figure
// meshes, its instances and uniforms, the people pack (meshes and pictures,
// put up once) and each frame's near people with their bones. The renderer
// forwards its audience methods here and draws the crowd and the people in
// its main pass, right after the floor.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "render/gpu.hpp"
#include "render/records.hpp"
#include "util/result.hpp"

namespace tarnis::render {

// Base vertex, first index and index count of one mesh kind in a shared
// vertex and index buffer.
struct DrawRange {
  std::uint32_t base_vertex = 0;
  std::uint32_t first_index = 0;
  std::uint32_t index_count = 0;
};

// A figure kind of the audience: its mesh range and the instances drawing it.
struct CrowdRange {
  std::uint32_t base_vertex = 0;
  std::uint32_t first_index = 0;
  std::uint32_t index_count = 0;
  std::uint32_t first_instance = 0;
  std::uint32_t instance_count = 0;
};

class Audience {
 public:
  // The crowd's meshes, its uniforms "crowd_params" and their group
  // "crowd_bg"; `people_layout` serves the people's group once the pack is up.
  static util::Result<std::unique_ptr<Audience>> new_(std::shared_ptr<const gpu::Device> device,
                                                      std::shared_ptr<const gpu::BindGroupLayout> crowd_layout,
                                                      std::shared_ptr<const gpu::BindGroupLayout> people_layout);

  // Renderer::upload_crowd, write_crowd_params.
  void upload_crowd(std::span<const CrowdInstance> men, std::span<const CrowdInstance> women_trousers,
                    std::span<const CrowdInstance> women_skirts);
  void write_params(const std::array<glm::vec4, kCrowdHeadLanes>& header, std::span<const glm::vec4> grid);
  // Renderer::upload_people_pack, create_people_bones, upload_people;
  // `max_people` is the bone texture's most rows.
  bool upload_pack(const PeopleUpload* pack, std::uint32_t max_people, std::uint32_t max_side);
  bool people_ready() const { return people_.has_value(); }
  void create_bones(std::uint32_t rows, std::uint32_t max_people);
  void upload_people(std::span<const glm::vec4> bone_rows, std::span<const PeopleInstance> people,
                     std::span<const PeopleBatch> batches, std::uint32_t max_people);

  // The main pass's draws, with the pipelines of that pass.
  void draw_crowd(const std::shared_ptr<gpu::Pipeline>& crowd) const;
  void draw_people(const std::shared_ptr<gpu::Pipeline>& people) const;

 private:
  Audience() = default;
  friend struct RendererTestAccess;

  std::shared_ptr<const gpu::Device> device_;
  std::shared_ptr<const gpu::BindGroupLayout> people_layout_;

  std::shared_ptr<gpu::Buffer> params_buffer_;
  std::shared_ptr<gpu::BindGroup> crowd_bg_;
  std::shared_ptr<gpu::Buffer> crowd_vertices_, crowd_indices_;
  std::array<CrowdRange, 3> crowd_ranges_{};
  // The crowd's instances, and the near people once the pack is up: per
  // avatar and mesh part its range in "people_v"/"people_i", the pictures,
  // the bone texture with its rows, the per-frame instances and draws.
  std::shared_ptr<gpu::Buffer> crowd_inst_;
  struct PeopleGpu {
    std::vector<std::array<std::optional<DrawRange>, 3>> parts;
    std::shared_ptr<gpu::Buffer> vertices, indices;
    std::shared_ptr<gpu::Texture> colour, hair, bones;
    std::shared_ptr<gpu::Sampler> sampler;
    std::shared_ptr<gpu::BindGroup> group;
    std::uint32_t bone_rows = 0;
  };
  std::optional<PeopleGpu> people_;
  std::shared_ptr<gpu::Buffer> people_inst_;
  struct PeopleDraw {
    std::int32_t base_vertex = 0;
    std::uint32_t first_index = 0, index_count = 0, first_instance = 0, instance_count = 0;
  };
  std::vector<PeopleDraw> people_draws_;
  // Refusals already warned about, so that a frame loop warns once.
  bool pack_warned_ = false, count_warned_ = false;
  // Tests lower the array-layer limit with this; 0 = the device's.
  std::uint32_t array_layers_override_ = 0;
};

}  // namespace tarnis::render
