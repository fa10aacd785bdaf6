#include "crowd_layout/pens.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>

#include "crowd_layout/dilate.hpp"
#include "crowd_layout/plan_raster.hpp"
#include "util/log.hpp"

namespace tarnis::crowd_layout {

namespace {

constexpr float kMargin = 3.0F;          // metres of raster around the barriers
constexpr float kMaxExtent = 5000.0F;    // metres; larger spans are not one venue
constexpr float kMaxCells = 16'000'000.0F;
constexpr std::uint64_t kMaxSteps = 200'000;  // per segment
constexpr double kMinPenArea = 6.0;      // square metres
constexpr float kMinReach = 1.0F;        // metres in front of the screen plane

// Bits of the work raster of `barrier_pens`.
constexpr std::uint8_t kClosed = 1;   // in the closed barrier raster
constexpr std::uint8_t kOutside = 2;  // reached from the border
constexpr std::uint8_t kSeen = 4;     // belongs to a region already found

// A horizontal run of cells [x0, x1] of one row.
struct Span {
  std::uint32_t y = 0;
  std::uint32_t x0 = 0;
  std::uint32_t x1 = 0;
};

// Byte scans of the work raster, eight cells a word: most of a plan is long
// runs of open cells (the pens' insides) or of blocked ones.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

std::uint64_t load_word(const std::uint8_t* p) {
  std::uint64_t w = 0;
  std::memcpy(&w, p, sizeof w);
  return w;  // little-endian: byte k of the raster is byte k of the word
}

// The first x in [x, end) whose cell has none of the bits of `block`; `end`
// when there is none.
std::uint64_t next_open(const std::uint8_t* row, std::uint64_t x, std::uint64_t end, std::uint8_t block) {
  const std::uint64_t bits = kOnes * block;
  for (; x + 8 <= end; x += 8) {
    const std::uint64_t t = load_word(row + x) & bits;
    // The lowest byte of t that is zero is flagged exactly.
    const std::uint64_t zero = (t - kOnes) & ~t & kHighs;
    if (zero != 0) return x + static_cast<std::uint64_t>(std::countr_zero(zero)) / 8;
  }
  for (; x < end; ++x) {
    if ((row[x] & block) == 0) return x;
  }
  return end;
}

// The first x in [x, end) whose cell has a bit of `block`; `end` when none.
std::uint64_t next_blocked(const std::uint8_t* row, std::uint64_t x, std::uint64_t end, std::uint8_t block) {
  const std::uint64_t bits = kOnes * block;
  for (; x + 8 <= end; x += 8) {
    const std::uint64_t t = load_word(row + x) & bits;
    if (t != 0) return x + static_cast<std::uint64_t>(std::countr_zero(t)) / 8;
  }
  for (; x < end; ++x) {
    if ((row[x] & block) != 0) return x;
  }
  return end;
}

// The smallest x0 ≤ x such that the cells x0..x all have none of the bits
// of `block` (the cell at x has none).
std::uint64_t open_run_start(const std::uint8_t* row, std::uint64_t x, std::uint8_t block) {
  const std::uint64_t bits = kOnes * block;
  while (x >= 8) {
    const std::uint64_t t = load_word(row + x - 8) & bits;  // cells x − 8 .. x − 1
    if (t != 0) return x - static_cast<std::uint64_t>(std::countl_zero(t)) / 8;
    x -= 8;
  }
  while (x > 0 && (row[x - 1] & block) == 0) --x;
  return x;
}

// Fills the 4-connected area around (x, y) of cells with none of the bits in
// `block`, setting `mark` (one of those bits) on each, one row span at a
// time; `on_span` sees every span filled. The explicit stack holds one seed
// per run of open cells next to a filled span.
template <typename OnSpan>
void scanline_fill(std::vector<std::uint8_t>& state, std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y,
                   std::uint8_t block, std::uint8_t mark, std::vector<std::pair<std::uint32_t, std::uint32_t>>& stack,
                   OnSpan&& on_span) {
  stack.clear();
  stack.emplace_back(x, y);
  while (!stack.empty()) {
    const auto [sx, sy] = stack.back();
    stack.pop_back();
    std::uint8_t* row = state.data() + std::size_t{sy} * w;
    if ((row[sx] & block) != 0) continue;
    const auto x0 = static_cast<std::uint32_t>(open_run_start(row, sx, block));
    const auto x1 = static_cast<std::uint32_t>(next_blocked(row, sx, w, block) - 1);
    for (std::uint32_t i = x0; i <= x1; ++i) row[i] |= mark;
    on_span(Span{sy, x0, x1});
    for (const std::int64_t ny : {std::int64_t{sy} - 1, std::int64_t{sy} + 1}) {
      if (ny < 0 || ny >= std::int64_t{h}) continue;
      const std::uint8_t* next = state.data() + static_cast<std::size_t>(ny) * w;
      std::uint64_t i = next_open(next, x0, std::uint64_t{x1} + 1, block);
      while (i <= x1) {
        stack.emplace_back(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(ny));
        i = next_open(next, next_blocked(next, i, std::uint64_t{x1} + 1, block), std::uint64_t{x1} + 1, block);
      }
    }
  }
}

// One step of regrowing the pens into the ring the closing took: a cell
// joins when it is `open` and its left, right, lower or upper neighbour was
// in `mask` before the step. Done in place, row by row, keeping the old
// values of the row below and of the row at hand.
void regrow_step(std::vector<std::uint8_t>& mask, const std::vector<std::uint8_t>& open, std::uint64_t w,
                 std::uint64_t h, std::vector<std::uint8_t>& below, std::vector<std::uint8_t>& here,
                 const std::vector<std::uint8_t>& none) {
  std::fill(below.begin(), below.end(), 0);
  for (std::uint64_t y = 0; y < h; ++y) {
    std::uint8_t* row = mask.data() + y * w;
    std::copy(row, row + w, here.begin());
    const std::uint8_t* c = here.data();
    const std::uint8_t* up = y + 1 < h ? row + w : none.data();  // not yet stepped
    const std::uint8_t* down = y > 0 ? below.data() : none.data();
    const std::uint8_t* ok = open.data() + y * w;
    const auto near = [&](std::uint64_t x) -> std::uint8_t {
      const std::uint8_t left = x > 0 ? c[x - 1] : 0;
      const std::uint8_t right = x + 1 < w ? c[x + 1] : 0;
      return static_cast<std::uint8_t>(left | right | up[x] | down[x]);
    };
    row[0] = static_cast<std::uint8_t>(c[0] | (ok[0] & near(0)));
    for (std::uint64_t x = 1; x + 1 < w; ++x) {
      row[x] = static_cast<std::uint8_t>(c[x] | (ok[x] & (c[x - 1] | c[x + 1] | up[x] | down[x])));
    }
    if (w > 1) row[w - 1] = static_cast<std::uint8_t>(c[w - 1] | (ok[w - 1] & near(w - 1)));
    below.swap(here);
  }
}

// Plan coordinates of a point in a screen frame: (lateral, distance).
std::pair<float, float> frame_coords(const project::ScreenFrame& f, float x, float y) {
  const float dx = x - f.centre.x;
  const float dy = y - f.centre.y;
  return {dx * f.side.x + dy * f.side.y, dx * f.facing.x + dy * f.facing.y};
}

}  // namespace

// ------------------------------------------------------------ queries

bool BarrierPens::in_pen(float x, float y) const {
  const auto c = cell_on_axis(x, origin.x, cell, width);
  const auto r = cell_on_axis(y, origin.y, cell, height);
  return c && r && mask[*r * width + *c] != 0;
}

bool BarrierPens::on_barrier(float x, float y) const {
  const auto c = cell_on_axis(x, origin.x, cell, width);
  const auto r = cell_on_axis(y, origin.y, cell, height);
  return c && r && barrier[*r * width + *c] != 0;
}

bool BarrierPens::near_barrier(float x, float y, float radius) const {
  if (!(radius >= 0.0F) || !(cell > 0.0F) || width == 0 || height == 0) return false;
  // Offsets that can land on the raster: the point's own cell offset by the
  // raster's size, with two cells to spare for rounding; a huge radius then
  // costs no more than the raster.
  const double k = std::ceil(static_cast<double>(radius) / cell);
  const double cx = std::floor((static_cast<double>(x) - origin.x) / cell);
  const double cy = std::floor((static_cast<double>(y) - origin.y) / cell);
  // A point beyond a million billion cells is nowhere near the raster (and
  // its offsets would not fit the loop counters).
  if (!(std::abs(cx) < 1e15 && std::abs(cy) < 1e15)) return false;
  const double i_lo = std::max(-k, -cx - 2.0);
  const double i_hi = std::min(k, static_cast<double>(width) - cx + 1.0);
  const double j_lo = std::max(-k, -cy - 2.0);
  const double j_hi = std::min(k, static_cast<double>(height) - cy + 1.0);
  if (!(i_lo <= i_hi && j_lo <= j_hi)) return false;
  const float r2 = radius * radius;
  for (auto j = static_cast<std::int64_t>(j_lo); j <= static_cast<std::int64_t>(j_hi); ++j) {
    const float oy = static_cast<float>(j) * cell;
    for (auto i = static_cast<std::int64_t>(i_lo); i <= static_cast<std::int64_t>(i_hi); ++i) {
      const float ox = static_cast<float>(i) * cell;
      if (ox * ox + oy * oy > r2) continue;
      if (on_barrier(x + ox, y + oy)) return true;
    }
  }
  return false;
}

float BarrierPens::coverage(const project::ScreenFrame& frame, std::pair<float, float> lateral,
                            std::pair<float, float> distance) const {
  std::uint64_t pen_cells = 0;
  std::uint64_t inside = 0;
  for (std::uint64_t r = 0; r < height; ++r) {
    const float cy = origin.y + (static_cast<float>(r) + 0.5F) * cell;
    for (std::uint64_t c = 0; c < width; ++c) {
      if (mask[r * width + c] == 0) continue;
      ++pen_cells;
      const auto [lat, dist] = frame_coords(frame, origin.x + (static_cast<float>(c) + 0.5F) * cell, cy);
      if (lat >= lateral.first && lat <= lateral.second && dist >= distance.first && dist <= distance.second) ++inside;
    }
  }
  return pen_cells == 0 ? 0.0F : static_cast<float>(static_cast<double>(inside) / static_cast<double>(pen_cells));
}

// ------------------------------------------------------------ pens

std::optional<BarrierPens> barrier_pens(std::vector<BarrierSegment> segments, float floor,
                                        const std::optional<project::ScreenFrame>& frame, const PenLimits& limits) {
  if (segments.empty()) return std::nullopt;
  float lo_x = std::numeric_limits<float>::infinity();
  float lo_y = lo_x;
  float hi_x = -lo_x;
  float hi_y = -lo_x;
  for (const BarrierSegment& s : segments) {
    // min and max would pass over a NaN silently.
    if (!std::isfinite(s.x0) || !std::isfinite(s.y0) || !std::isfinite(s.x1) || !std::isfinite(s.y1)) {
      return std::nullopt;
    }
    lo_x = std::min({lo_x, s.x0, s.x1});
    lo_y = std::min({lo_y, s.y0, s.y1});
    hi_x = std::max({hi_x, s.x0, s.x1});
    hi_y = std::max({hi_y, s.y0, s.y1});
  }
  lo_x -= kMargin;
  lo_y -= kMargin;
  hi_x += kMargin;
  hi_y += kMargin;
  const float ex = hi_x - lo_x;
  const float ey = hi_y - lo_y;
  if (!(std::isfinite(ex) && std::isfinite(ey) && ex <= kMaxExtent && ey <= kMaxExtent)) return std::nullopt;

  float cell = 0.2F;
  while ((ex / cell) * (ey / cell) > kMaxCells) cell *= 1.5F;
  const auto w = static_cast<std::uint64_t>(std::ceil(ex / cell)) + 1;
  const auto h = static_cast<std::uint64_t>(std::ceil(ey / cell)) + 1;
  const std::uint64_t cells = w * h;

  BarrierPens pens;
  pens.origin = {lo_x, lo_y};
  pens.width = w;
  pens.height = h;
  pens.cell = cell;
  pens.floor = floor;

  // Raw raster: points every half cell along each segment.
  std::vector<std::uint8_t> raw = new_raster(cells);
  std::uint64_t sampled = 0;
  for (std::size_t s = 0; s < segments.size(); ++s) {
    const BarrierSegment& seg = segments[s];
    const float dx = seg.x1 - seg.x0;
    const float dy = seg.y1 - seg.y0;
    const float steps_f = std::ceil(std::sqrt(dx * dx + dy * dy) / (cell / 2.0F));
    const auto steps = static_cast<std::uint64_t>(std::clamp(steps_f, 1.0F, static_cast<float>(kMaxSteps)));
    if (steps + 1 > limits.samples - sampled) {  // `sampled` never passes the limit
      util::logger("tarnis::crowd_layout")
          ->warn("barrier pens: the barriers ask for more than {} sample points; {} of {} segments stay out of the "
                 "pens",
                 limits.samples, segments.size() - s, segments.size());
      break;
    }
    sampled += steps + 1;
    const auto n = static_cast<float>(steps);
    for (std::uint64_t k = 0; k <= steps; ++k) {
      const float t = static_cast<float>(k) / n;
      const auto c = cell_on_axis(seg.x0 + t * dx, lo_x, cell, w);
      const auto r = cell_on_axis(seg.y0 + t * dy, lo_y, cell, h);
      if (c && r) raw[*r * w + *c] = 1;
    }
  }

  // Four rasters of the plan at most live at once: raw, the row pass of the
  // widening (`scratch`), the barrier raster and the work raster (`state`);
  // the raw raster then becomes the pen mask, the scratch the open cells.
  std::vector<std::uint8_t> scratch;
  dilate_into(raw, w, h, 1, pens.barrier, scratch);
  // Closing: widening by r cells bridges gaps of up to 2r cells.
  const int radius = std::max(1, static_cast<int>(std::round(0.7F / cell)));
  std::vector<std::uint8_t> state;  // 1 = kClosed
  dilate_into(raw, w, h, static_cast<std::uint32_t>(radius), state, scratch);

  // The plan is at most 25,000 cells on a side (5000 m at 0.2 m), so spans
  // and seeds fit 32 bits.
  const auto w32 = static_cast<std::uint32_t>(w);
  const auto h32 = static_cast<std::uint32_t>(h);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;
  const auto no_span = [](const Span&) {};
  const auto fill_outside = [&](std::uint64_t x, std::uint64_t y) {
    if ((state[y * w + x] & (kClosed | kOutside)) == 0) {
      scanline_fill(state, w32, h32, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), kClosed | kOutside,
                    kOutside, stack, no_span);
    }
  };
  for (const std::uint64_t y : {std::uint64_t{0}, h - 1}) {
    for (std::uint64_t x = 0; x < w; ++x) fill_outside(x, y);
  }
  for (std::uint64_t y = 0; y < h; ++y) {
    fill_outside(0, y);
    fill_outside(w - 1, y);
  }

