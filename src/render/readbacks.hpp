#pragma once
// The renderer's stream read-backs and its GPU frame timer, one per
// renderer: the pooled pixel-pack buffers that output streams copy into,
// the scaled targets by stream key, and the timer made on first use. The
// renderer decides what is read (a view's picture, a composition input);
// this object makes the copies and answers when they have landed. The
// records and the arithmetic behind them are in readback_plan.hpp.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "render/gpu.hpp"
#include "render/gpu_timer.hpp"
#include "render/readback_plan.hpp"

namespace tarnis::render {

class Readbacks {
 public:
  // `blit` scales with the mip layout's groups over `sampler`.
  Readbacks(std::shared_ptr<const gpu::Device> device, std::shared_ptr<gpu::Pipeline> blit,
            std::shared_ptr<const gpu::BindGroupLayout> blit_layout, std::shared_ptr<gpu::Sampler> sampler);

  // Copies w x h texels of `source` from (x, y) into a pooled buffer and
  // fences the copy; none when the copy would be too large.
  std::optional<StreamReadback> read(const gpu::Texture& source, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                                     std::uint32_t h);
  // Scales `source` on the GPU into the target cached under `key` (made
  // again as `label`, "stream" or "comp_out", when its size is not w x h)
  // and reads that; none when the target or its group cannot be made.
  std::optional<StreamReadback> read_scaled(std::uint64_t key, std::string_view label,
                                            std::shared_ptr<gpu::Texture> source, std::uint32_t w, std::uint32_t h);
  // The pixels of a stream read-back once its copy has landed
  // (Renderer::take_stream_frame).
  StreamFrame take(StreamReadback& record, std::chrono::steady_clock::time_point now);

  // The timer, made on first use; null on a device without timestamps.
  GpuTimer* timer();

 private:
  friend struct RendererTestAccess;

  struct StreamTarget {
    std::shared_ptr<gpu::Texture> texture;  // "stream" or "comp_out"
    std::unique_ptr<gpu::RenderPass> pass;  // the scaling pass into it
  };
  StreamTarget* stream_target(std::uint64_t key, std::uint32_t w, std::uint32_t h, std::string_view label);
  bool blit_down4(std::string_view group_label, std::shared_ptr<gpu::Texture> source, const StreamTarget& target);

  std::shared_ptr<const gpu::Device> device_;
  std::shared_ptr<gpu::Pipeline> blit_;
  std::shared_ptr<const gpu::BindGroupLayout> blit_layout_;
  std::shared_ptr<gpu::Sampler> sampler_;
  // The idle stream buffers and the scaled targets by stream key.
  std::vector<std::shared_ptr<gpu::Buffer>> pool_;
  std::map<std::uint64_t, StreamTarget> targets_;
  std::unique_ptr<GpuTimer> timer_;
  bool timer_made_ = false;
};

}  // namespace tarnis::render
