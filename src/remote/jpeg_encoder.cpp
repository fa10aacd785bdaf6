#include "remote/jpeg_encoder.hpp"

#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/thread.hpp"
#include "remote/messages.hpp"
#include "util/log.hpp"

namespace tarnis::remote {

namespace {

// Starting capacity of each thread's output buffer; TurboJPEG grows it when
// a picture needs more (a noisy 1080p picture does).
constexpr unsigned long kStartBuffer = 512 * 1024;
constexpr std::chrono::milliseconds kIdleWait{200};

// One TurboJPEG compressor and its output buffer, kept for every job of a
// thread.
class Compressor {
 public:
  Compressor() : handle_(tjInitCompress()), buffer_(tjAlloc(static_cast<int>(kStartBuffer))) {
    if (buffer_) capacity_ = kStartBuffer;
  }
  ~Compressor() {
    tjFree(buffer_);
    if (handle_) tjDestroy(handle_);
  }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  bool ready() const { return handle_ != nullptr; }

  // The JPEG of the job's pixels, valid until the next call; empty when the
  // job is not usable or encoding failed.
  std::span<const std::uint8_t> encode(const RemoteFrameJob& job) {
    const std::uint64_t needed = std::uint64_t{4} * job.width * job.height;
    if (job.width >= 65536 || job.height >= 65536 || job.pixels.size() < needed) return {};
    // TurboJPEG moves the JPEG to a bigger block of its own when ours is too
    // small, and leaves ours to us; the size it reports is the JPEG's.
    unsigned long size = capacity_;
    unsigned char* out = buffer_;
    const int quality = std::clamp<int>(job.quality, 1, 100);
    const int rc = tjCompress2(handle_, job.pixels.data(), static_cast<int>(job.width), 0,
                               static_cast<int>(job.height), TJPF_RGBA, &out, &size, TJSAMP_420, quality, 0);
    if (out != buffer_) {
      tjFree(buffer_);
      buffer_ = out;
      capacity_ = std::max(capacity_, size);
    }
    if (rc != 0) {
      util::logger("tarnis::remote")->warn("JPEG encoding of a {}×{} picture failed: {}", job.width, job.height,
                                           tjGetErrorStr2(handle_));
      return {};
    }
    return {buffer_, size};
  }

 private:
  tjhandle handle_;
  unsigned char* buffer_;
  unsigned long capacity_ = 0;
};

// Stores `frame` where its target wants it, then clears the target's flag.
void store_frame(RemoteShared& shared, const FrameTarget& target, const FramePtr& frame) {
  auto offer = [&](RemoteClient& client) {
    if (!client.frame || client.frame->captured_at <= frame->captured_at) store_client_frame(shared, client, frame);
  };
  std::lock_guard lock(shared.clients_mutex);
  if (target.is_mirror()) {
    for (auto& [id, client] : shared.clients) {
      if (client.mode != RemoteMode::Free) offer(client);
    }
    return;
  }
  const auto it = shared.clients.find(*target.client);
  if (it == shared.clients.end()) return;
  if (it->second.mode == RemoteMode::Free) offer(it->second);
}

void clear_pending(RemoteShared& shared, const FrameTarget& target) {
  if (target.is_mirror()) {
    shared.mirror_pending.store(false);
    return;
  }
  std::lock_guard lock(shared.clients_mutex);
  const auto it = shared.clients.find(*target.client);
  if (it != shared.clients.end()) it->second.render_pending = false;
}

}  // namespace

void jpeg_encoder_loop(FrameQueue& queue, RemoteShared& shared, const std::atomic<bool>& stop) {
  Compressor compressor;
  if (!compressor.ready()) {
    util::logger("tarnis::remote")->error("JPEG encoder could not start: {}", tjGetErrorStr2(nullptr));
    return;
  }
  while (!stop.load()) {
    std::optional<RemoteFrameJob> job = queue.pop_for(kIdleWait);
    if (!job) {
      if (queue.closed()) return;
      continue;
    }
    const std::span<const std::uint8_t> jpeg = compressor.encode(*job);
    if (jpeg.empty()) {
      shared.frame_seq.fetch_add(1);
    } else {
      const std::uint64_t seq = shared.frame_seq.fetch_add(1) + 1;
      auto frame = std::make_shared<RemoteFrame>();
      frame->captured_at = job->captured_at;
      frame->seq = seq;
      frame->width = job->width;
      frame->height = job->height;
      frame->bytes.resize(kFrameHeaderSize + jpeg.size());
      const auto header = frame_header(seq, job->width, job->height);
      std::memcpy(frame->bytes.data(), header.data(), header.size());
      std::memcpy(frame->bytes.data() + kFrameHeaderSize, jpeg.data(), jpeg.size());
      store_frame(shared, job->target, frame);
    }
    clear_pending(shared, job->target);
  }
}

}  // namespace tarnis::remote
