#pragma once
// A monotonic clock the test moves by hand; safe to read from the listener
// threads while the test advances it.

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>

#include "lights/dmx/store.hpp"

namespace tarnis::lights::dmx::test {

class ManualClock {
 public:
  // The reading: its start plus the seconds advanced so far.
  Instant now() const { return Instant{} + std::chrono::hours(1) + std::chrono::nanoseconds(ns_->load()); }
  ClockSource source() const {
    return [ns = ns_] { return Instant{} + std::chrono::hours(1) + std::chrono::nanoseconds(ns->load()); };
  }
  void advance(double seconds) { ns_->fetch_add(std::llround(seconds * 1e9)); }
  // Sets the reading to `seconds` after the start.
  void set(double seconds) { ns_->store(std::llround(seconds * 1e9)); }

 private:
  std::shared_ptr<std::atomic<std::int64_t>> ns_ = std::make_shared<std::atomic<std::int64_t>>(0);
};

}  // namespace tarnis::lights::dmx::test
