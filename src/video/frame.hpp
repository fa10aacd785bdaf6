#pragma once
// The hand-over shared by every composition source. A receiver thread (test
// pattern, picture, video file, NDI, Syphon) makes RGBA pictures and
// publishes each into its comp's FrameSlot; once per interface frame the
// session takes the newest one. The slot holds at most one frame, so a fast
// receiver never builds a backlog and a slow interface never slows a
// receiver: frames in between are simply dropped.
//
// Frames are handed over by reference count, never copied: a frame's pixels
// are immutable once published, so the session may upload them while the
// receiver already fills the next buffer.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "i18n/shown.hpp"
#include "platform/memory.hpp"

namespace tarnis::video {

// One bound for every picture of this subsystem: a frame is allocated from
// sizes that come from files and other programs, so they are capped first.
inline constexpr std::uint32_t kMaxFrameSide = 16384;
inline constexpr std::uint64_t kMaxFramePixels = std::uint64_t{1} << 26;

// Whether a picture of `width` × `height` may be allocated.
constexpr bool within_frame_bound(std::uint64_t width, std::uint64_t height) {
  return width <= kMaxFrameSide && height <= kMaxFrameSide && width * height <= kMaxFramePixels;
}

// Allocates picture bytes for producers that overwrite every byte: nothing
// is zeroed first, and the system is asked for large pages, so the first
// touch of a multi-megabyte frame is not thousands of page faults.
template <typename T>
struct FrameAllocator {
  using value_type = T;
  FrameAllocator() = default;
  template <typename U>
  FrameAllocator(const FrameAllocator<U>&) noexcept {}  // NOLINT: rebinding is implicit
  T* allocate(std::size_t n) {
    T* p = std::allocator<T>{}.allocate(n);
    platform::advise_large_pages(p, n * sizeof(T));
    return p;
  }
  void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>{}.deallocate(p, n); }
  // Default-initialisation: bytes are left as they are.
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <typename U>
  bool operator==(const FrameAllocator<U>&) const noexcept {
    return true;
  }
};
using FrameBytes = std::vector<std::uint8_t, FrameAllocator<std::uint8_t>>;

using Pixels = std::shared_ptr<const std::uint8_t[]>;

// An input's stop flag: set by the session when it lets the input go, read
// by the receiver thread at its own rhythm.
using StopFlag = std::shared_ptr<std::atomic<bool>>;

// Shares a filled buffer as frame pixels without copying it.
Pixels share_pixels(std::vector<std::uint8_t> bytes);

// One picture. Copying it copies the pointer, not the pixels.
struct VideoFrame {
  Pixels pixels;            // RGBA, 8 bits per channel (straight alpha), `height` rows of `stride` bytes
  std::uint64_t seq = 0;    // number of this frame within its producing thread, from 1
  std::uint32_t width = 0;  // pixels per row
  std::uint32_t height = 0;
  std::uint32_t stride = 0;  // bytes per row; every producer here writes packed rows (width × 4)
  float rate = 0.0f;         // frames per second the source declares; 0 for a still picture

  std::span<const std::uint8_t> bytes() const {
    return {pixels.get(), pixels ? std::size_t{height} * stride : 0};
  }
};

// The mailbox between one receiver thread and the session. All fields sit
// behind one small mutex, held only to swap a pointer, bump the counter or
// replace the status; no pixel is copied under it.
class FrameSlot {
 public:
  using Clock = std::chrono::steady_clock;

  struct Arrival {
    VideoFrame frame;
    Clock::time_point at;  // monotonic clock at publication
  };

  // Replaces the waiting frame (dropping it) and counts the publication.
  // `grab_ms` is how long the receiver took to get this frame ready
  // (decode, convert or draw), in milliseconds.
  void publish(VideoFrame frame, float grab_ms = 0.0f);
  // The input's state in words, for the user; written only by the receiver,
  // in the source language: the interface translates it where it shows it,
  // so a language switch reaches a status set long before.
  void set_status(i18n::Deferred status);
  // The newest frame not taken yet, leaving the slot empty; nothing when no
  // frame was published since the last take.
  std::optional<Arrival> take_frame();

  i18n::Deferred status() const;
  // The status copied into `status` only when it changed since the call
  // that set `seen` (0 at first; the caller keeps it between calls): a
  // caller that shows it every frame copies nothing while the receiver's
  // text stays. True when it copied. Numbers are never reused, by this slot
  // or another, so a caller whose input is replaced copies the new one's.
  bool status_since(std::uint64_t& seen, i18n::Deferred& status) const;
  // Frames published since the slot was made.
  std::uint64_t published() const;
  // The grab time of the last frame published, milliseconds (0 before one).
  float grab_ms() const;

 private:
  static std::uint64_t next_status_number();

  mutable std::mutex mutex_;
  i18n::Deferred status_;
  std::uint64_t status_number_ = next_status_number();  // changes with status_
  std::optional<Arrival> newest_;
  std::uint64_t published_ = 0;
  float grab_ms_ = 0.0f;
};

// What a producer thread waits with: the monotonic clock and a sleep. Tests
// hand in a clock of their own so that nothing really sleeps.
struct TickerClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::nanoseconds)> sleep;

  static TickerClock system();
};

// Fixed-rate pacing. A producer that falls behind does not try to catch up
// with a burst of frames: its next deadline is one period after the moment
// it noticed.
class FrameTicker {
 public:
  explicit FrameTicker(std::chrono::nanoseconds period, TickerClock clock = TickerClock::system());

  // Sleeps until the deadline, then moves it one period on.
  void wait();

  std::chrono::steady_clock::time_point next() const { return next_; }
  std::chrono::nanoseconds period() const { return period_; }

 private:
  TickerClock clock_;
  std::chrono::nanoseconds period_;
  std::chrono::steady_clock::time_point next_;
};

// Recycles frame buffers of one size. A buffer is handed out again only once
// no frame refers to it any more (the slot and the session have let it go),
// so a published picture is never written to; it saves the system's page
// faults of a fresh multi-megabyte allocation on every frame.
class FramePool {
 public:
  // A writable buffer of `bytes` that nothing else holds, its contents left
  // from earlier use.
  std::shared_ptr<FrameBytes> acquire(std::size_t bytes);

 private:
  static constexpr std::size_t kKept = 4;
  std::vector<std::shared_ptr<FrameBytes>> buffers_;
};

// The buffer as frame pixels; it keeps the pool's buffer alive.
Pixels share_pixels(const std::shared_ptr<FrameBytes>& buffer);

// Copies `from` to the start of `to` (which is at least as long) past the
// processor's caches where it can: a frame of several megabytes is read back
// only by the upload, long after, so storing it through the cache only
// pushes out the data of the threads that are busy now (ffmpeg's decoder
// shares the last-level cache with us). The bytes are visible to other
// threads, with the usual ordering, when it returns.
void copy_to_frame(std::span<std::uint8_t> to, std::span<const std::uint8_t> from);

// A screen fed by a comp, as the test pattern outlines it.
struct ScreenOutline {
  std::string name;
  std::array<float, 4> rect{};  // x, y, width, height in comp pixels (origin top-left, y down)
};

// What a test-pattern input is started with.
struct PatternSpec {
  std::vector<ScreenOutline> outlines;  // in screen-list order
  std::uint32_t width = 0;              // comp size in pixels
  std::uint32_t height = 0;
  bool syphon_flip = false;  // the project's setting, passed on to the Syphon placeholder only
};

}  // namespace tarnis::video
