#include "video/frame.hpp"

#include <algorithm>
#include <cstring>
#include <thread>

#include "util/simd.hpp"

namespace tarnis::video {

Pixels share_pixels(std::vector<std::uint8_t> bytes) {
  auto owned = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
  // Aliasing: the pointer is the buffer's data, the ownership the vector's.
  return Pixels(owned, owned->data());
}

Pixels share_pixels(const std::shared_ptr<FrameBytes>& buffer) { return Pixels(buffer, buffer->data()); }

void copy_to_frame(std::span<std::uint8_t> to, std::span<const std::uint8_t> from) {
  std::uint8_t* out = to.data();
  const std::uint8_t* in = from.data();
  std::size_t left = std::min(to.size(), from.size());
  if (left == 0) return;
#if TARNIS_SSE2
  // Streaming stores fill whole cache lines: the ragged head up to the first
  // line boundary and the tail after the last whole line go the usual way.
  constexpr std::size_t kLine = 64;
  const std::size_t head = std::min(left, (kLine - reinterpret_cast<std::uintptr_t>(out) % kLine) % kLine);
  std::memcpy(out, in, head);
  out += head;
  in += head;
  left -= head;
  for (; left >= kLine; left -= kLine, out += kLine, in += kLine) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 48));
    _mm_stream_si128(reinterpret_cast<__m128i*>(out), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + 48), d);
  }
  // Streaming stores are not ordered with later ones: fence them before
  // anything (a publication) can follow.
  _mm_sfence();
#endif
  if (left > 0) std::memcpy(out, in, left);
}

void FrameSlot::publish(VideoFrame frame, float grab_ms) {
  const auto now = Clock::now();
  std::optional<Arrival> dropped;
  {
    std::lock_guard lock(mutex_);
    ++published_;
    grab_ms_ = grab_ms;
    dropped = std::exchange(newest_, Arrival{std::move(frame), now});
  }
  // A dropped frame may hold the last reference to its pixels: freed here,
  // outside the lock.
}

std::uint64_t FrameSlot::next_status_number() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

void FrameSlot::set_status(i18n::Deferred status) {
  std::lock_guard lock(mutex_);
  // The same text set again (a receiver repeating its state) is no change.
  if (status == status_) return;
  std::swap(status_, status);
  status_number_ = next_status_number();
}

std::optional<FrameSlot::Arrival> FrameSlot::take_frame() {
  std::lock_guard lock(mutex_);
  return std::exchange(newest_, std::nullopt);
}

i18n::Deferred FrameSlot::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

bool FrameSlot::status_since(std::uint64_t& seen, i18n::Deferred& status) const {
  std::lock_guard lock(mutex_);
  if (seen == status_number_) return false;
  // Assigned: the caller's text reuses its storage.
  status = status_;
  seen = status_number_;
  return true;
}

std::uint64_t FrameSlot::published() const {
  std::lock_guard lock(mutex_);
  return published_;
}

float FrameSlot::grab_ms() const {
  std::lock_guard lock(mutex_);
  return grab_ms_;
}

TickerClock TickerClock::system() {
  return {[] { return std::chrono::steady_clock::now(); },
          [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); }};
}

FrameTicker::FrameTicker(std::chrono::nanoseconds period, TickerClock clock)
    : clock_(std::move(clock)), period_(period), next_(clock_.now()) {}

void FrameTicker::wait() {
  const auto now = clock_.now();
  if (now < next_) clock_.sleep(next_ - now);
  next_ += period_;
  // Only a producer that did not sleep can be behind.
  if (next_ < now) next_ = now + period_;
}

std::shared_ptr<FrameBytes> FramePool::acquire(std::size_t bytes) {
  for (auto& buffer : buffers_) {
    if (buffer.use_count() == 1) {
      // The last other holder let go with a release; see its writes (none
      // are expected, but the buffer is reused) before writing ourselves.
      std::atomic_thread_fence(std::memory_order_acquire);
      buffer->resize(bytes);
      return buffer;
    }
  }
  auto fresh = std::make_shared<FrameBytes>(bytes);
  if (buffers_.size() < kKept) buffers_.push_back(fresh);
  return fresh;
}

}  // namespace tarnis::video
