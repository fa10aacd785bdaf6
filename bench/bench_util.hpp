#pragma once
// Small pieces every benchmark program uses: medians, milliseconds, the
// verdict word of a target line, and the run pinned to two cores.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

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

// Runs `body` in a child process pinned to the first two cores this process
// may use (cores 0 and 1 unless `taskset` gave others), so that a thread pool
// started there sees two cores (the pool must start after the affinity is
// set, and in this process it has not started yet). False when the child
// could not run or failed.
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
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
#else
  (void)body;
  return false;
#endif
}

}  // namespace tarnis::bench
