#pragma once
// The CSV performance log of measurement runs: one row per interval with the
// frame-time statistics of the frames recorded since the last row, beside
// figures the caller gathers (source rate, viewers, GPU share, render scale).
//
// Every call takes the current steady-clock instant, so the caller owns the
// clock and tests step it without sleeping. File errors never stop the
// program: a log whose file could not be created still counts, and every
// row also goes to the logger "tarnis::perf" at info level as "perf <row>".

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace tarnis::perf {

using Clock = std::chrono::steady_clock;

// The figures of one row that the log does not measure itself.
struct PerfRow {
  std::string status;  // free text, written quoted (quotes and line breaks made safe)
  std::uint64_t frames_shown = 0;
  std::uint64_t viewers = 0;
  float src_fps = 0.0f;
  float input_age_ms = 0.0f;
  float grab_ms = 0.0f;
  float viewer_fps = 0.0f;
  float viewer_latency_ms = 0.0f;
  float gpu_fraction = 0.0f;  // 0..1, written as a percentage
  float res_scale = 0.0f;
};

class PerfLog {
 public:
  // Creates (or truncates) the file and writes the header. A file that cannot
  // be created leaves the log without one. Rows are at least 1 s apart: a
  // shorter (or not-a-number) interval counts as 1 s.
  static PerfLog new_(const std::filesystem::path& path, float interval_s, Clock::time_point now);

  // Adds one frame interval. An interval above 50 ms counts as a hitch once
  // the first 3 s after creation are over (start-up frames are slow by
  // nature). True when at least the interval has passed since the last row.
  bool record_frame(float interval_ms, Clock::time_point now);

  // Writes the row of the frames recorded since the last row, logs it, and
  // starts the next row. Returns the line as written, without its line feed.
  std::string write_row(const PerfRow& row, Clock::time_point now);

  bool has_file() const { return file_.has_value(); }
  float interval() const { return interval_; }
  std::uint64_t hitches_total() const { return hitches_total_; }

 private:
  PerfLog(std::optional<std::ofstream> file, float interval_s, Clock::time_point now);

  std::optional<std::ofstream> file_;
  std::vector<float> samples_;  // frame intervals of the current row, ms
  Clock::time_point start_;
  Clock::time_point last_row_;
  std::uint64_t hitches_total_ = 0;
  float interval_ = 1.0f;  // seconds between rows
};

}  // namespace tarnis::perf
