// The mask rasteriser: coverage of mask polygons over a grid, the way the
// screens' mask atlas is filled.

#include "resolume/mask_grid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <limits>
#include <vector>

namespace tarnis::resolume {
namespace {

using project::Mask;
using project::RectPoint;

// Grid cells from points: with this map a point (x, y) lies at cell
// coordinates (x, y) of a side x side grid.
GridMap cells(float side) { return {1.0f / side, 0.0f, 0.0f, 0.0f, 1.0f / side, 0.0f}; }

Mask rect_mask(float x0, float y0, float x1, float y1, bool keep_inside) {
  return Mask{{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}}, keep_inside};
}

std::vector<std::uint8_t> all(std::size_t n, std::uint8_t v) { return std::vector<std::uint8_t>(n, v); }

TEST(MaskGrid, PartialCoverageAndCombination) {
  struct Case {
    const char* what;
    std::vector<Mask> masks;
    std::uint32_t w, h;
    std::vector<std::uint8_t> want;
  };
  const std::vector<Case> cases = {
      {"no mask shows everything", {}, 3, 2, all(6, 255)},
      {"a side of 0 is one cell", {}, 0, 0, all(1, 255)},
      {"a width of 0 is one column", {}, 0, 3, all(3, 255)},
      {"an outside mask over everything hides it", {rect_mask(-1, -1, 5, 5, false)}, 4, 4, all(16, 0)},
      {"an inside mask over everything changes nothing", {rect_mask(-1, -1, 5, 5, true)}, 4, 4, all(16, 255)},
      {"a contour of two points is ignored", {Mask{{{{0, 0}, {4, 4}}}, false}}, 4, 4, all(16, 255)},
      {"an inside mask of nothing hides everything", {Mask{{{{0, 0}, {4, 4}}}, true}}, 4, 4, all(16, 0)},
      {"a vertical edge halves a cell", {rect_mask(0.5f, -1, 2, 2, true)}, 1, 1, {128}},
      {"two masks each half covering a cell",
       {rect_mask(0.5f, -1, 2, 2, true), rect_mask(-1, 0.5f, 2, 2, true)},
       1,
       1,
       {64}},
      {"two cutting masks each half covering a cell",
       {rect_mask(0.5f, -1, 2, 2, false), rect_mask(-1, 0.5f, 2, 2, false)},
       1,
       1,
       {64}},
      {"an inside mask over the left half of a row", {rect_mask(-1, -1, 2, 5, true)}, 4, 1, {255, 255, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(mask_grid(c.masks, cells(static_cast<float>(std::max(c.w, 1u))), c.w, c.h), c.want);
  }
}

TEST(MaskGrid, SelfCrossingContoursFillByTheEvenOddRule) {
  // One contour: the outer square, then the inner one in the same direction,
  // joined by a bridge there and back. The non-zero rule would fill the
  // middle (wound twice); even-odd leaves a ring.
  const Mask ring{{{{0, 0},
                    {4, 0},
                    {4, 4},
                    {0, 4},
                    {0, 0},
                    {1, 1},
                    {3, 1},
                    {3, 3},
                    {1, 3},
                    {1, 1}}},
                  true};
  const std::vector<std::uint8_t> want = {255, 255, 255, 255,  //
                                          255, 0,   0,   255,  //
                                          255, 0,   0,   255,  //
                                          255, 255, 255, 255};
  EXPECT_EQ(mask_grid(std::vector<Mask>{ring}, cells(4), 4, 4), want);

  // Two contours of one mask are filled together: a hole cut in a square.
  const Mask holed{{{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{1, 1}, {1, 3}, {3, 3}, {3, 1}}}, true};
  EXPECT_EQ(mask_grid(std::vector<Mask>{holed}, cells(4), 4, 4), want);
}

TEST(MaskGrid, FollowsTheAffineMap) {
  // A point (x, y) of the mask lands at grid coordinates
  // ((a x + b y + c) w, (d x + e y + f) h): here x and y swap, so a mask
  // over the top half of its own plane covers the grid's left half.
  const GridMap swap = {0.0f, 0.01f, 0.0f, 0.01f, 0.0f, 0.0f};
  const std::vector<Mask> top = {rect_mask(-10, -10, 110, 50, true)};
  EXPECT_EQ(mask_grid(top, swap, 4, 2), (std::vector<std::uint8_t>{255, 255, 0, 0, 255, 255, 0, 0}));
}

TEST(MaskGrid, NonFiniteAndHugePointsStayDefined) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The edges at the bad point go; what is left crosses each row once,
  // which fills nothing.
  const std::vector<Mask> bad = {Mask{{{{0, 0}, {4, 0}, {nan, 2}, {4, 4}, {0, 4}}}, false},
                                 Mask{{{{0, 0}, {inf, 0}, {4, 4}}}, false}};
  EXPECT_EQ(mask_grid(bad, cells(4), 4, 4), all(16, 255));
  // Far-away finite points clamp to the grid.
  const std::vector<Mask> huge = {rect_mask(-3e38f, -3e38f, 3e38f, 3e38f, false)};
  EXPECT_EQ(mask_grid(huge, cells(4), 4, 4), all(16, 0));
  // A map that is not finite leaves every edge out.
  EXPECT_EQ(mask_grid(huge, {nan, 0, 0, 0, nan, 0}, 2, 2), all(4, 255));
}

// The rasteriser written plainly from its definition: every edge tested on
// every sample line, every covered cell added one by one.
std::vector<std::uint8_t> plain_grid(const std::vector<Mask>& masks, const GridMap& m, std::uint32_t w,
                                     std::uint32_t h) {
  std::vector<double> grid(std::size_t{w} * h, 1.0);
  const auto fw = static_cast<double>(w), fh = static_cast<double>(h);
  for (const Mask& mask : masks) {
    std::vector<std::array<double, 4>> edges;
    for (const auto& c : mask.contours) {
      if (c.size() < 3) continue;
      for (std::size_t i = 0; i < c.size(); ++i) {
        const RectPoint a = c[i], b = c[(i + 1) % c.size()];
        edges.push_back({(m[0] * a[0] + m[1] * a[1] + m[2]) * fw, (m[3] * a[0] + m[4] * a[1] + m[5]) * fh,
                         (m[0] * b[0] + m[1] * b[1] + m[2]) * fw, (m[3] * b[0] + m[4] * b[1] + m[5]) * fh});
      }
    }
    for (std::uint32_t r = 0; r < h; ++r) {
      std::vector<double> acc(w + 1, 0.0);
      for (int s = 0; s < 4; ++s) {
        const double y = r + (s + 0.5) * 0.25;
        std::vector<double> xs;
        for (const auto& [x0, y0, x1, y1] : edges) {
          if ((y0 <= y && y < y1) || (y1 <= y && y < y0)) xs.push_back(x0 + (x1 - x0) * (y - y0) / (y1 - y0));
        }
        std::sort(xs.begin(), xs.end());
        for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
          const double a = std::clamp(xs[i], 0.0, fw), b = std::clamp(xs[i + 1], 0.0, fw);
          if (!(a < b)) continue;
          const auto ia = static_cast<std::uint32_t>(std::floor(a)), ib = static_cast<std::uint32_t>(std::floor(b));
          if (ia == ib) {
            acc[std::min(ia, w - 1)] += b - a;
          } else {
            acc[ia] += ia + 1 - a;
            for (std::uint32_t x = ia + 1; x < std::min(ib, w); ++x) acc[x] += 1.0;
            if (ib < w) acc[ib] += b - ib;
          }
        }
      }
      for (std::uint32_t x = 0; x < w; ++x) {
        const double cover = std::clamp(acc[x] * 0.25, 0.0, 1.0);
        grid[std::size_t{r} * w + x] *= mask.keep_inside ? cover : 1.0 - cover;
      }
    }
  }
  std::vector<std::uint8_t> out(grid.size());
  for (std::size_t i = 0; i < grid.size(); ++i) {
    out[i] = static_cast<std::uint8_t>(std::floor(std::clamp(grid[i], 0.0, 1.0) * 255.0 + 0.5));
  }
  return out;
}

TEST(MaskGrid, AgreesWithThePlainDefinitionOnRandomMasks) {
  std::mt19937 rng(23);
  std::uniform_real_distribution<float> coord(-20.0f, 120.0f), unit(-1.0f, 1.0f);
  std::uniform_int_distribution<int> side(1, 40), count(1, 3), points(2, 14);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const auto w = static_cast<std::uint32_t>(side(rng)), h = static_cast<std::uint32_t>(side(rng));
    // Points in 0..100 across the grid, turned and sheared a little.
    const GridMap map = {0.01f + 0.002f * unit(rng), 0.003f * unit(rng), 0.05f * unit(rng),
                         0.003f * unit(rng), 0.01f + 0.002f * unit(rng), 0.05f * unit(rng)};
    std::vector<Mask> masks(static_cast<std::size_t>(count(rng)));
    for (Mask& m : masks) {
      m.keep_inside = rng() % 2 == 0;
      m.contours.resize(static_cast<std::size_t>(count(rng)));
      for (auto& c : m.contours) {
        c.resize(static_cast<std::size_t>(points(rng)));
        for (RectPoint& p : c) p = {coord(rng), coord(rng)};
      }
    }
    const std::vector<std::uint8_t> got = mask_grid(masks, map, w, h), want = plain_grid(masks, map, w, h);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1) << "cell " << i;
  }
}

