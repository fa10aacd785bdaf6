/*
 * Turns two layouts of rectangles into one table of mismatch costs and solves that table for the
 * cheapest pairing as a whole. Both layouts are first scaled to their own bounding boxes, so their
 * units and origins drop out and only relative places, shapes and area shares are compared. The
 * table is padded to a square because the solver needs as many rows as columns. Padding and the
 * cost limit are sorted out only after solving, so the solver itself knows nothing of screens or
 * regions.
 */
#include "ledmap/assign_regions.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnis::ledmap {

namespace {

constexpr float kTiny = 1e-6F;
// Padding cells fill whole rows or whole columns, never both, so every complete assignment uses
// the same number of them. Their value therefore adds a constant and does not sway which real
// pairs win.
constexpr double kPaddingCost = 3.0;

}  // namespace

std::vector<Rect> normalise_rects(std::span<const Rect> rects, bool y_from_top) {
  std::vector<Rect> out;
  if (rects.empty()) return out;
  float min_x = rects[0][0];
  float min_y = rects[0][1];
  float max_x = rects[0][0] + rects[0][2];
  float max_y = rects[0][1] + rects[0][3];
  for (const Rect& r : rects) {
    min_x = std::min(min_x, r[0]);
    min_y = std::min(min_y, r[1]);
    max_x = std::max(max_x, r[0] + r[2]);
    max_y = std::max(max_y, r[1] + r[3]);
  }
  const float fw = std::max(max_x - min_x, kTiny);
  const float fh = std::max(max_y - min_y, kTiny);
  out.reserve(rects.size());
  for (const Rect& r : rects) {
    // For a box with its top at 10, a screen with y 0 and height 2 gets 10 - (0 + 2) = 8, its top
    // edge's distance below the box's top.
    const float y = y_from_top ? max_y - (r[1] + r[3]) : r[1] - min_y;
    out.push_back({(r[0] - min_x) / fw, y / fh, r[2] / fw, r[3] / fh});
  }
  return out;
}

double pair_cost(const Rect& screen, const Rect& screen_normalised, float screen_area, const Rect& region,
                 const Rect& region_normalised, float region_area) {
  const float ws = screen[2];
  const float hs = screen[3];
  const float wr = region[2];
  const float hr = region[3];
  // The absolute logarithm makes twice as wide and half as wide count alike: each adds 0.35 ×
  // 0.69, about 0.24, to the cost.
  const float shape = std::abs(std::log((ws / std::max(hs, kTiny)) / (wr / std::max(hr, kTiny))));
  const float size = std::abs(std::log(
      std::max(((ws * hs) / std::max(screen_area, kTiny)) / ((wr * hr) / std::max(region_area, kTiny)), kTiny)));
  const float dx = (screen_normalised[0] + screen_normalised[2] / 2) - (region_normalised[0] + region_normalised[2] / 2);
  const float dy = (screen_normalised[1] + screen_normalised[3] / 2) - (region_normalised[1] + region_normalised[3] / 2);
  const float distance = std::sqrt(dx * dx + dy * dy);
  const float cost = 2.0F * distance + 0.35F * shape + 0.25F * size;
  // Rectangles without width or height (or with numbers that are not
  // finite) give no usable cost: keep the matrix finite and the pair out.
  return std::isfinite(cost) ? static_cast<double>(cost) : kUnmatchableCost;
}

// Costs must be finite: j1 leaves 0 only when some slack is below infinity, and the search cannot
// advance otherwise. For the rows {1, 2} and {1, 5}, row 1 first takes column 1; row 2 then pushes
// it to column 2, for a total of 3 instead of 6.
std::vector<std::size_t> min_cost_assignment(std::span<const double> cost, std::size_t n) {
  // Shortest augmenting paths with row and column potentials; index 0 is the
  // virtual column that starts every search, rows and columns count from 1.
  constexpr double kInf = std::numeric_limits<double>::infinity();
  std::vector<double> u(n + 1, 0.0);
  std::vector<double> v(n + 1, 0.0);
  std::vector<std::size_t> row_of(n + 1, 0);  // row assigned to column j
  std::vector<std::size_t> way(n + 1, 0);
  std::vector<double> slack(n + 1);
  std::vector<char> used(n + 1);
  for (std::size_t i = 1; i <= n; ++i) {
    row_of[0] = i;
    std::size_t j0 = 0;
    std::fill(slack.begin(), slack.end(), kInf);
    std::fill(used.begin(), used.end(), 0);
    do {
      used[j0] = 1;
      const std::size_t i0 = row_of[j0];
      double delta = kInf;
      std::size_t j1 = 0;
      for (std::size_t j = 1; j <= n; ++j) {
        if (used[j]) continue;
        const double reduced = cost[(i0 - 1) * n + (j - 1)] - u[i0] - v[j];
        if (reduced < slack[j]) {
          slack[j] = reduced;
          way[j] = j0;
        }
        if (slack[j] < delta) {
          delta = slack[j];
          j1 = j;
        }
      }
      // Shifting the potentials by delta keeps reduced costs from going negative and brings the
      // nearest unused column to zero.
      for (std::size_t j = 0; j <= n; ++j) {
        if (used[j]) {
          u[row_of[j]] += delta;
          v[j] -= delta;
        } else {
          slack[j] -= delta;
        }
      }
      j0 = j1;
    } while (row_of[j0] != 0);
    // Walks back from the free column, moving each row on the path one column along, until the new
    // row lands in its own.
    do {
      const std::size_t j1 = way[j0];
      row_of[j0] = row_of[j1];
      j0 = j1;
    } while (j0 != 0);
  }
  std::vector<std::size_t> column_of(n, 0);
  for (std::size_t j = 1; j <= n; ++j) {
    if (row_of[j] != 0) column_of[row_of[j] - 1] = j - 1;
  }
  return column_of;
}

std::vector<std::optional<std::size_t>> assign_regions(std::span<const Rect> screens,
                                                       std::span<const project::MapRegion> regions) {
  std::vector<std::optional<std::size_t>> result(screens.size());
  if (screens.empty() || regions.empty()) return result;

  std::vector<Rect> region_rects;
  region_rects.reserve(regions.size());
  for (const project::MapRegion& r : regions) region_rects.push_back(r.rect);

  const std::vector<Rect> screens_n = normalise_rects(screens, true);
  const std::vector<Rect> regions_n = normalise_rects(region_rects, false);
  float screen_area = 0.0F;
  for (const Rect& r : screens) screen_area += r[2] * r[3];
  float region_area = 0.0F;
  for (const Rect& r : region_rects) region_area += r[2] * r[3];

  const std::size_t n = std::max(screens.size(), regions.size());
  std::vector<double> cost(n * n, kPaddingCost);
  for (std::size_t i = 0; i < screens.size(); ++i) {
    for (std::size_t j = 0; j < regions.size(); ++j) {
      cost[i * n + j] = pair_cost(screens[i], screens_n[i], screen_area, region_rects[j], regions_n[j], region_area);
    }
  }

  const std::vector<std::size_t> column_of = min_cost_assignment(cost, n);
  for (std::size_t i = 0; i < screens.size(); ++i) {
    const std::size_t j = column_of[i];
    // The limit applies after solving, so a screen refused here is not offered another region.
    if (j < regions.size() && cost[i * n + j] < kMaxPairCost) result[i] = j;
  }
  return result;
}

}  // namespace tarnis::ledmap
