#include "app/work/save_writer.hpp"

#include <gtest/gtest.h>

#include <future>
#include <vector>

namespace tarnis::app {
namespace {

// A job offered while one writes is dropped, not queued; once the writer is
// free the next job runs; wait returns only after the running job ended.
TEST(SaveWriter, DropsJobsWhileOneWritesAndWaitsForIt) {
  SaveWriter writer;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::vector<int> ran;  // written by one job at a time, read after wait
  ASSERT_TRUE(writer.start([&ran, released] {
    released.wait();
    ran.push_back(1);
  }));
  EXPECT_TRUE(writer.busy());
  EXPECT_FALSE(writer.start([&ran] { ran.push_back(2); }));
  release.set_value();
  writer.wait();
  EXPECT_FALSE(writer.busy());
  EXPECT_EQ(ran, std::vector<int>{1});

  ASSERT_TRUE(writer.start([&ran] { ran.push_back(3); }));
  writer.wait();
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
}

// The destructor waits for the running job: nothing outlives the writer.
TEST(SaveWriter, DestructionWaitsForTheRunningJob) {
  bool finished = false;
  std::promise<void> started;
  {
    SaveWriter writer;
    ASSERT_TRUE(writer.start([&finished, &started] {
      started.set_value();
      finished = true;
    }));
    started.get_future().wait();
  }
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace tarnis::app
