/*
 * Tests how barrier segments become pens, which are closed areas on a raster, and how the front
 * row of barriers is found. line() and ring() build segment lists; barrier_pens() turns them into
 * a mask of pen cells and a barrier raster, which the tests probe by point, area and count.
 * plain_pens() repeats that work in a slow, simple way on the same raster for comparison. It
 * relies on dilate(), which the last tests compare in turn with a brute-force version.
 * front_barrier_line() is tested on segments alone.
 */
#include "crowd_layout/pens.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "crowd_layout/dilate.hpp"
#include "util/log.hpp"

namespace tarnis::crowd_layout {
namespace {

// The main screen at the origin facing −y: lateral = x, distance = −y.
const project::ScreenFrame kFrame{{0, 0, 0}, {0, -1, 0}, {1, 0, 0}};

// A line of barrier sections from (x0, y0) to (x1, y1), one segment per
// metre or less, leaving out [gap_from, gap_to] of its length (metres from
// its start).
void line(std::vector<BarrierSegment>& out, float x0, float y0, float x1, float y1, float gap_from = -1.0F,
          float gap_to = -1.0F) {
  const float length = std::hypot(x1 - x0, y1 - y0);
  // A 10 m line gives 10 pieces. The short pieces matter to front_barrier_line(), which works from
  // segment ends; a line of zero length gives none.
  const auto n = static_cast<int>(std::ceil(length));
  for (int i = 0; i < n; ++i) {
    float a = length * static_cast<float>(i) / static_cast<float>(n);
    float b = length * static_cast<float>(i + 1) / static_cast<float>(n);
    // The default gap of −1 to −1 lies before the start, so no piece meets it. A 1.2 m gap centred
    // in 10 m runs from 4.4 to 5.6: the piece from 4 to 5 is cut to end at 4.4, and the one from 5
    // to 6 to start at 5.6. Pieces wholly inside are dropped. The gaps used in these tests are
    // longer than a metre, so no piece crosses both ends.
    if (b > gap_from && a < gap_to) {
      if (a >= gap_from && b <= gap_to) continue;
      if (a < gap_from) b = gap_from;
      if (b > gap_to) a = gap_to;
    }
    const float ta = a / length;
    const float tb = b / length;
    out.push_back({x0 + ta * (x1 - x0), y0 + ta * (y1 - y0), x0 + tb * (x1 - x0), y0 + tb * (y1 - y0)});
  }
}

// A closed rectangle, with an optional gap centred on its far side (the one
// at y = y1).
std::vector<BarrierSegment> ring(float x0, float y0, float x1, float y1, float gap = 0.0F) {
  std::vector<BarrierSegment> s;
  line(s, x0, y0, x1, y0);
  line(s, x1, y0, x1, y1);
  // Measured along the far side from its start at x1. Being centred, the gap lands in the same
  // place whichever way the side runs.
  const float mid = (x1 - x0) / 2.0F;
  if (gap > 0.0F) {
    line(s, x1, y1, x0, y1, mid - gap / 2.0F, mid + gap / 2.0F);
  } else {
    line(s, x1, y1, x0, y1);
  }
  line(s, x0, y1, x0, y0);
  return s;
}

// ---------------------------------------------------------------- pens

TEST(BarrierPens, ASquareInFrontOfTheScreenIsOnePen) {
  const auto pens = barrier_pens(ring(-5, -15, 5, -5), 0.4F, kFrame);
  ASSERT_TRUE(pens);
  EXPECT_EQ(pens->pen_count, 1U);
  // The barrier covers 0.6 m across, which leaves about 9.4 × 9.4 = 88.4 m², a little less with
  // the rounded corners.
  EXPECT_NEAR(pens->area, 88.0F, 3.0F);  // 10 × 10 less the barrier ring
  EXPECT_FLOAT_EQ(pens->cell, 0.2F);
  EXPECT_FLOAT_EQ(pens->floor, 0.4F);
  // The raster starts 3 m outside the segments: −5 − 3 = −8 and −15 − 3 = −18.
  EXPECT_FLOAT_EQ(pens->origin.x, -8.0F);
  EXPECT_FLOAT_EQ(pens->origin.y, -18.0F);
  EXPECT_EQ(pens->width, 81U);  // ceil(16 / 0.2) + 1
  EXPECT_EQ(pens->height, 81U);
  // Four sides of ten one-metre pieces, all kept with the result.
  EXPECT_EQ(pens->segments.size(), 40U);
  ASSERT_EQ(pens->mask.size(), pens->width * pens->height);
  ASSERT_EQ(pens->barrier.size(), pens->mask.size());
  for (std::size_t i = 0; i < pens->mask.size(); ++i) {
    ASSERT_FALSE(pens->mask[i] != 0 && pens->barrier[i] != 0) << "a pen cell on the barrier at " << i;
  }

  EXPECT_TRUE(pens->in_pen(0, -10));
  // Regrown up to the barrier ring, which covers x −5.2 to −4.6; the
  // regrowth steps to the four neighbours, so corners stay round.
  EXPECT_TRUE(pens->in_pen(-4.5F, -10));
  EXPECT_FALSE(pens->in_pen(-4.5F, -5.5F));
  EXPECT_FALSE(pens->in_pen(-5, -10));
  EXPECT_FALSE(pens->in_pen(-6, -10));      // outside the square
  EXPECT_FALSE(pens->in_pen(0, 30));        // outside the raster
  EXPECT_FALSE(pens->in_pen(std::numeric_limits<float>::quiet_NaN(), -10));
  EXPECT_TRUE(pens->on_barrier(-5, -10));
  EXPECT_TRUE(pens->on_barrier(-5.15F, -10));
  EXPECT_TRUE(pens->on_barrier(-4.65F, -10));
  EXPECT_FALSE(pens->on_barrier(-5.25F, -10));
  EXPECT_FALSE(pens->on_barrier(-4.55F, -10));
  EXPECT_FALSE(pens->on_barrier(0, -10));
  EXPECT_TRUE(pens->near_barrier(-4.2F, -10, 1.0F));   // the sample 1 m to the left
  // One metre to the left is x −4.5, just short of the barrier's edge at −4.6.
  EXPECT_FALSE(pens->near_barrier(-3.5F, -10, 1.0F));
  EXPECT_FALSE(pens->near_barrier(-3.7F, -10.1F, 0.9F));  // the last sample, 0.8 m away, misses
  // A full metre reaches x −4.7, inside the barrier; the 0.8 m of the line before stops at −4.5.
  EXPECT_TRUE(pens->near_barrier(-3.7F, -10.1F, 1.0F));
  EXPECT_FALSE(pens->near_barrier(-4.2F, -10, -1.0F));
  EXPECT_TRUE(pens->near_barrier(0, -10, 1e30F));      // costs no more than the raster
  EXPECT_FALSE(pens->near_barrier(1e30F, -10, 1e30F));

  EXPECT_FLOAT_EQ(pens->coverage(kFrame, {-100, 100}, {0, 100}), 1.0F);
  // Coverage is the share of the pen area inside a window of lateral range and distance range. The
  // square is centred on x 0, so laterals from 0 on hold half of it. It lies 5 to 15 m from the
  // screen, so distances from 12.5 on hold about a quarter.
  EXPECT_NEAR(pens->coverage(kFrame, {0, 100}, {0, 100}), 0.5F, 0.03F);
  EXPECT_NEAR(pens->coverage(kFrame, {-100, 100}, {12.5F, 100}), 0.25F, 0.03F);
  EXPECT_FLOAT_EQ(pens->coverage(kFrame, {20, 30}, {0, 100}), 0.0F);
  // Without pen cells the share is 0, not the NaN that dividing by a zero area would give.
  EXPECT_FLOAT_EQ(BarrierPens{}.coverage(kFrame, {-100, 100}, {0, 100}), 0.0F);
}

TEST(BarrierPens, TwoPensShareTheirMiddleBarrier) {
  std::vector<BarrierSegment> s = ring(-10, -15, 10, -5);
  line(s, 0, -15, 0, -5);
  const auto pens = barrier_pens(s, 0.0F, kFrame);
  ASSERT_TRUE(pens);
  EXPECT_EQ(pens->pen_count, 2U);
  // The middle barrier takes its 0.6 m once, and each pen keeps about 9.4 m both ways.
  EXPECT_NEAR(pens->area, 2 * 9.4F * 9.4F, 5.0F);
  EXPECT_TRUE(pens->in_pen(-5, -10));
  EXPECT_TRUE(pens->in_pen(5, -10));
  EXPECT_FALSE(pens->in_pen(0, -10));
}

// A raster without pens is still a result: open rings return a value with a count of 0, an area of
// 0 and a clear mask, and not nullopt. Closing widens the barrier by 0.8 m from each side of a
// gap, hence the limit of about 1.6 m.
TEST(BarrierPens, GapsUpToAboutOnePointSixMetresClose) {
  const struct {
    float gap;
    std::uint64_t pens;
  } cases[] = {{1.2F, 1}, {1.5F, 1}, {2.2F, 0}, {3.0F, 0}};
  for (const auto& c : cases) {
    const auto pens = barrier_pens(ring(-5, -15, 5, -5, c.gap), 0.0F, kFrame);
    ASSERT_TRUE(pens) << c.gap;
    EXPECT_EQ(pens->pen_count, c.pens) << c.gap;
    if (c.pens == 0) {
      EXPECT_EQ(pens->area, 0.0F) << c.gap;
      EXPECT_EQ(std::count(pens->mask.begin(), pens->mask.end(), 1), 0) << c.gap;
    } else {
      EXPECT_GT(pens->area, 80.0F) << c.gap;
    }
  }
}

TEST(BarrierPens, SmallRingsAndRingsAtTheScreenAreNoPens) {
  // The ring encloses 2 × 2 = 4 m², already under the 6 m² that plain_pens() asks of a pen.
  const auto small = barrier_pens(ring(-1, -11, 1, -9), 0.0F, kFrame);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->pen_count, 0U);

