/*
 * Runs real child processes through spawn() and checks what a Process handle does: arguments and
 * environment arrive unchanged, output comes back through pipes, and the child is ended and
 * reaped, or left to run if detached, when the handle goes. start() reports a refused spawn as a
 * test failure, and read_all() drains a pipe to its end. Tests that want the whole output read it
 * before wait(), since a child blocked on a full pipe would not exit. self_exe() and the Windows
 * quoting rules are checked last, without a child.
 */
#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tarnis::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Everything the child writes on `end` until the pipe ends.
std::string read_all(Process& child, PipeEnd end) {
  std::string out;
  std::uint8_t chunk[256];
  for (;;) {
    // Zero bytes mean the end of the pipe. A failed read ends the loop too, and so shows up as
    // short output in the caller's comparison.
    auto got = child.read(end, chunk);
    if (!got || *got == 0) return out;
    out.append(reinterpret_cast<const char*>(chunk), *got);
  }
}

Process start(const std::vector<std::string>& argv, Stream out = Stream::Pipe, Stream err = Stream::Null,
              std::vector<std::pair<std::string, std::string>> env = {}) {
  SpawnOptions options;
  options.out = out;
  options.err = err;
  options.env = std::move(env);
  auto child = spawn(argv, options);
  if (!child) ADD_FAILURE() << child.error().text();
  return std::move(child).value();
}

// Signal 0 tests for the process without sending anything. A zombie still counts as existing, so
// false means that the child was reaped, not just ended. Errors other than ESRCH, such as EPERM,
// mean that it is there.
bool process_exists(std::int64_t pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH; }

TEST(Spawn, ArgumentsReachTheChildUnchangedWithoutAShell) {
  // Holds what a shell would split, expand or run. printf repeats its format for each argument, so
  // the brackets show where one starts and ends: the empty argument prints as <>.
  const std::vector<std::string> args = {"a b", "$HOME", "; rm -rf /tmp/x", "'q\"", "", "*", "-n", "é\tx"};
  std::vector<std::string> argv = {"/usr/bin/printf", "<%s>\\n"};
  argv.insert(argv.end(), args.begin(), args.end());
  Process child = start(argv);
  std::string want;
  for (const std::string& a : args) want += "<" + a + ">\n";
  EXPECT_EQ(read_all(child, PipeEnd::Out), want);
  EXPECT_EQ(child.wait()->kind, ExitStatus::Kind::Exited);
}

TEST(Spawn, StandardInputIsTheNullDevice) {
  Process child = start({"/bin/cat"});
  EXPECT_EQ(read_all(child, PipeEnd::Out), "");  // cat sees the end of its input at once
  EXPECT_TRUE(child.wait()->exited_with(0));
}

TEST(Spawn, OutputAndErrorPipesAreSeparate) {
  Process child = start({"/bin/sh", "-c", "echo out; echo err >&2; exit 3"}, Stream::Pipe, Stream::Pipe);
  // Both outputs are a few bytes and fit in their pipes, so reading one to its end first cannot
  // block the child on the other.
  EXPECT_EQ(read_all(child, PipeEnd::Out), "out\n");
  EXPECT_EQ(read_all(child, PipeEnd::Err), "err\n");
  EXPECT_TRUE(child.wait()->exited_with(3));
  EXPECT_TRUE(child.wait()->exited_with(3));  // asked again: the same
}

TEST(Spawn, NullStreamsAreNotPipes) {
  Process child = start({"/bin/sh", "-c", "echo lost"}, Stream::Null, Stream::Null);
  std::uint8_t byte = 0;
  // Without a pipe the read has to fail, not report 0 bytes as an ended pipe does.
  EXPECT_FALSE(child.read(PipeEnd::Out, {&byte, 1}));
  EXPECT_FALSE(child.read(PipeEnd::Err, {&byte, 1}));
  EXPECT_TRUE(child.wait()->exited_with(0));
}

TEST(Spawn, ExtraEnvironmentIsTheChildsAlone) {
  ASSERT_EQ(std::getenv("TARNIS_SPAWN_TEST"), nullptr);
  Process child = start({"/usr/bin/env"}, Stream::Pipe, Stream::Null,
                        {{"TARNIS_SPAWN_TEST", "x y=z"}, {"HOME", "/nowhere"}});
  const std::string env = read_all(child, PipeEnd::Out);
  EXPECT_NE(env.find("\nTARNIS_SPAWN_TEST=x y=z\n"), std::string::npos) << env;
  EXPECT_NE(env.find("HOME=/nowhere\n"), std::string::npos);
  EXPECT_EQ(env.find("HOME=", env.find("HOME=/nowhere") + 1), std::string::npos);  // replaced, not doubled
  EXPECT_EQ(std::getenv("TARNIS_SPAWN_TEST"), nullptr);
  if (const char* home = std::getenv("HOME")) {
    EXPECT_STRNE(home, "/nowhere");
  }
}

