#pragma once
// The test pattern: the default source of every comp. It shows, on the LED
// screens of the 3D view, which part of the comp each screen takes: every
// screen fed by the comp gets a coloured card with its name, its size and
// position, a ring, diagonals and a grid, on a dark background with a
// 64-pixel grid. A white band sweeps from left to right every 4 seconds and
// four corner squares blink, so the user sees that the picture is live and
// which way it runs.
//
// The expensive picture (cards, rings, labels) is drawn once per start and
// once per spec handed over; each frame only copies it and paints the band
// and the corners.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "video/frame.hpp"

namespace tarnis::video::pattern {

// One frame every 1/25 s, the period taken as a single-precision fraction of
// a second (0.04f is 39,999,999.1 ns).
inline constexpr std::chrono::nanoseconds kFramePeriod{
    static_cast<std::int64_t>(static_cast<double>(1.0f / 25.0f) * 1e9)};
inline constexpr float kRate = 25.0f;

// A picture as drawn: packed RGBA rows.
struct Picture {
  FrameBytes rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The size the pattern is drawn at: the comp's size raised to at least 16,
// and capped to the subsystem's frame bound (the width first, then the
// height to what the width leaves). A spec from a project file can ask for
// anything.
std::pair<std::uint32_t, std::uint32_t> drawing_size(const PatternSpec& spec);

// The base picture: background, one card per outline ("COMPOSITION" over
// the whole comp when there is none) and the header.
Picture draw_pattern(const PatternSpec& spec);

// One live frame into `out` (base.width × base.height × 4 bytes): the base
// picture with the band and the corner squares of `t` seconds after the
// start. The top-right, bottom-left and bottom-right squares need the spec's
// width, height or both to be at least 40.
void draw_live_frame(const Picture& base, const PatternSpec& spec, float t, std::span<std::uint8_t> out);

// Whether two specs draw the same picture (rectangles compared bit for bit,
// so a NaN one is the same as itself).
bool same_picture(const PatternSpec& a, const PatternSpec& b);

// The spec of a running feeder, which the session may replace while it
// runs: a screen's width dragged changes the outlines every interface frame,
// and a new thread per frame would redraw from scratch each time. The feeder
// takes the newest spec before its next frame and draws its picture again;
// specs handed over in between are never drawn.
class SpecBox {
 public:
  // The first spec is waiting for the feeder's first take.
  explicit SpecBox(PatternSpec spec) : current_(std::move(spec)) {}
  // Hands `spec` over unless it draws the same picture as the current one;
  // true when handed over.
  bool replace(PatternSpec spec);
  // The spec handed over since the last take, if any (the feeder's side).
  std::optional<PatternSpec> take();

 private:
  std::mutex mutex_;
  PatternSpec current_;
  bool fresh_ = true;
};

// The thread body of a TestPattern input: publishes a frame every period
// until `stop` is set (tested before the first frame and after each one),
// drawing the newest spec of `box`. `clock` paces it and gives its time;
// tests pass their own.
void run_feeder(const std::shared_ptr<SpecBox>& box, const std::shared_ptr<FrameSlot>& slot, const StopFlag& stop,
                TickerClock clock = TickerClock::system());
// The same for a spec nobody replaces.
void run_feeder(const PatternSpec& spec, const std::shared_ptr<FrameSlot>& slot, const StopFlag& stop,
                TickerClock clock = TickerClock::system());

}  // namespace tarnis::video::pattern
