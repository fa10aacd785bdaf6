#include "render/gpu_timer.hpp"

#include <cmath>

namespace tarnis::render {

std::optional<std::uint32_t> choose_timer_slot(std::span<const std::uint8_t> statuses, std::uint32_t cursor) {
  const auto n = static_cast<std::uint32_t>(statuses.size());
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint32_t slot = (cursor + k) % n;
    if (statuses[slot] == GpuTimer::kIdle) return slot;
  }
  return std::nullopt;
}

std::optional<float> timer_measurement_ms(std::uint64_t start, std::uint64_t end, double period_ns) {
  if (end <= start) return std::nullopt;
  const double ms = static_cast<double>(end - start) * period_ns / 1'000'000.0;
  if (!std::isfinite(ms) || ms >= 1000.0) return std::nullopt;
  return static_cast<float>(ms);
}

std::unique_ptr<GpuTimer> GpuTimer::create(const gpu::Device& device) {
  if (!device.has_timestamps()) return nullptr;
  std::unique_ptr<GpuTimer> t(new GpuTimer());
  for (Slot& s : t->slots_) {
    s.start = std::make_unique<gpu::TimestampQuery>("gpu_timer");
    s.end = std::make_unique<gpu::TimestampQuery>("gpu_timer");
  }
  return t;
}

bool GpuTimer::begin_view() {
  std::array<std::uint8_t, kSlots> statuses{};
  for (std::uint32_t k = 0; k < kSlots; ++k) statuses[k] = slots_[k].status;
  current_ = choose_timer_slot(statuses, cursor_);
  if (!current_) return false;
  cursor_ = (*current_ + 1) % kSlots;
  slots_[*current_].start->record();
  return true;
}

void GpuTimer::end_view() {
  if (!current_) return;
  Slot& s = slots_[*current_];
  s.end->record();
  s.status = kRecorded;
  current_.reset();
}

void GpuTimer::on_timer_mapped() {
  for (Slot& s : slots_) {
    if (s.status != kRecorded || !s.start->available() || !s.end->available()) continue;
    s.start_ticks = s.start->nanoseconds();
    s.end_ticks = s.end->nanoseconds();
    s.status = kReady;
  }
}

GpuTime GpuTimer::take() {
  for (Slot& s : slots_) {
    if (s.status == kReady) {
      if (const auto ms = timer_measurement_ms(s.start_ticks, s.end_ticks, period_ns_)) {
        sum_ms_ += *ms;
        ++count_;
      }
      s.status = kIdle;
    } else if (s.status == kFailed) {
      s.status = kIdle;
    }
  }
  const GpuTime out{sum_ms_, count_};
  sum_ms_ = 0.0f;
  count_ = 0;
  return out;
}

}  // namespace tarnis::render
