#pragma once
// A long-lived thread owned by one object: named (platform/thread.hpp),
// stopped through its stop flag and joined by its owner.
//
//   auto stop = std::make_shared<std::atomic<bool>>(false);
//   platform::Worker worker("ndi-find", stop, [stop] { while (!stop->load()) ...; },
//                           [] { /* cut short a wait the body may be in */ });
//   ...
//   // Dropping `worker` sets `stop`, calls the wake hook and joins.
//
// An owner never hangs on its worker: stopping waits at most a bound for the
// body to return. A body still running then is blocked in a call nothing can
// interrupt (a runtime that does not answer, a child process that stopped
// writing); its thread goes to the reaper, which joins it once the call
// returns. The program's end waits for the reaper's threads through
// reap_workers, with a bound of its own.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace tarnis::platform {

class Worker {
 public:
  using StopFlag = std::shared_ptr<std::atomic<bool>>;
  // How long stopping waits for the body before the reaper takes over.
  static constexpr std::chrono::milliseconds kStopWait{250};

  Worker() = default;
  // Starts `body` on a thread named `name`. `stop` is set when the worker
  // is stopped, and `wake` (when given) is called right after, to end a wait
  // the body may be in. Throws std::system_error when the system refuses
  // the thread.
  Worker(std::string name, StopFlag stop, std::function<void()> body, std::function<void()> wake = {});
  Worker(Worker&& other) noexcept = default;
  // Stops this worker (as finish() does) before taking the other's thread.
  Worker& operator=(Worker&& other) noexcept;
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker() { finish(); }

  // Sets the stop flag and calls the wake hook; does not wait.
  void request_stop();
  // request_stop, then waits up to `limit` for the body to return and joins
  // its thread. True when the thread was joined here (or there was none);
  // false when the body still runs and its thread went to the reaper.
  bool finish(std::chrono::milliseconds limit = kStopWait);
  // Waits up to `limit` for the body to return by itself (the stop flag
  // stays down) and joins its thread; true when it was joined (or there was
  // none). On false the worker is left as it was.
  bool wait(std::chrono::milliseconds limit);
  // Whether the body has started and not yet returned.
  bool running() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  StopFlag stop_;
  std::function<void()> wake_;
  std::jthread thread_;
};

// Waits up to `limit` in all for the threads that stopping handed to the
// reaper, joining each as its body returns; true when none is left.
bool reap_workers(std::chrono::milliseconds limit);
// The threads the reaper still holds.
std::size_t unreaped_workers();

}  // namespace tarnis::platform
