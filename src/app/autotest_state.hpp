#pragma once
// The self-test runner's state: the script, where it stands, what it waits
// for. App holds it while a script runs; the runner's files and tests read it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace tarnis::app {

// The self-test runner's state (absent without a script or after its end).
struct AutotestState {
  using TimePoint = std::chrono::steady_clock::time_point;
  std::vector<std::string> lines;
  std::optional<std::filesystem::path> shot_path;
  std::optional<std::string> wait_word;  // "map", "load", "signal", "song", "export", "fonts", "ndi"
  TimePoint wait_deadline{};
  TimePoint sleep_until{};
  std::size_t next_line = 0;
  std::uint32_t retries = 0;
  TimePoint shot_asked{};  // when the pending screenshot was asked for
  // The step of the frame before and the longest time between two steps,
  // logged when the script ends: a stalled frame shows there.
  std::optional<TimePoint> last_step;
  std::chrono::steady_clock::duration slowest_frame{};
  // `waitframes`: frames still to draw at one unchanged window size (and at
  // the size `winsize` asked for, once asked), and the size of the last one.
  std::uint32_t frames_to_wait = 0;
  std::optional<std::pair<float, float>> asked_size;
  std::pair<float, float> last_size{0.0f, 0.0f};
};

// The self-test state for a command line holding "--autotest" and a script
// path after it (the script read whole up to 16 MiB and split into lines),
// starting at `now`; none without "--autotest". A script that cannot be
// read (no path after the flag, a wrong path, a folder, a file over 16 MiB)
// is an error that says which and why: the program must not run its whole
// time as if it were testing.
util::Result<std::optional<AutotestState>> autotest_from_args(const std::vector<std::string>& args,
                                                              std::chrono::steady_clock::time_point now);

}  // namespace tarnis::app
