/*
 * One mutex guards the waiting jobs and the closed flag together, so no push can slip a job in
 * after close has emptied the queue.
 */
#include "remote/frame_queue.hpp"

#include <algorithm>
#include <utility>

namespace tarnis::remote {

bool FrameQueue::push(RemoteFrameJob job) {
  RemoteFrameJob replaced;  // freed after the lock is released
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    const auto same = std::find_if(jobs_.begin(), jobs_.end(),
                                   [&](const RemoteFrameJob& waiting) { return waiting.target == job.target; });
    if (same != jobs_.end()) {
      // The newer job keeps the old one's place: with A, B waiting, a new A still leaves before B.
      // The count is unchanged, so no wake-up is needed.
      replaced = std::exchange(*same, std::move(job));
      return true;
    }
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
  return true;
}

std::optional<RemoteFrameJob> FrameQueue::pop_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The condition is tested before sleeping too, so a job already waiting is taken at once.
  ready_.wait_for(lock, timeout, [this] { return closed_ || !jobs_.empty(); });
  if (closed_ || jobs_.empty()) return std::nullopt;
  RemoteFrameJob job = std::move(jobs_.front());
  jobs_.pop_front();
  return job;
}

void FrameQueue::close() {
  std::deque<RemoteFrameJob> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // Swapped out so that the pictures are freed after the lock is released.
    dropped.swap(jobs_);
  }
  ready_.notify_all();
}

bool FrameQueue::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::size_t FrameQueue::size() const {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

}  // namespace tarnis::remote
