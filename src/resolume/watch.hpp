#pragma once
// Whether the media server (Resolume Arena or Avenue) runs on this machine.
// The "resolume-watch" thread looks at the process list about every 3 s and
// keeps the answer in a shared flag; the session reads it to leave the GPU
// to the server.
//
//   resolume::Watcher watch = resolume::spawn_watcher();
//   ... watch.running()->load() ...
//   // dropping `watch` stops the thread and joins it (within a step)

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/worker.hpp"

namespace tarnis::resolume {

using Flag = std::shared_ptr<std::atomic<bool>>;

// The pause between two looks at the stop flag.
inline constexpr std::chrono::milliseconds kWatchStep{100};
// Pauses between two process listings (30 × 100 ms ≈ 3 s).
inline constexpr int kWatchSteps = 30;

// A process name as compared: double quotes trimmed from both ends, ".exe"
// and then ".EXE" removed from the end (each as often as it repeats; a
// mixed-case extension stays part of the name), lower-cased.
std::string process_key(std::string_view name);

// The names in the text of `tasklist /FO CSV /NH`, one per line: each line's
// text before its first ",", through `process_key`. Lines end at a line
// feed; a carriage return before it is dropped.
std::vector<std::string> collect_process_names(std::string_view text);

// Whether any of the names (as the system gives them) is the server's:
// "arena", "avenue", "resolume arena" or "resolume avenue" once through
// `process_key`.
bool is_server_running(std::span<const std::string> names);

// The same for this machine's process list; false when it cannot be taken.
bool resolume_running();

// The watch loop: until `stop` is set, `running` := `probe`(), then 30 times
// (stop set: return; `pause`). The defaults are the real process list and a
// 100 ms sleep.
void run_watcher(const Flag& stop, const Flag& running, const std::function<bool()>& probe = resolume_running,
                 const std::function<void()>& pause = [] { std::this_thread::sleep_for(kWatchStep); });

// The "resolume-watch" thread and its answer; dropping it stops and joins
// the thread (platform/worker.hpp).
class Watcher {
 public:
  // The answer, false at first; null for a watcher never started.
  const Flag& running() const { return running_; }

 private:
  friend Watcher spawn_watcher();
  Flag running_;
  platform::Worker worker_;
};

// Starts the "resolume-watch" thread. Throws std::system_error when the
// system refuses the thread.
Watcher spawn_watcher();

}  // namespace tarnis::resolume
