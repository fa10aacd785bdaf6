#pragma once
// Waiting for receiver threads in tests (an input joins its receiver, or
// leaves one that is still blocked to the reaper). A receiver holds its slot
// until it ends, so "the slot's last other reference went" is "the thread
// has finished"; every test waits for that before it ends, so no receiver
// outlives its test (the sanitizer tree checks for leaks at exit).

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "video/frame.hpp"

namespace tarnis::video::testing {

// Polls `done` until it holds or `limit` passes; whether it held. There is
// no clock to inject here: the threads waited for run on the real one.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The receiver holding `slot` has ended (only the caller's reference is left).
inline bool receiver_ended(const std::shared_ptr<FrameSlot>& slot) {
  return wait_until([&] { return slot.use_count() == 1; });
}

// The receiver whose handle was dropped has ended (no reference is left).
inline bool receiver_ended(const std::weak_ptr<FrameSlot>& slot) {
  return wait_until([&] { return slot.expired(); });
}

}  // namespace tarnis::video::testing