  // Every cell centre less than 1 m in front of the screen plane: dropped
  // with a frame, kept without one.
  const std::vector<BarrierSegment> at_screen = ring(-3, -0.5F, 3, 5);
  const auto framed = barrier_pens(at_screen, 0.0F, kFrame);
  ASSERT_TRUE(framed);
  EXPECT_EQ(framed->pen_count, 0U);
  EXPECT_EQ(framed->area, 0.0F);
  const auto unframed = barrier_pens(at_screen, 0.0F, std::nullopt);
  ASSERT_TRUE(unframed);
  EXPECT_EQ(unframed->pen_count, 1U);
  // The 6 × 5.5 m ring less 0.6 m of barrier each way.
  EXPECT_NEAR(unframed->area, 5.4F * 4.9F, 1.5F);
}

TEST(BarrierPens, NoPensForNothingTooFarApartOrNotANumber) {
  EXPECT_FALSE(barrier_pens({}, 0.0F, kFrame));
  EXPECT_FALSE(barrier_pens({{0, 0, 1, 0}, {6000, 0, 6001, 0}}, 0.0F, kFrame));
  EXPECT_FALSE(barrier_pens({{0, 0, 1, 0}, {0, 4999, 0, 5000}}, 0.0F, kFrame));  // 5006 m with the margins
  // 4993 m and two margins of 3 m make 4999 m, which is still accepted.
  EXPECT_TRUE(barrier_pens({{0, 0, 1, 0}, {0, 4990, 0, 4993}}, 0.0F, kFrame));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // One bad coordinate rejects the whole set, even though the other segment is usable.
  EXPECT_FALSE(barrier_pens({{0, 0, 1, 0}, {nan, 0, 1, 0}}, 0.0F, kFrame));
  EXPECT_FALSE(barrier_pens({{nan, nan, nan, nan}}, 0.0F, kFrame));
  EXPECT_FALSE(barrier_pens({{0, 0, inf, 0}}, 0.0F, kFrame));
}

TEST(BarrierPens, LargeExtentsGrowTheCellToStayUnderTheCap) {
  // 1000 m square: 1006 m with the margins; 0.2 m cells would be 25 M.
  const auto pens = barrier_pens({{0, 0, 1000, 0}, {0, 1000, 1000, 1000}}, 0.0F, std::nullopt);
  ASSERT_TRUE(pens);
  // Cells of 0.25 m would still be too many, at 4025 × 4025 = 16.2 M; 0.3 m gives 3355 × 3355 =
  // 11.3 M.
  EXPECT_FLOAT_EQ(pens->cell, 0.3F);
  EXPECT_LE(pens->width * pens->height, 16'100'000U);
}

TEST(BarrierPens, SegmentsPastTheSampleBudgetStayUnmarked) {
  // Four 10 m sides of 101 samples each (0.1 m steps); room for three.
  const std::vector<BarrierSegment> sides = {{-5, -15, 5, -15}, {5, -15, 5, -5}, {5, -5, -5, -5}, {-5, -5, -5, -15}};
  auto log = util::logger("tarnis::crowd_layout");
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4);
  log->sinks().push_back(sink);
  // Three sides use 3 × 101 = 303 samples, the whole budget, so the fourth is left out and
  // reported.
  const auto pens = barrier_pens(sides, 0.0F, kFrame, {.samples = 303});
  // Removed before the assertions, because a failed ASSERT leaves the test at once and the sink
  // would stay on the logger.
  log->sinks().pop_back();
  ASSERT_TRUE(pens);
  ASSERT_EQ(sink->last_formatted().size(), 1U);
  EXPECT_NE(sink->last_formatted()[0].find("1 of 4 segments"), std::string::npos) << sink->last_formatted()[0];
  EXPECT_TRUE(pens->on_barrier(-5, -15));
  EXPECT_TRUE(pens->on_barrier(0, -5));
  EXPECT_FALSE(pens->on_barrier(-5, -10));  // the fourth side
  // With its fourth side unmarked the square is open, so the outside reaches in and no pen
  // remains.
  EXPECT_EQ(pens->pen_count, 0U);
  EXPECT_EQ(pens->segments.size(), 4U);  // all kept for the front line
}

