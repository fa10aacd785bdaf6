// Owned worker threads: named, stopped through their flag and wake hook and
// joined by their owner; a body stuck in a call nothing interrupts is left
// to the reaper without holding its owner.

#include "platform/worker.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <string>

#include "platform/thread_name.hpp"

namespace tarnis::platform {
namespace {

using namespace std::chrono_literals;

// A wait that only its wake ends, as a worker's hand-over is.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  void wait() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return open; });
  }
  void release() {
    {
      const std::lock_guard lock(mutex);
      open = true;
    }
    cv.notify_all();
  }
};

TEST(Worker, NamedStoppedWokenAndJoinedByItsOwner) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto gate = std::make_shared<Gate>();
  std::promise<std::string> name;
  auto named = name.get_future();
  Worker worker("test-worker", stop, [gate, &name] {
    name.set_value(current_thread_name());
    gate->wait();
  }, [gate] { gate->release(); });
  EXPECT_EQ(named.get(), "test-worker");
  EXPECT_TRUE(worker.running());
  // The body waits for its wake, not for the flag: stopping must call it.
  EXPECT_TRUE(worker.finish(20s));
  EXPECT_TRUE(stop->load());
  EXPECT_FALSE(worker.running());
  EXPECT_EQ(gate.use_count(), 1) << "the body's captures went with the join";
  EXPECT_TRUE(worker.finish()) << "a second finish has nothing left to do";
}

TEST(Worker, ReplacingAWorkerStopsAndJoinsTheOldOne) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto held = std::make_shared<int>(0);
  Worker worker("old-worker", stop, [stop, held] {
    while (!stop->load()) std::this_thread::sleep_for(1ms);
  });
  worker = Worker();
  EXPECT_TRUE(stop->load());
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_FALSE(worker.running());
}

TEST(Worker, AStuckBodyGoesToTheReaperWithoutHoldingItsOwner) {
  ASSERT_EQ(unreaped_workers(), 0u);
  // Ignores its stop flag and has no wake: a call into a runtime that does
  // not answer.
  auto stuck = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = stuck->get_future().share();
  auto held = std::make_shared<int>(0);
  {
    Worker worker("stuck-worker", std::make_shared<std::atomic<bool>>(false), [released, held] { released.wait(); });
    EXPECT_FALSE(worker.finish(10ms));
  }
  {
    // The owner's destruction returns too, after its own bounded wait.
    Worker dropped("stuck-worker", std::make_shared<std::atomic<bool>>(false), [released, held] { released.wait(); });
  }
  EXPECT_EQ(unreaped_workers(), 2u);
  EXPECT_FALSE(reap_workers(10ms));
  EXPECT_EQ(held.use_count(), 3);

  stuck->set_value();
  EXPECT_TRUE(reap_workers(20s));
  EXPECT_EQ(unreaped_workers(), 0u);
  EXPECT_EQ(held.use_count(), 1);
}

}  // namespace
}  // namespace tarnis::platform
