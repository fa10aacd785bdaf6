#include "platform/worker.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/thread.hpp"

namespace tarnis::platform {

struct Worker::State {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;  // the body returned (or threw) and its captures are gone
};

namespace {

using State = Worker::State;

bool is_done(State& state) {
  const std::lock_guard lock(state.mutex);
  return state.done;
}

// The threads whose owners stopped waiting for them.
class Reaper {
 public:
  void adopt(std::shared_ptr<State> state, std::jthread thread) {
    const std::lock_guard lock(mutex_);
    sweep();
    held_.push_back({std::move(state), std::move(thread)});
  }
  // Joins the threads whose bodies have returned; the rest stay. Returns
  // one still running, or null.
  std::shared_ptr<State> sweep_and_pick() {
    const std::lock_guard lock(mutex_);
    sweep();
    return held_.empty() ? nullptr : held_.front().state;
  }
  std::size_t size() {
    const std::lock_guard lock(mutex_);
    sweep();
    return held_.size();
  }

 private:
  struct Held {
    std::shared_ptr<State> state;
    std::jthread thread;
  };
  void sweep() {
    const auto ended = std::stable_partition(held_.begin(), held_.end(), [](Held& h) { return !is_done(*h.state); });
    for (auto it = ended; it != held_.end(); ++it) it->thread.join();  // its body is over: at once
    held_.erase(ended, held_.end());
  }

  std::mutex mutex_;
  std::vector<Held> held_;
};

// Never destroyed: a thread still blocked in a call that never returns when
// the program ends would otherwise be joined by a static destructor and
// hang the exit. Such a thread ends with the process instead.
Reaper& reaper() {
  static Reaper* const instance = new Reaper;
  return *instance;
}

}  // namespace

Worker::Worker(std::string name, StopFlag stop, std::function<void()> body, std::function<void()> wake)
    : state_(std::make_shared<State>()), stop_(std::move(stop)), wake_(std::move(wake)) {
  thread_ = spawn_named(std::move(name), [state = state_, body = std::move(body)]() mutable {
    struct MarkDone {
      State& state;
      ~MarkDone() {
        {
          const std::lock_guard lock(state.mutex);
          state.done = true;
        }
        state.ended.notify_all();
      }
    } mark{*state};
    body();
    // What the body holds (slots, runtimes, loggers) goes before the owner
    // hears that it ended.
    body = nullptr;
  });
}

Worker& Worker::operator=(Worker&& other) noexcept {
  if (this != &other) {
    finish();
    state_ = std::move(other.state_);
    stop_ = std::move(other.stop_);
    wake_ = std::move(other.wake_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

void Worker::request_stop() {
  if (stop_) stop_->store(true);
  thread_.request_stop();
  if (wake_) wake_();
}

bool Worker::finish(std::chrono::milliseconds limit) {
  if (!thread_.joinable()) return true;
  request_stop();
  bool ended = false;
  {
    std::unique_lock lock(state_->mutex);
    ended = state_->ended.wait_for(lock, limit, [&] { return state_->done; });
  }
  // The wake hook has done its part; what it holds (a hand-over) goes now.
  wake_ = nullptr;
  if (ended) {
    thread_.join();
    return true;
  }
  reaper().adopt(state_, std::move(thread_));
  return false;
}

bool Worker::wait(std::chrono::milliseconds limit) {
  if (!thread_.joinable()) return true;
  {
    std::unique_lock lock(state_->mutex);
    if (!state_->ended.wait_for(lock, limit, [&] { return state_->done; })) return false;
  }
  thread_.join();
  return true;
}

bool Worker::running() const { return thread_.joinable() && state_ && !is_done(*state_); }

bool reap_workers(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::shared_ptr<State> state = reaper().sweep_and_pick()) {
    std::unique_lock lock(state->mutex);
    if (!state->ended.wait_until(lock, deadline, [&] { return state->done; })) {
      lock.unlock();
      return reaper().size() == 0;
    }
  }
  return true;
}

std::size_t unreaped_workers() { return reaper().size(); }

}  // namespace tarnis::platform