// The pens of `segments` (with the frame kFrame) made the plain way: every
// flood fill cell by cell from a queue, the regrowth from full copies.
BarrierPens plain_pens(const std::vector<BarrierSegment>& segments, const BarrierPens& shape) {
  const std::uint64_t w = shape.width;
  const std::uint64_t h = shape.height;
  const float cell = shape.cell;
  std::vector<std::uint8_t> raw(w * h, 0);
  for (const BarrierSegment& s : segments) {
    const float dx = s.x1 - s.x0;
    const float dy = s.y1 - s.y0;
    // Samples lie at most half a cell apart so that the line has no holes: 10 m at 0.1 m gives 100
    // steps and 101 samples. At least one step keeps the division below valid for a segment of
    // zero length.
    const auto steps = static_cast<std::uint64_t>(std::max(1.0F, std::ceil(std::sqrt(dx * dx + dy * dy) / (cell / 2))));
    for (std::uint64_t k = 0; k <= steps; ++k) {
      const float t = static_cast<float>(k) / static_cast<float>(steps);
      const float c = std::floor((s.x0 + t * dx - shape.origin.x) / cell);
      const float r = std::floor((s.y0 + t * dy - shape.origin.y) / cell);
      // Checked while still floating point, since converting a negative value to an unsigned index
      // is undefined.
      if (c >= 0 && r >= 0 && c < static_cast<float>(w) && r < static_cast<float>(h)) {
        raw[static_cast<std::uint64_t>(r) * w + static_cast<std::uint64_t>(c)] = 1;
      }
    }
  }
  // At 0.2 m cells 0.7 / 0.2 = 3.5 rounds to 4 cells, or 0.8 m to each side.
  const int radius = std::max(1, static_cast<int>(std::round(0.7F / cell)));
  const std::vector<std::uint8_t> closed = dilate(raw, w, h, static_cast<std::uint32_t>(radius));
  // 0 open, 1 outside, 2 + n region n.
  std::vector<std::int64_t> label(w * h, 0);
  // Cells are labelled when queued, not when taken out, so each enters the queue once and visit()
  // sees it once. The loop goes by index because push_back() may move the queue's storage.
  const auto flood = [&](std::uint64_t start, std::int64_t id, auto&& visit) {
    std::vector<std::uint64_t> queue{start};
    label[start] = id;
    for (std::size_t q = 0; q < queue.size(); ++q) {
      const std::uint64_t i = queue[q];
      visit(i);
      const std::uint64_t x = i % w;
      const std::uint64_t y = i / w;
      // At a raster edge the neighbour's index wraps or runs past the end; `ok` is tested first,
      // so such an index is not used.
      for (const auto& [ok, j] : {std::pair{x > 0, i - 1}, std::pair{x + 1 < w, i + 1}, std::pair{y > 0, i - w},
                                  std::pair{y + 1 < h, i + w}}) {
        if (ok && closed[j] == 0 && label[j] == 0) {
          label[j] = id;
          queue.push_back(j);
        }
      }
    }
  };
  // Open cells joined to the border are outside. They must be labelled before the region search
  // below, which takes any open cell without a label as enclosed.
  for (std::uint64_t i = 0; i < w * h; ++i) {
    const std::uint64_t x = i % w;
    const std::uint64_t y = i / w;
    const bool border = x == 0 || y == 0 || x + 1 == w || y + 1 == h;
    if (border && closed[i] == 0 && label[i] == 0) flood(i, 1, [](std::uint64_t) {});
  }
  // Takes the raster's origin, cell and size from the result under test, so the comparison covers
  // the mask, the barrier and the count, not the choice of raster.
  BarrierPens out = shape;
  out.mask.assign(w * h, 0);
  out.pen_count = 0;
  std::int64_t next = 2;
  for (std::uint64_t i = 0; i < w * h; ++i) {
    if (closed[i] != 0 || label[i] != 0) continue;
    std::vector<std::uint64_t> cells;
    float reach = -1e30F;
    flood(i, next++, [&](std::uint64_t j) {
      cells.push_back(j);
      const float cx = shape.origin.x + (static_cast<float>(j % w) + 0.5F) * cell;
      const float cy = shape.origin.y + (static_cast<float>(j / w) + 0.5F) * cell;
      // The region's greatest distance in front of the screen plane.
      reach = std::max(reach, (cx - kFrame.centre.x) * kFrame.facing.x + (cy - kFrame.centre.y) * kFrame.facing.y);
    });
    // At 0.2 m a cell is 0.04 m², so a pen needs 150 cells. The area is taken before regrowth,
    // while the region is still narrowed by the closing.
    if (static_cast<double>(cells.size()) * cell * cell < 6.0 || !(reach > 1.0F)) continue;
    ++out.pen_count;
    for (const std::uint64_t j : cells) out.mask[j] = 1;
  }
  out.barrier = dilate(raw, w, h, 1);
  // Closing widened the barrier by `radius` cells but the final barrier by only one, so the pens
  // grow back over the cells between: 3 steps for a radius of 4.
  for (int step = 0; step < radius - 1 && out.pen_count > 0; ++step) {
    // Growth reads the copy, so that each step adds one cell. Reading the mask being written would
    // let a pen run along a whole row in a single step.
    const std::vector<std::uint8_t> before = out.mask;
    for (std::uint64_t i = 0; i < w * h; ++i) {
      // Label 1 is the outside; skipping it keeps a pen from growing out through a closed gap.
      if (before[i] != 0 || out.barrier[i] != 0 || label[i] == 1) continue;
      const std::uint64_t x = i % w;
      const std::uint64_t y = i / w;
      if ((x > 0 && before[i - 1]) || (x + 1 < w && before[i + 1]) || (y > 0 && before[i - w]) ||
          (y + 1 < h && before[i + w])) {
        out.mask[i] = 1;
      }
    }
  }
  out.area = static_cast<float>(static_cast<double>(std::count(out.mask.begin(), out.mask.end(), 1)) * cell * cell);
  return out;
}

