#include "perf/perf_log.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <numeric>
#include <random>
#include <sstream>

#include "support/temp_dir.hpp"
#include "util/log.hpp"

namespace tarnis::perf {
namespace {

using std::chrono::milliseconds;

constexpr std::string_view kHeader =
    "t_s,fps,frame_ms_avg,frame_ms_p99,frame_ms_max,hitches_total,src_fps,frames_shown,"
    "input_age_ms,grab_ms,rss_mb,viewers,viewer_fps,viewer_latency_ms,gpu_pct,res_scale,status\n";

class PerfLogTest : public ::testing::Test {
 protected:
  // Any instant will do as the start; the log only measures from it.
  const Clock::time_point t0 = Clock::time_point{} + std::chrono::hours(5);
  Clock::time_point at(int ms) const { return t0 + milliseconds(ms); }

  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static std::string field(const std::string& row, std::size_t index) {
    std::size_t begin = 0;
    for (std::size_t i = 0; i < index; ++i) begin = row.find(',', begin) + 1;
    return row.substr(begin, row.find(',', begin) - begin);
  }

  test::TempDir dir_{"tarnis-perf"};
};

TEST_F(PerfLogTest, WritesHeaderAndRowsByteForByte) {
  const auto path = dir_ / "perf.csv";
  PerfLog log = PerfLog::new_(path, 1.0f, t0);
  ASSERT_TRUE(log.has_file());
  EXPECT_EQ(read(path), kHeader);

  // A row with no frames: zeros throughout, the status still quoted.
  const std::string empty_row = log.write_row(PerfRow{}, at(3000));

  // Frames after the 3 s warm-up; the 60 ms one is a hitch.
  for (const auto& [when, ms] : {std::pair{3200, 12.5f}, {3400, 60.0f}, {3600, 16.0f}, {3800, 9.5f}}) {
    log.record_frame(ms, at(when));
  }
  PerfRow row;
  row.status = "say \"hi\"\r\nnext";
  row.frames_shown = 1234;
  row.viewers = 2;
  row.src_fps = 59.94f;
  row.input_age_ms = 12.345f;
  row.grab_ms = 3.5f;
  row.viewer_fps = 29.97f;
  row.viewer_latency_ms = 87.6f;
  row.gpu_fraction = 0.42f;
  row.res_scale = 0.85f;

  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4);
  auto logger = util::logger("tarnis::perf");
  logger->sinks().push_back(sink);
  const std::string full_row = log.write_row(row, at(5000));
  logger->sinks().pop_back();

  const std::string expected_empty = "3.0,0.0,0.00,0.00,0.00,0,0.0,0,0.00,0.00,0,0,0.0,0,0,0.00,\"\"";
  // fps counts the 4 frames over the 2 s since the previous row, not since the start.
  const std::string expected_full = "5.0,2.0,24.50,60.00,60.00,1,59.9,1234,12.35,3.50,0,2,30.0,88,42,0.85,\"say 'hi'  next\"";
  EXPECT_EQ(empty_row, expected_empty);
  EXPECT_EQ(full_row, expected_full);
  EXPECT_EQ(read(path), std::string(kHeader) + expected_empty + "\n" + expected_full + "\n");
  ASSERT_EQ(sink->last_formatted().size(), 1u);
  EXPECT_NE(sink->last_formatted()[0].find("perf " + expected_full), std::string::npos);
}

TEST_F(PerfLogTest, CountsHitchesOnlyAfterWarmUpAndAbove50Ms) {
  PerfLog log = PerfLog::new_(dir_ / "hitch.csv", 10.0f, t0);
  struct Case {
    int at_ms;
    float interval_ms;
    std::uint64_t total_after;
  };
  const Case cases[] = {
      {1000, 60.0f, 0},   // warm-up: loads and shader builds are slow anyway
      {2900, 500.0f, 0},
      {4000, 50.0f, 0},   // exactly the limit is not a hitch
      {4100, 51.0f, 1},
      {4200, 16.0f, 1},
      {4300, 50.01f, 2},
  };
  for (const Case& c : cases) {
    log.record_frame(c.interval_ms, at(c.at_ms));
    EXPECT_EQ(log.hitches_total(), c.total_after) << c.at_ms << " ms: " << c.interval_ms;
  }
  // The total runs on across rows.
  log.write_row(PerfRow{}, at(5000));
  log.record_frame(70.0f, at(5100));
  EXPECT_EQ(log.hitches_total(), 3u);
}

TEST_F(PerfLogTest, RowIsDueAfterTheIntervalOfAtLeastOneSecond) {
  const struct {
    float given;
    float used;
  } cases[] = {{0.5f, 1.0f}, {0.0f, 1.0f}, {std::numeric_limits<float>::quiet_NaN(), 1.0f}, {2.5f, 2.5f}};
  for (const auto& c : cases) {
    PerfLog log = PerfLog::new_(dir_ / "due.csv", c.given, t0);
    EXPECT_EQ(log.interval(), c.used) << c.given;
    const int ms = static_cast<int>(c.used * 1000.0f);
    EXPECT_FALSE(log.record_frame(16.0f, at(ms - 1))) << c.given;
    EXPECT_TRUE(log.record_frame(16.0f, at(ms))) << c.given;
    // Counted from the last row, not from the start.
    log.write_row(PerfRow{}, at(ms));
    EXPECT_FALSE(log.record_frame(16.0f, at(2 * ms - 1))) << c.given;
    EXPECT_TRUE(log.record_frame(16.0f, at(2 * ms))) << c.given;
  }
}

TEST_F(PerfLogTest, P99IsTheSortedSampleAtFloorOf99Percent) {
  // Index min(floor(n * 0.99), n - 1): up to 100 samples that is the
  // largest; 101 samples give the second largest, 200 the 199th. The samples
  // arrive shuffled so that both the small-row and the large-row sort count.
  const struct {
    int n;
    float p99;
  } cases[] = {{1, 1.0f}, {7, 7.0f}, {20, 20.0f}, {21, 21.0f}, {101, 100.0f}, {200, 199.0f}, {4096, 4056.0f}};
  std::mt19937 random(15);
  for (const auto& c : cases) {
    PerfLog log = PerfLog::new_(dir_ / "p99.csv", 1.0f, t0);
    std::vector<float> samples(static_cast<std::size_t>(c.n));
    std::iota(samples.begin(), samples.end(), 1.0f);
    std::shuffle(samples.begin(), samples.end(), random);
    for (const float s : samples) log.record_frame(s, at(100));
    const std::string row = log.write_row(PerfRow{}, at(1000));
    EXPECT_EQ(field(row, 3), fmt::format("{:.2f}", c.p99)) << c.n;
    EXPECT_EQ(field(row, 4), fmt::format("{:.2f}", static_cast<float>(c.n))) << c.n;
  }
}

TEST_F(PerfLogTest, UncreatableFileLeavesAWorkingLogWithoutFile) {
  const auto path = dir_ / "no such folder" / "perf.csv";
  PerfLog log = PerfLog::new_(path, 1.0f, t0);
  EXPECT_FALSE(log.has_file());
  log.record_frame(20.0f, at(500));
  EXPECT_TRUE(log.record_frame(40.0f, at(1000)));
  EXPECT_EQ(log.write_row(PerfRow{}, at(1000)), "1.0,2.0,30.00,40.00,40.00,0,0.0,0,0.00,0.00,0,0,0.0,0,0,0.00,\"\"");
  EXPECT_FALSE(std::filesystem::exists(path.parent_path()));
}

}  // namespace
}  // namespace tarnis::perf
