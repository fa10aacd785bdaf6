/*
 * Adds program-made fixtures to a detection result: LED matrices standing on the deck, lasers near
 * its front edge and lasers above a given point. Lateral positions are spread evenly, and the two
 * deck rows then search along the facing axis for a deck cell, leaving a fixture out when none is
 * found. A row's fixtures are pushed first and already carry the index of the group to come, so
 * append_group has to follow before another group is added. A group of the same kind already
 * present stops a call, so repeating it does not double the rows.
 */
#include "performers/auto_fixtures.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "lights/detect.hpp"
#include "performers/stage_area.hpp"

namespace tarnis::performers {
namespace {

constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kMatrixIds = kTop;         // 2^64 - 1 - i
constexpr std::uint64_t kFrontLaserIds = kTop - 100;  // 2^64 - 101 - i
constexpr std::uint64_t kTopLaserIds = kTop - 200;    // 2^64 - 201 - i
constexpr std::uint32_t kMaxMatrices = 256;
constexpr std::uint32_t kMaxFrontLasers = 16;
constexpr std::uint32_t kMaxTopLasers = 8;

// Clamps, sending NaN to the low end so a bad width still gives a sane span.
float clamp_value(float v, float lo, float hi) {
  // Comparisons with NaN are false, so the negated test catches it where `v < lo` would let it
  // through.
  if (!(v >= lo)) return lo;
  return std::min(v, hi);
}

bool has_kind(const lights::detect::DetectionResult& fixtures, std::uint8_t kind) {
  return std::any_of(fixtures.groups.begin(), fixtures.groups.end(),
                     [&](const lights::detect::FixtureGroup& g) { return g.kind == kind; });
}

// Lateral position of fixture i of a row of n spread over [-span, span].
float spread(std::uint32_t i, std::uint32_t n, float span) {
  // A lone fixture stands in the middle, where the formula would divide by zero. Five over a span
  // of 12 stand at -12, -6, 0, 6 and 12.
  if (n == 1) return 0.0F;
  return static_cast<float>(i) * 2.0F * span / static_cast<float>(n - 1) - span;
}

std::optional<std::int64_t> column_of(const StageArea& area, float lateral) {
  const float c = std::floor((lateral - area.lat0) / area.cell);
  // The range is tested on the float, because casting NaN or a value too large for the integer is
  // undefined. With lat0 -10 and cell 0.25, lateral 0.1 gives column 40.
  if (!(c >= 0.0F && c < static_cast<float>(area.cols))) return std::nullopt;
  return static_cast<std::int64_t>(c);
}

bool deck_at(const StageArea& area, std::int64_t column, float distance) {
  const float r = std::floor((distance - area.dist0) / area.cell);
  if (!(r >= 0.0F && r < static_cast<float>(area.rows))) return false;
  return area.deck_cell(column, static_cast<std::int64_t>(r));
}

glm::vec3 plan_point(const project::ScreenFrame& f, float lateral, float distance) {
  return f.centre + f.side * lateral + f.facing * distance;
}

// Half extents along the world axes; the absolute values keep them positive whichever way the
// screen faces. Side along x and facing along y give (0.16, 0.2, 0.1).
glm::vec3 laser_half(const project::ScreenFrame& f) {
  const glm::vec3 fa = glm::abs(f.facing), sa = glm::abs(f.side);
  return fa * 0.2F + sa * 0.16F + glm::vec3{0.0F, 0.0F, 0.1F};
}

glm::vec3 matrix_half(const project::ScreenFrame& f) {
  const glm::vec3 fa = glm::abs(f.facing), sa = glm::abs(f.side);
  return sa * 0.3F + fa * 0.06F + glm::vec3{0.0F, 0.0F, 0.3F};
}

lights::detect::DetectedFixture fixture(const lights::detect::DetectionResult& fixtures, std::uint64_t id,
                                        const glm::vec3& pos, const glm::vec3& half, const project::ScreenFrame& f) {
  lights::detect::DetectedFixture d;
  d.path = {id};
  d.group = fixtures.groups.size();  // the index the row's group will have
  d.id = id;
  d.has_lens = false;
  d.centre = pos;
  d.half = half;
  d.x_axis = f.side;
  d.y_axis = f.facing;
  d.z_axis = {0.0F, 0.0F, 1.0F};
  return d;
}

void append_group(lights::detect::DetectionResult& fixtures, std::string key, std::string name, std::uint64_t count,
                  float size, std::uint8_t kind) {
  lights::detect::FixtureGroup g;
  g.key = std::move(key);
  g.name = std::move(name);
  g.count = count;
  g.size = size;
  g.kind = kind;
  fixtures.groups.push_back(std::move(g));
}

}  // namespace

void auto_led_matrix(lights::detect::DetectionResult& fixtures, const StageArea& area, std::uint32_t count,
                     std::uint32_t grid, float screen_width) {
  if (count == 0 || area.cols == 0 || area.rows == 0 || has_kind(fixtures, lights::detect::kind_code::kMatrix)) return;
  // One edge distance, taken on the centre line, is the starting point for the whole row.
  const std::optional<float> front = area.front_edge(0.0F, 1.5F);
  if (!front) return;
  const std::uint32_t n = std::min(count, kMaxMatrices);
  // Half the width is held to 3..30 m before scaling: a 20 m screen gives 8 m to each side, a 4 m
  // one 2.4 m.
  const float span = clamp_value(screen_width * 0.5F, 3.0F, 30.0F) * 0.8F;
  const project::ScreenFrame& f = area.frame;
  const glm::vec3 half = matrix_half(f);
  std::uint64_t placed = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const float lateral = spread(i, n, span);
    const std::optional<std::int64_t> column = column_of(area, lateral);
    if (!column) continue;
    // 5 m behind the front edge, then alternately nearer and farther.
    for (int k = 0; k < 24; ++k) {
      // Integer division pairs the tries: with the front edge at 12 m, k = 2 and 3 test 7.25 and
      // 6.75 m, and the last pair lies 2.75 m either side of 7 m.
      const float offset = 0.25F * static_cast<float>(k / 2);
      const float d = *front - 5.0F + (k % 2 == 0 ? offset : -offset);
      if (!deck_at(area, *column, d)) continue;
      glm::vec3 pos = plan_point(f, lateral, d);
      // Replaces the height taken from the screen's centre with one above the deck; the two
      // products follow a tilted frame and are zero when its axes are level.
      pos.z = area.deck_z + 0.65F + f.side.z * lateral + f.facing.z * d;
      // Ids count down by fixtures placed, not by i, so a skipped position leaves no gap.
      fixtures.fixtures.push_back(fixture(fixtures, kMatrixIds - placed, pos, half, f));
      ++placed;
      break;
    }
  }
  if (placed == 0) return;
  const std::string cells = std::to_string(std::clamp<std::uint32_t>(grid, 2, 8));
  append_group(fixtures, kLedMatrixKey, "LED MATRIX " + cells + "x" + cells, placed, 0.6F, lights::detect::kind_code::kMatrix);
}

