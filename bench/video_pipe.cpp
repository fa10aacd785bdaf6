// Video files through ffmpeg, on a 10 s 1080p25 H.264 file made by ffmpeg:
//   - the frame reader (read_frames, with its own argument list: the
//     decoder's without "-re", so it runs flat out) next to the floor of any
//     pipe reader: the same output drained into a small buffer and dropped
//     (best of the rounds; target: within 1.15 times the drained pipe's
//     time). Beside it `ffmpeg -i f -f rawvideo -pix_fmt rgba -y /dev/null`
//     on the same file, the same decoding and conversion with no pipe at
//     all: writing 8 MB frames into a pipe costs ffmpeg itself more than
//     any reader can win back, so that figure is shown, not aimed at; and
//     the processor time of ffmpeg and of the reading thread in those runs
//     (on a busy machine the wall time mostly shows the queue);
//   - dropping a playing Video input (target: the drop returns within 1 ms)
//     and the time until its ffmpeg is gone from /proc (target: one frame,
//     40 ms).
// Everything runs twice: on every core, then pinned to cores 0 and 1 (the
// ffmpeg children inherit the pinning).
//
//   build/bench/video_pipe [seconds (10)] [rounds (5)]

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.hpp"
#include "platform/process.hpp"
#include "support/ffmpeg_runner.hpp"
#include "support/temp_dir.hpp"
#include "video/file_decoder.hpp"
#include "video/input.hpp"

namespace tarnis::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Processor time, user and system: of the reaped children (ffmpeg), or of
// this thread (the reader). On a busy machine wall time shows the queue;
// these show each side's own work.
double cpu_ms(int who) {
  rusage usage{};
  getrusage(who, &usage);
  const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// One run's wall time and ffmpeg's processor time.
struct Run {
  double wall_ms = -1.0;
  double ffmpeg_cpu_ms = 0.0;
  double reader_cpu_ms = 0.0;
};

// ffmpeg alone: decode and convert, the frames thrown away by /dev/null.
Run peer_ms(const fs::path& ffmpeg, const fs::path& file) {
  const double cpu = cpu_ms(RUSAGE_CHILDREN);
  const auto start = Clock::now();
  auto child = platform::spawn({ffmpeg.string(), "-nostdin", "-hide_banner", "-loglevel", "error", "-i",
                                video::ffmpeg_input(file), "-f", "rawvideo", "-pix_fmt", "rgba", "-y", "/dev/null"});
  if (!child || !child->wait()->exited_with(0)) return {};
  return {ms_since(start), cpu_ms(RUSAGE_CHILDREN) - cpu, 0.0};
}

// The floor of any reader: the same output drained from the pipe into one
// small buffer, nothing kept.
Run drain_ms(const fs::path& ffmpeg, const fs::path& file) {
  const double cpu = cpu_ms(RUSAGE_CHILDREN);
  const double own = cpu_ms(RUSAGE_THREAD);
  const auto start = Clock::now();
  platform::SpawnOptions options;
  options.out = platform::Stream::Pipe;
  auto child = platform::spawn({ffmpeg.string(), "-loglevel", "error", "-i", video::ffmpeg_input(file), "-f",
                                "rawvideo", "-pix_fmt", "rgba", "-"},
                               options);
  if (!child) return {};
  child->suggest_pipe_buffer(platform::PipeEnd::Out, std::size_t{1} << 20);
  std::vector<std::uint8_t> sink(std::size_t{1} << 20);
  for (;;) {
    auto got = child->read(platform::PipeEnd::Out, sink);
    if (!got || *got == 0) break;
  }
  (void)child->wait();
  return {ms_since(start), cpu_ms(RUSAGE_CHILDREN) - cpu, cpu_ms(RUSAGE_THREAD) - own};
}

// The same through the pipe and the frame reader; `frames` receives the count.
Run reader_ms(const fs::path& ffmpeg, const fs::path& file, const video::Probe& probe, std::uint64_t& frames) {
  const double cpu = cpu_ms(RUSAGE_CHILDREN);
  const double own = cpu_ms(RUSAGE_THREAD);
  const auto start = Clock::now();
  platform::SpawnOptions options;
  options.out = platform::Stream::Pipe;
  auto child = platform::spawn({ffmpeg.string(), "-loglevel", "error", "-i", video::ffmpeg_input(file), "-f",
                                "rawvideo", "-pix_fmt", "rgba", "-"},
                               options);
  if (!child) return {};
  child->suggest_pipe_buffer(platform::PipeEnd::Out, std::size_t{1} << 20);
  video::FrameSlot slot;
  video::FramePool pool;
  std::atomic<bool> stop{false};
  std::uint64_t seq = 0;
  frames = video::read_frames(*child, probe, slot, seq, stop, pool).frames;
  (void)child->wait();
  return {ms_since(start), cpu_ms(RUSAGE_CHILDREN) - cpu, cpu_ms(RUSAGE_THREAD) - own};
}

bool ffmpeg_child_left() {
  const std::string me = std::to_string(::getpid());
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status(entry.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("PPid:", 0) == 0) {
        std::istringstream fields(line.substr(5));
        std::string parent;
        fields >> parent;
        if (parent == me) return true;
        break;
      }
    }
  }
  return false;
}