TEST(MaskGrid, AgreesWithThePlainDefinitionOnWideTilesOfStars) {
  // Tiles as the atlas has them: hundreds of cells a row, long runs between
  // a mask's edges, stars of many points cut in and kept.
  std::mt19937 rng(57);
  std::uniform_int_distribution<int> width(150, 700), height(20, 120), points(4, 40), count(1, 3);
  std::uniform_real_distribution<float> centre(20.0f, 80.0f), radius(5.0f, 70.0f), turn(0.0f, 6.2832f);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const auto w = static_cast<std::uint32_t>(width(rng)), h = static_cast<std::uint32_t>(height(rng));
    std::vector<Mask> masks(static_cast<std::size_t>(count(rng)));
    for (Mask& m : masks) {
      m.keep_inside = rng() % 2 == 0;
      const float cx = centre(rng), cy = centre(rng), r = radius(rng), a0 = turn(rng);
      const int n = 2 * points(rng);
      std::vector<RectPoint>& c = m.contours.emplace_back();
      for (int i = 0; i < n; ++i) {
        const float a = a0 + 6.2832f * static_cast<float>(i) / static_cast<float>(n);
        const float k = i % 2 == 0 ? r : 0.6f * r;
        c.push_back({cx + k * std::cos(a), cy + k * std::sin(a)});
      }
    }
    const GridMap map = {0.01f, 0.0f, 0.0f, 0.0f, 0.01f, 0.0f};  // 0..100 across the grid
    const std::vector<std::uint8_t> got = mask_grid(masks, map, w, h), want = plain_grid(masks, map, w, h);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1) << "cell " << i;
  }
}

