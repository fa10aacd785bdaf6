// Read-backs: stills read at once (capture_view, read_texture) and the
// output streams, which copy into a pixel-pack buffer behind a fence on one
// frame and are taken on a later one, so that NDI outputs and phone viewers
// never stall the interface. Stream pictures are scaled on the GPU to the
// output size first, so only the output's pixels cross the bus, and their
// buffers are reused from a small pool.
//
// The composition is read as its raw sRGB bytes (GL's texel copies and
// reads do not convert): outputs send what the inputs delivered.

#include <algorithm>
#include <cstring>

#include "render/renderer.hpp"
#include "render/view_targets.hpp"
#include "util/log.hpp"

namespace tarnis::render {

namespace {

constexpr std::array<double, 4> kOpaqueBlack = {0.0, 0.0, 0.0, 1.0};

}  // namespace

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

Renderer::StreamTarget* Renderer::stream_target(std::uint64_t key, std::uint32_t w, std::uint32_t h,
                                                std::string_view label) {
  StreamTarget& target = stream_targets_[key];
  if (target.texture && target.pass && target.texture->desc().width == w && target.texture->desc().height == h) {
    return &target;
  }
  target.texture = gpu::Texture::create(label, {gpu::TextureKind::D2, gpu::Format::RGBA8, w, h, 1, 1, 1});
  const std::string pass_label = label == "stream" ? "stream_blit" : "comp_out_blit";
  auto pass = gpu::RenderPass::create(pass_label, {{.texture = target.texture, .clear = kOpaqueBlack}}, {});
  if (!pass) {
    util::logger("tarnis::render")->error("{} target of {} x {}: {}", label, w, h, pass.error().text());
    stream_targets_.erase(key);
    return nullptr;
  }
  target.pass = std::move(pass).value();
  return &target;
}

bool Renderer::blit_down4(std::string_view group_label, std::shared_ptr<gpu::Texture> source,
                          const StreamTarget& target) {
  const auto blit = pipeline(PipelineId::BlitDown4);
  auto group = gpu::BindGroup::create(group_label, group_layout(GroupLayoutId::Mip),
                                      {{.binding = 0, .texture = std::move(source)}, {.binding = 1, .sampler = clamp_samp_}});
  if (!blit || !group) return false;
  const gpu::ClipState interface_clip = gpu::clip_state();
  target.pass->begin();
  blit->bind();
  group.value()->apply();
  blit->draw(3);
  target.pass->end();
  gpu::restore_clip_state(interface_clip);
  return true;
}

std::optional<StreamReadback> Renderer::read_stream(const gpu::Texture& source, std::uint32_t x, std::uint32_t y,
                                                    std::uint32_t w, std::uint32_t h) {
  StreamReadback r;
  r.width = w;
  r.height = h;
  const std::uint64_t pitch = padded_row_bytes(w, 4);
  r.size = pitch * h;
  if (r.size > gpu::kMaxTransferBytes) return std::nullopt;
  r.padded_row = static_cast<std::uint32_t>(pitch);

  const auto pooled = std::find_if(readback_pool_.begin(), readback_pool_.end(),
                                   [&](const std::shared_ptr<gpu::Buffer>& b) { return b->size() == r.size; });
  if (pooled != readback_pool_.end()) {
    r.buffer = std::move(*pooled);
    *pooled = std::move(readback_pool_.back());
    readback_pool_.pop_back();
  } else {
    r.buffer = gpu::Buffer::create("stream_readback", r.size, {}, gpu::Buffer::kReadable);
  }

  source.copy_rect_to_buffer(x, y, w, h, *r.buffer, r.padded_row);
  r.fence = std::make_shared<gpu::Fence>();
  r.status = StreamReadback::kPending;
  r.started = std::chrono::steady_clock::now();
  return r;
}

std::optional<StreamReadback> Renderer::start_stream_readback(std::optional<std::uint64_t> view_id, std::uint32_t w,
                                                              std::uint32_t h, std::uint64_t key) {
  // Sizes come from output settings and phone viewers: checked before
  // anything is made.
  if (w == 0 || h == 0 || w > max_texture_side() || h > max_texture_side()) return std::nullopt;
  if (view_id) {
    // Off-screen views are rendered at their output's size: no scaling.
    const ViewTargets* view = saved_view(*view_id);
    if (view == nullptr || !view->output || view->width != w || view->height != h) return std::nullopt;
    return read_stream(*view->output, 0, 0, w, h);
  }
  if (!main_targets_ || !main_targets_->output) return std::nullopt;
  StreamTarget* target = stream_target(key, w, h, "stream");
  if (target == nullptr || !blit_down4("blit_bg", main_targets_->output, *target)) return std::nullopt;
  return read_stream(*target->texture, 0, 0, w, h);
}

std::optional<StreamReadback> Renderer::start_comp_crop_readback(std::uint32_t input, std::uint64_t key,
                                                                 std::uint32_t w, std::uint32_t h) {
  w = std::max(w, 1u);
  h = std::max(h, 1u);
  if (w > max_texture_side() || h > max_texture_side()) return std::nullopt;
  if (input >= comp_slots_.size()) return std::nullopt;
  const CompSlot slot = comp_slots_[input];
  if (slot.live == 0 || slot.w == 0 || slot.h == 0) return std::nullopt;
  if (slot.w == w && slot.h == h) return read_stream(*composition_, slot.x, slot.y, w, h);

  // The crop keeps the composition's bytes (a raw copy out of sRGB) and is
  // scaled as they are.
  const auto crop =
      gpu::Texture::create("comp_crop", {gpu::TextureKind::D2, gpu::Format::RGBA8, slot.w, slot.h, 1, 1, 1});
  gpu::copy_texels(*composition_, 0, slot.x, slot.y, *crop, 0, 0, 0, slot.w, slot.h);
  StreamTarget* target = stream_target(key, w, h, "comp_out");
  if (target == nullptr || !blit_down4("comp_out_bg", crop, *target)) return std::nullopt;
  return read_stream(*target->texture, 0, 0, w, h);
}

StreamFrame Renderer::take_stream_frame(StreamReadback& record, std::chrono::steady_clock::time_point now) {
  // A record already ended has nothing left to give.
  if (!record.buffer) return {StreamFrame::State::Failed, {}};
  on_stream_mapped(record);
  switch (record.status) {
    case StreamReadback::kPending: {
      const StreamFrame::State state = pending_stream_state(now - record.started);
      if (state == StreamFrame::State::Failed) {
        record.buffer.reset();
        record.fence.reset();
      }
      return {state, {}};
    }
    case StreamReadback::kMapped: break;
    default: record.buffer.reset(); return {StreamFrame::State::Failed, {}};
  }
  StreamFrame frame;
  frame.state = StreamFrame::State::Failed;
  record.buffer->read_mapped(record.size, [&](std::span<const std::byte> mapped) {
    frame.pixels = tight_rows(mapped, record.padded_row, std::uint64_t{record.width} * 4, record.height);
  });
  if (!frame.pixels.empty()) frame.state = StreamFrame::State::Ready;
  if (frame.state == StreamFrame::State::Ready && readback_pool_.size() < kReadbackPoolSize) {
    readback_pool_.push_back(std::move(record.buffer));
  }
  record.buffer.reset();
  record.fence.reset();
  record.status = frame.state == StreamFrame::State::Ready ? StreamReadback::kMapped : StreamReadback::kFailed;
  return frame;
}

// ---- GPU time ----

GpuTimer* Renderer::gpu_timer() {
  // Made on first use, on the thread whose context is the renderer's.
  if (!gpu_timer_made_) {
    gpu_timer_made_ = true;
    gpu_timer_ = GpuTimer::create(*device_);
  }
  return gpu_timer_.get();
}

std::optional<GpuTime> Renderer::gpu_time_ms() {
  GpuTimer* timer = gpu_timer();
  if (timer == nullptr) return std::nullopt;
  timer->on_timer_mapped();
  return timer->take();
}

}  // namespace tarnis::render
