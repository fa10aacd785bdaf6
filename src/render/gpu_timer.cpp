/*
 * Times views on the GPU with timestamp queries and reads a query only once its result is
 * available. A slot from a fixed pool goes from idle to recorded to ready and back: begin_view
 * picks it, end_pass marks the boundaries between passes, end_view hands it over, on_timer_mapped
 * copies the ticks out, and take adds them to the running sum and frees the slot. When no slot is
 * idle, the view goes unmeasured.
 */
#include "render/gpu_timer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "util/log.hpp"

namespace tarnis::render {

// Searches from the cursor and wraps round: with four slots, cursor 3 and only slot 1 idle, it
// tries 3, 0, 1. An empty span skips the loop, so the modulo never sees zero.
std::optional<std::uint32_t> choose_timer_slot(std::span<const std::uint8_t> statuses, std::uint32_t cursor) {
  const auto n = static_cast<std::uint32_t>(statuses.size());
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint32_t slot = (cursor + k) % n;
    if (statuses[slot] == GpuTimer::kIdle) return slot;
  }
  return std::nullopt;
}

std::optional<float> timer_measurement_ms(std::uint64_t start, std::uint64_t end, double period_ns) {
  // The ticks are unsigned, so a backward pair would wrap to a huge duration.
  if (end <= start) return std::nullopt;
  const double ms = static_cast<double>(end - start) * period_ns / 1'000'000.0;
  if (!std::isfinite(ms) || ms >= 1000.0) return std::nullopt;
  return static_cast<float>(ms);
}

std::vector<PassTime> pass_times(const GpuTimer::Slot& slot, double period_ns) {
  std::vector<PassTime> out;
  if (slot.end_ticks <= slot.start_ticks || !(period_ns > 0.0) || !std::isfinite(period_ns)) return out;
  const auto ms = [period_ns](std::uint64_t from, std::uint64_t to) {
    return to > from ? static_cast<double>(to - from) * period_ns / 1'000'000.0 : 0.0;
  };
  const std::uint32_t marks = std::min(slot.mark_count, GpuTimer::kPassMarks);
  std::uint64_t from = slot.start_ticks;
  // n marks split the view into n + 1 passes, the last one ending at end_ticks. Each mark is
  // clamped between the previous boundary and the end, so the passes add up to the whole view:
  // start 100, marks 150 and 140, end 200 give 50, 0 and 50 ticks.
  for (std::uint32_t k = 0; k <= marks; ++k) {
    const std::uint64_t to = k < marks ? std::clamp(slot.mark_ticks[k], from, slot.end_ticks) : slot.end_ticks;
    out.push_back({slot.passes[k], ms(from, to)});
    from = to;
  }
  return out;
}

std::optional<std::string> slow_view_report(const GpuTimer::Slot& slot, double period_ns) {
  const std::vector<PassTime> passes = pass_times(slot, period_ns);
  if (passes.empty()) return std::nullopt;
  const double total = static_cast<double>(slot.end_ticks - slot.start_ticks) * period_ns / 1'000'000.0;
  if (!(total > kWatchdogMs)) return std::nullopt;
  const PassTime* slowest = &passes.front();
  for (const PassTime& p : passes)
    if (p.ms > slowest->ms) slowest = &p;
  return fmt::format("frame watchdog: a {}x{} view took {:.1f} s of GPU time, {:.1f} s of it in the {} pass",
                     slot.width, slot.height, total / 1000.0, slowest->ms / 1000.0,
                     slowest->pass.empty() ? std::string_view("unnamed") : slowest->pass);
}

std::unique_ptr<GpuTimer> GpuTimer::create(const gpu::Device& device) {
  if (!device.has_timestamps()) return nullptr;
  std::unique_ptr<GpuTimer> t(new GpuTimer());
  for (Slot& s : t->slots_) {
    s.start = std::make_unique<gpu::TimestampQuery>("gpu_timer");
    s.end = std::make_unique<gpu::TimestampQuery>("gpu_timer");
    for (auto& mark : s.marks) mark = std::make_unique<gpu::TimestampQuery>("gpu_timer_pass");
  }
  return t;
}

bool GpuTimer::begin_view(std::uint32_t width, std::uint32_t height) {
  std::array<std::uint8_t, kSlots> statuses{};
  for (std::uint32_t k = 0; k < kSlots; ++k) statuses[k] = slots_[k].status;
  // The slot stays idle until end_view, so a view that is never ended does not use it up. An empty
  // current_ turns end_pass and end_view into no-ops.
  current_ = choose_timer_slot(statuses, cursor_);
  if (!current_) return false;
  cursor_ = (*current_ + 1) % kSlots;
  Slot& s = slots_[*current_];
  s.mark_count = 0;
  s.passes = {};
  s.width = width;
  s.height = height;
  s.start->record();
  return true;
}

void GpuTimer::end_pass(std::string_view pass) {
  if (!current_) return;
  Slot& s = slots_[*current_];
  // Once the marks run out, the time of further passes falls to the last pass named in end_view.
  if (s.mark_count >= kPassMarks) return;
  s.passes[s.mark_count] = pass;
  s.marks[s.mark_count]->record();
  ++s.mark_count;
}

void GpuTimer::end_view(std::string_view last_pass) {
  if (!current_) return;
  Slot& s = slots_[*current_];
  // mark_count can equal kPassMarks here, so passes needs one entry more than marks.
  s.passes[s.mark_count] = last_pass;
  s.end->record();
  s.status = kRecorded;
  current_.reset();
}

void GpuTimer::on_timer_mapped() {
  for (Slot& s : slots_) {
    if (s.status != kRecorded || !s.start->available() || !s.end->available()) continue;
    bool marks_ready = true;
    for (std::uint32_t k = 0; k < s.mark_count && marks_ready; ++k) marks_ready = s.marks[k]->available();
    // The slot stays recorded and is tried again on the next call.
    if (!marks_ready) continue;
    s.start_ticks = s.start->nanoseconds();
    s.end_ticks = s.end->nanoseconds();
    for (std::uint32_t k = 0; k < s.mark_count; ++k) s.mark_ticks[k] = s.marks[k]->nanoseconds();
    s.status = kReady;
  }
}

GpuTime GpuTimer::take() {
  for (Slot& s : slots_) {
    if (s.status == kReady) {
      // Runs before the measurement below, which drops views of a second or more, so these can
      // still be reported. One report per timer.
      if (!watchdog_fired_) {
        if (const std::optional<std::string> report = slow_view_report(s, period_ns_)) {
          util::logger("tarnis::render")->warn("{}", *report);
          watchdog_fired_ = true;
        }
      }
      if (const auto ms = timer_measurement_ms(s.start_ticks, s.end_ticks, period_ns_)) {
        sum_ms_ += *ms;
        ++count_;
      }
      s.status = kIdle;
    } else if (s.status == kFailed) {
      s.status = kIdle;
    }
  }
  // Hands out the sum and count since the previous call; the count may be zero.
  const GpuTime out{sum_ms_, count_};
  sum_ms_ = 0.0f;
  count_ = 0;
  return out;
}

}  // namespace tarnis::render
