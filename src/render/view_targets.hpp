#pragma once
// The off-screen targets of one view. Made by the frame renderer for the
// view's size and sample count; the renderer keeps the main view's and
// drops them when the sample count changes.

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "render/fx.hpp"
#include "render/gpu.hpp"

namespace tarnis::render {

// Size of bloom level k (0..5) of a w x h view: halvings of the view size,
// at least 1 x 1.
inline std::pair<std::uint32_t, std::uint32_t> bloom_level_size(std::uint32_t w, std::uint32_t h, std::uint32_t k) {
  return {std::max(w >> (k + 1), 1u), std::max(h >> (k + 1), 1u)};
}

struct ViewTargets {
  static constexpr std::size_t kBloomLevels = 6;

  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t sample_count = 0;

  std::shared_ptr<gpu::Texture> hdr_msaa, hdr, dist_msaa, dist, depth;  // the multisampled ones only with 4 samples
  std::array<std::shared_ptr<gpu::Texture>, kBloomLevels> bloom;
  std::shared_ptr<gpu::Texture> output, dummy;
  std::shared_ptr<gpu::BindGroup> beam_bg;

  // Bloom: the prefilter group (source hdr), five down groups (bloom0..4),
  // five up groups (bloom5..1), each with its own "post" buffer.
  std::vector<std::shared_ptr<gpu::Buffer>> post_buffers;
  std::shared_ptr<gpu::BindGroup> prefilter_bg;
  std::array<std::shared_ptr<gpu::BindGroup>, kBloomLevels - 1> down_bg, up_bg;

  std::unique_ptr<FxTargets> fx;

  // The main pass (multisampled when the view is) and, with 4 samples, the
  // single-sampled pair it resolves into.
  std::unique_ptr<gpu::RenderPass> main_pass, resolve_pass, beams_pass;
  // Bloom passes into level k: cleared (down chain) and loaded (up chain).
  std::array<std::unique_ptr<gpu::RenderPass>, kBloomLevels> bloom_clear, bloom_load;

  // The software path's half-size beams: the nearest surface under each 2 x 2
  // pixels, the cones' light, the passes drawing them and the groups reading
  // them (the cones read beam_half_dist_bg, the adding pass beam_up_bg).
  std::shared_ptr<gpu::Texture> beam_half_dist, beam_half;
  std::unique_ptr<gpu::RenderPass> beam_dist_pass, beam_half_pass;
  std::shared_ptr<gpu::BindGroup> beam_half_dist_bg, beam_up_bg;

  // Seconds of the view's previous frame (NaN before the first).
  float previous_time = std::numeric_limits<float>::quiet_NaN();

  // The view's LED screen bind group and the screen-resources generation it
  // was made for.
  std::shared_ptr<gpu::BindGroup> screen_bg;
  std::uint64_t screen_generation = 0;
};

}  // namespace tarnis::render
