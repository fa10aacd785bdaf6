#pragma once
// The show's lights on the GPU, one per renderer: the spots block with the
// software path's spot cells, the beam, laser, particle and light-body
// instances, the built-in meshes of the light bodies and the beam cone, the
// gobo wheel, the haze clouds and the shadow maps, and the frame group
// "frame_bg" that binds them beside the frame uniforms. Callers reach it
// through Renderer::lights() for the uploads; the renderer asks it for the
// lights' draws in the main and the beams passes.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "render/audience.hpp"
#include "render/gpu.hpp"
#include "render/records.hpp"
#include "render/scene_gpu.hpp"
#include "util/result.hpp"

namespace tarnis::render {

struct FrameInputs;

// Haze level, beam, surface and glow gains of the last lights upload.
struct LightScales {
  float haze = 0.0f;
  float beam_gain = 0.0f;
  float surface_gain = 0.0f;
  float glow_gain = 0.0f;
};

class StageLights {
 public:
  static constexpr std::uint32_t kGoboSize = 256;
  static constexpr std::uint32_t kGoboSupersampling = 3;

  // What the lights bind with: the frame uniforms and the frame group's
  // layout; the device's largest texture side as the renderer gives it.
  struct Resources {
    std::shared_ptr<gpu::Buffer> frame_buffer;
    std::shared_ptr<const gpu::BindGroupLayout> frame_layout;
    std::function<std::uint32_t()> max_side;
  };

  // The gobo wheel, the haze clouds, their samplers, the spots block, the
  // 1 x 1 shadow texture of 150 m, the light-body and cone meshes and the
  // frame group over them. The time spent computing the gobo wheel and the
  // haze volume is added to `gobo_time` and `haze_time`.
  static util::Result<std::unique_ptr<StageLights>> new_(const gpu::Device& device, Resources resources,
                                                         std::chrono::nanoseconds& gobo_time,
                                                         std::chrono::nanoseconds& haze_time);

  // ---- one upload of each list per frame, in the order fixtures, lights,
  // lasers, particles

  // Stores the light scales, the first MAX_SPOTS spots (the rest of
  // "spots" zeroed), the beams and the bounce colour they give the set.
  // No beams: bounce 0, count 0, the buffer left as it was.
  void upload_lights(std::span<const BeamInstance> beams, std::span<const Spot> spots, const LightScales& scales);
  // A count of 0 draws nothing and leaves the buffer as it was.
  void upload_lasers(std::span<const LaserInstance> lasers);
  void upload_particles(std::span<const ParticleInstance> particles);
  // Sorts `bodies` in place (stably, by mesh code) so that each mesh is one
  // instanced draw; codes above 6 share the last mesh's range.
  void upload_fixtures(std::vector<FixtureBody>& bodies);
  // Replaces the shadow texture: none (null, or an empty atlas) gives the
  // 1 x 1 texture of 150 m and shadows off. An atlas higher or wider than
  // the limit (at most the device's largest texture side), or whose texels
  // do not fill width x height, is refused with a warning: the old texture
  // stays and shadows are off.
  void update_shadow_maps(const ShadowAtlas* atlas);
  // The widest atlas update_shadow_maps accepts.
  std::uint32_t shadow_atlas_width_limit() const;
  // The shadow-distance texture of w x h holding `texels` (metres).
  static std::shared_ptr<gpu::Texture> create_shadow_texture(std::uint32_t w, std::uint32_t h,
                                                             std::span<const float> texels);

  // Per mesh code 0..7: first instance and count of the last bodies upload.
  const std::array<InstanceRange, 8>& fixture_instance_ranges() const { return fixture_instance_ranges_; }
  // The fixture of body `body` (1 the first drawn) of the last upload.
  std::optional<std::uint32_t> fixture_of_body(std::uint32_t body) const;

  // ---- the frame

