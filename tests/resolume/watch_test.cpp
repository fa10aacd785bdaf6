#include "resolume/watch.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/processes.hpp"
#include "platform/worker.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace tarnis::resolume {
namespace {

namespace fs = std::filesystem;

TEST(CollectProcessNames, TasklistLines) {
  const std::string text =
      "\"Arena.exe\",\"1234\",\"Console\",\"1\",\"120,000 K\"\r\n"
      "\"Resolume Avenue.exe\",\"99\",\"Console\",\"1\",\"9 K\"\r\n"
      "\"ArenaHelper.exe\",\"5\"\r\n"
      "\"Arena.Exe\",\"6\"\n"
      "\"x.exe.exe\"\n"
      "\"y.EXE.exe\"\n"
      "\"z.exe.EXE\"\n"
      "\n"
      "plain\r";
  EXPECT_EQ(collect_process_names(text), (std::vector<std::string>{"arena", "resolume avenue", "arenahelper",
                                                                    "arena.exe", "x", "y", "z.exe", "", "plain\r"}));
  EXPECT_TRUE(collect_process_names("").empty());
  EXPECT_EQ(collect_process_names("\xff\xfe,x\n"), (std::vector<std::string>{"\xef\xbf\xbd\xef\xbf\xbd"}));
}

TEST(IsServerRunning, Names) {
  const struct {
    std::vector<std::string> names;
    bool running;
  } cases[] = {
      {{"Arena"}, true},
      {{"bash", "Arena.exe"}, true},
      {{"Resolume Avenue.exe"}, true},
      {{"RESOLUME ARENA.EXE"}, true},
      {{"\"avenue\""}, true},
      {{"ArenaHelper.exe"}, false},
      {{"Arena.Exe"}, false},
      {{"Resolume Avenue Helper"}, false},
      {{"Resolume Avenue"}, true},
      {{}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_server_running(c.names), c.running) << ::testing::PrintToString(c.names);
}

TEST(RunWatcher, LooksEveryThirtyStepsAndStopsBetweenSteps) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto running = std::make_shared<std::atomic<bool>>(false);
  int probes = 0;
  int pauses = 0;
  run_watcher(
      stop, running,
      [&] {
        ++probes;
        return probes == 2;
      },
      [&] {
        if (++pauses == 45) stop->store(true);
      });
  EXPECT_EQ(probes, 2);   // at the start and after 30 steps
  EXPECT_EQ(pauses, 45);  // no step after the stop
  EXPECT_TRUE(running->load());

  stop->store(true);
  probes = 0;
  run_watcher(stop, running, [&] { return ++probes > 0; }, [] {});
  EXPECT_EQ(probes, 0);
}

TEST(RunWatcher, StopEndsTheThreadWithinAStep) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto running = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> looked{false};
  std::thread watcher([&] {
    run_watcher(stop, running, [&] {
      looked = true;
      return true;
    });
  });
  while (!looked) std::this_thread::yield();
  const auto asked = std::chrono::steady_clock::now();
  stop->store(true);
  watcher.join();
  // Within a step, not at the next look 3 s on; the bound leaves a loaded
  // machine (or a sanitizer build) room to schedule the thread.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
  EXPECT_TRUE(running->load());
}

TEST(Watcher, DroppingItStopsAndJoinsTheThread) {
  Flag running;
  {
    Watcher watcher = spawn_watcher();
    running = watcher.running();
    ASSERT_TRUE(running);
  }
  // Joined by the watcher within a step, or by the reaper on a machine too
  // loaded to schedule it in time.
  EXPECT_TRUE(platform::reap_workers(std::chrono::seconds(20)));
  EXPECT_EQ(running.use_count(), 1) << "the thread let its flag go";
}

std::string read_proc(pid_t pid, const char* file) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies of /bin/sleep under the names a media server runs as.
class ServerProcesses : public ::testing::Test {
 protected:
  pid_t start(const std::string& name) {
    const fs::path copy = dir_ / name;
    if (!fs::exists(copy)) {
      fs::copy_file("/bin/sleep", copy);
      fs::permissions(copy, fs::perms::owner_all);
    }
    const std::string path = copy.string();
    char arg[] = "30";
    char* argv[] = {const_cast<char*>(path.c_str()), arg, nullptr};
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
    children_.push_back(pid);
    // posix_spawn returns once the kernel has begun the exec; the new
    // command line shows a moment later.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (read_proc(pid, "cmdline").empty() && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    return pid;
  }
  void stop_all() {
    for (const pid_t pid : children_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    children_.clear();
  }
  ~ServerProcesses() override { stop_all(); }

  test::TempDir dir_{"tarnis-server"};
  std::vector<pid_t> children_;
};

// The name the process list gives our child, read as the list reads it.
std::string listed_name(pid_t pid) {
  return platform::process_name_from(read_proc(pid, "cmdline"), read_proc(pid, "comm"));
}

TEST_F(ServerProcesses, RunningFromTheProcessList) {
  for (const char* name : {"Arena", "Arena.exe", "Resolume Avenue.exe"}) {
    const pid_t pid = start(name);
    EXPECT_EQ(listed_name(pid), name);
    EXPECT_TRUE(resolume_running()) << name;
    stop_all();
  }
  // Judged by our own children's names, so that a server running elsewhere
  // on the machine cannot mislead the test.
  std::vector<std::string> names;
  for (const char* name : {"ArenaHelper", "Arena.Exe", "Resolume Avenue Helper"}) names.push_back(listed_name(start(name)));
  EXPECT_EQ(names, (std::vector<std::string>{"ArenaHelper", "Arena.Exe", "Resolume Avenue Helper"}));
  EXPECT_FALSE(is_server_running(names));
  // The whole name is listed, not the kernel's 15-byte one ("Resolume Avenue").
  const auto listed = platform::process_names();
  ASSERT_TRUE(listed.ok());
  EXPECT_NE(std::find(listed->begin(), listed->end(), "Resolume Avenue Helper"), listed->end());
}

}  // namespace
}  // namespace tarnis::resolume
