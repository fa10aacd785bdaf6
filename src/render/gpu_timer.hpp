#pragma once
// How long the GPU spends on each rendered view, measured without ever
// making the CPU wait: a timestamp as the view's main pass begins and one
// when its final effects pass has been issued, in one of eight slots. A
// slot's pair is collected on a later frame, once both results are
// available; until then the slot stays busy, so at most eight measurements
// are in flight and a ninth view in that time is simply not measured.
//
// Slot life: idle (0) -> recorded (1) by a frame -> ready (2) or failed (3)
// by the poll step -> idle again when Renderer::gpu_time_ms collects it.
//
// Timestamps are GL's 64-bit nanosecond counter (period 1 ns).
//
// Between the two, a timestamp closes each pass of the view. They serve the
// watchdog only: the first view whose GPU time passes 2 s logs, once for the
// timer's life, which pass took the longest and the view's size, the line
// a user can send when the picture froze.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "render/gpu.hpp"

namespace tarnis::render {

// The GPU time of the views measured since the last question.
struct GpuTime {
  float sum_ms = 0.0f;      // milliseconds, summed
  std::uint32_t count = 0;  // measurements in the sum

  bool operator==(const GpuTime&) const = default;
};

// The idle slot to take, trying cursor, cursor + 1, ... (modulo the slot
// count); none when every slot is busy.
std::optional<std::uint32_t> choose_timer_slot(std::span<const std::uint8_t> statuses, std::uint32_t cursor);

// A measurement in milliseconds, or none for a pair whose end is not after
// its start, or that comes to 1000 ms or more or is not finite.
std::optional<float> timer_measurement_ms(std::uint64_t start, std::uint64_t end, double period_ns);

// A view's GPU time over which the watchdog speaks.
constexpr double kWatchdogMs = 2000.0;

class GpuTimer {
 public:
  static constexpr std::uint32_t kSlots = 8;
  static constexpr std::uint32_t kPassMarks = 8;  // passes closed before the view's end
  enum Status : std::uint8_t { kIdle = 0, kRecorded = 1, kReady = 2, kFailed = 3 };

  // One slot: its query pair and, once ready, the two tick counts; the
  // timestamps closing the view's passes, with the passes' names (literals);
  // the view's size.
  struct Slot {
    std::unique_ptr<gpu::TimestampQuery> start, end;
    std::uint8_t status = kIdle;
    std::uint64_t start_ticks = 0, end_ticks = 0;
    std::array<std::unique_ptr<gpu::TimestampQuery>, kPassMarks> marks;
    std::array<std::uint64_t, kPassMarks> mark_ticks{};
    std::array<std::string_view, kPassMarks + 1> passes{};  // the last one ends at end_ticks
    std::uint32_t mark_count = 0;
    std::uint32_t width = 0, height = 0;
  };

  // The timer of a device that offers timestamp queries; null otherwise.
  static std::unique_ptr<GpuTimer> create(const gpu::Device& device);

  // At the start of a view's recording: takes an idle slot and writes its
  // start timestamp. False when no slot is idle (the view goes unmeasured).
  bool begin_view(std::uint32_t width = 0, std::uint32_t height = 0);
  // After pass `pass` (a literal) of the view: a timestamp closing it. Past
  // kPassMarks passes the rest count with the last one.
  void end_pass(std::string_view pass);
  // After the view's final pass `last_pass`: writes the end timestamp of the
  // slot that begin_view took, which is then recorded. Nothing without one.
  void end_view(std::string_view last_pass = "final");
  // The poll step: every recorded slot whose two results are available
  // becomes ready with its tick counts.
  void on_timer_mapped();
  // Collects the ready slots into the running sum (failed and ready slots
  // become idle) and answers the sum and count, which start again at 0.
  // The first ready view over kWatchdogMs is logged (slow_view_report).
  GpuTime take();
  // The watchdog has spoken.
  bool watchdog_fired() const { return watchdog_fired_; }

  std::array<Slot, kSlots>& slots() { return slots_; }
  std::uint32_t cursor() const { return cursor_; }
  double period_ns() const { return period_ns_; }

 private:
  GpuTimer() = default;

  std::array<Slot, kSlots> slots_;
  std::uint32_t cursor_ = 0;
  std::optional<std::uint32_t> current_;  // the slot of the view being recorded
  double period_ns_ = 1.0;
  float sum_ms_ = 0.0f;
  std::uint32_t count_ = 0;
  bool watchdog_fired_ = false;
};

// One pass of a measured view and its GPU time.
struct PassTime {
  std::string_view pass;
  double ms = 0.0;
};

// The passes of a ready slot in order with their times (a mark out of order
// counts as no time at all); empty for ticks that make no sense.
std::vector<PassTime> pass_times(const GpuTimer::Slot& slot, double period_ns);

// The watchdog's line for a ready slot whose view took more than
// kWatchdogMs: the whole time, the pass that took the longest and the view's
// size. None for a quicker view or ticks that make no sense.
std::optional<std::string> slow_view_report(const GpuTimer::Slot& slot, double period_ns);

}  // namespace tarnis::render
