/*
 * Works out and paints the overlays that lie over the 3D view: the measuring line, the fixture
 * labels and the lux legend. World points reach the screen through project_point, which gives none
 * for a point the camera cannot show, so callers carry optionals or drop the point. For labels,
 * label_candidates yields the fixtures in view, nearest first, and fixture_label_patches the data
 * behind their addresses. paint_fixture_labels takes both and asks one LabelBoxes for room label
 * by label. Earlier candidates claim room first, so their order decides which labels appear.
 */
#include "app/tools_ui.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <glm/geometric.hpp>
#include <glm/vec4.hpp>

#include "app/fonts.hpp"
#include "app/list_helpers.hpp"
#include "i18n/i18n.hpp"
#include "lights/engine.hpp"

namespace tarnis::app::tools_ui {

namespace {

constexpr Rgba kAmber{255, 210, 60, 255};
constexpr Rgba kBlack{0, 0, 0, 255};
constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kLabelRing{255, 140, 40, 255};
constexpr Rgba kLabelLead{255, 255, 255, 60};
constexpr Rgba kLabelFill{0, 0, 0, 180};
constexpr Rgba kLegendFill{0, 0, 0, 190};

constexpr float kLabelTextSize = 9.5f;
// Points whose clip w is not above this are dropped: dividing by zero has no result, and a
// negative w would mirror a point behind the eye onto the screen.
constexpr float kMinClipW = 1e-4f;

// Grid cells of the label boxes, points: a few labels wide, so a new box
// meets the boxes of at most four cells.
constexpr float kLabelCell = 64.0f;
// Cells of the map of blocked places, points: fine enough that a point
// near a placed box is settled by the map, coarse enough to clear cheaply.
constexpr float kFineCell = 4.0f;

// The height is held to at least 1 so that a collapsed view does not divide by zero.
glm::mat4 matrix_for(const project::Camera& camera, const ViewRect& rect) {
  return camera.view_proj(rect.size.x / std::max(rect.size.y, 1.0f));
}

}  // namespace

// ---- projection

std::optional<glm::vec2> project_point(const glm::mat4& view_proj, const ViewRect& rect, glm::vec3 world) {
  const glm::vec4 clip = view_proj * glm::vec4(world, 1.0f);
  // Written as a negation so that a NaN w is refused too.
  if (!(clip.w > kMinClipW)) return std::nullopt;
  // Clip space runs from -1 to 1 with y up, the screen with y down, hence the minus for y. With a
  // view at (100, 50) of size 800 × 600, clip (1, 1) at w = 2 becomes the fractions (0.75, 0.25)
  // and the point (700, 200).
  return rect.min + rect.size * glm::vec2(0.5f + 0.5f * clip.x / clip.w, 0.5f - 0.5f * clip.y / clip.w);
}

// The result keeps one entry per point in the same order, empty where a point has no place, so an
// index serves both lists.
std::vector<std::optional<glm::vec2>> project_points(const project::Camera& camera, const ViewRect& rect,
                                                     std::span<const glm::vec3> points) {
  const glm::mat4 m = matrix_for(camera, rect);
  std::vector<std::optional<glm::vec2>> out;
  out.reserve(points.size());
  for (const glm::vec3& p : points) out.push_back(project_point(m, rect, p));
  return out;
}

// ---- tape measure

std::string length_text(float metres) {
  // The choice is made before rounding: 9.996 still takes two decimals and reads "10.00 m", while
  // 12.34 reads "12.3 m".
  return std::fabs(metres) < 10.0f ? fmt::format("{:.2f} m", metres) : fmt::format("{:.1f} m", metres);
}

std::string measure_caption(glm::vec3 a, glm::vec3 b) {
  const glm::vec3 d = b - a;
  // z is the height axis, so the horizontal part is x and y alone. From (0, 0, 0) to (3, 4, 12)
  // the length is 13.0 m, the horizontal part 5.00 m and the height 12.0 m.
  const float horizontal = std::sqrt(d.x * d.x + d.y * d.y);
  return i18n::tr_format("{}  (ngang {} · cao {})", length_text(glm::length(d)), length_text(horizontal),
                         length_text(std::fabs(d.z)));
}

std::string point_text(glm::vec3 p) { return fmt::format("({:.2f}, {:.2f}, {:.2f})", p.x, p.y, p.z); }

// Words that are not wholly a finite number are left out without a placeholder, so "1.5 2x 3"
// gives two values and the 3 moves to index 1. Callers that need a fixed count must check the
// size.
std::vector<float> parse_floats(std::string_view text) {
  std::vector<float> out;
  for (const std::string_view word : split_words(text)) {
    float value = 0.0f;
    const char* end = word.data() + word.size();
    const auto [ptr, ec] = std::from_chars(word.data(), end, value);
    // from_chars stops at the first character it cannot use, so ptr must have reached the end. It
    // also accepts "inf" and "nan", which isfinite turns away.
    if (ec == std::errc() && ptr == end && std::isfinite(value)) out.push_back(value);
  }
  return out;
}

std::optional<std::uint32_t> fraction_pixel(float f, std::uint32_t side) {
  // std::clamp with an upper bound below the lower one is undefined, so a
  // side of 0 picks nothing.
  if (side == 0 || !std::isfinite(f)) return std::nullopt;
  // A fraction of 1 would land one past the last pixel: with a side of 1920, 0.5 picks 960, 1.0
  // picks 1919 and negative fractions pick 0. Doubles hold every 32-bit side exactly, which floats
  // do not.
  const double pixel = std::clamp(double(f) * double(side), 0.0, double(side) - 1.0);
  return static_cast<std::uint32_t>(pixel);
}

void paint_measure(Painter& paint, const ViewRect& rect, const project::Camera& camera,
                   std::span<const glm::vec3> points, bool measure_on) {
  const std::vector<std::optional<glm::vec2>> screen = project_points(camera, rect, points);
  for (const std::optional<glm::vec2>& s : screen)
    if (s) paint.circle(*s, 4.0f, kAmber, true, 1.0f);
  // One visible point still gets its dot, but the line and caption need exactly two points, both
  // projected.
  if (screen.size() == 2 && screen[0] && screen[1]) {
    const glm::vec2 a = *screen[0], b = *screen[1];
    paint.line(a, b, kAmber, 2.5f);
    // Measured between the world points, so the caption does not change with the camera.
    const std::string caption = measure_caption(points[0], points[1]);
    const glm::vec2 box = paint.text_size(15.0f, caption) + glm::vec2(10.0f, 6.0f);
    // Centres the box 16 points above the line's middle: ends at (100, 200) and (300, 200) put its
    // centre at (200, 184).
    const glm::vec2 min = 0.5f * (a + b) - glm::vec2(0.0f, 16.0f) - 0.5f * box;
    paint.rect(min, min + box, kAmber, true, 4.0f, 1.0f);
    paint.text(min + glm::vec2(5.0f, 3.0f), 15.0f, kBlack, caption);
  }
  if (measure_on) {
    const std::string hint = drawable(i18n::tr("📏 Bấm điểm thứ nhất rồi điểm thứ hai"));
    const float width = paint.text_size(14.0f, hint).x;
    paint.text({rect.min.x + 0.5f * (rect.size.x - width), rect.min.y + 40.0f}, 14.0f, kAmber, hint);
  }
}

// ---- fixture labels

lights::DmxStart LabelPatch::address(std::uint64_t number) const {
  // A group without a type, or a number past its count, gives {0, 0}, which label_text writes as
  // "0.000".
  if (type == nullptr || number >= count) return {0, 0};
  return lights::fixture_address(*type, number, channels);
}

// Patches share the groups' indices. Each keeps the pointer match_types returned, so what that
// points to must outlive the patches.
std::vector<LabelPatch> fixture_label_patches(std::span<const lights::detect::FixtureGroup> groups,
                                              const project::LightsConfig& config) {
  const std::vector<const project::TypeConfig*> types = lights::engine::match_types(groups, config);
  std::vector<LabelPatch> out(groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g) {
    out[g].count = groups[g].count;
    if (g < types.size() && types[g] != nullptr) {
      out[g].type = types[g];
      out[g].channels = lights::footprint(*types[g]);
    }
  }
  return out;
}

std::string_view label_name(std::string_view group_name) {
  // Without " (" find gives npos and the whole name stays: "Spot (12)" becomes "Spot". The result
  // views the caller's text and must not outlive it.
  return group_name.substr(0, group_name.find(" ("));
}

// The number counts from 0 and is shown from 1. Name "Spot", number 4 and address {2, 7} give
// "Spot #5" over "2.007". Writing into `out` lets one string serve many labels.
void label_text(std::string& out, std::string_view name, std::uint64_t number, lights::DmxStart address) {
  char digits[24];
  out.assign(name);
  out += " #";
  out.append(digits, std::to_chars(digits, digits + sizeof digits, number + 1).ptr);
  out += '\n';
  out.append(digits, std::to_chars(digits, digits + sizeof digits, address.first).ptr);
  out += '.';
  const std::size_t length = std::size_t(std::to_chars(digits, digits + sizeof digits, address.second).ptr - digits);
  // Pads the second part to three digits; a longer one is written whole.
  if (length < 3) out.append(3 - length, '0');
  out.append(digits, length);
}

std::vector<FixtureLabel> label_candidates(std::span<const lights::detect::DetectedFixture> fixtures,
                                           const glm::mat4& view_proj, glm::vec3 eye, const ViewRect& rect) {
  std::vector<FixtureLabel> out;
  std::vector<std::uint64_t> seen;  // fixtures met so far per group
  const glm::vec2 max = rect.min + rect.size;
  for (std::size_t i = 0; i < fixtures.size(); ++i) {
    const lights::detect::DetectedFixture& f = fixtures[i];
    if (f.group >= seen.size()) seen.resize(std::size_t(f.group) + 1, 0);
    // Counted before the distance and view tests, so a fixture keeps its number while the camera
    // moves and others drop out.
    const std::uint64_t number = seen[f.group]++;
    const float distance = glm::length(f.centre - eye);
    // The negation drops a NaN distance as well, which the sort below could not order.
    if (!(distance <= kLabelReach)) continue;
    const std::optional<glm::vec2> s = project_point(view_proj, rect, f.centre);
    if (!s || !(s->x >= rect.min.x && s->y >= rect.min.y && s->x <= max.x && s->y <= max.y)) continue;
    out.push_back({*s, i, distance, number, f.group});
  }
  // Stable, so fixtures at equal distance keep their list order and compete for room in the same
  // order each time.
  std::stable_sort(out.begin(), out.end(),
                   [](const FixtureLabel& a, const FixtureLabel& b) { return a.distance < b.distance; });
  return out;
}

// `least` is the smallest box that find_place will be asked about; the map of blocked places is
// computed for it. Falling back to 0 only marks fewer places, and the exact tests decide the rest.
LabelBoxes::LabelBoxes(const ViewRect& rect, glm::vec2 least) : rect_(rect), least_(glm::max(least, glm::vec2(0.0f))) {
  if (!std::isfinite(least_.x) || !std::isfinite(least_.y)) least_ = glm::vec2(0.0f);
  // At least one cell, so the clamps in column and row have a valid range. A view 1920 points wide
  // has 30 columns; past the cap of 1024, farther boxes share the last one.
  const auto cells = [](float side) {
    const float n = std::ceil(std::max(side, 0.0f) / kLabelCell);
    return std::clamp(int(std::isfinite(n) ? n : 1.0f), 1, 1024);
  };
  columns_ = cells(rect.size.x);
  rows_ = cells(rect.size.y);
  cells_.assign(std::size_t(columns_) * std::size_t(rows_), kNone);
  const auto fine = [](float side) {
    const float n = std::ceil(std::max(side, 0.0f) / kFineCell);
    return std::clamp(int(std::isfinite(n) ? n : 1.0f), 1, 8192);
  };
  fine_columns_ = fine(rect.size.x);
  fine_rows_ = fine(rect.size.y);
  blocked_.assign(std::size_t(fine_columns_) * std::size_t(fine_rows_), 0);
}

// Bit k says that place k of find_place is taken for a box of at least `least_`. A 0 settles
// nothing: the point may lie off the map or in a cell only partly blocked.
std::uint8_t LabelBoxes::blocked(glm::vec2 p) const {
  const float fx = (p.x - rect_.min.x) * (1.0f / kFineCell);
  const float fy = (p.y - rect_.min.y) * (1.0f / kFineCell);
  if (!(fx >= 0.0f && fy >= 0.0f && fx < float(fine_columns_) && fy < float(fine_rows_))) return 0;
  return blocked_[std::size_t(fy) * std::size_t(fine_columns_) + std::size_t(fx)];
}

// Clamped before truncating, so negative offsets land in cell 0 without a
// floor call (boxes reaching here are finite).
int LabelBoxes::column(float x) const {
  return int(std::clamp((x - rect_.min.x) * (1.0f / kLabelCell), 0.0f, float(columns_ - 1)));
}
int LabelBoxes::row(float y) const {
  return int(std::clamp((y - rect_.min.y) * (1.0f / kLabelCell), 0.0f, float(rows_ - 1)));
}

// Gives the index of a box that touches, or kNone. The comparisons are strict, so a gap of exactly
// 1 point is allowed: a box ending at x = 100 leaves room for one starting at 101.
std::uint32_t LabelBoxes::refusal(glm::vec2 min, glm::vec2 max) const {
  // Two boxes touch when they are less than 1 point apart on both axes.
  const int x0 = column(min.x - 1.0f), x1 = column(max.x + 1.0f);
  // The search is widened by the same 1 point, or a close box filed only in the next cell would be
  // missed.
  const int y0 = row(min.y - 1.0f), y1 = row(max.y + 1.0f);
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      for (std::uint32_t l = cells_[std::size_t(y) * std::size_t(columns_) + std::size_t(x)]; l != kNone;
           l = links_[l].next) {
        const std::uint32_t i = links_[l].box;
        const Box& b = boxes_[i];
        if (b.min.x < max.x + 1.0f && min.x < b.max.x + 1.0f && b.min.y < max.y + 1.0f && min.y < b.max.y + 1.0f)
          return i;
      }
    }
  }
  return kNone;
}