// ---- the cache of a plan's grids

// A slice-mapped screen at (x, y), w x h composition pixels, with random
// masks relative to its rect and, now and then, a corner pin.
project::ScreenConfig random_screen(std::mt19937& rng, float x, float y) {
  std::uniform_real_distribution<float> rel(-0.2f, 1.2f), size(20.0f, 300.0f), pin(-0.05f, 0.05f);
  std::uniform_int_distribution<int> count(1, 3), points(3, 9);
  project::ScreenConfig s;
  s.rect = {x, y, size(rng), size(rng)};
  if (rng() % 3 == 0) {
    s.quad = std::array<RectPoint, 4>{{{pin(rng), pin(rng)}, {1 + pin(rng), pin(rng)}, {1, 1}, {pin(rng), 1 + pin(rng)}}};
  }
  s.masks.resize(static_cast<std::size_t>(count(rng)));
  for (Mask& m : s.masks) {
    m.keep_inside = rng() % 2 == 0;
    m.contours.resize(static_cast<std::size_t>(count(rng)));
    for (auto& c : m.contours) {
      c.resize(static_cast<std::size_t>(points(rng)));
      for (RectPoint& p : c) p = {rel(rng), rel(rng)};
    }
  }
  return s;
}

double mean_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 256;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int{a[i]} - int{b[i]});
  return sum / static_cast<double>(a.size());
}

