#pragma once
// The one owner of the shell's background jobs (model load, rebuild, LED
// map, map picture, song decode, file dialog, freeing pixels). Each job runs
// on a named thread of its own (platform::Worker) and answers through the
// job channel; the owner keeps the running ones, joins the finished ones
// when asked (each frame, and before every start), and at its end raises
// every job's stop flag and waits a bounded time for them.
//
//   JobHandle song = jobs.start("song-decode",
//       [tx, path](JobControl& job) {
//         ... if (job.stopped()) return; ...
//         tx.send(...);
//       },
//       [tx, path](util::Error e) { tx.send(SongDecoded{path, std::move(e)}); });
//   ...
//   song.cancel();   // a newer request made this one pointless
//
// Rules for a body: it holds only what it was given by value (moved-in
// copies, shared read-only handles, a clone of the channel's sender), never
// a reference into the shell, so a body that outlives its owner touches
// nothing freed; a send after the receiver is gone is dropped by the
// channel. A body may look at its stop flag between steps to end early; one
// that does not look is left to finish (see the destructor).
//
// Errors: a body that throws is caught here, once for every job. The error
// is logged with the job's name and handed to the job's `on_error` (on the
// job's thread), which sends the answer the waiting side expects, so that
// its work-in-progress state is cleared.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/worker.hpp"
#include "util/result.hpp"

namespace tarnis::app {

// What a job and its handles share.
struct JobState {
  std::atomic<bool> stop{false};
  std::atomic<bool> ended{false};  // the body returned, threw, or never started
};

// A running body's view of its job.
class JobControl {
 public:
  explicit JobControl(std::shared_ptr<JobState> state) : state_(std::move(state)) {}
  bool stopped() const { return state_->stop.load(std::memory_order_relaxed); }
  // The flag itself, for readers that take one (the model reader).
  const std::atomic<bool>& stop_flag() const { return state_->stop; }

 private:
  std::shared_ptr<JobState> state_;
};

// The starter's view of one job; copies look at the same job. A handle made
// by default (or of a job whose thread could not start) names no job: it is
// not running and cancelling it does nothing.
class JobHandle {
 public:
  JobHandle() = default;
  explicit JobHandle(std::shared_ptr<JobState> state) : state_(std::move(state)) {}

  // Raises the job's stop flag; does not wait. The body ends at its next
  // look at the flag (a superseded model load stops reading there).
  void cancel();
  bool cancelled() const { return state_ && state_->stop.load(); }
  // Whether the body has not yet returned.
  bool running() const { return state_ && !state_->ended.load(std::memory_order_acquire); }
  explicit operator bool() const { return state_ != nullptr; }

 private:
  std::shared_ptr<JobState> state_;
};

class BackgroundJobs {
 public:
  using Body = std::function<void(JobControl& job)>;
  // Gets what a throwing body threw, on the job's thread.
  using OnError = std::function<void(util::Error error)>;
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
  JobHandle start(std::string name, Body body, OnError on_error = {});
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