TEST(BarrierPens, EqualPensMadeThePlainWayOnRandomBarriers) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> at(-20.0F, 20.0F);
  std::uint64_t total = 0;
  for (int round = 0; round < 20; ++round) {
    // Rings of random boxes, some gapped, plus loose segments.
    std::vector<BarrierSegment> s;
    for (int k = 0; k < 4; ++k) {
      const float x0 = at(rng);
      const float y0 = at(rng) - 25.0F;
      // Boxes are 3 to 13 m wide, so that some are too small for a pen and others overlap.
      const float size = 3.0F + std::abs(at(rng)) / 2.0F;
      // The last box has a gap of 1.5 m, narrow enough to be closed.
      const std::vector<BarrierSegment> r = ring(x0, y0, x0 + size, y0 + size * 0.7F, k == 3 ? 1.5F : 0.0F);
      s.insert(s.end(), r.begin(), r.end());
    }
    // Values in braces are evaluated from left to right, so the fixed seed gives the same segments
    // on each run.
    for (int k = 0; k < 12; ++k) s.push_back({at(rng), at(rng) - 25.0F, at(rng), at(rng) - 25.0F});
    const auto pens = barrier_pens(s, 0.0F, kFrame);
    ASSERT_TRUE(pens);
    const BarrierPens plain = plain_pens(s, *pens);
    EXPECT_EQ(pens->pen_count, plain.pen_count) << "round " << round;
    EXPECT_EQ(pens->mask, plain.mask) << "round " << round;
    EXPECT_EQ(pens->barrier, plain.barrier) << "round " << round;
    total += pens->pen_count;
  }
  // Rounds without pens would agree trivially, so enough of them must turn up overall.
  EXPECT_GT(total, 40U) << "the rounds should hold pens to compare";
}