  // Regions: what neither the barriers nor the outside hold.
  pens.mask = std::move(raw);
  std::fill(pens.mask.begin(), pens.mask.end(), 0);
  std::vector<Span> spans;
  const float area_per_cell = cell * cell;
  for (std::uint64_t i = 0; i < cells; ++i) {
    i = next_open(state.data(), i, cells, kClosed | kOutside | kSeen);
    if (i == cells) break;
    spans.clear();
    std::uint64_t count = 0;
    float reach = -std::numeric_limits<float>::infinity();
    scanline_fill(state, w32, h32, static_cast<std::uint32_t>(i % w), static_cast<std::uint32_t>(i / w),
                  kClosed | kOutside | kSeen, kSeen, stack, [&](const Span& s) {
                    spans.push_back(s);
                    count += s.x1 - s.x0 + 1;
                    if (frame) {
                      // Distance is linear along a row: its largest value is at an end.
                      const float cy = lo_y + (static_cast<float>(s.y) + 0.5F) * cell;
                      for (const std::uint32_t x : {s.x0, s.x1}) {
                        const float cx = lo_x + (static_cast<float>(x) + 0.5F) * cell;
                        reach = std::max(reach, frame_coords(*frame, cx, cy).second);
                      }
                    }
                  });
    if (static_cast<double>(count) * area_per_cell < kMinPenArea) continue;
    if (frame && !(reach > kMinReach)) continue;
    ++pens.pen_count;
    for (const Span& s : spans) {
      std::fill_n(pens.mask.begin() + static_cast<std::ptrdiff_t>(std::uint64_t{s.y} * w + s.x0), s.x1 - s.x0 + 1, 1);
    }
  }

