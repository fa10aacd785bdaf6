/*
 * Copies pictures from the GPU into pooled buffers and hands out their pixels on a later call.
 * read_scaled draws the source into a target cached per key and passes that to read, which starts
 * the copy, sets a fence and returns a record. The caller repeats take with that record until it
 * answers Ready or Failed. Ready puts the buffer back in the pool for a later read of the same
 * size, unless the pool is full.
 */
#include "render/readbacks.hpp"

#include <algorithm>
#include <string>

#include "util/log.hpp"

namespace tarnis::render {

namespace {

constexpr std::array<double, 4> kOpaqueBlack = {0.0, 0.0, 0.0, 1.0};

}  // namespace

// A null `blit` is accepted here: read_scaled then gives none, while read works without it.
Readbacks::Readbacks(std::shared_ptr<const gpu::Device> device, std::shared_ptr<gpu::Pipeline> blit,
                     std::shared_ptr<const gpu::BindGroupLayout> blit_layout, std::shared_ptr<gpu::Sampler> sampler)
    : device_(std::move(device)),
      blit_(std::move(blit)),
      blit_layout_(std::move(blit_layout)),
      sampler_(std::move(sampler)) {}

Readbacks::StreamTarget* Readbacks::stream_target(std::uint64_t key, std::uint32_t w, std::uint32_t h,
                                                  std::string_view label) {
  StreamTarget& target = targets_[key];
  if (target.texture && target.pass && target.texture->desc().width == w && target.texture->desc().height == h) {
    return &target;
  }
  target.texture = gpu::Texture::create(label, {gpu::TextureKind::D2, gpu::Format::RGBA8, w, h, 1, 1, 1});
  const std::string pass_label = label == "stream" ? "stream_blit" : "comp_out_blit";
  auto pass = gpu::RenderPass::create(pass_label, {{.texture = target.texture, .clear = kOpaqueBlack}}, {});
  if (!pass) {
    util::logger("tarnis::render")->error("{} target of {} x {}: {}", label, w, h, pass.error().text());
    // Dropping the entry matters after a size change: the new texture would otherwise sit beside
    // the old texture's pass and satisfy the size test on the next call.
    targets_.erase(key);
    return nullptr;
  }
  target.pass = std::move(pass).value();
  return &target;
}

bool Readbacks::blit_down4(std::string_view group_label, std::shared_ptr<gpu::Texture> source,
                           const StreamTarget& target) {
  auto group = gpu::BindGroup::create(group_label, blit_layout_,
                                      {{.binding = 0, .texture = std::move(source)}, {.binding = 1, .sampler = sampler_}});
  if (!blit_ || !group) return false;
  // The clip state is put back after the pass, so the caller's drawing goes on with the one it
  // had.
  const gpu::ClipState interface_clip = gpu::clip_state();
  target.pass->begin();
  blit_->bind();
  group.value()->apply();
  blit_->draw(3);
  target.pass->end();
  gpu::restore_clip_state(interface_clip);
  return true;
}

std::optional<StreamReadback> Readbacks::read(const gpu::Texture& source, std::uint32_t x, std::uint32_t y,
                                              std::uint32_t w, std::uint32_t h) {
  StreamReadback r;
  r.width = w;
  r.height = h;
  const std::uint64_t pitch = padded_row_bytes(w, 4);
  r.size = pitch * h;
  if (r.size > gpu::kMaxTransferBytes) return std::nullopt;
  r.padded_row = static_cast<std::uint32_t>(pitch);

  // Only an exact byte size fits, but padding lets close widths share: rows of 1270 and 1280
  // pixels both take 5120 bytes.
  const auto pooled = std::find_if(pool_.begin(), pool_.end(),
                                   [&](const std::shared_ptr<gpu::Buffer>& b) { return b->size() == r.size; });
  if (pooled != pool_.end()) {
    // The pool's order carries no meaning, so the last entry fills the gap instead of shifting the
    // rest.
    r.buffer = std::move(*pooled);
    *pooled = std::move(pool_.back());
    pool_.pop_back();
  } else {
    r.buffer = gpu::Buffer::create("stream_readback", r.size, {}, gpu::Buffer::kReadable);
  }

  source.copy_rect_to_buffer(x, y, w, h, *r.buffer, r.padded_row);
  // Made after the copy is issued, so that its signal covers that copy.
  r.fence = std::make_shared<gpu::Fence>();
  r.status = StreamReadback::kPending;
  r.started = std::chrono::steady_clock::now();
  return r;
}

std::optional<StreamReadback> Readbacks::read_scaled(std::uint64_t key, std::string_view label,
                                                     std::shared_ptr<gpu::Texture> source, std::uint32_t w,
                                                     std::uint32_t h) {
  StreamTarget* target = stream_target(key, w, h, label);
  const std::string_view group_label = label == "stream" ? "blit_bg" : "comp_out_bg";
  if (target == nullptr || !blit_down4(group_label, std::move(source), *target)) return std::nullopt;
  return read(*target->texture, 0, 0, w, h);
}

StreamFrame Readbacks::take(StreamReadback& record, std::chrono::steady_clock::time_point now) {
  // A record already ended has nothing left to give.
  if (!record.buffer) return {StreamFrame::State::Failed, {}};
  on_stream_mapped(record);
  switch (record.status) {
    case StreamReadback::kPending: {
      const StreamFrame::State state = pending_stream_state(now - record.started);
      if (state == StreamFrame::State::Failed) {
        // This ends the record although its status still says pending: the null buffer makes a
        // further call answer Failed. The buffer is not pooled, since the late copy could still
        // write into it.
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
  // The state stays Failed when the mapping gave no bytes, or too few for tight_rows.
  if (!frame.pixels.empty()) frame.state = StreamFrame::State::Ready;
  if (frame.state == StreamFrame::State::Ready && pool_.size() < kReadbackPoolSize) {
    pool_.push_back(std::move(record.buffer));
  }
  record.buffer.reset();
  record.fence.reset();
  record.status = frame.state == StreamFrame::State::Ready ? StreamReadback::kMapped : StreamReadback::kFailed;
  return frame;
}

GpuTimer* Readbacks::timer() {
  // Made on first use, on the thread whose context is the renderer's.
  if (!timer_made_) {
    // Set before the attempt, so a null timer is remembered and not tried again on each call.
    timer_made_ = true;
    timer_ = GpuTimer::create(*device_);
  }
  return timer_.get();
}

}  // namespace tarnis::render