bool LabelBoxes::fits(glm::vec2 min, glm::vec2 max) const {
  const glm::vec2 rmax = rect_.min + rect_.size;
  if (!(min.x >= rect_.min.x && min.y >= rect_.min.y && max.x <= rmax.x && max.y <= rmax.y)) return false;
  return refusal(min, max) == kNone;
}

// Does not test for room: callers ask find_place or fits first. Boxes that are not finite are
// ignored, since column and row could not convert them to cells.
void LabelBoxes::add(glm::vec2 min, glm::vec2 max) {
  if (!std::isfinite(min.x) || !std::isfinite(min.y) || !std::isfinite(max.x) || !std::isfinite(max.y)) return;
  const auto index = std::uint32_t(boxes_.size());
  boxes_.push_back({min, max});
  const int x0 = column(min.x), x1 = column(max.x);
  const int y0 = row(min.y), y1 = row(max.y);
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      std::uint32_t& first = cells_[std::size_t(y) * std::size_t(columns_) + std::size_t(x)];
      // The new link becomes the head of the cell's chain and points to the old head. Links are
      // indices, so they survive the vector's growth.
      links_.push_back({index, first});
      first = std::uint32_t(links_.size() - 1);
    }
  // Where a `least` box at place k of point p touches this box: a box
  // from p + o to p + o + least touches when p lies strictly between
  // min − 1 − least − o and max + 1 − o on both axes. The fine cells wholly
  // inside that are marked.
  const glm::vec2 offsets[4] = {{4.0f, -2.0f - least_.y},
                                {4.0f, 4.0f},
                                {-4.0f - least_.x, -2.0f - least_.y},
                                {-4.0f - least_.x, 4.0f}};
  // offsets[k] must describe the same corner as places[k] in find_place, or the bits would refuse
  // the wrong place. For a view at x = 0, a box from 100 to 140, least width 20 and k = 1, p.x
  // must lie between 75 and 137, which marks cells 19 to 33, points 76 to 136.
  for (std::size_t k = 0; k < 4; ++k) {
    const glm::vec2 lo = min - 1.0f - least_ - offsets[k] - rect_.min;
    const glm::vec2 hi = max + 1.0f - offsets[k] - rect_.min;
    // Cells [c·s, (c + 1)·s) with c·s > lo and (c + 1)·s <= hi.
    // Held to the map before the conversion, which a far box would overflow.
    const auto cell = [](float v, int cells) {
      // The lower bound is -1, not 0, so that the + 1 below still reaches cell 0 for a range that
      // begins left of or above the map.
      return int(std::clamp(std::floor(v / kFineCell), -1.0f, float(cells)));
    };
    const int cx0 = std::max(cell(lo.x, fine_columns_) + 1, 0);
    const int cy0 = std::max(cell(lo.y, fine_rows_) + 1, 0);
    const int cx1 = cell(hi.x, fine_columns_);
    const int cy1 = cell(hi.y, fine_rows_);
    const auto bit = std::uint8_t(1u << k);
    for (int y = cy0; y < cy1; ++y) {
      std::uint8_t* row_start = blocked_.data() + std::size_t(y) * std::size_t(fine_columns_);
      for (int x = cx0; x < cx1; ++x) row_start[x] |= bit;
    }
  }
}

