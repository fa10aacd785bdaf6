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
  const struct {
    const char* name;
    std::function<std::string(std::span<std::uint8_t>)> work;
    RunBounds bounds;
    RunEnd end;
  } cases[] = {
      {"done",
       [&](std::span<std::uint8_t> out) {
         touched = 1;
         for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 7);
         return std::string();
       },
       tight, RunEnd::Done},
      {"failed", [](std::span<std::uint8_t>) { return std::string("no page"); }, tight, RunEnd::Failed},
      {"allocation past the limit",
       [](std::span<std::uint8_t>) {
         std::vector<std::vector<char>> blocks;
         for (int i = 0; i < 64; ++i) blocks.emplace_back(std::size_t{16} << 20, 'x');
         return std::string(blocks.size(), 'x');
       },
       tight, RunEnd::OutOfMemory},
      {"a library's abort on a failed allocation",
       [](std::span<std::uint8_t>) {
         errno = ENOMEM;
         std::abort();
         return std::string();
       },
       tight, RunEnd::OutOfMemory},
      {"past the deadline",
       [](std::span<std::uint8_t>) {
         std::this_thread::sleep_for(30s);
         return std::string();
       },
       RunBounds{std::uint64_t{64} << 20, 200ms}, RunEnd::OutOfTime},
      {"a crash",
       [](std::span<std::uint8_t>) {
         ::raise(SIGSEGV);
         return std::string();
       },
       tight, RunEnd::Crashed},
  };
  for (const auto& c : cases) {
    if (kSanitized && std::strcmp(c.name, "allocation past the limit") == 0) continue;
    const BoundedRun run = run_bounded(4096, c.bounds, c.work);
    EXPECT_EQ(run.end, c.end) << c.name << " (" << run.reason << ", signal " << run.signal << ")";
    if (c.end == RunEnd::Done) {
      ASSERT_EQ(run.output().size(), 4096u);
      EXPECT_EQ(run.output()[4095], static_cast<std::uint8_t>(4095 * 7));
    }
    if (c.end == RunEnd::Failed) {
      EXPECT_EQ(run.reason, "no page");
    }
    if (c.end == RunEnd::Crashed) {
      EXPECT_EQ(run.signal, SIGSEGV);
    }
  }
  EXPECT_EQ(touched, 0);
}

}  // namespace
}  // namespace tarnis::platform
