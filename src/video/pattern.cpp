/*
 * Draws a still test picture on the CPU and streams it as live frames. draw_pattern paints the
 * background, then a card and its text for each outline, later layers overwriting earlier ones.
 * run_feeder keeps that picture as its base and has draw_live_frame copy it into a pooled buffer
 * and add the moving parts before the frame is published. New specs reach the feeder's thread
 * through a SpecBox, under its mutex, and each one taken makes the feeder draw the base again.
 */
#include "video/pattern.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "util/draw_text.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace tarnis::video::pattern {

namespace {

constexpr std::uint8_t kBackground[4] = {14, 14, 18, 255};
constexpr std::uint8_t kGrid[4] = {48, 48, 52, 255};
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kSizeLineColour = 0xFFA0FFFF;
constexpr std::uint32_t kHeaderColour = 0xFFC8C8C8;

// Cuts toward zero, so a negative input keeps its sign (-0.25 stays -0.25). The card code passes
// values from 0 up, where the result lies in 0 to just under 1.
float fract(float v) { return v - std::trunc(v); }

// A float to u32 the saturating way: NaN and negatives give 0, values past
// the range its largest value.
std::uint32_t to_u32(float v) {
  // Written as a negation because a comparison with NaN is false: `v <= 0` would let NaN through
  // to the cast, which is undefined for it.
  if (!(v > 0.0f)) return 0;
  // As a float this constant rounds to 2^32, so whatever gets past the test fits the cast below.
  if (v >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// Leaves the fourth byte alone: the alpha stays the 255 that the background wrote.
void set_rgb(std::uint8_t* p, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  p[0] = r;
  p[1] = g;
  p[2] = b;
}

// Cuts instead of rounding: 0.5 gives 127.5 and so 127.
std::uint8_t channel(float value) { return static_cast<std::uint8_t>(std::clamp(value * 255.0f, 0.0f, 255.0f)); }

// The limit keeps the sum within a byte: 185 + 70 is exactly 255, while 186 + 70 would wrap to 0.
std::uint8_t brighten(std::uint8_t c) { return c >= 186 ? 255 : static_cast<std::uint8_t>(c + 70); }

// The card's colour factors of one column: the value multiplies each of
// them to give the channel of the six-sector hue-saturation-value formula
// (v, v(1 − s f), v(1 − s(1 − f)), v(1 − s)), which the sectors only permute.
struct ColumnColour {
  float factor[3];
  // Position across the card, from 0 at its left edge to just under 1.
  float u;
  // Whether the column belongs to a vertical grid line, which brightens it on each inner row.
  bool grid;
};

// Hue depends on the column alone and brightness on the row alone, so draw_card works this out
// once per column. For u = 0.5 and hue0 = 0.52 the hue is 0.56 and h6 is 3.36: sector 3 with f =
// 0.36, q = 0.73 and the factors 0.25, 0.73 and 1.
ColumnColour column_colour(float u, float hue0, float grid_width) {
  constexpr float s = 0.75f;
  const float hue = fract(u * 0.08f + hue0);
  const float h6 = hue * 6.0f;
  const float sector = std::floor(h6);
  const float f = h6 - sector;
  const float one = 1.0f;
  const float p = 1.0f - s;
  const float q = 1.0f - s * f;
  const float t = 1.0f - s * (1.0f - f);
  ColumnColour c{};
  float* out = c.factor;
  switch (static_cast<int>(sector) % 6) {
    case 0: out[0] = one; out[1] = t; out[2] = p; break;
    case 1: out[0] = q; out[1] = one; out[2] = p; break;
    case 2: out[0] = p; out[1] = one; out[2] = t; break;
    case 3: out[0] = p; out[1] = q; out[2] = one; break;
    case 4: out[0] = t; out[1] = p; out[2] = one; break;
    default: out[0] = one; out[1] = p; out[2] = q; break;
  }
  c.u = u;
  c.grid = fract(8.0f * u) < grid_width;
  return c;
}

// A pixel rectangle of the picture; x1 and y1 lie one past the last column and row.
struct Card {
  std::uint32_t x0, y0, x1, y1;
};

// Layers go down in order: gradient with its lines, white border, then the ring over both. The
// card must lie inside the picture and must not be empty, since its sides are divisors and its
// pixels are written without a bounds test.
void draw_card(Picture& pic, const Card& card, std::size_t k) {
  const std::uint32_t rw = card.x1 - card.x0;
  const std::uint32_t rh = card.y1 - card.y0;
  const float m = static_cast<float>(std::min(rw, rh));
  // Each index moves the starting hue on by 0.137, so neighbours in the list differ: card 0 starts
  // at 0.52, card 1 at 0.657, and card 4 wraps from 1.068 to 0.068.
  const float hue0 = fract(0.52f + 0.137f * static_cast<float>(k));
  // Half the width of a diagonal in units of u and v: on a 300-pixel square it is 0.01, or 3
  // pixels to either side.
  const float diagonal = 3.0f / m;
  // The width is a share of one of the eight grid cells. From 400 pixels up it shrinks as the cell
  // grows, which holds lines near 3.2 pixels: 50 × 0.064 at 400, 100 × 0.032 at 800. Smaller cards
  // get thinner lines.
  const float col_grid = 0.064f / std::max(static_cast<float>(rw) / 400.0f, 1.0f);
  const float row_grid = 0.064f / std::max(static_cast<float>(rh) / 400.0f, 1.0f);
  const std::size_t stride = std::size_t{pic.width} * 4;

  std::vector<ColumnColour> columns(rw);
  for (std::uint32_t i = 0; i < rw; ++i) {
    columns[i] = column_colour(static_cast<float>(i) / static_cast<float>(rw), hue0, col_grid);
  }

  for (std::uint32_t y = card.y0; y < card.y1; ++y) {
    std::uint8_t* row = pic.rgba.data() + y * stride;
    // A card of eight rows or fewer is white throughout, as each of its rows falls in the top or
    // bottom border.
    if (y < card.y0 + 4 || y + 4 >= card.y1) {
      for (std::uint32_t x = card.x0; x < card.x1; ++x) set_rgb(row + x * 4, 255, 255, 255);
      continue;
    }
    const float v = static_cast<float>(y - card.y0) / static_cast<float>(rh);
    // Brightness falls from 0.8 at the top edge towards 0.25 at the bottom. Halfway down it is
    // 0.525, so a factor of 1 gives 133, or 203 on a line.
    const float value = 0.25f + 0.55f * (1.0f - v);
    const bool row_line = fract(8.0f * v) < row_grid;
    const std::uint32_t inner0 = card.x0 + 4;
    const std::uint32_t inner1 = card.x1 - 4;
    for (std::uint32_t x = card.x0; x < std::min(inner0, card.x1); ++x) set_rgb(row + x * 4, 255, 255, 255);
    for (std::uint32_t x = inner0; x < inner1; ++x) {
      const ColumnColour& c = columns[x - card.x0];
      std::uint8_t r = channel(value * c.factor[0]);
      std::uint8_t g = channel(value * c.factor[1]);
      std::uint8_t b = channel(value * c.factor[2]);
      if (row_line || c.grid || std::fabs(c.u - v) < diagonal || std::fabs(c.u + v - 1.0f) < diagonal) {
        r = brighten(r);
        g = brighten(g);
        b = brighten(b);
      }
      set_rgb(row + x * 4, r, g, b);
    }
    for (std::uint32_t x = std::max(inner1, inner0); x < card.x1; ++x) set_rgb(row + x * 4, 255, 255, 255);
  }

  // Ring: only pixels near the circle are tested, each by the exact rule.
  const float cx = static_cast<float>(card.x0 + card.x1) / 2.0f;
  const float cy = static_cast<float>(card.y0 + card.y1) / 2.0f;
  // The ring's diameter is 84% of the card's shorter side.
  const float radius = 0.42f * m;
  auto on_ring = [&](std::uint32_t x, float dy2) {
    const float dx = static_cast<float>(x) - cx;
    return std::fabs(std::sqrt(dx * dx + dy2) - radius) < 2.0f;
  };
  // The span is only an estimate, so it is widened by two pixels at each end and clipped to the
  // card's columns; on_ring then decides each pixel, and rounding in from or to cannot lose one.
  auto paint_span = [&](std::uint8_t* row, double from, double to, float dy2) {
    const double lo = std::max<double>(std::floor(from) - 2.0, card.x0);
    const double hi = std::min<double>(std::ceil(to) + 2.0, static_cast<double>(card.x1) - 1.0);
    for (double xd = lo; xd <= hi; xd += 1.0) {
      const auto x = static_cast<std::uint32_t>(xd);
      if (on_ring(x, dy2)) set_rgb(row + x * 4, 255, 255, 255);
    }
  };
  const double outer = static_cast<double>(radius) + 2.0;
  const double inner = static_cast<double>(radius) - 2.0;
  for (std::uint32_t y = card.y0; y < card.y1; ++y) {
    const float dy = static_cast<float>(y) - cy;
    const float dy2 = dy * dy;
    const double dy2d = static_cast<double>(dy) * dy;
    // The right side is (outer + 2) squared, so rows up to two pixels beyond the ring's outer edge
    // are still examined.
    if (dy2d > outer * outer + 4.0 * outer + 4.0) continue;  // no ring pixel on this row
    // Rows just outside the outer circle would give a negative root; the max turns their reach
    // into 0.
    const double reach = std::sqrt(std::max(0.0, outer * outer - dy2d));
    // Half the width of the hollow part on this row. With m = 100 the middle row has a reach of 44
    // and a gap of 40, so about 4 pixels plus margins are tested on each side instead of the whole
    // chord.
    const double gap = inner > 0.0 && inner * inner > dy2d ? std::sqrt(inner * inner - dy2d) : 0.0;
    std::uint8_t* row = pic.rgba.data() + y * stride;
    // Two widened spans would meet or overlap across so small a gap, so one span covers the row.
    if (gap < 3.0) {
      paint_span(row, cx - reach, cx + reach, dy2);
    } else {
      paint_span(row, cx - reach, cx - gap, dy2);
      paint_span(row, cx + gap, cx + reach, dy2);
    }
  }
}

void draw_labels(Picture& pic, const Card& card, const std::string& name) {
  const std::uint32_t rw = card.x1 - card.x0;
  const std::uint32_t rh = card.y1 - card.y0;
  // The label is drawn in capitals; its length in characters sets the scale.
  const std::size_t n = std::max<std::size_t>(util::decode_utf8(name).size(), 1);
  // Six scaled units per character are fitted into 80% of the card's width, capped by 4% of its
  // height. "COMPOSITION" on 1920 × 1080 gives min(23.2, 43.2), so scale 23. The length is held at
  // 1 or more, so an empty name does not divide by zero.
  const float fit = std::min(static_cast<float>(rw) / (static_cast<float>(n) * 6.0f) * 0.8f,
                             static_cast<float>(rh) * 0.04f);
  int s = static_cast<int>(fit);
  if (s < 2) s = 1;
  s = std::min(s, 40);
  // Signed, so that text wider than the room left of the centre starts at a negative position
  // instead of wrapping.
  const std::int64_t cx = (std::int64_t{card.x0} + card.x1) / 2;
  const std::int64_t cy = (std::int64_t{card.y0} + card.y1) / 2;
  const std::int64_t half_height = (7 * s) / 2;  // ⌊3.5 s⌋
  util::draw_text(pic.rgba, pic.width, pic.height, cx - util::text_width(name, s) / 2, cy - (2 * s + half_height), s,
                  name, kWhite);
  const std::string size_line = fmt::format("{}X{}  @{},{}", rw, rh, card.x0, card.y0);
  const int s2 = std::max(1, s / 2);
  util::draw_text(pic.rgba, pic.width, pic.height, cx - util::text_width(size_line, s2) / 2, cy + half_height, s2,
                  size_line, kSizeLineColour);
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> drawing_size(const PatternSpec& spec) {
  const std::uint32_t w = std::clamp<std::uint32_t>(spec.width, 16, kMaxFrameSide);
  const auto by_pixels = static_cast<std::uint32_t>(kMaxFramePixels / w);
  // The height's upper bound is held at 16 or more by the inner max, because std::clamp is
  // undefined when its low bound exceeds its high one. The width is at least 16 by now, so the
  // division above is never by zero.
  const std::uint32_t h = std::clamp<std::uint32_t>(spec.height, 16, std::min(kMaxFrameSide, std::max(16u, by_pixels)));
  return {w, h};
}

Picture draw_pattern(const PatternSpec& spec) {
  const auto [w, h] = drawing_size(spec);
  // Only a reduction is logged; a side raised to 16 passes silently.
  if (w < spec.width || h < spec.height) {
    util::logger("tarnis::video")
        ->warn("test pattern of {}x{} drawn at {}x{}, the largest frame allowed", spec.width, spec.height, w, h);
  }
  Picture pic;
  pic.width = w;
  pic.height = h;
  pic.rgba.resize(std::size_t{w} * h * 4);  // not zeroed: the background covers every byte
  const std::size_t stride = std::size_t{w} * 4;

  // Background: a plain row, a grid row, and every row a copy of one of them.
  std::vector<std::uint8_t> plain(stride);
  for (std::uint32_t x = 0; x < w; ++x) std::memcpy(&plain[x * 4], x % 64 == 0 ? kGrid : kBackground, 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    std::uint8_t* row = pic.rgba.data() + y * stride;
    if (y % 64 == 0) {
      for (std::uint32_t x = 0; x < w; ++x) std::memcpy(row + x * 4, kGrid, 4);
    } else {
      std::memcpy(row, plain.data(), stride);
    }
  }

  std::vector<ScreenOutline> fallback;
  // A pointer spares a copy of the spec's list. The fallback is declared outside the branch so
  // that it outlives the loop that reads it.
  const std::vector<ScreenOutline>* outlines = &spec.outlines;
  if (outlines->empty()) {
    fallback.push_back({"COMPOSITION", {0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h)}});
    outlines = &fallback;
  }
  const float fw = static_cast<float>(w);
  const float fh = static_cast<float>(h);
  for (std::size_t k = 0; k < outlines->size(); ++k) {
    const ScreenOutline& outline = (*outlines)[k];
    // The last two values are a size, not a far corner. With x = -100 and rw = 300 the card covers
    // columns 0 to 199, and its label shows the clipped width of 200.
    const auto& [x, y, rw, rh] = outline.rect;
    // fmax and fmin pass over NaN, so a broken rectangle clips to the comp.
    const Card card{to_u32(std::fmax(0.0f, x)), to_u32(std::fmax(0.0f, y)), to_u32(std::fmin(fw, x + rw)),
                    to_u32(std::fmin(fh, y + rh))};
    // Skips cards of two pixels or fewer a side, inverted ones included. The sum is taken in 64
    // bits because to_u32 may have saturated x0, where adding 2 in 32 bits would wrap to 1. A
    // skipped outline still uses up its k, so the other cards keep their hues.
    if (std::uint64_t{card.x0} + 2 >= card.x1 || std::uint64_t{card.y0} + 2 >= card.y1) continue;
    draw_card(pic, card, k);
    draw_labels(pic, card, outline.name);
  }

  const int header_scale = static_cast<int>(std::clamp<std::uint32_t>(h / 90, 1, 6));
  util::draw_text(pic.rgba, w, h, 10, 10, header_scale, fmt::format("COMP {}X{}", w, h), kHeaderColour);
  return pic;
}

void draw_live_frame(const Picture& base, const PatternSpec& spec, float t, std::span<std::uint8_t> out) {
  const std::uint32_t w = base.width;
  const std::uint32_t h = base.height;
  const std::size_t stride = std::size_t{w} * 4;
  // A buffer that is too small is left untouched, without a message.
  if (out.size() < base.rgba.size()) return;

  // Band: enters at the left edge and leaves at the right every 4 seconds.
  const std::int64_t band = std::max<std::int64_t>(4, w / 40);
  // p is the band's right edge and runs over w + band, so the band is out of sight at both ends of
  // a cycle. At w = 1920 and t = 2 the band is 48 wide and p is 984, which paints columns 936 to
  // 983.
  const auto p = static_cast<std::int64_t>(fract(t / 4.0f) * static_cast<float>(w + band));
  const std::int64_t from = std::max<std::int64_t>(0, p - band);
  const std::int64_t to = std::min<std::int64_t>(w, p);

  // Corner squares, blinking between blue-green and magenta.
  const auto e = static_cast<std::uint8_t>(std::clamp((std::sin(2.0f * t) * 0.5f + 0.5f) * 255.0f, 0.0f, 255.0f));
  const std::uint32_t cw = std::min<std::uint32_t>(40, w);
  const std::uint32_t ch = std::min<std::uint32_t>(40, h);
  const bool right = spec.width >= 40;
  const bool bottom = spec.height >= 40;
  auto square = [&](std::uint8_t* row, std::uint32_t left) {
    std::uint8_t* px = row + std::size_t{left} * 4;
    for (std::uint32_t x = 0; x < cw; ++x, px += 4) set_rgb(px, e, static_cast<std::uint8_t>(255 - e), 255);
  };

  // Row by row, so that the band and the squares are painted while the
  // copied row is still in the cache.
  for (std::uint32_t y = 0; y < h; ++y) {
    std::uint8_t* row = out.data() + y * stride;
    std::memcpy(row, base.rgba.data() + y * stride, stride);
    std::uint8_t* px = row + from * 4;
    for (std::int64_t x = from; x < to; ++x, px += 4) set_rgb(px, 255, 255, 255);
    const bool top_rows = y < ch;
    // ch is at most h, so the subtraction cannot wrap.
    const bool bottom_rows = bottom && y >= h - ch;
    if (top_rows || bottom_rows) {
      square(row, 0);
      if (right) square(row, w - cw);
    }
  }
}

bool same_picture(const PatternSpec& a, const PatternSpec& b) {
  if (a.width != b.width || a.height != b.height || a.syphon_flip != b.syphon_flip ||
      a.outlines.size() != b.outlines.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.outlines.size(); ++i) {
    const ScreenOutline& x = a.outlines[i];
    const ScreenOutline& y = b.outlines[i];
    // Bitwise comparison also sets 0.0 and -0.0 apart, which costs no more than an extra redraw.
    if (x.name != y.name || std::memcmp(x.rect.data(), y.rect.data(), sizeof x.rect) != 0) return false;
  }
  return true;
}

// Compares with the last spec handed over, taken or not. After B replaces a drawn A, handing A
// over again before the next take counts as new, and the feeder redraws A.
bool SpecBox::replace(PatternSpec spec) {
  const std::lock_guard lock(mutex_);
  if (same_picture(spec, current_)) return false;
  current_ = std::move(spec);
  fresh_ = true;
  return true;
}

std::optional<PatternSpec> SpecBox::take() {
  const std::lock_guard lock(mutex_);
  if (!fresh_) return std::nullopt;
  fresh_ = false;
  // Returned as a copy: current_ must stay whole for the next comparison in replace.
  return current_;
}

namespace {

Picture draw_announced(const PatternSpec& spec, FrameSlot& slot, const TickerClock& clock) {
  const auto log = util::logger("tarnis::video");
  const auto started = clock.now();
  Picture base = draw_pattern(spec);
  log->debug("test pattern {}x{} with {} screens drawn in {} ms", base.width, base.height, spec.outlines.size(),
             std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - started).count());
  // Set after the drawing and from the base, so the status shows the size really drawn and not the
  // one asked for.
  slot.set_status(i18n::deferred(i18n::key("Test pattern {}×{}"), base.width, base.height));
  return base;
}

}  // namespace

void run_feeder(const std::shared_ptr<SpecBox>& box, const std::shared_ptr<FrameSlot>& slot, const StopFlag& stop,
                TickerClock clock) {
  // Taken once and not reset for a new spec, so the band and the blinking carry on without a jump
  // when the base is redrawn.
  const auto started = clock.now();
  PatternSpec spec = box->take().value_or(PatternSpec{});  // the first spec is always there
  Picture base = draw_announced(spec, *slot, clock);

  FrameTicker ticker(kFramePeriod, clock);
  FramePool pool;
  std::uint64_t seq = 0;
  while (!stop->load()) {
    if (std::optional<PatternSpec> next = box->take()) {
      spec = std::move(*next);
      base = draw_announced(spec, *slot, clock);
    }
    const float t = std::chrono::duration<float>(clock.now() - started).count();
    const auto grab_start = clock.now();
    // Asked for anew each frame, at the current base's size, which a new spec may have changed.
    auto buffer = pool.acquire(base.rgba.size());
    draw_live_frame(base, spec, t, *buffer);
    const float grab_ms = std::chrono::duration<float, std::milli>(clock.now() - grab_start).count();
    slot->publish({share_pixels(buffer), ++seq, base.width, base.height, base.width * 4, kRate}, grab_ms);
    // The stop flag is read again only after this wait, so a stop set during it ends the loop
    // without another frame.
    ticker.wait();
  }
}

void run_feeder(const PatternSpec& spec, const std::shared_ptr<FrameSlot>& slot, const StopFlag& stop,
                TickerClock clock) {
  // Nobody else holds this box, so after the first take it stays empty and the base is drawn just
  // once.
  run_feeder(std::make_shared<SpecBox>(spec), slot, stop, clock);
}

}  // namespace tarnis::video::pattern