TEST(Spawn, RefusedStarts) {
  // The last row needs its explicit length of 3: built from the literal alone, the string would
  // stop at the NUL and be a plain "a".
  const std::vector<std::vector<std::string>> cases = {
      {},
      {""},
      {"/nonexistent/program"},
      {"printf"},  // not searched on PATH
      {"/usr/bin/printf", std::string("a\0b", 3)},
  };
  for (const auto& argv : cases) {
    auto child = spawn(argv);
    EXPECT_FALSE(child) << (argv.empty() ? "(empty)" : argv.front());
    if (!child) {
      EXPECT_FALSE(child.error().text().empty());
    }
  }
  SpawnOptions bad_env;
  // A name holding '=' would be split in the wrong place: "A=B=c" reads back as A with the value
  // "B=c".
  bad_env.env = {{"A=B", "c"}};
  EXPECT_FALSE(spawn({"/usr/bin/env"}, bad_env));
}

TEST(Spawn, KillEndsTheChildAndWaitReportsTheSignal) {
  Process sleeper = start({"/bin/sleep", "30"}, Stream::Null);
  EXPECT_FALSE(*sleeper.try_wait());
  sleeper.kill();
  EXPECT_EQ(*sleeper.wait(), (ExitStatus{ExitStatus::Kind::Signalled, SIGKILL}));
  // Once the child is reaped its pid may be given to another process, so this call must not send a
  // signal.
  sleeper.kill();  // reaped: nothing happens

  Process self_ended = start({"/bin/sh", "-c", "kill -TERM $$"}, Stream::Null);
  EXPECT_EQ(*self_ended.wait(), (ExitStatus{ExitStatus::Kind::Signalled, SIGTERM}));
}

TEST(Spawn, DroppedHandleKillsAndReapsTheChild) {
  std::int64_t pid = 0;
  {
    Process sleeper = start({"/bin/sleep", "30"});
    pid = sleeper.id();
    ASSERT_TRUE(process_exists(pid));
  }
  EXPECT_FALSE(process_exists(pid));  // not even a zombie is left
}

// A move hands the child and its pipe over: the moved-from handle leaves it
// alone when it goes, and a handle assigned over a child of its own ends and
// reaps that one first.
TEST(Spawn, MovedHandleOwnsTheChildAndItsPipe) {
  Process first = start({"/bin/sh", "-c", "echo moved; sleep 30"});
  const std::int64_t pid = first.id();
  std::optional<Process> taken;
  {
    Process from = std::move(first);
    taken.emplace(std::move(from));
  }
  EXPECT_EQ(first.id(), -1);
  ASSERT_TRUE(process_exists(pid)) << "the moved-from handles left the child alone";
  // Six bytes are exactly "moved\n", so the read can be satisfied while the child sleeps on.
  // read_all() would wait for the pipe to end, some 30 s later.
  std::uint8_t line[6];
  ASSERT_EQ(*taken->read(PipeEnd::Out, line), 6u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(line), 6), "moved\n");

  Process other = start({"/bin/sleep", "30"}, Stream::Null);
  const std::int64_t other_pid = other.id();
  other = std::move(*taken);
  EXPECT_FALSE(process_exists(other_pid)) << "the replaced child was ended and reaped";
  EXPECT_EQ(other.id(), pid);
  other.kill();
  EXPECT_EQ(*other.wait(), (ExitStatus{ExitStatus::Kind::Signalled, SIGKILL}));
}

TEST(Spawn, DetachedChildRunsOnAndIsReaped) {
  std::int64_t pid = 0;
  {
    Process child = start({"/bin/sleep", "0.3"}, Stream::Pipe);
    pid = child.id();
    child.detach();
  }
  EXPECT_TRUE(process_exists(pid));  // still running after its handle went
  // process_exists() counts a zombie, so the loop ends early only when the child has been reaped.
  // The deadline keeps a failure from hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (process_exists(pid) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(process_exists(pid));  // ended and reaped in the background
}

std::set<std::string> open_descriptors(const std::string& dir) {
  std::set<std::string> fds;
  for (const auto& entry : fs::directory_iterator(dir)) fds.insert(entry.path().filename().string());
  return fds;
}

