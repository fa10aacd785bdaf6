// Read-backs: stills read at once (capture_view, read_texture) and the
// output streams, which copy into a pixel-pack buffer behind a fence on one
// frame and are taken on a later one, so that NDI outputs and phone viewers
// never stall the interface. Stream pictures are scaled on the GPU to the
// output size first, so only the output's pixels cross the bus, and their
// buffers are reused from a small pool (readbacks.hpp); this file chooses
// what each read-back reads.
//
// The composition is read as its raw sRGB bytes (GL's texel copies and
// reads do not convert): outputs send what the inputs delivered.

#include <algorithm>
#include <cstring>

#include "render/composition.hpp"
#include "render/readbacks.hpp"
#include "render/renderer.hpp"
#include "render/view_targets.hpp"
#include "util/log.hpp"

namespace tarnis::render {

// ---- stills ----

std::optional<Picture> Renderer::read_texture(const gpu::Texture& texture, std::uint32_t w, std::uint32_t h,
                                              std::uint32_t bytes_per_pixel) const {
  const gpu::TextureDesc& d = texture.desc();
  if (w == 0 || h == 0 || w > d.width || h > d.height) return std::nullopt;
  if (d.kind != gpu::TextureKind::D2 || bytes_per_pixel != gpu::bytes_per_texel(d.format)) return std::nullopt;
  const std::uint64_t size = std::uint64_t{w} * h * bytes_per_pixel;
  if (size > gpu::kMaxTransferBytes) return std::nullopt;
  Picture out{w, h, std::vector<std::uint8_t>(size)};
  if (!texture.read_rect(0, 0, w, h, std::as_writable_bytes(std::span(out.bytes)))) return std::nullopt;
  return out;
}

std::optional<Picture> Renderer::capture_view() const {
  if (!main_targets_ || !main_targets_->output) return std::nullopt;
  return read_texture(*main_targets_->output, main_targets_->width, main_targets_->height, 4);
}

const ViewTargets* Renderer::saved_view(std::uint64_t view_id) const { return leased_views_->targets(view_id); }

// ---- streams ----

std::optional<StreamReadback> Renderer::start_stream_readback(std::optional<std::uint64_t> view_id, std::uint32_t w,
                                                              std::uint32_t h, std::uint64_t key) {
  // Sizes come from output settings and phone viewers: checked before
  // anything is made.
  if (w == 0 || h == 0 || w > max_texture_side() || h > max_texture_side()) return std::nullopt;
  if (view_id) {
    // Off-screen views are rendered at their output's size: no scaling.
    const ViewTargets* view = saved_view(*view_id);
    if (view == nullptr || !view->output || view->width != w || view->height != h) return std::nullopt;
    return readbacks_->read(*view->output, 0, 0, w, h);
  }
  if (!main_targets_ || !main_targets_->output) return std::nullopt;
  return readbacks_->read_scaled(key, "stream", main_targets_->output, w, h);
}

std::optional<StreamReadback> Renderer::start_comp_crop_readback(std::uint32_t input, std::uint64_t key,
                                                                 std::uint32_t w, std::uint32_t h) {
  w = std::max(w, 1u);
  h = std::max(h, 1u);
  if (w > max_texture_side() || h > max_texture_side()) return std::nullopt;
  const std::vector<CompSlot>& slots = comp_->slots();
  if (input >= slots.size()) return std::nullopt;
  const CompSlot slot = slots[input];
  if (slot.live == 0 || slot.w == 0 || slot.h == 0) return std::nullopt;
  const gpu::Texture& composition = *comp_->texture();
  if (slot.w == w && slot.h == h) return readbacks_->read(composition, slot.x, slot.y, w, h);

  // The crop keeps the composition's bytes (a raw copy out of sRGB) and is
  // scaled as they are.
  const auto crop =
      gpu::Texture::create("comp_crop", {gpu::TextureKind::D2, gpu::Format::RGBA8, slot.w, slot.h, 1, 1, 1});
  gpu::copy_texels(composition, 0, slot.x, slot.y, *crop, 0, 0, 0, slot.w, slot.h);
  return readbacks_->read_scaled(key, "comp_out", crop, w, h);
}

StreamFrame Renderer::take_stream_frame(StreamReadback& record, std::chrono::steady_clock::time_point now) {
  return readbacks_->take(record, now);
}

// ---- GPU time ----

std::optional<GpuTime> Renderer::gpu_time_ms() {
  GpuTimer* timer = readbacks_->timer();
  if (timer == nullptr) return std::nullopt;
  timer->on_timer_mapped();
  return timer->take();
}

}  // namespace tarnis::render
