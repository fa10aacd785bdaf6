// Background show work runs at a lowered priority, and so does every thread
// that serves its parallel loops, while the thread that only waits for it
// (the interface) keeps its own.
#include <gtest/gtest.h>

#include <tbb/parallel_for.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "platform/thread_priority.hpp"
#include "session/background.hpp"

namespace tarnis::session {
namespace {

TEST(Background, WorkAndItsLoopsRunLoweredWhileTheWaitingThreadKeepsItsPriority) {
  ASSERT_FALSE(platform::current_thread_priority_lowered()) << "the test runner starts lowered";
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::atomic<int> not_lowered{0};
  std::atomic<bool> caller_lowered{false};
  std::thread job([&] {
    run_in_background([&] {
      caller_lowered = platform::current_thread_priority_lowered();
      // Enough chunks, each long enough, for the pool's helpers to join.
      tbb::parallel_for(0, 256, [&](int) {
        volatile double sink = 0.0;
        for (int k = 0; k < 200000; ++k) sink = sink + k * 0.5;
        if (!platform::current_thread_priority_lowered()) ++not_lowered;
        const std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
      });
    });
    // The job's own thread stays lowered after the work.
    caller_lowered = caller_lowered && platform::current_thread_priority_lowered();
  });
  job.join();
  EXPECT_TRUE(caller_lowered);
  EXPECT_EQ(not_lowered.load(), 0) << "chunks ran on " << threads.size() << " threads";
  EXPECT_FALSE(platform::current_thread_priority_lowered());
  // Lowering twice changes nothing and is no failure.
  std::thread twice([] {
    EXPECT_TRUE(platform::lower_current_thread_priority());
    EXPECT_TRUE(platform::lower_current_thread_priority());
    EXPECT_TRUE(platform::current_thread_priority_lowered());
  });
  twice.join();
}

}  // namespace
}  // namespace tarnis::session