// A set-up saved again moves its slices: the screens that kept their masks
// and pins keep their grids, the others are made anew, and every grid is
// what mask_grid gives for its own tile.
TEST(MaskGridCache, RemakesOnlyTheTilesThatChanged) {
  std::mt19937 rng(91);
  std::uniform_real_distribution<float> place(0.0f, 3800.0f), shift(-40.0f, 40.0f), nudge(0.01f, 0.2f);
  MaskGridCache cache;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    std::vector<project::ScreenConfig> screens;
    for (int i = 0; i < 25; ++i) screens.push_back(random_screen(rng, place(rng), place(rng)));
    render::MaskPlan plan = cache.update(screens);
    ASSERT_EQ(plan.tiles.size(), screens.size());
    ASSERT_EQ(cache.made(), screens.size());
    for (const render::MaskTile& t : plan.tiles) ASSERT_EQ(t.grid, mask_grid(t.masks, t.map, t.width, t.height));
    const render::MaskPlan before = plan;

    // Every screen moved; a few also had a mask point or a pin dragged.
    std::vector<bool> edited;
    for (project::ScreenConfig& s : screens) {
      s.rect[0] += shift(rng);
      s.rect[1] += shift(rng);
      edited.push_back(rng() % 5 == 0);
      if (!edited.back()) continue;
      if (s.quad && rng() % 2 == 0) {
        (*s.quad)[1][0] += nudge(rng);
      } else {
        s.masks[0].contours[0][0][0] += nudge(rng);
      }
    }
    plan = cache.update(screens);
    EXPECT_EQ(cache.made(), static_cast<std::size_t>(std::count(edited.begin(), edited.end(), true)));
    for (std::size_t i = 0; i < plan.tiles.size(); ++i) {
      const render::MaskTile& t = plan.tiles[i];
      const std::vector<std::uint8_t> fresh = mask_grid(t.masks, t.map, t.width, t.height);
      if (edited[i]) {
        ASSERT_EQ(t.grid, fresh) << "tile " << i;
      } else {
        // The grid from before the move; made again it would differ only
        // where the moved points' rounding tips a sample line.
        ASSERT_EQ(t.grid, before.tiles[i].grid) << "tile " << i;
        ASSERT_LT(mean_difference(t.grid, fresh), 0.5) << "tile " << i;
      }
    }
  }
}

// Whatever a grid depends on tells two screens apart, down to a float's
// last bit and broken points; the same screen twice in a plan is made once;
// a grid not asked for is dropped.
TEST(MaskGridCache, TellsApartWhatChangesTheGrid) {
  std::mt19937 rng(7);
  const project::ScreenConfig base = random_screen(rng, 100.0f, 200.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const auto changed = [&](const auto& change) {
    project::ScreenConfig s = base;
    change(s);
    return s;
  };
  const std::vector<std::pair<const char*, project::ScreenConfig>> cases = {
      {"inverted", changed([](project::ScreenConfig& s) { s.masks[0].keep_inside = !s.masks[0].keep_inside; })},
      {"twice as wide", changed([](project::ScreenConfig& s) { s.rect[2] *= 2; })},
      {"a point moved by a float's last bit",
       changed([](project::ScreenConfig& s) {
         float& x = s.masks[0].contours[0][0][0];
         x = std::nextafter(x, 2.0f);
       })},
      {"a point not a number", changed([&](project::ScreenConfig& s) { s.masks[0].contours[0][0] = {nan, 0.5f}; })},
      {"pinned", changed([](project::ScreenConfig& s) {
         s.quad = std::array<RectPoint, 4>{{{0.1f, 0}, {1, 0}, {1, 1}, {0, 1}}};
       })},
      {"a contour moved to a mask of its own", changed([](project::ScreenConfig& s) {
         s.masks.push_back(Mask{{s.masks[0].contours[0]}, s.masks[0].keep_inside});
         s.masks[0].contours.erase(s.masks[0].contours.begin());
       })},
  };
  for (const auto& [what, other] : cases) {
    SCOPED_TRACE(what);
    MaskGridCache cache;
    std::vector<project::ScreenConfig> screens = {base, base};
    cache.update(screens);
    EXPECT_EQ(cache.made(), 1U);
    screens = {other, base, other};
    const render::MaskPlan& plan = cache.update(screens);
    ASSERT_EQ(plan.tiles.size(), 3U);
    EXPECT_EQ(cache.made(), 1U);
    for (const render::MaskTile& t : plan.tiles) EXPECT_EQ(t.grid, mask_grid(t.masks, t.map, t.width, t.height));
  }

  MaskGridCache cache;
  std::vector<project::ScreenConfig> first = {base}, second = {cases[0].second};
  for (auto* screens : {&first, &second, &first}) {
    cache.update(*screens);
  }
  EXPECT_EQ(cache.made(), 1U);
}

}  // namespace
}  // namespace tarnis::resolume
