// The shell's background jobs: each on a thread of its own name, joined
// once finished, stopped and joined when the owner goes, and one that does
// not stop handed to the reaper without holding the owner's end.

#include "app/work/background_jobs.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace tarnis::app {
namespace {

using namespace std::chrono_literals;

// The name the system holds for the calling thread (what a debugger and
// `top -H` show); empty where /proc has no such file.
std::string system_thread_name() {
  std::ifstream in("/proc/thread-self/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

enum class Body { Finishes, WatchesStop, IgnoresStop };

TEST(BackgroundJobs, NamedReapedStoppedAndHandedToTheReaper) {
  struct Case {
    const char* name;
    Body body;
  };
  const Case cases[] = {
      {"free-pixels", Body::Finishes},
      {"rebuild", Body::WatchesStop},
      {"model-load", Body::IgnoresStop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t unreaped_before = platform::unreaped_workers();
    auto held = std::make_shared<int>(0);  // stands for a job's moved-in copies
    auto returned = std::make_shared<std::atomic<bool>>(false);
    std::promise<std::string> name;
    std::future<std::string> named = name.get_future();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    {
      // A short end wait for the job that never looks at its flag; one far
      // past any scheduling delay for the ones that end by themselves.
      BackgroundJobs jobs(c.body == Body::IgnoresStop ? 20ms : 20s);
      jobs.start(c.name, [&name, held, returned, released, body = c.body](JobControl& job) {
        name.set_value(system_thread_name());
        if (body == Body::WatchesStop) {
          while (!job.stopped()) std::this_thread::sleep_for(1ms);
        } else if (body == Body::IgnoresStop) {
          released.wait();
        }
        returned->store(true);
      });
#if defined(__linux__)
      EXPECT_EQ(named.get(), c.name);
#endif
      EXPECT_EQ(jobs.size(), 1u);
      if (c.body == Body::Finishes) {
        for (int i = 0; i < 20000 && jobs.running() != 0; ++i) std::this_thread::sleep_for(1ms);
        jobs.reap();
        EXPECT_EQ(jobs.size(), 0u) << "a finished job is joined by the next reap";
        EXPECT_EQ(held.use_count(), 1) << "its captures went with it";
      } else {
        jobs.reap();
        EXPECT_EQ(jobs.size(), 1u) << "a running job is kept";
      }
    }
    // The owner has ended here, whatever its job did.
    if (c.body == Body::IgnoresStop) {
      EXPECT_FALSE(returned->load());
      EXPECT_EQ(platform::unreaped_workers(), unreaped_before + 1) << "the job went to the reaper";
      release.set_value();
      EXPECT_TRUE(platform::reap_workers(20s));
    } else {
      EXPECT_TRUE(returned->load()) << "stopped and joined by the owner's end";
    }
    EXPECT_EQ(platform::unreaped_workers(), unreaped_before);
    EXPECT_EQ(held.use_count(), 1);
  }
}

TEST(BackgroundJobs, AStartJoinsTheFinishedJobsFirst) {
  BackgroundJobs jobs;
  std::promise<void> ended;
  jobs.start("first", [&ended](JobControl&) { ended.set_value(); });
  ended.get_future().wait();
  for (int i = 0; i < 20000 && jobs.running() != 0; ++i) std::this_thread::sleep_for(1ms);
  jobs.start("second", [](JobControl&) {});
  EXPECT_EQ(jobs.size(), 1u);
}

// The starter's handle: it sees the body's end, and its cancel reaches the
// body's flag (a superseded model load stops reading there). One made by
// default, or for a job that never ran, names nothing.
TEST(BackgroundJobs, TheHandleCancelsAndSeesTheEnd) {
  BackgroundJobs jobs(20s);
  std::promise<void> started;
  auto saw_stop = std::make_shared<std::atomic<bool>>(false);
  JobHandle handle = jobs.start("cancel", [&started, saw_stop](JobControl& job) {
    started.set_value();
    while (!job.stopped()) std::this_thread::sleep_for(1ms);
    saw_stop->store(true);
  });
  started.get_future().wait();
  EXPECT_TRUE(handle.running());
  EXPECT_FALSE(handle.cancelled());
  JobHandle(handle).cancel();  // any copy cancels the one job
  EXPECT_TRUE(handle.cancelled());
  for (int i = 0; i < 20000 && handle.running(); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(handle.running());
  EXPECT_TRUE(saw_stop->load()) << "the body saw its flag and ended by itself";
  // The handle sees the body's end a moment before the worker's thread is
  // done with it; reaping joins only threads that are done.
  for (int i = 0; i < 20000 && jobs.running() != 0; ++i) std::this_thread::sleep_for(1ms);
  jobs.reap();
  EXPECT_EQ(jobs.size(), 0u);

  JobHandle none;
  EXPECT_FALSE(none);
  EXPECT_FALSE(none.running());
  none.cancel();
  EXPECT_FALSE(none.cancelled());
}

// A body that throws, whatever it throws, is caught by the owner: the job's
// error answer gets the message on the job's thread (so the waiting side
// hears back), the job ends, and the owner goes on starting others.
TEST(BackgroundJobs, AThrowingBodyIsAnsweredByItsErrorHandler) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    const char* message;
  };
  const Case cases[] = {
      {"std", [] { throw std::runtime_error("disk on fire"); }, "disk on fire"},
      {"other", [] { throw 42; }, "?"},
  };
  BackgroundJobs jobs(20s);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::promise<std::string> answered;
    std::future<std::string> answer = answered.get_future();
    JobHandle handle = jobs.start(
        c.name, [fail = c.fail](JobControl&) { fail(); },
        [&answered](util::Error e) { answered.set_value(e.text()); });
    ASSERT_EQ(answer.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(answer.get(), c.message);
    for (int i = 0; i < 20000 && handle.running(); ++i) std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(handle.running());
  }
  // Without an error answer the failure is only logged.
  JobHandle quiet = jobs.start("quiet", [](JobControl&) { throw std::runtime_error("x"); });
  for (int i = 0; i < 20000 && quiet.running(); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(quiet.running());
}

}  // namespace
}  // namespace tarnis::app
