/*
 * Polls the process list on a background thread and publishes the answer in a shared atomic flag.
 * spawn_watcher creates the flags and the worker; its thread runs run_watcher with
 * resolume_running as the probe and a condition-variable wait as the pause. resolume_running
 * passes the listed names to is_server_running, which compares them in the form process_key gives
 * them.
 */
#include "resolume/watch.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "platform/processes.hpp"
#include "util/text.hpp"

namespace tarnis::resolume {

namespace {

constexpr std::string_view kServerNames[] = {"arena", "avenue", "resolume arena", "resolume avenue"};

void strip_repeated_suffix(std::string_view& name, std::string_view suffix) {
  while (name.ends_with(suffix)) name.remove_suffix(suffix.size());
}

}  // namespace

std::string process_key(std::string_view name) {
  while (name.starts_with('"')) name.remove_prefix(1);
  while (name.ends_with('"')) name.remove_suffix(1);
  // The order shows when both spellings are stacked: "Arena.EXE.exe" becomes "arena", but
  // "Arena.exe.EXE" loses only its last suffix and becomes "arena.exe".
  strip_repeated_suffix(name, ".exe");
  strip_repeated_suffix(name, ".EXE");
  return util::to_lower(util::to_valid_utf8(name));
}

std::vector<std::string> collect_process_names(std::string_view text) {
  const std::string valid = util::to_valid_utf8(text);
  std::string_view rest = valid;
  std::vector<std::string> names;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // The last line may lack a line feed. Without the npos case, end + 1 would wrap to 0, nothing
    // would be removed and the loop would never end.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    // A line without a comma is taken whole, and a blank line adds an empty name.
    names.push_back(process_key(line.substr(0, line.find(','))));
  }
  return names;
}

bool is_server_running(std::span<const std::string> names) {
  return std::any_of(names.begin(), names.end(), [](const std::string& name) {
    const std::string key = process_key(name);
    return std::find(std::begin(kServerNames), std::end(kServerNames), key) != std::end(kServerNames);
  });
}

bool resolume_running() {
  const auto names = platform::process_names();
  return names.ok() && is_server_running(*names);
}

void run_watcher(const Flag& stop, const Flag& running, const std::function<bool()>& probe,
                 const std::function<void()>& pause) {
  while (!stop->load()) {
    running->store(probe());
    for (int step = 0; step < kWatchSteps; ++step) {
      if (stop->load()) return;
      pause();
    }
  }
}

Watcher spawn_watcher() {
  Watcher watcher;
  watcher.running_ = std::make_shared<std::atomic<bool>>(false);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  // The pause ends as soon as the stop is asked, so the program's end does
  // not wait out a step on a thread that only sleeps.
  struct Pause {
    std::mutex mutex;
    std::condition_variable woken;
  };
  auto pause = std::make_shared<Pause>();
  watcher.worker_ = platform::Worker(
      "resolume-watch", stop,
      [running = watcher.running_, stop, pause] {
        run_watcher(stop, running, resolume_running, [&stop, &pause] {
          std::unique_lock lock(pause->mutex);
          // The predicate is tested before sleeping and after each wake, so a stop set earlier
          // returns at once and a spurious wake does not shorten the pause.
          pause->woken.wait_for(lock, kWatchStep, [&stop] { return stop->load(); });
        });
      },
      [pause] {
        // Under the lock: a pause between its look at the flag and its wait
        // cannot miss the call.
        const std::lock_guard lock(pause->mutex);
        pause->woken.notify_all();
      });
  return watcher;
}

}  // namespace tarnis::resolume