  // The scene's lowest and highest corner changed (or the scene went): the
  // software path's spot cells are built again.
  void mark_spot_cells_stale() { spot_cells_stale_ = true; }
  // The software path's spot cells for the spots of the last upload over
  // `scene_box` (none: no scene) and the floor at `ground`, built when the
  // spots changed; off elsewhere.
  void update_spot_cells(bool software_path, const std::optional<std::array<glm::vec3, 2>>& scene_box,
                         std::optional<float> ground);
  // Fills the lights' part of a frame's inputs: scales, bounce, spot count
  // and the shadow maps' tiling.
  void frame_inputs(FrameInputs& in) const;
  // The frame group: frame uniforms, spots, shadow maps, gobos, haze and
  // spot cells.
  const std::shared_ptr<gpu::BindGroup>& frame_bg() const { return frame_bg_; }
  // Whether any beam, laser or particle is there to draw.
  bool any_beams() const { return beam_count_ > 0 || laser_count_ > 0 || particle_count_ > 0; }
  // Whether the beam cones are drawn this frame.
  bool cones_drawn() const;

  // The light bodies of the last upload, one instanced draw per mesh.
  void draw_fixtures(const std::shared_ptr<gpu::Pipeline>& fixture) const;
  // The cones of the beams: the back faces of the cone mesh, one instance each.
  void draw_cones(const gpu::Pipeline& beam) const;
  // The beams' glows, when their gain is above 0; then the lasers and the
  // particles.
  void draw_glows(const std::shared_ptr<gpu::Pipeline>& glow) const;
  void draw_streaks(const std::shared_ptr<gpu::Pipeline>& lasers,
                    const std::shared_ptr<gpu::Pipeline>& particles) const;

 private:
  StageLights() = default;
  friend struct RendererTestAccess;

  // The frame group over these shadow maps and the current spot cells.
  util::Result<std::shared_ptr<gpu::BindGroup>> make_frame_bg(const std::shared_ptr<gpu::Texture>& shadow_maps) const;

  Resources res_;
  std::shared_ptr<gpu::Buffer> spots_buffer_;
  std::shared_ptr<gpu::BindGroup> frame_bg_;
  std::shared_ptr<gpu::Texture> shadow_maps_;
  // The software path's spot cells (spot_cells.hpp), the spots they were
  // built for, whether those changed since, and whether the spots buffer
  // says the cells are in use.
  std::shared_ptr<gpu::Texture> spot_cells_;
  std::shared_ptr<gpu::Sampler> cells_samp_;
  std::vector<Spot> spots_;
  bool spot_cells_stale_ = true;
  bool spot_cells_on_ = false;

  // Gobo wheel and haze clouds.
  std::shared_ptr<gpu::Texture> gobos_, haze_noise_;
  std::shared_ptr<gpu::Sampler> gobo_samp_, noise_samp_;

  // Light bodies and beams.
  std::shared_ptr<gpu::Buffer> fixture_vertices_, fixture_indices_;
  std::array<DrawRange, 8> fixture_ranges_{};
  std::shared_ptr<gpu::Buffer> cone_vertices_, cone_indices_;
  std::uint32_t cone_index_count_ = 0;
  // Instance buffers of the lights uploads; they only grow.
  std::shared_ptr<gpu::Buffer> beams_buffer_, lasers_buffer_, particles_buffer_, fixture_inst_buffer_;
  std::array<InstanceRange, 8> fixture_instance_ranges_{};
  std::vector<std::uint32_t> fixture_of_body_;  // per body of the last upload, in drawn order
  std::vector<std::byte> fixture_block_;

  // The last uploads' values.
  LightScales light_scales_;
  std::array<float, 3> bounce_{0.0f, 0.0f, 0.0f};
  std::uint32_t spot_count_ = 0, beam_count_ = 0, laser_count_ = 0, particle_count_ = 0;
  std::uint32_t shadow_tiles_per_row_ = 1;
  bool shadow_maps_present_ = false;
};

}  // namespace tarnis::render