// Tries right above, right below, left above, left below, and returns the top left corner of the
// first that fits. `box` must be no smaller than `least_` on either axis, or the map could refuse
// a place that is free.
std::optional<glm::vec2> LabelBoxes::find_place(glm::vec2 p, glm::vec2 box) const {
  const float right = p.x + 4.0f, left = p.x - 4.0f - box.x;
  const float above = p.y - 2.0f - box.y, below = p.y + 4.0f;
  const glm::vec2 places[4] = {{right, above}, {right, below}, {left, above}, {left, below}};
  const glm::vec2 rmax = rect_.min + rect_.size;
  const std::uint8_t blocked_places = blocked(p);
  if (blocked_places == 0xF) return std::nullopt;
  for (std::size_t k = 0; k < 4; ++k) {
    if (blocked_places & (1u << k)) continue;
    const glm::vec2 min = places[k], max = min + box;
    if (!(min.x >= rect_.min.x && min.y >= rect_.min.y && max.x <= rmax.x && max.y <= rmax.y)) continue;
    // The box that last refused this place is tried first, which spares the cell walk when
    // neighbouring points run into the same one. Its index stays valid because add only appends.
    if (const std::uint32_t last = last_refusal_[k]; last != kNone) {
      const Box& b = boxes_[last];
      if (b.min.x < max.x + 1.0f && min.x < b.max.x + 1.0f && b.min.y < max.y + 1.0f && min.y < b.max.y + 1.0f)
        continue;
    }
    const std::uint32_t refused = refusal(min, max);
    if (refused == kNone) return min;
    last_refusal_[k] = refused;
  }
  return std::nullopt;
}