void auto_lasers(lights::detect::DetectionResult& fixtures, const StageArea& area, std::uint32_t front_count,
                 std::uint32_t top_count, glm::vec3 top_point, float screen_width) {
  // Tested once, ahead of both rows: a test after the front row would find that row's own group
  // and suppress the top row.
  if (has_kind(fixtures, lights::detect::kind_code::kLaser)) return;
  const project::ScreenFrame& f = area.frame;
  const glm::vec3 half = laser_half(f);

  if (front_count != 0 && area.cols != 0 && !area.cells.empty()) {
    const float span = clamp_value(screen_width * 0.5F, 3.0F, 30.0F) * 0.85F;
    std::uint64_t placed = 0;
    // The spacing follows the setting's count even past the row's limit.
    for (std::uint32_t i = 0; i < std::min(front_count, kMaxFrontLasers); ++i) {
      // With 20 set on a 20 m screen, the 16 lasers made run from -8.5 m to about 4.9 m.
      const float lateral = spread(i, front_count, span);
      const std::optional<std::int64_t> column = column_of(area, lateral);
      // Looked up for each laser, so the row follows a front edge that is not straight.
      const std::optional<float> edge = area.front_edge(lateral, 0.6F);
      if (!column || !edge) continue;
      for (int t = 0; t < 8; ++t) {
        // The eight tries reach from 0.45 m to 2.2 m behind the edge.
        const float d = *edge - 0.45F - 0.25F * static_cast<float>(t);
        if (!deck_at(area, *column, d)) continue;
        glm::vec3 pos = plan_point(f, lateral, d);
        pos.z = area.deck_z + 0.12F + f.side.z * lateral + f.facing.z * d;
        fixtures.fixtures.push_back(fixture(fixtures, kFrontLaserIds - placed, pos, half, f));
        ++placed;
        break;
      }
    }
    if (placed != 0) {
      append_group(fixtures, kLaserFrontKey, "LASER RGB 5W (auto)", placed, 0.35F, lights::detect::kind_code::kLaser);
    }
  }

  if (top_count != 0) {
    const std::uint32_t m = std::min(top_count, kMaxTopLasers);
    const float span = clamp_value(screen_width * 0.5F, 2.0F, 30.0F) * 0.4F;
    for (std::uint32_t i = 0; i < m; ++i) {
      const float lateral = spread(i, top_count, span);
      glm::vec3 pos = top_point + f.side * lateral + f.facing * 0.4F;
      pos.z = top_point.z + 0.45F + f.side.z * lateral + 0.4F * f.facing.z;
      // There is no deck test in this row, so none is skipped and i can number the ids directly.
      fixtures.fixtures.push_back(fixture(fixtures, kTopLaserIds - i, pos, half, f));
    }
    append_group(fixtures, kLaserTopKey, "LASER RGB 20W (auto)", m, 0.4F, lights::detect::kind_code::kLaser);
  }
}

}  // namespace tarnis::performers