// ---------------------------------------------------------------- front line

BarrierPens pens_of(std::vector<BarrierSegment> segments) {
  // Only the segments are filled in; the raster stays empty.
  BarrierPens p;
  p.segments = std::move(segments);
  return p;
}

TEST(FrontBarrierLine, TheFirstWideRowFacingTheStage) {
  std::vector<BarrierSegment> s;
  line(s, -5, -12, 5, -12);  // 10 m at 12 m
  auto found = front_barrier_line(pens_of(s), kFrame, {-14, 14}, 45);
  ASSERT_TRUE(found);
  // The audience starts 0.6 m behind the row at 12 m, and each end of the row is drawn in by 0.3
  // m, from 5 to 4.7.
  EXPECT_NEAR(found->start, 12.6F, 0.01F);
  EXPECT_NEAR(found->lateral.first, -4.7F, 0.01F);
  EXPECT_NEAR(found->lateral.second, 4.7F, 0.01F);

  // A short row in front of it and a wide one behind change nothing; a row
  // 0.5 m deep starts the audience behind its back edge.
  line(s, -1, -8, 1, -8);
  line(s, -20, -30, 20, -30);
  line(s, -5, -12.5F, 5, -12.5F);
  found = front_barrier_line(pens_of(s), kFrame, {-14, 14}, 45);
  ASSERT_TRUE(found);
  EXPECT_NEAR(found->start, 13.1F, 0.01F);

  // Lateral extent clipped to the range widened by 5 m.
  s.clear();
  line(s, -30, -12, 30, -12);
  // Widening gives −9.5 to 19.5. The row's ends within that run from −9 to 19, and drawing in 0.3
  // m makes −8.7 and 18.7.
  found = front_barrier_line(pens_of(s), kFrame, {-4.5F, 14.5F}, 45);
  ASSERT_TRUE(found);
  EXPECT_NEAR(found->lateral.first, -8.7F, 0.01F);   // ends at whole metres from −9
  EXPECT_NEAR(found->lateral.second, 18.7F, 0.01F);  // to 19
}