void run(const char* where, const fs::path& ffmpeg, const fs::path& file, int rounds) {
  const video::Probe probe{1920, 1080, 25.0f};
  // Best of the rounds for each; processor times are of those best runs.
  Run peer{1e30};
  Run ours{1e30};
  Run floor{1e30};
  std::uint64_t frames = 0;
  for (int r = 0; r < rounds; ++r) {
    const Run p = peer_ms(ffmpeg, file);
    const Run o = reader_ms(ffmpeg, file, probe, frames);
    const Run d = drain_ms(ffmpeg, file);
    if (p.wall_ms < 0 || o.wall_ms < 0 || d.wall_ms < 0) {
      std::printf("target frame reader over the bare pipe %s: n/a (1.15 x) missed  [ffmpeg failed]\n", where);
      return;
    }
    if (p.wall_ms < peer.wall_ms) peer = p;
    if (o.wall_ms < ours.wall_ms) ours = o;
    if (d.wall_ms < floor.wall_ms) floor = d;
  }
  const double ratio = ours.wall_ms / floor.wall_ms;
  std::printf("target frame reader over the bare pipe %s: %.3f x (1.15 x) %s  [reader %.0f ms for %llu frames, the "
              "bare pipe drained %.0f ms; ffmpeg to /dev/null %.0f ms, reader %.3f x and drained %.3f x of it; "
              "processor time of ffmpeg %.0f / %.0f / %.0f ms and of the reading thread %.0f / %.0f ms (reader / "
              "drained / to /dev/null)]\n",
              where, ratio, verdict(ratio <= 1.15), ours.wall_ms, static_cast<unsigned long long>(frames),
              floor.wall_ms, peer.wall_ms, ours.wall_ms / peer.wall_ms, floor.wall_ms / peer.wall_ms,
              ours.ffmpeg_cpu_ms, floor.ffmpeg_cpu_ms, peer.ffmpeg_cpu_ms, ours.reader_cpu_ms, floor.reader_cpu_ms);
  std::fflush(stdout);

  // Dropping a playing input: best of the rounds.
  double drop_ms = 1e30;
  double gone_ms = 1e30;
  for (int r = 0; r < rounds; ++r) {
    auto input = std::make_unique<video::VideoInput>(
        video::VideoInput::start(project::VideoFile{file}, nullptr, std::nullopt, {}));
    std::weak_ptr<video::FrameSlot> slot = input->slot();
    const auto wait_start = Clock::now();
    while (input->slot()->published() < 3 && ms_since(wait_start) < 20000) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto start = Clock::now();
    input.reset();
    drop_ms = std::min(drop_ms, ms_since(start));
    while (ffmpeg_child_left() && ms_since(start) < 20000) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    gone_ms = std::min(gone_ms, ms_since(start));
    while (!slot.expired()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::printf("target drop a playing video %s: %.3f ms (1 ms) %s\n", where, drop_ms, verdict(drop_ms < 1.0));
  std::printf("target its ffmpeg gone after the drop %s: %.1f ms (40 ms) %s\n", where, gone_ms, verdict(gone_ms <= 40.0));
}

}  // namespace
}  // namespace tarnis::bench

int main(int argc, char** argv) {
  // Made first, gone last: the threads a dropped input handed to the reaper end before the exit.
  tarnis::bench::WorkersReaped reaped;
  namespace fs = std::filesystem;
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const auto ffmpeg = tarnis::video::find_ffmpeg();
  if (!ffmpeg) {
    std::printf("target frame reader over the bare pipe: n/a (1.15 x) missed  [no ffmpeg]\n");
    return 1;
  }
  tarnis::test::TempDir dir("tarnis-bench-video");
  const fs::path file = dir / "f.mp4";
  const std::string source = "testsrc2=size=1920x1080:rate=25:duration=" + std::to_string(seconds);
  if (tarnis::test::run_ffmpeg(
          {"-f", "lavfi", "-i", source, "-pix_fmt", "yuv420p", "-preset", "veryfast", file.string()}) != 0) {
    std::printf("target frame reader over the bare pipe: n/a (1.15 x) missed  [could not make the file]\n");
    return 1;
  }
  tarnis::bench::run("(all cores)", *ffmpeg, file, rounds);
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(0, &set);
  CPU_SET(1, &set);
  if (sched_setaffinity(0, sizeof(set), &set) != 0) {
    std::printf("could not pin to cores 0 and 1\n");
    return 1;
  }
  tarnis::bench::run("(cores 0,1)", *ffmpeg, file, rounds);
  return 0;
}