// Records the box only when a place was found, so a refused label takes no room from later ones.
std::optional<glm::vec2> LabelBoxes::place(glm::vec2 p, glm::vec2 box) {
  const std::optional<glm::vec2> min = find_place(p, box);
  if (min) add(*min, *min + box);
  return min;
}

std::size_t paint_fixture_labels(Painter& paint, const ViewRect& rect, std::span<const FixtureLabel> candidates,
                                 std::span<const lights::detect::FixtureGroup> groups,
                                 std::span<const LabelPatch> patches) {
  // Most candidates of a dense rig find no place. Each place is anchored at
  // the corner nearest the fixture, so a smaller box lies inside the full
  // one at every place: when even the smallest box this group's labels can
  // have (its name and " #", one line) finds no place, the label's text is
  // neither made nor measured. Appending text never makes it smaller.
  std::vector<std::string_view> names(groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g) names[g] = label_name(groups[g].name);
  std::string text;
  const auto smallest_box = [&](std::string_view name) {
    text.assign(name);
    text += " #";
    return paint.text_size(kLabelTextSize, text) + glm::vec2(4.0f, 2.0f);
  };
  // Made lazily per group, for the groups that have candidates; `least`
  // holds for every label, the unnamed ones of a group past the list too.
  std::vector<glm::vec2> smallest(groups.size(), glm::vec2(-1.0f));
  glm::vec2 least = smallest_box("");
  for (const FixtureLabel& c : candidates) {
    const std::uint64_t group = c.group;
    // A width of -1 marks a group not yet measured; a measured one includes the padding.
    if (group >= groups.size() || smallest[group].x >= 0.0f) continue;
    smallest[group] = smallest_box(names[group]);
    // Taken over the groups met here, so that no box tried below is smaller than the one the map
    // is built for.
    least = glm::min(least, smallest[group]);
  }
  LabelBoxes boxes(rect, least);
  std::size_t drawn = 0;
  for (const FixtureLabel& c : candidates) {
    if (drawn >= kMaxLabels) break;
    const std::uint64_t group = c.group;
    const std::string_view name = group < groups.size() ? names[group] : std::string_view();
    const glm::vec2 p = c.screen;
    // A cheap test that records nothing; only a label that passes has its text made.
    if (!boxes.find_place(p, group < groups.size() ? smallest[group] : least)) continue;
    const lights::DmxStart address = group < patches.size() ? patches[group].address(c.number) : lights::DmxStart{};
    label_text(text, name, c.number, address);
    const glm::vec2 box = paint.text_size(kLabelTextSize, text) + glm::vec2(4.0f, 2.0f);
    // The full box may fail where the smallest fitted, or end at another corner, so the search
    // runs again with its real size.
    const std::optional<glm::vec2> min = boxes.place(p, box);
    if (!min) continue;
    paint.circle(p, 3.0f, kLabelRing, false, 1.0f);
    // Painted before the box, whose fill then dims the end that runs to its centre.
    paint.line(p, *min + 0.5f * box, kLabelLead, 0.5f);
    paint.rect(*min, *min + box, kLabelFill, true, 2.0f, 1.0f);
    paint.text(*min + glm::vec2(2.0f, 1.0f), kLabelTextSize, kWhite, text);
    ++drawn;
  }
  return drawn;
}