  // Regrow the pens into the ring that the closing took from them, never onto
  // barriers or the outside.
  if (pens.pen_count > 0 && radius > 1) {
    std::vector<std::uint8_t>& open = scratch;
    for (std::uint64_t i = 0; i < cells; ++i) {
      open[i] = pens.barrier[i] == 0 && (state[i] & kOutside) == 0 ? 1 : 0;
    }
    std::vector<std::uint8_t> below(w);
    std::vector<std::uint8_t> here(w);
    const std::vector<std::uint8_t> none(w, 0);
    for (int step = 0; step < radius - 1; ++step) regrow_step(pens.mask, open, w, h, below, here, none);
  }

  const auto mask_cells = static_cast<std::uint64_t>(std::count(pens.mask.begin(), pens.mask.end(), 1));
  pens.area = static_cast<float>(static_cast<double>(mask_cells) * area_per_cell);
  pens.segments = std::move(segments);
  return pens;
}

// ------------------------------------------------------------ front line

std::optional<FrontBarrierLine> front_barrier_line(const BarrierPens& pens, const project::ScreenFrame& frame,
                                                   std::pair<float, float> lateral, float far) {
  struct Point {
    float distance;
    float lateral;
  };
  std::vector<Point> points;
  const float lat_lo = lateral.first - 5.0F;
  const float lat_hi = lateral.second + 5.0F;
  for (const BarrierSegment& s : pens.segments) {
    for (const auto& [x, y] : {std::pair{s.x0, s.y0}, std::pair{s.x1, s.y1}}) {
      const auto [lat, dist] = frame_coords(frame, x, y);
      if (dist > 0.5F && dist < far && lat > lat_lo && lat < lat_hi) points.push_back({dist, lat});
    }
  }
  if (points.size() <= 3) return std::nullopt;
  std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.distance < b.distance; });

  // Window j..k of points within 0.8 m of distance; the lateral minimum and
  // maximum of the window are kept in monotonic queues, so the search is
  // linear however many ends crowd into one window.
  std::deque<std::size_t> lows;
  std::deque<std::size_t> highs;
  std::size_t j = 0;
  for (std::size_t k = 0; k < points.size(); ++k) {
    while (!lows.empty() && points[lows.back()].lateral >= points[k].lateral) lows.pop_back();
    lows.push_back(k);
    while (!highs.empty() && points[highs.back()].lateral <= points[k].lateral) highs.pop_back();
    highs.push_back(k);
    while (points[k].distance - points[j].distance > 0.8F) ++j;
    while (lows.front() < j) lows.pop_front();
    while (highs.front() < j) highs.pop_front();
    float lo = points[lows.front()].lateral;
    float hi = points[highs.front()].lateral;
    if (hi - lo < 6.0F) continue;
    std::size_t end = k;
    while (end + 1 < points.size() && points[end + 1].distance - points[j].distance <= 0.8F) {
      ++end;
      lo = std::min(lo, points[end].lateral);
      hi = std::max(hi, points[end].lateral);
    }
    return FrontBarrierLine{points[end].distance + 0.6F, {std::max(lo, lat_lo) + 0.3F, std::min(hi, lat_hi) - 0.3F}};
  }
  return std::nullopt;
}

}  // namespace tarnis::crowd_layout
