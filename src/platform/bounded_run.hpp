#pragma once
// Work whose cost a hostile input decides (drawing a damaged PDF page can ask
// for gigabytes and minutes), run where it can be bounded: in a child process
// with a memory limit of its own and a deadline, killed when over, so that
// neither an exhausted address space nor a hang ever reaches the program.
//
//   platform::RunBounds bounds{std::uint64_t{768} << 20, std::chrono::seconds(10)};
//   auto run = platform::run_bounded(bytes, bounds, [&](std::span<std::uint8_t> out) {
//     ...fill out...
//     return std::string();  // empty: done; else why it failed
//   });
//   if (run.end == platform::RunEnd::Done) ...read run.output()...
//
// On POSIX systems the child is a fork of the caller: `work` sees the
// caller's memory as it stood (a parsed document need not be parsed again)
// and hands its result back in `output`, a region both processes share.
// The child must not touch what other threads of the caller may hold (a
// logger, the GPU): it computes, writes `output`, and ends. Its signal
// handlers are the system's, so a crash there writes no crash report of
// ours, and it holds none of the caller's files but its own pipe.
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

namespace tarnis::platform {

struct RunBounds {
  // Address space the work may take beyond what the caller had at the
  // start.
  std::uint64_t memory_bytes = std::uint64_t{1} << 30;
  std::chrono::milliseconds time{10'000};
};

enum class RunEnd {
  Done,         // `work` returned an empty text
  Failed,       // `work` returned a reason, kept in `reason`
  OutOfMemory,  // an allocation failed, or the system killed the child
  OutOfTime,    // killed at the deadline
  Crashed,      // ended by a signal; `signal` says which
  NotStarted,   // no child could be made; `reason` says why
};

class BoundedRun {
 public:
  BoundedRun() = default;
  BoundedRun(BoundedRun&& other) noexcept;
  BoundedRun& operator=(BoundedRun&& other) noexcept;
  BoundedRun(const BoundedRun&) = delete;
  BoundedRun& operator=(const BoundedRun&) = delete;
  ~BoundedRun();

  RunEnd end = RunEnd::NotStarted;
  std::string reason;
  int signal = 0;

  // What `work` wrote (complete only when `end` is Done).
  std::span<const std::uint8_t> output() const { return {data_, size_}; }

 private:
  friend BoundedRun run_bounded(std::size_t, const RunBounds&,
                                const std::function<std::string(std::span<std::uint8_t>)>&);
  void release();
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;  // data_ is a shared mapping (else new[])
};

// Runs `work` on an output region of `output_bytes` within `bounds`.
BoundedRun run_bounded(std::size_t output_bytes, const RunBounds& bounds,
                       const std::function<std::string(std::span<std::uint8_t>)>& work);

}  // namespace tarnis::platform
