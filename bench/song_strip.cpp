// The Songs tab's overview strip painted for a song a file can make huge:
//   build/bench/song_strip [energy values (10000000)] [cues (100000)] [frames (30)]
// app::paint_song_strip on 360 points through a Painter that only counts
// what it is given, so the figure is the strip's own pass over the lists.
//   - one frame, median and slowest (target: under 20 ms);
//   - the heap allocations made during one frame, counted by a replaced
//     operator new (target: none per value: a handful per frame whatever
//     the lists hold, shown beside the same count for a song a thousand
//     times smaller);
//   - the shapes handed to the Painter (at most a few per point column).
// Run it pinned too (taskset -c 0,1): the strip runs on the interface thread.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "app/painter.hpp"
#include "app/song_rules.hpp"
#include "bench_util.hpp"
#include "project/songs.hpp"
#include "support/alloc_counter.hpp"

namespace {

using namespace tarnis;

constexpr float kStripWidth = 360.0f;
constexpr double kFrameTargetMs = 20.0;
// Allocations a frame may make whatever the lists hold (per-column tables).
constexpr std::size_t kAllocationsAllowed = 16;

// Counts the shapes; draws and keeps nothing.
class CountingPainter final : public app::Painter {
 public:
  std::size_t lines = 0, circles = 0, rects = 0, other = 0;

