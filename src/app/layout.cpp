#include "app/layout.hpp"

#include <algorithm>
#include <cmath>

namespace tarnis::app {

namespace {

// A size as the layout takes it: at least 0 and at most `room`; a NaN or
// negative size (a hand-edited preference, a window not shown yet) is 0.
float fit(float size, float room) {
  if (!(size > 0.0f)) return 0.0f;
  return std::min(size, room);
}

}  // namespace

AreaLayout layout_areas(float width, float height, const AreaSizes& sizes) {
  // An infinite window has no sensible rectangles either: treat it as empty.
  const float w = std::isfinite(width) ? std::max(width, 0.0f) : 0.0f;
  const float h = std::isfinite(height) ? std::max(height, 0.0f) : 0.0f;

  // The bars across the window first: they keep their height as long as
  // the window has it, and what they leave is the band in between.
  const float top = fit(sizes.top, h);
  const float status = fit(sizes.status, h - top);
  const float band_top = top;
  const float band_bottom = h - status;
  // Rounding of h - status - top may leave a hair below 0.
  const float band = std::max(band_bottom - band_top, 0.0f);

  const float left = fit(sizes.left, w);
  const float right_w = w - left;
  // Right of the left panel, stacked from the bottom up.
  const float timeline = fit(sizes.timeline, band);
  const float compmap = fit(sizes.compmap, band - timeline);

  AreaLayout l;
  l.top = {0.0f, 0.0f, w, top};
  l.status = {0.0f, band_bottom, w, status};
  l.left = {0.0f, band_top, left, band};
  l.timeline = {left, band_bottom - timeline, right_w, timeline};
  l.compmap = {left, band_bottom - timeline - compmap, right_w, compmap};
  l.view = {left, band_top, right_w, std::max(band - timeline - compmap, 0.0f)};
  return l;
}

AreaRect fit_window(const AreaRect& window, float width, float height) {
  const float w = std::isfinite(width) ? std::max(width, 0.0f) : 0.0f;
  const float h = std::isfinite(height) ? std::max(height, 0.0f) : 0.0f;
  AreaRect out;
  out.w = fit(window.w, w);
  out.h = fit(window.h, h);
  // A window at a position that is no number starts at the corner.
  const float x = std::isfinite(window.x) ? window.x : 0.0f;
  const float y = std::isfinite(window.y) ? window.y : 0.0f;
  out.x = std::max(std::min(x, w - out.w), 0.0f);
  out.y = std::max(std::min(y, h - out.h), 0.0f);
  return out;
}

float drag_panel_size(float size, float delta, float min, float max) {
  const float dragged = size + delta;
  if (!std::isfinite(dragged)) return size;
  return std::min(std::max(dragged, min), max);
}

}  // namespace tarnis::app
