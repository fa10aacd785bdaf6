#pragma once
// The one owner of the shell's background jobs (model load, rebuild, LED
// map, map picture, song decode, file dialog, freeing pixels). Each job runs
// on a named thread of its own (platform::Worker) and answers through the
// job channel; the owner keeps the running ones, joins the finished ones
// when asked (each frame, and before every start), and at its end raises
// every job's stop flag and waits a bounded time for them.
//
//   jobs.start("song-decode", [tx, path](const std::atomic<bool>& stop) {
//     ... if (stop) return; ...
//     tx.send(...);
//   });
//
// Rules for a body: it holds only what it was given by value (moved-in
// copies, shared read-only handles, a clone of the channel's sender), never
// a reference into the shell, so a body that outlives its owner touches
// nothing freed; a send after the receiver is gone is dropped by the
// channel. A body may look at `stop` between steps to end early; one that
// does not look is left to finish (see the destructor).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/worker.hpp"

namespace tarnis::app {

class BackgroundJobs {
 public:
  using Body = std::function<void(const std::atomic<bool>& stop)>;
  // How long the owner's end waits for all its jobs together.
  static constexpr std::chrono::milliseconds kEndWait = platform::Worker::kStopWait;

  explicit BackgroundJobs(std::chrono::milliseconds end_wait = kEndWait) : end_wait_(end_wait) {}
  BackgroundJobs(const BackgroundJobs&) = delete;
  BackgroundJobs& operator=(const BackgroundJobs&) = delete;
  // Raises every stop flag and waits up to the end wait in all; a job still
  // running then is blocked in work nothing can interrupt (a large model's
  // read, a dialog the user keeps open), and the shell's end must not hang
  // on it: its thread goes to the platform's reaper, which joins it once
  // the body returns, and the program's end waits for those with a bound
  // of its own (platform::reap_workers).
  ~BackgroundJobs() { finish_all(); }

  // Starts `body` on a thread named `name` (at most 15 bytes show on
  // Linux). Joins the finished jobs first. Throws std::system_error when
  // the system refuses the thread; nothing is kept then.
  void start(std::string name, Body body);
  // Joins the jobs whose bodies have returned.
  void reap();
  // The jobs started and not yet reaped (finished or not).
  std::size_t size() const { return jobs_.size(); }
  // The ones whose bodies still run.
  std::size_t running() const;
  // The destructor's work, at any time: stops and joins every job within
  // the end wait. Returns how many went to the reaper.
  std::size_t finish_all();

 private:
  std::chrono::milliseconds end_wait_;
  std::vector<platform::Worker> jobs_;
};

}  // namespace tarnis::app
