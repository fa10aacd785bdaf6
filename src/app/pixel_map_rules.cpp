/*
 * Paints one frame of the pixel map canvas through a Painter, and turns arrow keys, rects and the
 * zoom into steps and labels. paint_pixel_map sets the clip, lays down the backdrop and pictures,
 * then calls the helpers for grid, regions, guides and screens, so later parts cover earlier ones.
 * Positions held in comp pixels go through in.view first, while line widths, handles and text are
 * given in window points and keep their size at any canvas zoom. One MaskPen and one name buffer
 * serve all screens of a frame, the pen carrying its remaining point budget from screen to screen.
 */
#include "app/pixel_map_rules.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "app/fonts.hpp"
#include "i18n/format.hpp"
#include "mapping/led_map_pick.hpp"
#include "mapping/screen_color.hpp"
#include "project/screen.hpp"
#include "project/sources.hpp"
#include "render/mask_plan.hpp"

namespace tarnis::app {

namespace {

constexpr Rgba kCanvasFill{16, 16, 16, 255};
constexpr Rgba kCompFill{0, 0, 0, 255};
constexpr Rgba kCompOutline{90, 90, 90, 255};
constexpr Rgba kGrid{255, 255, 255, 22};
constexpr Rgba kGuide{255, 140, 40, 255};
constexpr Rgba kKeepInside{255, 210, 60, 255};
constexpr Rgba kCutOut{255, 90, 90, 255};
constexpr Rgba kHandleOutline{0, 0, 0, 255};
constexpr Rgba kLabelBack{0, 0, 0, 190};
constexpr Rgba kLabelText{255, 255, 255, 255};
constexpr Rgba kZoomText{150, 150, 150, 255};
constexpr Rgba kRegionOutline{255, 255, 255, 140};
// Cyan, apart from the snap guides' orange: a hovered region is not a guide.
constexpr Rgba kRegionHover{80, 220, 255, 255};
constexpr float kTextSize = 11.0F;

// The index is the screen's place in the whole list, so a disabled screen, or one on another comp,
// keeps its colour and does not shift the others'.
Rgba colour_of(std::size_t index) {
  const mapping::Rgba8 c = mapping::screen_color(index);
  return {c[0], c[1], c[2], c[3]};
}

// A screen's colour at 40 %: with the colour kept and the alpha at 40 % of
// 255, straight alpha shows what the faded premultiplied colour shows.
Rgba faded(Rgba c) { return {c.r, c.g, c.b, 102}; }

// The names come from project files: emoji reach the font as their own
// glyphs; plain names go as they are.
std::string_view shown_name(const std::string& name, std::string& buffer) {
  // 0xF0 leads the four-byte UTF-8 sequences that hold most emoji, so one byte search decides
  // whether drawable() is needed. The view returned points into name or into buffer: use it before
  // the next call with the same buffer.
  if (name.find('\xF0') == std::string::npos) return name;
  buffer = drawable(name);
  return buffer;
}

// Draws the mask outlines of one screen in view points, within the
// frame's point budget (nothing more is drawn once it is spent).
class MaskPen {
 public:
  explicit MaskPen(Painter& paint) : pen_(paint) {}

  void screen(const project::ScreenConfig& screen, const mapping::PixelMapView& view) {
    // Leaving here once the budget is spent saves map_masks from converting contours that could
    // not be drawn.
    if (pen_.spent() || screen.masks.empty()) return;
    const auto& r = screen.rect;
    // Rect fractions straight to view points: comp = (x, y) + f × (w, h),
    // then the view's transform.
    const glm::vec2 at = view.to_screen({r[0], r[1]});
    // With rect {100, 50, 400, 200} and scale 0.5 the size becomes 200 × 100 points, so a mask
    // point at fraction 0.5, 0.5 lands 100 points right of `at` and 50 below it.
    const std::array<float, 4> to_view{at.x, at.y, r[2] * view.scale, r[3] * view.scale};
    for (const project::Mask& mask : render::map_masks(screen.masks, to_view)) {
      const Rgba colour = mask.keep_inside ? kKeepInside : kCutOut;
      for (const auto& contour : mask.contours) {
        points_.clear();
        for (const project::RectPoint& p : contour) points_.emplace_back(p[0], p[1]);
        // A refused contour ends the whole screen, not just this mask: the pen refuses every later
        // one too.
        if (!pen_.contour(points_, colour, 1.2F)) return;
      }
    }
  }