TEST(FrontBarrierLine, NoneWithoutAWideEnoughRowInRange) {
  std::vector<BarrierSegment> s;
  line(s, -2.5F, -12, 2.5F, -12);  // 5 m
  EXPECT_FALSE(front_barrier_line(pens_of(s), kFrame, {-14, 14}, 45));
  s.clear();
  line(s, -5, -12, 5, -12);
  EXPECT_FALSE(front_barrier_line(pens_of(s), kFrame, {-14, 14}, 11.0F));  // beyond `far`
  EXPECT_FALSE(front_barrier_line(pens_of(s), kFrame, {30, 40}, 45));       // beside the range
  s.clear();
  line(s, -5, 12, 5, 12);  // behind the screen
  EXPECT_FALSE(front_barrier_line(pens_of(s), kFrame, {-14, 14}, 45));
  // A single long segment has only two ends.
  EXPECT_FALSE(front_barrier_line(pens_of({{-10, -12, 10, -12}}), kFrame, {-14, 14}, 45));
  // A slanted row never has 6 m of spread within 0.8 m of distance.
  s.clear();
  // This row moves 1 m back for each metre sideways, so 0.8 m of distance holds only about 0.8 m
  // of width.
  line(s, -10, -5, 10, -25);
  EXPECT_FALSE(front_barrier_line(pens_of(s), kFrame, {-14, 14}, 45));
}

