#pragma once
// Publishing pictures as NDI sources. Each enabled NDI output owns one
// NdiSender: an "ndi-send" thread holding one send instance of the runtime,
// fed through a one-place hand-over so that the interface never waits and
// only the newest picture is ever sent:
//
//   auto sender = ndi_out::NdiSender::start(lib, "Velmora Stage (View)", 29.97f);
//   if (!sender) ...sender.error().text()...
//   sender->offer({std::move(rgba), w, h});   // every interface frame
//   ...sender->stats()->sent, ->dropped, ->connections...
//
// Offering never blocks: a frame still waiting is replaced and counts as
// dropped. The sender owns its thread (platform/worker.hpp): dropping it
// closes the hand-over, which ends the thread's wait at once, and joins the
// thread once it has destroyed the send instance, waiting at most a quarter
// of a second; a thread still in the runtime then is joined by the reaper.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/worker.hpp"
#include "util/result.hpp"
#include "video/frame.hpp"
#include "video/ndi_lib.hpp"

namespace tarnis::video::ndi_out {

// One picture to send: RGBA bytes, rows packed (width × 4 bytes each).
struct OutFrame {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// What the output window shows; every field starts at zero. The sending
// thread writes them and the window reads them with relaxed loads: each
// value is whole, though a line may mix values of slightly different
// moments.
struct SenderStats {
  std::atomic<std::uint64_t> sent{0};     // frames given to the runtime
  std::atomic<std::uint64_t> dropped{0};  // frames offered but never sent (replaced or unusable)
  std::atomic<std::uint32_t> connections{0};  // receivers connected, as last polled
  std::atomic<std::uint32_t> fps_x100{0};     // frames sent per second over the last window, × 100
  std::atomic<std::uint32_t> send_us{0};      // the last send call in microseconds, saturating
};

// The rate declared to receivers as the runtime's fraction: the rate
// clamped to 1..240, the three NTSC rates as n/1001, any other rounded to
// a whole number over 1.
std::pair<std::int32_t, std::int32_t> send_rate(float rate);

// The one-place hand-over between the owner and the thread.
struct Mailbox;

class NdiSender {
 public:
  // Starts "ndi-send" publishing `name` (a NUL byte becomes a blank) and
  // waits up to `reply_wait` for the runtime to make the send instance.
  // Errors: the runtime cannot send; the runtime refused the name and the
  // name followed by " 2"; no reply in time; the system's text when it
  // refuses the thread.
  static util::Result<NdiSender> start(std::shared_ptr<const ndi::NdiLib> lib, std::string name, float rate,
                                       std::chrono::milliseconds reply_wait = std::chrono::seconds(5));

  NdiSender(NdiSender&&) noexcept = default;
  NdiSender& operator=(NdiSender&& other) noexcept;
  NdiSender(const NdiSender&) = delete;
  NdiSender& operator=(const NdiSender&) = delete;
  // Sets the stop flag, closes the hand-over and joins the thread (bounded:
  // see above).
  ~NdiSender();

  // Hands `frame` to the thread, replacing (and counting as dropped) a
  // frame that still waits. Never blocks.
  void offer(OutFrame frame);
  // Whether a frame waits for the thread.
  bool waiting() const;
  std::uint32_t connections() const { return stats_->connections.load(std::memory_order_relaxed); }
  const std::string& name() const { return name_; }
  const std::shared_ptr<SenderStats>& stats() const { return stats_; }

 private:
  NdiSender(std::string name, std::shared_ptr<Mailbox> mailbox, std::shared_ptr<SenderStats> stats,
            platform::Worker worker)
      : name_(std::move(name)), mailbox_(std::move(mailbox)), stats_(std::move(stats)), worker_(std::move(worker)) {}

  std::string name_;
  std::shared_ptr<Mailbox> mailbox_;
  std::shared_ptr<SenderStats> stats_;
  platform::Worker worker_;  // holds the stop flag; its wake hook closes the hand-over
};

}  // namespace tarnis::video::ndi_out
