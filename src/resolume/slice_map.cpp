#include "resolume/slice_map.hpp"

#include <algorithm>
#include <cmath>

namespace tarnis::resolume {

namespace {

constexpr float kMinSide = 0.001F;
constexpr float kCornerTolerance = 0.0001F;

// Corner order of the output rectangle for each flip: mirrored left-right
// (1), top-bottom (2) or both (3).
constexpr std::array<std::array<int, 4>, 4> kFlipOrder{{{0, 1, 2, 3}, {1, 0, 3, 2}, {3, 2, 1, 0}, {2, 3, 0, 1}}};

float snap_zero(float v) { return std::abs(v) < kMinSide ? 0.0F : v; }

}  // namespace

void slice_uv_quad(project::ScreenConfig& screen, const Slice& slice, bool from_output) {
  Quad corners = slice.input_quad;
  if (from_output) {
    const auto& order = kFlipOrder[slice.flip & 3U];
    for (std::size_t k = 0; k < 4; ++k) corners[k] = slice.output_quad[static_cast<std::size_t>(order[k])];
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
  // Also refuses NaN sides.
  if (!(w >= kMinSide) || !(h >= kMinSide)) return;

  screen.rect = {min_x, min_y, w, h};
  std::array<project::RectPoint, 4> uv{};
  bool plain = true;
  for (std::size_t k = 0; k < 4; ++k) {
    uv[k] = {(corners[k][0] - min_x) / std::max(w, 0.000001F), (corners[k][1] - min_y) / std::max(h, 0.000001F)};
    plain = plain && std::abs(uv[k][0] - kUnitQuad[k][0]) <= kCornerTolerance &&
            std::abs(uv[k][1] - kUnitQuad[k][1]) <= kCornerTolerance;
  }
  screen.quad = plain ? std::nullopt : std::optional(uv);
  screen.masks = from_output ? std::vector<project::Mask>() : normalise_slice_masks(slice.masks, screen.rect);
  screen.slice = slice_label(slice);
  screen.slice_id = slice.unique_id != 0 ? std::optional(slice.unique_id) : std::nullopt;
  screen.slice_out = from_output;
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