// ---------------------------------------------------------------- dilate

std::vector<std::uint8_t> dilate_brute(const std::vector<std::uint8_t>& g, std::int64_t w, std::int64_t h,
                                       std::int64_t r) {
  // Sets a cell to 1 when the square of r cells around it, cut off at the grid's edges, holds any
  // non-zero cell. Signed sizes let y − r go below zero before it is clamped.
  std::vector<std::uint8_t> out(g.size(), 0);
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      for (std::int64_t yy = std::max<std::int64_t>(0, y - r); yy <= std::min(h - 1, y + r); ++yy) {
        for (std::int64_t xx = std::max<std::int64_t>(0, x - r); xx <= std::min(w - 1, x + r); ++xx) {
          if (g[static_cast<std::size_t>(yy * w + xx)] != 0) out[static_cast<std::size_t>(y * w + x)] = 1;
        }
      }
    }
  }
  return out;
}

TEST(Dilate, EqualsBruteForceOnRandomGrids) {
  std::mt19937 rng(29);
  // Single cells, rows and columns are included, and radii up to 5 reach past both edges of the
  // narrow grids.
  const std::pair<std::int64_t, std::int64_t> sizes[] = {{1, 1}, {1, 17}, {17, 1}, {23, 19}, {64, 5}, {600, 3}};
  for (const auto& [w, h] : sizes) {
    for (const double density : {0.02, 0.3}) {
      std::bernoulli_distribution set(density);
      std::uniform_int_distribution<int> value(1, 255);
      std::vector<std::uint8_t> g(static_cast<std::size_t>(w * h));
      // Set cells take any value from 1 to 255, since every non-zero value counts as set while the
      // output must be exactly 1. This matters even at radius 0.
      for (std::uint8_t& c : g) c = set(rng) ? static_cast<std::uint8_t>(value(rng)) : 0;
      for (std::uint32_t r = 0; r <= 5; ++r) {
        EXPECT_EQ(dilate(g, static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), r), dilate_brute(g, w, h, r))
            << w << " x " << h << ", density " << density << ", radius " << r;
      }
    }
  }
}

TEST(Dilate, HugeRadiiAndWrongSizes) {
  std::vector<std::uint8_t> g(12 * 7, 0);
  g[5 * 12 + 3] = 1;
  // One set cell fills the grid once the radius exceeds its size. Here 2r + 1 no longer fits in 32
  // bits.
  EXPECT_EQ(dilate(g, 12, 7, 4'000'000'000U), std::vector<std::uint8_t>(g.size(), 1));
  // The grid has 84 cells and 12 × 8 asks for 96; a mismatch gives an empty result.
  EXPECT_TRUE(dilate(g, 12, 8, 1).empty());
  EXPECT_TRUE(dilate({}, 0, 0, 1).empty());
}

}  // namespace
}  // namespace tarnis::crowd_layout