// ---- lux legend

glm::vec3 lerp_axes(glm::vec3 a, glm::vec3 b, float u) { return a + u * (b - a); }

// A logarithmic scale from 0 lux at 0 to 3000 lux at 1; adding 1 gives 0 lux a logarithm. 100 lux
// lies at log 101 / log 3001, about 0.58, and larger values than 3000 stay at 1.
float lux_position(float lux) {
  const float t = std::log10(1.0f + lux) / std::log10(3001.0f);
  return std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
}

Rgba ramp_colour(float t) {
  t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
  // Finds the stretch between two stops that holds t. The search ends at the last but one, so i +
  // 1 is a valid stop; the stops must rise strictly, or the division below meets zero.
  std::size_t i = 0;
  while (i + 2 < kLuxStops.size() && t > kLuxStops[i + 1].t) ++i;
  const LuxStop& a = kLuxStops[i];
  const LuxStop& b = kLuxStops[i + 1];
  const glm::vec3 c = lerp_axes(a.rgb, b.rgb, (t - a.t) / (b.t - a.t));
  const auto byte = [](float v) { return std::uint8_t(std::clamp(v * 255.0f, 0.0f, 255.0f)); };
  return {byte(c.r), byte(c.g), byte(c.b), 255};
}

void paint_lux_legend(Painter& paint, const ViewRect& rect) {
  const glm::vec2 max = rect.min + rect.size;
  // The bar's top left corner. With the margins below, the backing ends 8 points from the view's
  // right edge and 10 from its bottom.
  const glm::vec2 o(max.x - 316.0f, max.y - 46.0f);
  const glm::vec2 back = o - glm::vec2(8.0f, 20.0f);
  paint.rect(back, back + glm::vec2(316.0f, 56.0f), kLegendFill, true, 4.0f, 1.0f);
  paint.text({o.x, o.y - 18.0f}, 11.0f, kWhite, i18n::tr("Độ rọi (lux)"));
  constexpr int kSteps = 60;
  for (int i = 0; i < kSteps; ++i) {
    const float t = float(i) / float(kSteps);
    const float x = o.x + 300.0f * t;
    // Steps are 5 points apart but 5.5 wide, so neighbours overlap and no seam shows between them.
    paint.rect({x, o.y}, {x + 5.5f, o.y + 12.0f}, ramp_colour(t), true, 0.0f, 1.0f);
  }
  for (const LuxTick& tick : kLuxTicks) {
    // Uses the bar's own 300 points and the logarithmic scale, so a tick at 100 lux would stand
    // about 173 points in.
    const float x = o.x + 300.0f * lux_position(tick.lux);
    paint.line({x, o.y + 12.0f}, {x, o.y + 16.0f}, kWhite, 1.0f);
    const float width = paint.text_size(9.5f, tick.label).x;
    paint.text({x - 0.5f * width, o.y + 17.0f}, 9.5f, kWhite, tick.label);
  }
}

}  // namespace tarnis::app::tools_ui
