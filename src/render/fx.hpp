#pragma once
// The screen-space effects chain: ambient occlusion, LED glow in the haze,
// scattering in the air, glare streaks, the exposure meter and the final
// picture. FxChain (one per renderer) holds the programs and the uniforms;
// FxTargets (one per view) the size-dependent targets and bind groups.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "render/gpu.hpp"
#include "render/pipeline_ids.hpp"
#include "util/result.hpp"

namespace tarnis::render {

class ShaderLibrary;

// The per-frame values of the effects passes.
struct FxFrame {
  glm::mat4 inv_vp{1.0f};
  glm::vec4 size{0.0f};
  glm::vec4 ao{0.0f};
  glm::vec4 haze{0.0f};
  glm::vec4 post{0.0f};
  glm::vec4 post2{0.0f};
  glm::vec4 post3{0.0f};
  glm::vec4 post4{0.0f};
};
static_assert(sizeof(FxFrame) == 176);

// One streak pass: (step u, step v, attenuation, exponent base),
// (bright-pass threshold or negative, 0, 0, 0).
struct FxPass {
  glm::vec4 a{0.0f};
  glm::vec4 b{0.0f};
};
static_assert(sizeof(FxPass) == 32);

// The per-frame switches of the effects chain.
struct FrameOptions {
  std::uint32_t glare_blades = 6;
  float glare_rotation = 0.0f;  // radians
  float glare_length = 0.0f;
  float glare_threshold = 0.0f;
  float time_step = 1.0f;  // seconds since the view's previous frame
  bool ao = false;
  bool led_haze = false;
  bool atmosphere = false;
  bool glare = false;
  bool auto_exposure = false;
};

// Number of streak directions for a blade count: even counts as they are,
// odd counts doubled, fewer than 4 blades as 3, at most 16.
std::uint32_t glare_rays(std::uint32_t blades);

// Blend weight of the exposure meter: 1 on a fresh view, else
// 1 - exp(-1.8 dt) with dt clamped to 0..1 s.
float exposure_weight(bool fresh, float time_step);

// An RGBA 16-bit float target of max(w, 1) x max(h, 1).
std::shared_ptr<gpu::Texture> fx_target(std::string_view label, std::uint32_t w, std::uint32_t h);

class FxChain;

// The effects targets of one view.
struct FxTargets {
  std::uint32_t width = 0, height = 0;
  std::shared_ptr<gpu::Texture> hdr, dist;
  std::vector<std::shared_ptr<gpu::Texture>> bloom;
  std::shared_ptr<gpu::Texture> ao, haze, glare_a, glare_b, glare, expo, atmo4, atmo16, atmo64;
  // Bind groups by use: "ao", "ao_apply", "haze", "haze_apply", "streak1",
  // "streak2", "streak3", "lum", "down1", "down2", "down3", "atmo", "final".
  std::map<std::string, std::shared_ptr<gpu::BindGroup>, std::less<>> groups;
  // Set on creation; the first exposure pass takes the meter at full weight.
  bool fresh = true;

  static util::Result<std::unique_ptr<FxTargets>> new_(const FxChain& chain, std::uint32_t w, std::uint32_t h,
                                                       std::shared_ptr<gpu::Texture> hdr,
                                                       std::shared_ptr<gpu::Texture> dist,
                                                       std::vector<std::shared_ptr<gpu::Texture>> bloom);
  const gpu::BindGroup& group(std::string_view use) const { return *groups.find(use)->second; }

  // Passes by (target, load): framebuffers are made once per view.
  const gpu::RenderPass& pass(const std::shared_ptr<gpu::Texture>& target, gpu::LoadOp load,
                              std::array<double, 4> clear = {0.0, 0.0, 0.0, 1.0});

 private:
  std::map<std::pair<const gpu::Texture*, gpu::LoadOp>, std::unique_ptr<gpu::RenderPass>> passes_;
};

class FxChain {
 public:
  static constexpr std::uint32_t kPassSlots = 72;
  static constexpr std::uint32_t kPassSlotSize = 256;

  // Compiles the "fx.wgsl" module of `shaders` into its pipelines and makes
  // the uniforms, the lens-dirt texture, the placeholder and the sampler.
  static util::Result<std::unique_ptr<FxChain>> new_(const gpu::Device& device,
                                                     std::shared_ptr<const gpu::BindGroupLayout> frame_layout,
                                                     ShaderLibrary& shaders);

  // "fx_bg" over six views (null: the placeholder) and the distance view.
  util::Result<std::shared_ptr<gpu::BindGroup>> bind_group(std::array<std::shared_ptr<gpu::Texture>, 6> views,
                                                           std::shared_ptr<gpu::Texture> dist) const;

  // After the main pass: ambient occlusion onto the HDR picture; the LED
  // glow in the haze into its half-size target.
  void ao_and_haze(const gpu::BindGroup& frame_bg, FxTargets& targets, const FrameOptions& options) const;
  // The beams pass draws this first when the LED glow is on.
  void draw_haze_apply(const gpu::BindGroup& frame_bg, const FxTargets& targets) const;
  // After the beams pass: the picture scattered in the hazy air.
  void atmosphere(const gpu::BindGroup& frame_bg, FxTargets& targets, const FrameOptions& options) const;
  // Between the bloom chain's halves: star streaks from bloom level 0.
  void glare(const gpu::BindGroup& frame_bg, FxTargets& targets, const FrameOptions& options) const;
  // Last: the exposure meter and the final picture into `output`.
  void finish(const gpu::BindGroup& frame_bg, FxTargets& targets, const std::shared_ptr<gpu::Texture>& output,
              const FrameOptions& options) const;

  void write_frame(const FxFrame& values) const { fx_frame_->write(0, gpu::bytes_of(values)); }

  const std::shared_ptr<gpu::Pipeline>& pipeline(FxPipelineId id) const { return pipelines_[index_of(id)]; }
  const std::shared_ptr<gpu::Texture>& lens_dirt() const { return lens_dirt_; }

 private:
  FxChain() = default;
  void draw(const gpu::RenderPass& pass, const gpu::Pipeline& pipeline, const gpu::BindGroup& frame_bg,
            const gpu::BindGroup& group, std::size_t dynamic_offset = 0) const;

  std::shared_ptr<const gpu::BindGroupLayout> group_layout_;
  std::shared_ptr<const gpu::PipelineLayout> pipeline_layout_;
  std::array<std::shared_ptr<gpu::Pipeline>, kFxPipelineCount> pipelines_;
  std::shared_ptr<gpu::Buffer> fx_frame_, fx_pass_;
  std::shared_ptr<gpu::Texture> lens_dirt_, dummy_;
  std::shared_ptr<gpu::Sampler> sampler_;
};

}  // namespace tarnis::render
