#pragma once
// The hand-over of rendered pictures from the UI thread to the "jpeg-"
// threads. It holds at most one waiting job per target: a newer picture for
// a target replaces the one no encoder has taken yet (newest wins), so
// encoders slower than the renders cost dropped pictures, not memory (a
// 720p picture is 3.7 MB). Waiting jobs of different targets are taken in
// the order they first came.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "remote/planning.hpp"

namespace tarnis::remote {

class FrameQueue {
 public:
  // Queues `job`, replacing a waiting job for the same target. False once
  // the queue is closed (the job is dropped). Never blocks for long.
  bool push(RemoteFrameJob job);

  // Waits at most `timeout` for a job. Nothing when none came in time or
  // when the queue is closed (`closed()` tells which).
  std::optional<RemoteFrameJob> pop_for(std::chrono::milliseconds timeout);

  // Drops the waiting jobs and wakes every waiting encoder; pushes fail
  // from now on.
  void close();
  bool closed() const;

  // Jobs waiting now.
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<RemoteFrameJob> jobs_;
  bool closed_ = false;
};

}  // namespace tarnis::remote
