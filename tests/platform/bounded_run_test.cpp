// Work run in a bounded child: each way it can end comes back as what it
// is, the caller's memory untouched and no exception or signal reaching it.
#include "platform/bounded_run.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace tarnis::platform {
namespace {

using namespace std::chrono_literals;

// AddressSanitizer's allocator ends the process itself when it runs out,
// before any allocation can fail.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST(BoundedRun, EachEndIsToldApart) {
  const RunBounds tight{std::uint64_t{64} << 20, 2s};
  int touched = 0;  // the caller's memory: the child's writes stay there
  std::vector<std::uint8_t> made;  // the child's result, read out of it
  const auto made_in_child = [&]() -> WorkResult {
    touched = 1;
    made.resize(4096);
    for (std::size_t i = 0; i < made.size(); ++i) made[i] = static_cast<std::uint8_t>(i * 7);
    return std::span<const std::uint8_t>(made);
  };
  RunBounds through_shared = tight;
  through_shared.read_from_child = false;
  const struct {
    const char* name;
    std::function<WorkResult()> work;
    RunBounds bounds;
    RunEnd end;
  } cases[] = {
      {"done", made_in_child, tight, RunEnd::Done},
      {"done, through the shared region", made_in_child, through_shared, RunEnd::Done},
      {"failed", []() -> WorkResult { return std::string("no page"); }, tight, RunEnd::Failed},
      {"a result of another size",
       [&]() -> WorkResult {
         made.resize(100);
         return std::span<const std::uint8_t>(made);
       },
       tight, RunEnd::Failed},
      {"allocation past the limit",
       []() -> WorkResult {
         std::vector<std::vector<char>> blocks;
         for (int i = 0; i < 64; ++i) blocks.emplace_back(std::size_t{16} << 20, 'x');
         return std::string(blocks.size(), 'x');
       },
       tight, RunEnd::OutOfMemory},
      {"a library's abort on a failed allocation",
       []() -> WorkResult {
         errno = ENOMEM;
         std::abort();
         return std::string("not reached");
       },
       tight, RunEnd::OutOfMemory},
      {"past the deadline",
       []() -> WorkResult {
         std::this_thread::sleep_for(30s);
         return std::string("not reached");
       },
       RunBounds{std::uint64_t{64} << 20, 200ms}, RunEnd::OutOfTime},
      {"a crash",
       []() -> WorkResult {
         ::raise(SIGSEGV);
         return std::string("not reached");
       },
       tight, RunEnd::Crashed},
  };
  for (const auto& c : cases) {
    if (kSanitized && std::strcmp(c.name, "allocation past the limit") == 0) continue;
    std::vector<std::uint8_t> into(4096);
    const BoundedRun run = run_bounded(into, c.bounds, c.work);
    EXPECT_EQ(run.end, c.end) << c.name << " (" << run.reason << ", signal " << run.signal << ")";
    if (c.end == RunEnd::Done) {
      EXPECT_EQ(into[1], 7);
      EXPECT_EQ(into[4095], static_cast<std::uint8_t>(4095 * 7));
    }
    if (c.end == RunEnd::Failed) {
      EXPECT_FALSE(run.reason.empty());
    }
    if (c.end == RunEnd::Crashed) {
      EXPECT_EQ(run.signal, SIGSEGV);
    }
  }
  EXPECT_EQ(touched, 0);
  EXPECT_TRUE(made.empty());
}

}  // namespace
}  // namespace tarnis::platform
