#include "perf/perf_log.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <utility>

#include "util/log.hpp"

namespace tarnis::perf {

namespace {

constexpr std::string_view kHeader =
    "t_s,fps,frame_ms_avg,frame_ms_p99,frame_ms_max,hitches_total,src_fps,frames_shown,"
    "input_age_ms,grab_ms,rss_mb,viewers,viewer_fps,viewer_latency_ms,gpu_pct,res_scale,status\n";

constexpr std::size_t kSampleCapacity = 4096;  // about a minute at 60 fps, or 1 s at 4 kHz
constexpr float kHitchMs = 50.0f;
constexpr auto kWarmUp = std::chrono::seconds(3);
// Small rows (a second of a slow frame rate) sort faster by insertion than
// through the general sort's set-up.
constexpr std::size_t kInsertionSortMax = 20;

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// The status goes into one quoted CSV field: a quote would end the field and
// a line break would end the row, so both are replaced.
std::string csv_status(std::string_view status) {
  std::string out(status);
  for (char& c : out) {
    if (c == '"') c = '\'';
    else if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

// The sample at index min(floor(n * 0.99), n - 1) of the sorted samples; n > 0.
float p99(std::vector<float> samples) {
  const std::size_t n = samples.size();
  // n * 99 / 100 is floor(n * 0.99) without the rounding of 0.99 in binary.
  const std::size_t index = std::min(n * 99 / 100, n - 1);
  if (n <= kInsertionSortMax) {
    for (std::size_t i = 1; i < n; ++i) {
      const float v = samples[i];
      std::size_t j = i;
      for (; j > 0 && v < samples[j - 1]; --j) samples[j] = samples[j - 1];
      samples[j] = v;
    }
  } else {
    // Only one order statistic is needed: the same element a full sort would
    // put there, in linear time.
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(index), samples.end());
  }
  return samples[index];
}

}  // namespace

PerfLog::PerfLog(std::optional<std::ofstream> file, float interval_s, Clock::time_point now)
    : file_(std::move(file)),
      start_(now),
      last_row_(now),
      // Written so that a not-a-number interval also becomes 1 s.
      interval_(interval_s >= 1.0f ? interval_s : 1.0f) {
  samples_.reserve(kSampleCapacity);
}

PerfLog PerfLog::new_(const std::filesystem::path& path, float interval_s, Clock::time_point now) {
  std::optional<std::ofstream> file;
  // Binary: rows end in a bare line feed on every platform.
  std::ofstream out(path, std::ios::out | std::ios::trunc | std::ios::binary);
  if (out.is_open()) {
    out.write(kHeader.data(), static_cast<std::streamsize>(kHeader.size()));
    out.flush();
    file = std::move(out);
  }
  return PerfLog(std::move(file), interval_s, now);
}

bool PerfLog::record_frame(float interval_ms, Clock::time_point now) {
  if (now - start_ > kWarmUp && interval_ms > kHitchMs) ++hitches_total_;
  samples_.push_back(interval_ms);
  return seconds_between(last_row_, now) >= static_cast<double>(interval_);
}

std::string PerfLog::write_row(const PerfRow& row, Clock::time_point now) {
  const std::size_t n = samples_.size();
  double sum = 0.0;
  float max = n > 0 ? samples_.front() : 0.0f;
  for (const float s : samples_) {
    sum += s;
    max = std::max(max, s);
  }
  const double avg = n > 0 ? sum / static_cast<double>(n) : 0.0;
  const float p = n > 0 ? p99(samples_) : 0.0f;
  const double fps = static_cast<double>(n) / std::max(seconds_between(last_row_, now), 0.001);

  std::string line;
  auto out = std::back_inserter(line);
  fmt::format_to(out, "{:.1f},{:.1f},{:.2f},{:.2f},{:.2f},{},", seconds_between(start_, now), fps, avg, p, max,
                 hitches_total_);
  fmt::format_to(out, "{:.1f},{},{:.2f},{:.2f},0,{},{:.1f},{:.0f},", row.src_fps, row.frames_shown,
                 row.input_age_ms, row.grab_ms, row.viewers, row.viewer_fps, row.viewer_latency_ms);
  fmt::format_to(out, "{:.0f},{:.2f},\"{}\"", row.gpu_fraction * 100.0f, row.res_scale, csv_status(row.status));

  if (file_) {
    // Flushed per row so that the file is complete up to the last row
    // whenever the program ends; write errors are dropped.
    *file_ << line << '\n';
    file_->flush();
  }
  util::logger("tarnis::perf")->info("perf {}", line);
  samples_.clear();
  last_row_ = now;
  return line;
}

}  // namespace tarnis::perf