  void line(glm::vec2, glm::vec2, app::Rgba, float) override { ++lines; }
  void polyline(std::span<const glm::vec2>, app::Rgba, bool, float) override { ++other; }
  void circle(glm::vec2, float, app::Rgba, bool, float) override { ++circles; }
  void rect(glm::vec2, glm::vec2, app::Rgba, bool, float, float) override { ++rects; }
  void triangle(glm::vec2, glm::vec2, glm::vec2, app::Rgba, bool, float) override { ++other; }
  void convex(std::span<const glm::vec2>, app::Rgba) override { ++other; }
  void text(glm::vec2, float, app::Rgba, std::string_view) override { ++other; }
  glm::vec2 text_size(float size, std::string_view text) const override {
    return {0.5f * size * static_cast<float>(text.size()), size};
  }
  void push_clip(glm::vec2, glm::vec2) override { ++other; }
  void pop_clip() override { ++other; }
  std::size_t total() const { return lines + circles + rects + other; }
};

// A song of `seconds` with `energy_values` energy values (a slow swell with
// a fast ripple, every value in 0..1), 60 sections and `cues` cues spread
// over its length, one in seven a Pyro cue.
project::SongShow huge_song(std::size_t energy_values, std::size_t cues, float seconds) {
  project::SongShow song;
  song.title = "bench";
  song.duration = seconds;
  song.bpm = 128.0f;
  song.analyzed = true;
  song.energy.resize(energy_values);
  std::uint32_t state = 12345u;
  for (std::size_t i = 0; i < energy_values; ++i) {
    state = state * 1664525u + 1013904223u;
    const float swell = 0.5f + 0.4f * static_cast<float>((i / 4096) % 10) / 10.0f;
    song.energy[i] = std::clamp(swell + static_cast<float>(state >> 8) / 16777216.0f * 0.2f - 0.1f, 0.0f, 1.0f);
  }
  constexpr std::size_t kSections = 60;
  for (std::size_t i = 0; i < kSections; ++i) {
    const float a = seconds * static_cast<float>(i) / kSections;
    const float b = seconds * static_cast<float>(i + 1) / kSections;
    song.sections.push_back({a, b, static_cast<float>(i % 5) / 4.0f});
  }
  song.cues.reserve(cues);
  for (std::size_t i = 0; i < cues; ++i) {
    project::Cue cue;
    cue.t = seconds * static_cast<float>(i) / static_cast<float>(std::max<std::size_t>(cues, 1));
    if (i % 7 == 3)
      cue.action = project::cue::Pyro{};
    else
      cue.action = project::cue::Look{static_cast<std::uint8_t>(i % 12)};
    song.cues.push_back(cue);
  }
  return song;
}

struct Frames {
  double median = 0.0;
  double slowest = 0.0;
  std::size_t allocations = 0;  // in the last frame
  CountingPainter shapes;       // of the last frame
};

Frames paint_frames(const project::SongShow& song, int frames) {
  Frames out;
  std::vector<double> ms;
  ms.reserve(static_cast<std::size_t>(frames));
  for (int f = 0; f < frames; ++f) {
    CountingPainter painter;
    // The playhead moves as it does while the song plays.
    const double position = song.duration * static_cast<double>(f) / std::max(frames, 1);
    const std::size_t before = tarnis::test::allocation_calls();
    const auto t0 = std::chrono::steady_clock::now();
    app::paint_song_strip(painter, {10.0f, 20.0f}, {kStripWidth, app::kStripHeight}, song, position);
    ms.push_back(bench::ms_since(t0));
    out.allocations = tarnis::test::allocation_calls() - before;
    out.shapes = painter;
  }
  out.median = bench::median(ms);
  out.slowest = *std::max_element(ms.begin(), ms.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t energy_values = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000'000;
  const std::size_t cues = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 100'000;
  const int frames = argc > 3 ? std::max(std::atoi(argv[3]), 5) : 30;
  constexpr float kSeconds = 360.0f;

  const project::SongShow song = huge_song(energy_values, cues, kSeconds);
  const project::SongShow small = huge_song(std::max<std::size_t>(energy_values / 1000, 1),
                                            std::max<std::size_t>(cues / 1000, 1), kSeconds);
  // A first frame of each warms the caches and the allocator.
  paint_frames(song, 1);
  paint_frames(small, 1);
  const Frames big = paint_frames(song, frames);
  const Frames little = paint_frames(small, frames);
  // Where the time goes: the same song with only its energy, then only its cues.
  project::SongShow energy_only = song;
  energy_only.cues.clear();
  energy_only.sections.clear();
  project::SongShow cues_only = song;
  cues_only.energy.clear();
  cues_only.sections.clear();
  const Frames energy_part = paint_frames(energy_only, frames);
  const Frames cues_part = paint_frames(cues_only, frames);
  // The floor: one plain pass reading every energy value (the largest kept).
  std::vector<double> floor_ms;
  volatile float sink = 0.0f;
  for (int f = 0; f < frames; ++f) {
    const auto t0 = std::chrono::steady_clock::now();
    float m[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const std::vector<float>& e = song.energy;
    std::size_t i = 0;
    for (; i + 4 <= e.size(); i += 4)
      for (std::size_t j = 0; j < 4; ++j) m[j] = e[i + j] > m[j] ? e[i + j] : m[j];
    sink = std::max(std::max(m[0], m[1]), std::max(m[2], m[3]));
    floor_ms.push_back(tarnis::bench::ms_since(t0));
  }
  (void)sink;

  std::printf("strip of %.0f points: %zu energy values, %zu sections, %zu cues; %d frames\n", kStripWidth,
              song.energy.size(), song.sections.size(), song.cues.size(), frames);
  std::printf("target song_strip_frame_ms (slowest frame): %.3f ms (%.0f ms) %s; median %.3f ms; a song 1000x "
              "smaller %.3f ms\n",
              big.slowest, kFrameTargetMs, tarnis::bench::verdict(big.slowest < kFrameTargetMs), big.median,
              little.median);
  std::printf("the same strip with only its energy values: median %.3f ms; with only its cues: median %.3f ms; one "
              "plain pass over the energy values (the floor): median %.3f ms, slowest %.3f ms\n",
              energy_part.median, cues_part.median, tarnis::bench::median(floor_ms),
              *std::max_element(floor_ms.begin(), floor_ms.end()));
  std::printf("target song_strip_allocations: %zu a frame (at most %zu, none per value) %s; a song 1000x smaller: "
              "%zu a frame\n",
              big.allocations, kAllocationsAllowed,
              tarnis::bench::verdict(big.allocations <= kAllocationsAllowed && big.allocations <= little.allocations),
              little.allocations);
  std::printf("target song_strip_shapes: %zu lines, %zu dots, %zu rectangles, %zu others (%zu in all; at most "
              "%.0f per kind and column) %s\n",
              big.shapes.lines, big.shapes.circles, big.shapes.rects, big.shapes.other, big.shapes.total(),
              kStripWidth,
              tarnis::bench::verdict(big.shapes.lines <= 2 * static_cast<std::size_t>(kStripWidth) + 1 &&
                                     big.shapes.circles <= static_cast<std::size_t>(kStripWidth) &&
                                     big.shapes.rects <= static_cast<std::size_t>(kStripWidth) + 1));
  return 0;
}
