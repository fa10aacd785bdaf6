#include "resolume/slice_map.hpp"

#include <algorithm>
#include <cmath>

namespace tarnis::resolume {

namespace {

constexpr float kMinSide = 0.001F;
constexpr float kCornerTolerance = 0.0001F;
// The server keeps whole pixels and may round one corner of a turned slice
// a pixel off its neighbours (2319 against 2320): a corner that close to an
// edge of the box (and within 1% of the side) lies on it.
constexpr float kSnapPixels = 1.0F;
constexpr float kSnapFraction = 0.01F;
// Pixels from the origin beyond which a corner is no place a set-up means.
constexpr float kFarOut = 1e6F;

using Order = std::array<std::size_t, 4>;

// Corner order of the output rectangle for each flip: mirrored left-right
// (1), top-bottom (2) or both (3).
constexpr std::array<Order, 4> kFlipOrder{{{0, 1, 2, 3}, {1, 0, 3, 2}, {3, 2, 1, 0}, {2, 3, 0, 1}}};

float snap_zero(float v) { return std::abs(v) < kMinSide ? 0.0F : v; }

// Which listed corner stands at each corner of the quad's bounding box in
// raster order (top-left, top-right, bottom-right, bottom-left): the pairing
// with the least sum of squared distances, the listed order winning ties.
// The server lists a turned slice from another corner (a slice turned by
// −90° from its bottom-left), always pairing input corner i with output
// corner i.
Order raster_order(const Quad& q) {
  float min_x = q[0][0];
  float min_y = q[0][1];
  float max_x = min_x;
  float max_y = min_y;
  for (const Point& p : q) {
    min_x = std::min(min_x, p[0]);
    min_y = std::min(min_y, p[1]);
    max_x = std::max(max_x, p[0]);
    max_y = std::max(max_y, p[1]);
  }
  const Quad box{{{min_x, min_y}, {max_x, min_y}, {max_x, max_y}, {min_x, max_y}}};
  const auto cost = [&](const Order& order) {
    double sum = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const double dx = double{q[order[k]][0]} - box[k][0];
      const double dy = double{q[order[k]][1]} - box[k][1];
      sum += dx * dx + dy * dy;
    }
    return sum;
  };
  Order order{0, 1, 2, 3};
  Order best = order;
  double best_cost = cost(order);
  while (std::next_permutation(order.begin(), order.end())) {
    const double c = cost(order);
    if (c < best_cost) {
      best_cost = c;
      best = order;
    }
  }
  return best;
}

// A corner's place across a side of the box, from its offset in pixels:
// 0 or 1 when it lies that close to an edge.
float normalised(float offset, float side) {
  const float near = std::max(kCornerTolerance * side, std::min(kSnapPixels, kSnapFraction * side));
  if (std::abs(offset) <= near) return 0.0F;
  if (std::abs(side - offset) <= near) return 1.0F;
  return offset / std::max(side, 0.000001F);
}

// Whether a quad can be mapped at all: every corner a finite number within
// kFarOut of the origin, so its sides are finite too. The server lets a
// slice overhang its output (or the composition) by any amount, and users
// park slices off the canvas on purpose: only numbers no set-up means are
// refused.
bool quad_sound(const Quad& q) {
  return std::all_of(q.begin(), q.end(), [](const Point& p) {
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::abs(p[0]) <= kFarOut && std::abs(p[1]) <= kFarOut;
  });
}

}  // namespace

bool slice_damaged(const Slice& slice) {
  // Bounds of sound corners lie within twice kFarOut; anything else in them
  // came from somewhere other than the corners.
  const bool bounds_sound = std::all_of(slice.input_bounds.begin(), slice.input_bounds.end(),
                                        [](float b) { return std::isfinite(b) && std::abs(b) <= 2 * kFarOut; });
  return !bounds_sound || !quad_sound(slice.input_quad) || !quad_sound(slice.output_quad);
}

bool slice_uv_quad(project::ScreenConfig& screen, const Slice& slice, bool from_output) {
  // The output shows the slice as the screen must: its corners in raster
  // order say which corner of either rectangle is the picture's top-left.
  const Order order = raster_order(slice.output_quad);
  Quad corners{};
  for (std::size_t k = 0; k < 4; ++k) {
    corners[k] = from_output ? slice.output_quad[order[kFlipOrder[slice.flip & 3U][k]]] : slice.input_quad[order[k]];
  }
  float min_x = corners[0][0];
  float min_y = corners[0][1];
  float max_x = min_x;
  float max_y = min_y;
  for (const Point& p : corners) {
    min_x = std::min(min_x, p[0]);
    min_y = std::min(min_y, p[1]);
    max_x = std::max(max_x, p[0]);
    max_y = std::max(max_y, p[1]);
  }
  const float w = snap_zero(max_x - min_x);
  const float h = snap_zero(max_y - min_y);
  min_x = snap_zero(min_x);
  min_y = snap_zero(min_y);
  // Also refuses NaN and infinite sides.
  if (!(w >= kMinSide) || !(h >= kMinSide) || !std::isfinite(w) || !std::isfinite(h)) return false;

  screen.rect = {min_x, min_y, w, h};
  std::array<project::RectPoint, 4> uv{};
  bool plain = true;
  for (std::size_t k = 0; k < 4; ++k) {
    uv[k] = {normalised(corners[k][0] - min_x, w), normalised(corners[k][1] - min_y, h)};
    plain = plain && uv[k][0] == kUnitQuad[k][0] && uv[k][1] == kUnitQuad[k][1];
  }
  screen.quad = plain ? std::nullopt : std::optional(uv);
  screen.masks = from_output ? std::vector<project::Mask>() : normalise_slice_masks(slice.masks, screen.rect);
  screen.slice = slice_label(slice);
  screen.slice_id = slice.unique_id != 0 ? std::optional(slice.unique_id) : std::nullopt;
  screen.slice_out = from_output;
  return true;
}

std::vector<project::Mask> normalise_slice_masks(std::span<const project::Mask> masks, const std::array<float, 4>& rect) {
  std::vector<project::Mask> out;
  out.reserve(masks.size());
  for (const project::Mask& mask : masks) {
    project::Mask m;
    m.keep_inside = mask.keep_inside;
    for (const auto& contour : mask.contours) {
      auto& c = m.contours.emplace_back();
      c.reserve(contour.size());
      for (const project::RectPoint& p : contour) c.push_back({(p[0] - rect[0]) / rect[2], (p[1] - rect[1]) / rect[3]});
    }
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace tarnis::resolume