TEST(Spawn, OurPipeEndsAreNotInherited) {
  const std::set<std::string> before = open_descriptors("/proc/self/fd");
  // Stays alive through the test, so its pipes are open on our side when the second child starts,
  // which is when a descriptor could be passed on.
  Process holder = start({"/bin/sleep", "30"}, Stream::Pipe, Stream::Pipe);
  std::set<std::string> ours;
  for (const std::string& fd : open_descriptors("/proc/self/fd")) {
    if (!before.count(fd)) ours.insert(fd);
  }
  ASSERT_EQ(ours.size(), 2u);
  // A second child lists its own descriptors.
  Process lister = start({"/bin/sh", "-c", "ls /proc/$$/fd"});
  const std::string listed = read_all(lister, PipeEnd::Out);
  for (const std::string& fd : ours) {
    // The newline put in front lets the first listed line match, and those around fd keep 5 from
    // matching 15.
    EXPECT_EQ(("\n" + listed).find("\n" + fd + "\n"), std::string::npos) << "descriptor " << fd << " leaked";
  }
}

TEST(Spawn, WaitReadableTimesOutAndSeesTheEnd) {
  Process silent = start({"/bin/sleep", "30"});
  // sleep writes nothing but holds its end of the pipe, so the 30 ms run out. Killing it closes
  // that end, which wakes the second wait.
  EXPECT_FALSE(*silent.wait_readable(PipeEnd::Out, 30ms));
  silent.kill();
  EXPECT_TRUE(*silent.wait_readable(PipeEnd::Out, 5000ms));  // the end counts as readable
}

// Has to be a real handler: SIG_IGN would discard the signal without interrupting a read, and the
// default action of SIGUSR1 ends the process.
void ignore_signal(int) {}

TEST(Spawn, ReadsInterruptedBySignalsAreRetried) {
  struct sigaction action{};
  action.sa_handler = ignore_signal;  // no SA_RESTART: blocking reads see EINTR
  struct sigaction previous{};
  // In place before the reader starts and restored after it is joined, so that no SIGUSR1 meets
  // the default action.
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

  Process child = start({"/bin/sh", "-c", "sleep 0.3; echo done"});
  std::atomic<bool> finished{false};
  std::string got;
  std::thread reader([&] {
    got = read_all(child, PipeEnd::Out);
    finished = true;
  });
  const pthread_t target = reader.native_handle();
  int sent = 0;
  while (!finished) {
    ::pthread_kill(target, SIGUSR1);
    // One signal about every 5 ms over the child's 0.3 s makes some 60, well above the 5 that the
    // last check asks for.
    ++sent;
    std::this_thread::sleep_for(5ms);
  }
  reader.join();
  ::sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_EQ(got, "done\n");
  EXPECT_GT(sent, 5);
}

TEST(SelfExe, NamesThisTestProgram) {
  const auto exe = self_exe();
  ASSERT_TRUE(exe);
  EXPECT_TRUE(exe->is_absolute());
  // The name of the program these tests are built into; renaming it means changing this line.
  EXPECT_EQ(exe->filename(), "test_util");
  EXPECT_TRUE(fs::is_regular_file(*exe));
}

TEST(WindowsCommandLine, QuotesByTheRuntimeRules) {
  struct Case {
    std::vector<std::string> argv;
    std::string want;
  };
  // Without the C++ escapes, x\"y z becomes "x\\\"y z": the one backslash before the quote turns
  // into 2 * 1 + 1 = 3, which parses back to a backslash and a literal quote. Backslashes before
  // any other character stay single. Empty arguments are quoted because they would otherwise
  // vanish from the line.
  const std::vector<Case> cases = {
      {{"C:\\tools\\ffmpeg.exe", "-i", "file:C:\\v.mp4"}, "C:\\tools\\ffmpeg.exe -i file:C:\\v.mp4"},
      {{"a b"}, "\"a b\""},
      {{""}, "\"\""},
      {{"tab\there"}, "\"tab\there\""},
      {{"say \"hi\""}, "\"say \\\"hi\\\"\""},
      {{"a\"b"}, "\"a\\\"b\""},
      {{"back\\slash"}, "back\\slash"},                          // plain: as it is
      {{"C:\\my dir\\"}, "\"C:\\my dir\\\\\""},                  // doubled before the closing quote
      {{"x\\\"y z"}, "\"x\\\\\\\"y z\""},                        // backslash then quote: 2n + 1
      {{"a", "", "b c"}, "a \"\" \"b c\""},
      {{"Màn LED"}, "\"Màn LED\""},
  };
  for (const Case& c : cases) EXPECT_EQ(windows_command_line(c.argv), c.want) << c.want;
}

}  // namespace
}  // namespace tarnis::platform
