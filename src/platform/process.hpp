#pragma once
// Child processes, started from an argument vector and never through a
// shell, so no part of a user's text (a file name, a source name) can ever
// read as a command, a redirection or a variable.
//
//   platform::SpawnOptions options;
//   options.err = platform::Stream::Pipe;
//   auto child = platform::spawn({ffmpeg, "-hide_banner", "-i", "file:/abs/v.mp4"}, options);
//   if (!child) ...child.error().text()...
//   std::uint8_t chunk[4096];
//   while (auto got = child->read(platform::PipeEnd::Err, chunk)) { if (*got == 0) break; ... }
//   auto status = child->wait();
//
// The child's standard input is always the null device. Its standard output
// and standard error are each a pipe to us, the null device or ours
// (inherited). Our ends of the pipes are close-on-exec, so a second child
// started by another thread never holds them open (which would keep a
// reader waiting for an end that never comes). Extra environment variables
// are given to the child alone: the parent's environment is never changed,
// since setenv in a process with threads races with every getenv.
//
// A Process that still runs when its handle goes is killed and reaped, so
// no child outlives the thread that started it unless it was detached.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace tarnis::platform {

// The running program's own file, or nothing when the system does not say.
std::optional<std::filesystem::path> self_exe();

// Where one of the child's output streams goes.
enum class Stream { Null, Pipe, Inherit };

struct SpawnOptions {
  Stream out = Stream::Null;
  Stream err = Stream::Null;
  // Set (or replaced) in the child's environment only, in this order.
  std::vector<std::pair<std::string, std::string>> env;
  // Windows: start a console program without a console window
  // (CREATE_NO_WINDOW). No effect elsewhere.
  bool no_window = false;
  // POSIX: the child leads a process group of its own, and kill() ends the
  // whole group, so that what the child started itself (a dialog program's
  // helper, a script's command) ends with it. No effect on Windows.
  bool own_group = false;
};

// How a child ended: its exit code, or (POSIX) the signal that ended it.
struct ExitStatus {
  enum class Kind { Exited, Signalled };
  Kind kind = Kind::Exited;
  int value = 0;

  bool exited_with(int code) const { return kind == Kind::Exited && value == code; }
  bool operator==(const ExitStatus&) const = default;
};

enum class PipeEnd { Out, Err };

class Process {
 public:
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // Closes our pipe ends; kills and reaps a child that still runs and was
  // not detached.
  ~Process();

  // The system's process id.
  std::int64_t id() const { return id_; }

  // Up to `into.size()` bytes from the pipe; 0 at its end. A read that the
  // system interrupts is retried. An error for a stream that is not a pipe.
  util::Result<std::size_t> read(PipeEnd end, std::span<std::uint8_t> into);
  // Waits up to `timeout` until the pipe has data or has ended: true then,
  // false when the time ran out.
  util::Result<bool> wait_readable(PipeEnd end, std::chrono::milliseconds timeout);
  // Asks the system for a pipe buffer of about `bytes` so that a fast writer
  // blocks less often. Advice only: a refusal changes nothing.
  void suggest_pipe_buffer(PipeEnd end, std::size_t bytes);
  // Closes our end early (the child then gets an error when it writes).
  void close(PipeEnd end);

  // Ends the child at once (SIGKILL, TerminateProcess), and with
  // `own_group` every process of its group. Nothing once it has been
  // reaped, so a recycled process id is never hit.
  void kill();
  // Waits for the child to end and reaps it. Again after that: the same
  // status.
  util::Result<ExitStatus> wait();
  // The status when the child has ended (reaping it), nothing while it runs.
  util::Result<std::optional<ExitStatus>> try_wait();
  // Lets the child run on after this handle is gone; our pipe ends are
  // closed. The child is reaped in the background when it ends.
  void detach();

 private:
  friend util::Result<Process> spawn(const std::vector<std::string>& argv, const SpawnOptions& options);
  Process() = default;
  void release();

  std::int64_t id_ = -1;
  bool own_group_ = false;
  std::optional<ExitStatus> status_;  // once reaped
#if defined(_WIN32)
  void* handle_ = nullptr;  // the process handle
  void* pipes_[2] = {nullptr, nullptr};
#else
  int pipes_[2] = {-1, -1};
#endif
};

// Starts argv[0] (a path to the program; it is not searched on PATH) with
// argv as its argument vector. An error when argv is empty or the program
// cannot be started, with the system's text.
util::Result<Process> spawn(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// The command line that hands `argv` to a Windows program unchanged: each
// argument quoted by the rules of the Microsoft C runtime's parser (plain
// words as they are; otherwise in double quotes, with backslashes doubled
// before a quote or the closing quote and every quote escaped). UTF-8 in,
// UTF-8 out; written here for every platform so that it can be tested.
std::string windows_command_line(const std::vector<std::string>& argv);

}  // namespace tarnis::platform
