// Every test program waits at its end for the threads that stopping handed
// to the reaper, as the program does at its end: a dropped input does not
// wait for its receiver, and a job or sender not done within its own bound
// goes on alone. One still running when the process exits would find the
// logger and the other statics already destroyed under it. Linked into each
// test program (tests/CMakeLists.txt), whatever its main.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/worker.hpp"

namespace tarnis::test {
namespace {

// Far beyond a receiver's or a shadow-map job's last step on a loaded
// machine; a thread still running after it is blocked for good, and the
// program fails.
constexpr std::chrono::seconds kReapWait{20};

class WorkersReapedAtEnd final : public ::testing::Environment {
 public:
  void TearDown() override {
    EXPECT_TRUE(platform::reap_workers(kReapWait))
        << platform::unreaped_workers() << " thread(s) handed to the reaper did not end within " << kReapWait.count()
        << " s of the tests' end";
  }
};

// Registered before main: GoogleTest's own main runs the test programs
// that have no main of their own. The first environment registered is the
// last torn down, so this wait comes after every other environment's end.
[[maybe_unused]] ::testing::Environment* const kReapedAtEnd =
    ::testing::AddGlobalTestEnvironment(new WorkersReapedAtEnd());

}  // namespace
}  // namespace tarnis::test
