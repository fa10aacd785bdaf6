#include "mapping/pixel_map.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "project/screen.hpp"
#include "project/sources.hpp"

namespace tarnis::mapping {

namespace {

constexpr float kMinCanvas = 24.0F;
constexpr float kMinFit = 0.0001F;
constexpr float kMaxPointsPerPixel = 48.0F;
constexpr float kMinZoom = 0.25F;
constexpr float kMinMaxZoom = 2.0F;
constexpr float kWheelRate = 0.0025F;
constexpr float kFactorDeadband = 0.0001F;
constexpr float kGridFromScale = 8.0F;
constexpr double kGridMaxLines = 400.0;
constexpr float kHandleReach = 6.0F;    // points either side of an edge
constexpr float kHandleMinSide = 18.0F;  // below this in both sides, the inside only moves
constexpr float kSnapPoints = 6.0F;
constexpr double kGuideReach = 0.5;
constexpr double kMinAspect = 0.000001;

bool finite(glm::vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }
bool finite(const Rect& r) { return std::all_of(r.begin(), r.end(), [](float v) { return std::isfinite(v); }); }

bool contains(const ViewBox& box, glm::vec2 q) {
  return q.x >= box.min.x && q.x <= box.max.x && q.y >= box.min.y && q.y <= box.max.y;
}

// The closest entry within `threshold` of v, the earlier on a tie. In double
// so that an edge far out in the comp still measures its distance exactly.
std::optional<double> nearest(double v, std::span<const float> list, double threshold) {
  std::optional<double> best;
  double best_distance = 0.0;
  for (const float c : list) {
    const double distance = std::abs(static_cast<double>(c) - v);
    if (distance <= threshold && (!best || distance < best_distance)) {
      best = c;
      best_distance = distance;
    }
  }
  return best;
}

bool has_close_entry(double v, std::span<const float> list) {
  return std::any_of(list.begin(), list.end(),
                     [v](float c) { return std::abs(static_cast<double>(c) - v) < kGuideReach; });
}

// A double that a float holds without overflowing; the cast alone would be
// undefined past FLT_MAX.
std::optional<float> to_float(double v) {
  if (!(std::abs(v) <= static_cast<double>(FLT_MAX))) return std::nullopt;
  return static_cast<float>(v);
}

}  // namespace

bool ViewBox::finite() const { return mapping::finite(min) && mapping::finite(max); }

glm::vec2 PixelMapView::to_screen(glm::vec2 comp) const { return origin + (comp - center) * scale; }

glm::vec2 PixelMapView::to_comp(glm::vec2 screen) const { return center + (screen - origin) / scale; }

ViewBox PixelMapView::view_rect(const Rect& rect) const {
  return {to_screen({rect[0], rect[1]}), to_screen({rect[0] + rect[2], rect[1] + rect[3]})};
}

glm::vec2 comp_extent(CompSize size) {
  return {static_cast<float>(std::max<std::uint32_t>(size[0], 1)),
          static_cast<float>(std::max<std::uint32_t>(size[1], 1))};
}

glm::vec2 canvas_size(glm::vec2 available) {
  // Written so that NaN or infinity (a window not laid out yet) also gives
  // the smallest canvas.
  const auto side = [](float v) { return std::isfinite(v) && v > kMinCanvas ? v : kMinCanvas; };
  return {side(available.x), side(available.y)};
}

PixelMapScales pixel_map_scales(glm::vec2 canvas, CompSize comp) {
  const glm::vec2 extent = comp_extent(comp);
  const float fit = std::min(canvas.x / extent.x, canvas.y / extent.y);
  PixelMapScales out;
  out.fit = std::isfinite(fit) && fit > kMinFit ? fit : kMinFit;
  out.max_zoom = std::max(kMaxPointsPerPixel / out.fit, kMinMaxZoom);
  return out;
}

float one_to_one_zoom(const PixelMapScales& scales) {
  return std::clamp(1.0F / scales.fit, kMinZoom, std::max(scales.max_zoom, kMinZoom));
}

void wheel_zoom(PixelMapZoom& state, const PixelMapScales& scales, CompSize comp, float wheel_dy, float gui_zoom,
                glm::vec2 pointer_offset) {
  const float factor = std::exp(kWheelRate * wheel_dy) * gui_zoom;
  // NaN fails this test too and leaves the view alone.
  if (!(std::abs(factor - 1.0F) > kFactorDeadband)) return;
  const float zoom = std::clamp(state.zoom * factor, kMinZoom, std::max(scales.max_zoom, kMinZoom));
  if (!std::isfinite(zoom)) return;
  const float s0 = scales.fit * state.zoom;
  const float s1 = scales.fit * zoom;
  const glm::vec2 c = state.center.value_or(comp_extent(comp) * 0.5F);
  const glm::vec2 center = c + pointer_offset / s0 - pointer_offset / s1;
  state.zoom = zoom;
  // A pointer offset that is not finite zooms about the centre instead.
  if (finite(center)) state.center = center;
}

PixelMapView pixel_map_view(const PixelMapZoom& state, const PixelMapScales& scales, CompSize comp,
                            glm::vec2 canvas_centre) {
  PixelMapView view;
  view.origin = canvas_centre;
  view.center = state.center.value_or(comp_extent(comp) * 0.5F);
  view.scale = scales.fit * state.zoom;
  return view;
}

std::optional<GridRange> pixel_grid(const PixelMapView& view, const ViewBox& canvas, CompSize comp) {
  if (!(view.scale >= kGridFromScale) || !canvas.finite()) return std::nullopt;
  const glm::vec2 top_left = view.to_comp(canvas.min);
  const glm::vec2 bottom_right = view.to_comp(canvas.max);
  if (!finite(top_left) || !finite(bottom_right)) return std::nullopt;
  // Clamped in double to the comp's sides, which a u32 holds exactly; only
  // then converted.
  const double width = std::max<std::uint32_t>(comp[0], 1);
  const double height = std::max<std::uint32_t>(comp[1], 1);
  const double c0 = std::clamp(std::floor(static_cast<double>(top_left.x)), 0.0, width);
  const double c1 = std::clamp(std::ceil(static_cast<double>(bottom_right.x)), 0.0, width);
  const double r0 = std::clamp(std::floor(static_cast<double>(top_left.y)), 0.0, height);
  const double r1 = std::clamp(std::ceil(static_cast<double>(bottom_right.y)), 0.0, height);
  // No column or row visible: the comp lies beside the canvas.
  if (!(c1 > c0) || !(r1 > r0)) return std::nullopt;
  if (c1 - c0 >= kGridMaxLines || r1 - r0 >= kGridMaxLines) return std::nullopt;
  return GridRange{static_cast<std::uint32_t>(c0), static_cast<std::uint32_t>(c1), static_cast<std::uint32_t>(r0),
                   static_cast<std::uint32_t>(r1)};
}

std::optional<PixelMapHit> pixel_map_hit(const PixelMapView& view, std::uint32_t comp,
                                         std::span<const project::ScreenConfig> screens,
                                         std::optional<std::size_t> single, glm::vec2 q) {
  // The panel passes only a screen shown on this comp; checked again so that
  // a stale index can never take handles of a screen that is not drawn.
  const auto shown = [comp](const project::ScreenConfig& s) { return s.enabled && s.input == comp; };
  if (single && *single < screens.size() && shown(screens[*single])) {
    const ViewBox r = view.view_rect(screens[*single].rect);
    if (r.finite()) {
      const ViewBox grown{r.min - kHandleReach, r.max + kHandleReach};
      if (contains(grown, q)) {
        std::uint8_t h = 0;
        if (std::abs(q.x - r.min.x) <= kHandleReach) {
          h = kHandleLeft;
        } else if (std::abs(q.x - r.max.x) <= kHandleReach) {
          h = kHandleRight;
        }
        if (std::abs(q.y - r.min.y) <= kHandleReach) {
          h |= kHandleTop;
        } else if (std::abs(q.y - r.max.y) <= kHandleReach) {
          h |= kHandleBottom;
        }
        const bool inside = contains(r, q);
        const bool large = r.max.x - r.min.x >= kHandleMinSide || r.max.y - r.min.y >= kHandleMinSide;
        if (h != 0 && (large || !inside)) return PixelMapHit{*single, h};
        if (inside) return PixelMapHit{*single, 0};
      }
    }
  }
  std::optional<PixelMapHit> best;
  double best_area = 0.0;
  for (std::size_t i = 0; i < screens.size(); ++i) {
    const project::ScreenConfig& s = screens[i];
    if (!shown(s)) continue;
    const ViewBox r = view.view_rect(s.rect);
    if (!r.finite() || !contains(r, q)) continue;
    // In double: w × h of two large floats overflows a float.
    const double area = static_cast<double>(s.rect[2]) * static_cast<double>(s.rect[3]);
    if (!best || area < best_area) {
      best = PixelMapHit{i, 0};
      best_area = area;
    }
  }
  return best;
}

void snap_candidates(SnapCandidates& out, CompSize comp, std::span<const project::ScreenConfig> screens,
                     std::uint32_t comp_index, std::size_t dragged, bool snapping,
                     std::span<const project::MapRegion> regions, glm::vec2 map_scale) {
  // clear() keeps the capacity: after the first frames of a drag nothing is
  // allocated.
  out.x.clear();
  out.y.clear();
  const glm::vec2 extent = comp_extent(comp);
  out.x.push_back(0.0F);
  out.x.push_back(extent.x);
  out.y.push_back(0.0F);
  out.y.push_back(extent.y);
  if (!snapping) return;
  for (std::size_t i = 0; i < screens.size(); ++i) {
    const project::ScreenConfig& s = screens[i];
    if (i == dragged || !s.enabled || s.input != comp_index) continue;
    out.x.push_back(s.rect[0]);
    out.x.push_back(s.rect[0] + s.rect[2]);
    out.y.push_back(s.rect[1]);
    out.y.push_back(s.rect[1] + s.rect[3]);
  }
  for (const project::MapRegion& region : regions) {
    const Rect& r = region.rect;
    out.x.push_back(map_scale.x * r[0]);
    out.x.push_back(map_scale.x * r[0] + map_scale.x * r[2]);
    out.y.push_back(map_scale.y * r[1]);
    out.y.push_back(map_scale.y * r[1] + map_scale.y * r[3]);
  }
}

std::optional<float> snap_value(float v, std::span<const float> list, float threshold) {
  const std::optional<double> hit = nearest(v, list, threshold);
  if (!hit) return std::nullopt;
  return static_cast<float>(*hit);  // an entry of the list, so a float
}

Rect drag_rect(const PixelMapDrag& drag, glm::vec2 pointer, const SnapCandidates& candidates, bool snapping,
               float scale, bool shift, std::vector<SnapGuide>& guides) {
  // The edges in double: x + w of two large floats would overflow, and
  // whole-pixel rounding stays exact far past a float's 24 bits.
  const double t = static_cast<double>(kSnapPoints) / static_cast<double>(scale);
  const bool snap = snapping && std::isfinite(t);
  const auto snapped = [&](double v, const std::vector<float>& list) -> std::optional<double> {
    if (!snap) return std::nullopt;
    return nearest(v, list, t);
  };

  const double dx = static_cast<double>(pointer.x) - static_cast<double>(drag.grab.x);
  const double dy = static_cast<double>(pointer.y) - static_cast<double>(drag.grab.y);
  const Rect& s = drag.start;
  double left = s[0];
  double top = s[1];
  double right = static_cast<double>(s[0]) + static_cast<double>(s[2]);
  double bottom = static_cast<double>(s[1]) + static_cast<double>(s[3]);
  const std::uint8_t h = drag.handle;
  const bool left_bit = (h & kHandleLeft) != 0;
  const bool right_bit = (h & kHandleRight) != 0;
  const bool top_bit = (h & kHandleTop) != 0;
  const bool bottom_bit = (h & kHandleBottom) != 0;

  if (h != 0) {
    if (left_bit) left = snapped(left + dx, candidates.x).value_or(left + dx);
    if (right_bit) right = snapped(right + dx, candidates.x).value_or(right + dx);
    if (top_bit) top = snapped(top + dy, candidates.y).value_or(top + dy);
    if (bottom_bit) bottom = snapped(bottom + dy, candidates.y).value_or(bottom + dy);
    const bool corner = (left_bit || right_bit) && (top_bit || bottom_bit);
    if (shift && corner && s[3] > 0.0F) {
      const double aspect = std::max(static_cast<double>(s[2]) / static_cast<double>(s[3]), kMinAspect);
      const double height = std::abs(right - left) / aspect;
      if (top_bit) {
        top = bottom - height;
      } else {
        bottom = top + height;
      }
    }
  } else {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
    // Both edges move by the one snap that needs the smaller shift, so the
    // size never changes while moving.
    const auto shift_of = [&](double low, double high, const std::vector<float>& list) {
      const std::optional<double> a = snapped(low, list);
      const std::optional<double> b = snapped(high, list);
      const std::optional<double> da = a ? std::optional<double>(*a - low) : std::nullopt;
      const std::optional<double> db = b ? std::optional<double>(*b - high) : std::nullopt;
      if (da && db) return std::abs(*db) < std::abs(*da) ? *db : *da;
      return da.value_or(db.value_or(0.0));
    };
    const double sx = shift_of(left, right, candidates.x);
    const double sy = shift_of(top, bottom, candidates.y);
    left += sx;
    right += sx;
    top += sy;
    bottom += sy;
  }

  // std::round takes halves away from zero.
  left = std::round(left);
  top = std::round(top);
  right = std::round(right);
  bottom = std::round(bottom);
  if (right - left < 1.0) {
    if (left_bit) {
      left = right - 1.0;
    } else {
      right = left + 1.0;
    }
  }
  if (bottom - top < 1.0) {
    if (top_bit) {
      top = bottom - 1.0;
    } else {
      bottom = top + 1.0;
    }
  }

  const std::optional<float> x = to_float(left);
  const std::optional<float> y = to_float(top);
  const std::optional<float> w = to_float(right - left);
  const std::optional<float> hh = to_float(bottom - top);
  // Past 2^53 a double no longer tells L from L + 1: such a rect cannot be
  // kept at least 1 × 1, so it is left as it was.
  if (!x || !y || !w || !hh || *w < 1.0F || *hh < 1.0F) return drag.start;

  if (snap) {
    // A guide sits on the rounded edge; an edge past a float's range has no
    // float candidate within half a pixel, so it never needs one.
    const auto guide = [&](bool vertical, double edge, const std::vector<float>& list) {
      const std::optional<float> at = to_float(edge);
      if (at && has_close_entry(edge, list)) guides.push_back({vertical, *at});
    };
    guide(true, left, candidates.x);
    guide(true, right, candidates.x);
    guide(false, top, candidates.y);
    guide(false, bottom, candidates.y);
  }
  return {*x, *y, *w, *hh};
}

Rect key_step(const Rect& rect, int dx, int dy, bool shift, bool alt) {
  const float step = shift ? 10.0F : 1.0F;
  const float sx = static_cast<float>(std::clamp(dx, -1, 1)) * step;
  const float sy = static_cast<float>(std::clamp(dy, -1, 1)) * step;
  Rect out = rect;
  if (alt) {
    out[2] = std::max(rect[2] + sx, 1.0F);
    out[3] = std::max(rect[3] + sy, 1.0F);
  } else {
    out[0] = rect[0] + sx;
    out[1] = rect[1] + sy;
  }
  return finite(out) ? out : rect;
}

MapCursor handle_cursor(std::uint8_t handle) {
  switch (handle) {
    case 0:
      return MapCursor::Move;
    case kHandleLeft:
    case kHandleRight:
      return MapCursor::ResizeEW;
    case kHandleTop:
    case kHandleBottom:
      return MapCursor::ResizeNS;
    case kHandleLeft | kHandleTop:
    case kHandleRight | kHandleBottom:
      return MapCursor::ResizeNWSE;
    default:
      // 6 and 9, and the combinations a press never gives (3, 7, above 10).
      return MapCursor::ResizeNESW;
  }
}

glm::vec2 map_to_comp_scale(CompSize map_size, CompSize comp_size) {
  return comp_extent(comp_size) / comp_extent(map_size);
}

bool map_applies(std::uint32_t comp_shown, bool has_led_map) { return comp_shown == 0 && has_led_map; }

}  // namespace tarnis::mapping
