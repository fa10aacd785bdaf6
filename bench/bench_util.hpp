#pragma once
// Small pieces every benchmark program uses: medians, milliseconds, the
// verdict word of a target line, the run pinned to two cores, and the wait
// for the threads a benchmark's session left running.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "platform/worker.hpp"

#ifdef __linux__
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tarnis::bench {

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

inline double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

inline const char* verdict(bool met) { return met ? "met" : "missed"; }

// Median milliseconds of `runs` calls of `f`.
inline double time_ms(int runs, const std::function<void()>& f) {
  std::vector<double> t;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    t.push_back(ms_since(t0));
  }
  return median(t);
}

// Waits, as the program does at its end, for the threads that stopping
// handed to the reaper (a dropped input's receiver, a shadow-map job still
// computing when its session went); false, after saying so on standard
// error, when one still runs after the bound.
inline bool workers_reaped() {
  constexpr std::chrono::seconds kWait{20};
  if (platform::reap_workers(kWait)) return true;
  std::fprintf(stderr, "%zu thread(s) handed to the reaper did not end within %lld s\n", platform::unreaped_workers(),
               static_cast<long long>(kWait.count()));
  return false;
}

// The first object of a benchmark's main, so that it goes after everything
// the benchmark made: the reaper's threads are waited for before the exit
// destroys the logger and the other statics under them. One that never ends
// fails the run at once (status 1), without those destructors.
struct WorkersReaped {
  WorkersReaped() = default;
  WorkersReaped(const WorkersReaped&) = delete;
  WorkersReaped& operator=(const WorkersReaped&) = delete;
  ~WorkersReaped() {
    if (workers_reaped()) return;
    std::fflush(nullptr);
    std::_Exit(1);
  }
};

// Runs `body` in a child process pinned to the first two cores this process
// may use (cores 0 and 1 unless `taskset` gave others), so that a thread pool
// started there sees two cores (the pool must start after the affinity is
// set, and in this process it has not started yet). The child waits for the
// reaper's threads before it ends, as main does. False when the child could
// not run or failed, or a thread of its own never ended.
inline bool run_on_two_cores(const std::function<void()>& body) {
  std::fflush(stdout);
#ifdef __linux__
  const pid_t child = fork();
  if (child == 0) {
    cpu_set_t allowed, set;
    CPU_ZERO(&set);
    int taken = 0;
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
      for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
          CPU_SET(cpu, &set);
          ++taken;
        }
      }
    }
    if (taken == 0) {
      CPU_SET(0, &set);
      CPU_SET(1, &set);
    }
    if (sched_setaffinity(0, sizeof(set), &set) != 0) std::printf("could not pin to two cores\n");
    body();
    const bool reaped = workers_reaped();
    std::fflush(stdout);
    _exit(reaped ? 0 : 1);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
#else
  (void)body;
  return false;
#endif
}

}  // namespace tarnis::bench
