#pragma once
// Work whose cost a hostile input decides (drawing a damaged PDF page can ask
// for gigabytes and minutes), run where it can be bounded: in a child process
// with a memory limit of its own and a deadline, killed when over, so that
// neither an exhausted address space nor a hang ever reaches the program.
//
//   platform::RunBounds bounds{std::uint64_t{768} << 20, std::chrono::seconds(10)};
//   std::vector<std::uint8_t> pixels(size);
//   std::vector<std::uint8_t> made;  // lives on in the child after `work`
//   auto run = platform::run_bounded(pixels, bounds, [&]() -> platform::WorkResult {
//     made = ...;
//     return std::span<const std::uint8_t>(made);  // exactly pixels.size() bytes; or a reason
//   });
//   if (run.end == platform::RunEnd::Done) ...pixels hold the child's bytes...
//
// On POSIX systems the child is a fork of the caller: `work` sees the
// caller's memory as it stood (a parsed document need not be parsed again).
// Its result is read straight out of the child into `into`
// (process_vm_readv), or where the system refuses that, copied through a
// region both processes share. The child must not touch what other threads
// of the caller may hold (a logger, the GPU): it computes and ends. Its
// signal handlers are the system's, so a crash there writes no crash report
// of ours, and it holds none of the caller's files but its own pipes. Once
// its result is in, or its time is up, it is killed and a thread reaps it:
// the caller does not wait for the system to take its memory down.
//
// On Windows `work` runs in the calling thread: only a failed allocation is
// caught (as RunEnd::OutOfMemory), without a time limit; a child process
// there would need a helper program of its own.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>

namespace tarnis::platform {

struct RunBounds {
  // Address space the work may take beyond what the caller had at the
  // start.
  std::uint64_t memory_bytes = std::uint64_t{1} << 30;
  std::chrono::milliseconds time{10'000};
  // Read the result straight out of the child; false takes the way through
  // the shared region that serves where the system refuses that.
  bool read_from_child = true;
};

enum class RunEnd {
  Done,         // `work` returned an empty text
  Failed,       // `work` returned a reason, kept in `reason`
  OutOfMemory,  // an allocation failed, or the system killed the child
  OutOfTime,    // killed at the deadline
  Crashed,      // ended by a signal; `signal` says which
  NotStarted,   // no child could be made; `reason` says why
};

struct BoundedRun {
  RunEnd end = RunEnd::NotStarted;
  std::string reason;
  int signal = 0;
};

// What the work hands back: its bytes (which must outlive the call: the
// child reads them after `work` returns), or why it failed.
struct WorkResult {
  WorkResult(std::span<const std::uint8_t> result) : bytes(result) {}  // NOLINT: the usual return
  WorkResult(std::string why) : reason(std::move(why)) {}              // NOLINT
  std::span<const std::uint8_t> bytes;
  std::string reason;  // empty: done
};

// Runs `work` within `bounds`; when it is done with exactly `into.size()`
// bytes they are in `into`. A result of another size is a failure.
BoundedRun run_bounded(std::span<std::uint8_t> into, const RunBounds& bounds,
                       const std::function<WorkResult()>& work);

}  // namespace tarnis::platform