 private:
  MaskOutlinePen pen_;
  std::vector<glm::vec2> points_;
};

void paint_grid(Painter& paint, const PixelMapPaint& in) {
  const std::optional<mapping::GridRange> grid = mapping::pixel_grid(in.view, in.canvas, in.comp_size);
  if (!grid) return;
  const auto x0 = static_cast<float>(grid->col0), x1 = static_cast<float>(grid->col1);
  const auto y0 = static_cast<float>(grid->row0), y1 = static_cast<float>(grid->row1);
  // Both ends are included, as lines are pixel edges: col0 = 10 and col1 = 14 give five lines
  // around four columns.
  for (std::uint32_t c = grid->col0; c <= grid->col1; ++c) {
    const auto x = static_cast<float>(c);
    paint.line(in.view.to_screen({x, y0}), in.view.to_screen({x, y1}), kGrid, 1.0F);
  }
  for (std::uint32_t r = grid->row0; r <= grid->row1; ++r) {
    const auto y = static_cast<float>(r);
    paint.line(in.view.to_screen({x0, y}), in.view.to_screen({x1, y}), kGrid, 1.0F);
  }
}

void paint_guides(Painter& paint, const PixelMapPaint& in) {
  for (const mapping::SnapGuide& g : in.guides) {
    if (g.vertical) {
      // A guide fixes one axis only, so the other coordinate passed is a filler and its result is
      // dropped. The line then runs across the whole canvas, past the comp's edges.
      const float x = in.view.to_screen({g.position, 0.0F}).x;
      paint.line({x, in.canvas.min.y}, {x, in.canvas.max.y}, kGuide, 1.0F);
    } else {
      const float y = in.view.to_screen({0.0F, g.position}).y;
      paint.line({in.canvas.min.x, y}, {in.canvas.max.x, y}, kGuide, 1.0F);
    }
  }
}

// The selected screen's eight handles and its rect label below it.
void paint_selection(Painter& paint, const PixelMapPaint& in, const mapping::Rect& rect, glm::vec2 lo, glm::vec2 hi,
                     Rgba colour) {
  const glm::vec2 mid = 0.5F * (lo + hi);
  // Clockwise from the top left corner, corners and edge middles in turn.
  const std::array<glm::vec2, 8> centres{glm::vec2{lo.x, lo.y}, {mid.x, lo.y}, {hi.x, lo.y}, {hi.x, mid.y},
                                         {hi.x, hi.y},          {mid.x, hi.y}, {lo.x, hi.y}, {lo.x, mid.y}};
  for (const glm::vec2 c : centres) {
    paint.rect(c - glm::vec2(4.0F), c + glm::vec2(4.0F), colour, true, 1.0F, 0.0F);
    paint.rect(c - glm::vec2(4.0F), c + glm::vec2(4.0F), kHandleOutline, false, 1.0F, 1.0F);
  }
  const std::string label = rect_label(rect);
  // The label sits 6 points under the rect but is held inside the canvas: with the canvas ending
  // at 600 and the rect at 590, min(596, 586) puts it at 586, over the rect.
  const glm::vec2 at{lo.x, std::min(hi.y + 6.0F, in.canvas.max.y - 14.0F)};
  const glm::vec2 extent = paint.text_size(kTextSize, label);
  paint.rect(at - glm::vec2(2.0F), at + extent + glm::vec2(2.0F), kLabelBack, true, 2.0F, 0.0F);
  paint.text(at, kTextSize, kLabelText, label);
}

void paint_screen(Painter& paint, const PixelMapPaint& in, std::size_t index, MaskPen& masks, std::string& buffer) {
  const project::ScreenConfig& screen = in.screens[index];
  const mapping::ViewBox box = in.view.view_rect(screen.rect);
  if (!box.finite()) return;
  // Sorting the corners makes lo the top left one even if the rect has a negative width or height;
  // the label, clip and handles rely on that.
  const glm::vec2 lo = glm::min(box.min, box.max);
  const glm::vec2 hi = glm::max(box.min, box.max);
  const Rgba c = colour_of(index);
  // An empty `selected` compares unequal to any index, so no separate check is needed.
  const bool sel = in.selected == index;
  if (!screen.quad) {
    paint.rect(lo, hi, c, false, 0.0F, sel ? 2.5F : 1.2F);
  } else {
    paint.rect(lo, hi, faded(c), false, 0.0F, 1.0F);
    const auto& r = screen.rect;
    std::array<glm::vec2, 4> corners;
    for (std::size_t k = 0; k < 4; ++k) {
      const project::RectPoint& f = (*screen.quad)[k];
      // Quad corners are fractions of the rect: in {100, 50, 400, 200} the corner {0.25, 1} is
      // comp point (200, 250).
      corners[k] = in.view.to_screen({r[0] + f[0] * r[2], r[1] + f[1] * r[3]});
    }
    paint.polyline(corners, c, true, sel ? 2.5F : 1.4F);
    // The dot marks the quad's first corner, which shows how a turned or mirrored quad is
    // oriented.
    paint.circle(corners[0], sel ? 4.5F : 3.0F, c, true, 0.0F);
  }
  masks.screen(screen, in.view);
  // A name longer or taller than its rectangle is cut at the rectangle's
  // edge: past it, names of neighbouring screens would run over each other.
  const std::string_view name = shown_name(screen.name, buffer);
  const glm::vec2 at = lo + glm::vec2(3.0F, 2.0F);
  const glm::vec2 end = at + paint.text_size(kTextSize, name);
  const bool inside = end.x <= hi.x && end.y <= hi.y;
  // The clip is pushed only for a name that does not fit, and the pop below tests the same flag,
  // so the two stay paired.
  if (!inside) paint.push_clip(lo, hi);
  paint.text(at, kTextSize, c, name);
  if (!inside) paint.pop_clip();
  if (sel) paint_selection(paint, in, screen.rect, lo, hi, c);
}

}  // namespace

bool MaskOutlinePen::contour(std::span<const glm::vec2> points, Rgba colour, float thickness) {
  if (spent_) return false;
  // Too short to make a line: nothing is drawn or charged, yet the answer is true so that the
  // caller goes on with the next contour.
  if (points.size() < 2) return true;
  // With 100 points left, a contour of 150 ends the budget, and a later one of 20 is refused
  // although it would fit. One of exactly 100 is still drawn.
  if (points.size() > left_) {
    spent_ = true;
    return false;
  }
  left_ -= points.size();
  if (points.size() <= kMaskRunPoints) {
    paint_.polyline(points, colour, true, thickness);
    return true;
  }
  // Runs sharing their end points, then the closing segment.
  std::size_t start = 0;
  // Each run starts on the last point of the one before, or a gap would show between them. 10000
  // points go out as 0–4095, 4095–8190 and 8190–9999; the line after the loop joins 9999 to 0.
  while (start + 1 < points.size()) {
    const std::size_t end = std::min(start + kMaskRunPoints - 1, points.size() - 1);
    paint_.polyline(points.subspan(start, end - start + 1), colour, false, thickness);
    start = end;
  }
  paint_.line(points.back(), points.front(), colour, thickness);
  return true;
}

void paint_map_regions(Painter& paint, const PixelMapPaint& in) {
  std::size_t drawn = 0;
  for (const project::MapRegion& region : in.regions) {
    // Only outlines really drawn count towards the limit; regions skipped below for having no
    // rect, a view box that is not finite or a place off the canvas use none of it.
    if (drawn >= mapping::kRegionOutlinesPerFrame) return;
    const std::optional<mapping::Rect> q = mapping::region_comp_rect(region, in.map_scale);
    if (!q) continue;
    const mapping::ViewBox box = in.view.view_rect(*q);
    if (!box.finite()) continue;
    const glm::vec2 lo = glm::min(box.min, box.max);
    const glm::vec2 hi = glm::max(box.min, box.max);
    if (hi.x < in.canvas.min.x || lo.x > in.canvas.max.x || hi.y < in.canvas.min.y || lo.y > in.canvas.max.y) continue;
    ++drawn;
    // Each region is tested by itself, so where regions overlap, all those under the pointer light
    // up.
    const bool hovered =
        in.hover && in.hover->x >= lo.x && in.hover->x <= hi.x && in.hover->y >= lo.y && in.hover->y <= hi.y;
    if (hovered) {
      paint.rect(lo, hi, kRegionHover, false, 0.0F, 2.5F);
    } else {
      paint.rect(lo, hi, kRegionOutline, false, 0.0F, 1.0F);
    }
  }
}

ArrowStep arrow_step(std::span<const KeyDown> keys) {
  bool left = false, right = false, up = false, down = false;
  for (const KeyDown& k : keys) {
    left = left || k.key == Key::Left;
    right = right || k.key == Key::Right;
    up = up || k.key == Key::Up;
    down = down || k.key == Key::Down;
  }
  // Opposite keys in the same frame cancel: Left with Right gives dx 0.
  return {(right ? 1 : 0) - (left ? 1 : 0), (down ? 1 : 0) - (up ? 1 : 0)};
}

std::string rect_label(const mapping::Rect& rect) {
  return i18n::format("{} , {}   {} × {}", rect[0], rect[1], rect[2], rect[3]);
}

std::string zoom_label(float scale) { return i18n::format("{:.0}%", scale * 100.0F); }

void paint_pixel_map(Painter& paint, const PixelMapPaint& in,
                     const std::function<void(const mapping::ViewBox&)>& picture,
                     const std::function<void(const mapping::ViewBox&)>& map_picture) {
  paint.push_clip(in.canvas.min, in.canvas.max);
  paint.rect(in.canvas.min, in.canvas.max, kCanvasFill, true, 0.0F, 0.0F);

  const glm::vec2 extent = mapping::comp_extent(in.comp_size);
  const mapping::ViewBox comp = in.view.view_rect({0.0F, 0.0F, extent.x, extent.y});
  paint.rect(comp.min, comp.max, kCompFill, true, 0.0F, 0.0F);
  // Calling an empty std::function throws, hence the tests. Both pictures come before the outline,
  // which would otherwise be covered along the comp's edge.
  if (picture) picture(comp);
  if (map_picture) map_picture(comp);
  paint.rect(comp.min, comp.max, kCompOutline, false, 0.0F, 1.0F);

  paint_grid(paint, in);
  paint_map_regions(paint, in);
  paint_guides(paint, in);

  // Made once, outside the loop: a pen for each screen would start each with a full budget and the
  // frame would have no common limit.
  MaskPen masks(paint);
  std::string buffer;
  for (std::size_t i = 0; i < in.screens.size(); ++i) {
    const project::ScreenConfig& s = in.screens[i];
    if (s.enabled && s.input == in.comp) paint_screen(paint, in, i, masks, buffer);
  }

  const std::string zoom = zoom_label(in.view.scale);
  const glm::vec2 corner = in.canvas.max - glm::vec2(6.0F, 4.0F);
  // Subtracting the text's size aligns it by its bottom right corner, so the label grows to the
  // left as the percentage gets longer.
  paint.text(corner - paint.text_size(kTextSize, zoom), kTextSize, kZoomText, zoom);
  paint.pop_clip();
}

}  // namespace tarnis::app
