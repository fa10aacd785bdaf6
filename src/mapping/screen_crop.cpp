/*
 * Converts a screen's crop rectangle to and from margins, reads it as UV numbers, applies edits to
 * it, and maps picture corners and comp points into a small preview. The functions keep no state
 * between calls. For the preview, frame_edges turns corners into an origin and two edge vectors,
 * which feed the fit query, the corner texture coordinates and the inverse. Texture coordinates
 * run from preview to frame to comp to atlas, while comp_to_preview runs from comp back to
 * preview, so the two directions must stay inverses.
 */
#include "mapping/screen_crop.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "i18n/i18n.hpp"

namespace tarnis::mapping {

namespace {

bool finite(const CropRect& r) {
  return std::isfinite(r[0]) && std::isfinite(r[1]) && std::isfinite(r[2]) && std::isfinite(r[3]);
}

bool finite(glm::vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

int quarters(project::PictureTurn turn) {
  switch (turn) {
    case project::PictureTurn::R0: return 0;
    case project::PictureTurn::R90: return 1;
    case project::PictureTurn::R180: return 2;
    case project::PictureTurn::R270: return 3;
  }
  return 0;
}

// The frame point that preview point (a, b) shows before the mirrors.
glm::vec2 turn_point(glm::vec2 ab, project::PictureTurn turn) {
  switch (turn) {
    case project::PictureTurn::R0: return ab;
    // R90 sends preview top-left (0, 0) to frame (0, 1), the bottom-left corner, and
    // unturn_point's R90 case takes (0, 1) back to (0, 0). A change to one table needs the
    // matching change in the other.
    case project::PictureTurn::R90: return {ab.y, 1.0f - ab.x};
    case project::PictureTurn::R180: return {1.0f - ab.x, 1.0f - ab.y};
    case project::PictureTurn::R270: return {1.0f - ab.y, ab.x};
  }
  return ab;
}

// The preview point that shows frame point `st` (mirrors already undone).
glm::vec2 unturn_point(glm::vec2 st, project::PictureTurn turn) {
  switch (turn) {
    case project::PictureTurn::R0: return st;
    case project::PictureTurn::R90: return {1.0f - st.y, st.x};
    case project::PictureTurn::R180: return {1.0f - st.x, 1.0f - st.y};
    case project::PictureTurn::R270: return {st.y, 1.0f - st.x};
  }
  return st;
}

glm::vec2 at_least_one(glm::vec2 v) { return {std::max(v.x, 1.0f), std::max(v.y, 1.0f)}; }

// Mirroring twice gives the point back, so this one function serves both directions.
glm::vec2 mirror(glm::vec2 st, bool flip_x, bool flip_y) {
  return {flip_x ? 1.0f - st.x : st.x, flip_y ? 1.0f - st.y : st.y};
}

}  // namespace

glm::vec2 crop_source(std::uint32_t width, std::uint32_t height) {
  return {static_cast<float>(std::max<std::uint32_t>(width, 1)), static_cast<float>(std::max<std::uint32_t>(height, 1))};
}

CropMargins crop_margins(const CropRect& rect, glm::vec2 source) {
  const auto [x, y, w, h] = rect;
  return {x, y, source.x - (x + w), source.y - (y + h)};
}

CropRect rect_from_margins(const CropRect& rect, const CropMargins& m, glm::vec2 source) {
  // Margins that overlap leave a side of 1, not a negative one: source width 100, left 70 and
  // right 50 give −20, raised to 1, with x still 70.
  const CropRect out{m.left, m.top, std::max(source.x - m.left - m.right, 1.0f),
                     std::max(source.y - m.top - m.bottom, 1.0f)};
  // std::max hands a NaN first argument back: the check below catches it.
  return finite(out) ? out : rect;
}

// Needs both sides of source to be non-zero, which crop_source ensures.
std::array<float, 4> uv_numbers(const CropRect& rect, glm::vec2 source) {
  const auto [x, y, w, h] = rect;
  return {x / source.x, y / source.y, w / source.x, h / source.y};
}

std::string uv_line(const std::array<float, 4>& uv) {
  return i18n::format("UV offset {:.4f}, {:.4f} · UV scale {:.4f}, {:.4f}", uv[0], uv[1], uv[2], uv[3]);
}

CropRect nudge_rect(const CropRect& rect, float dx, float dy) {
  const CropRect out{rect[0] + dx, rect[1] + dy, rect[2], rect[3]};
  return finite(out) ? out : rect;
}

CropRect round_rect(const CropRect& rect) {
  const CropRect out{std::round(rect[0]), std::round(rect[1]), std::round(rect[2]), std::round(rect[3])};
  return finite(out) ? out : rect;
}

// corners[2] is not read: the other three fix the parallelogram.
FrameEdges frame_edges(const std::array<glm::vec2, 4>& corners) {
  return {corners[0], corners[1] - corners[0], corners[3] - corners[0]};
}

bool quarter_turned(project::PictureTurn turn) { return quarters(turn) % 2 == 1; }

FitQuery fit_query(const FrameEdges& edges, project::PictureTurn turn) {
  const float e = std::hypot(edges.top.x, edges.top.y);
  const float g = std::hypot(edges.left.x, edges.left.y);
  // The difference is not wrapped: a top edge at −90° with R270 gives −360°.
  const float angle = std::atan2(edges.top.y, edges.top.x) -
                      static_cast<float>(quarters(turn)) * std::numbers::pi_v<float> / 2.0f;
  return quarter_turned(turn) ? FitQuery{g, e, angle} : FitQuery{e, g, angle};
}

float plain_aspect(const FrameEdges& edges, project::PictureTurn turn) {
  const float e = std::hypot(edges.top.x, edges.top.y);
  const float g = std::hypot(edges.left.x, edges.left.y);
  // The floor of 0.001 keeps an edge of zero length from dividing by zero.
  return quarter_turned(turn) ? g / std::max(e, 0.001f) : e / std::max(g, 0.001f);
}

glm::vec2 preview_size(float aspect, float avail) {
  constexpr float kWideMax = 360.0f, kTall = 150.0f, kMinSide = 24.0f;
  if (!std::isfinite(aspect) || !(aspect > 0.0f)) aspect = 1.0f;
  if (!std::isfinite(avail)) avail = kWideMax;
  if (aspect >= 1.0f) {
    const float width = std::max(std::min(avail, kWideMax), 1.0f);
    // Aspect 4 with 400 free gives 360 by 90. Aspect 20 would give a height of 18, which is raised
    // to 24, so that size no longer keeps the aspect.
    return {width, std::max(width / aspect, kMinSide)};
  }
  return {std::max(aspect * kTall, kMinSide), kTall};
}

std::array<glm::vec2, 4> preview_frame_points(project::PictureTurn turn, bool flip_x, bool flip_y) {
  static constexpr std::array<glm::vec2, 4> kCorners = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
  std::array<glm::vec2, 4> out;
  // The order matters: with R90 and flip_x, corner (0, 0) turns to (0, 1) and mirrors to (1, 1),
  // whereas mirroring first would end at (0, 0).
  for (std::size_t i = 0; i < 4; ++i) out[i] = mirror(turn_point(kCorners[i], turn), flip_x, flip_y);
  return out;
}

glm::vec2 frame_to_comp(const FrameEdges& edges, glm::vec2 st) {
  return edges.origin + st.x * edges.top + st.y * edges.left;
}

glm::vec2 atlas_uv(glm::vec2 p, const std::optional<AtlasSlot>& slot, glm::vec2 atlas) {
  const glm::vec2 extent = at_least_one(atlas);
  if (!slot) return p / extent;
  const glm::vec2 nominal = at_least_one(slot->nominal);
  // With pos (100, 0), size (960, 540) and nominal (1920, 1080), comp point (960, 540) lands on
  // texel (580, 270) before the division by the atlas size.
  return (slot->pos + p * slot->size / nominal) / extent;
}

std::array<glm::vec2, 4> preview_uvs(const FrameEdges& edges, project::PictureTurn turn, bool flip_x, bool flip_y,
                                     const std::optional<AtlasSlot>& slot, glm::vec2 atlas) {
  const std::array<glm::vec2, 4> st = preview_frame_points(turn, flip_x, flip_y);
  std::array<glm::vec2, 4> out;
  for (std::size_t i = 0; i < 4; ++i) out[i] = atlas_uv(frame_to_comp(edges, st[i]), slot, atlas);
  return out;
}

std::optional<FrameInverse> frame_inverse(const FrameEdges& edges) {
  // In doubles: comp corners far apart make a float determinant overflow.
  const double ax = edges.top.x, ay = edges.top.y, bx = edges.left.x, by = edges.left.y;
  const double det = ax * by - ay * bx;
  if (!std::isfinite(det) || !(std::abs(det) >= 1e-12) || !finite(edges.origin)) return std::nullopt;
  FrameInverse inv;
  inv.origin = edges.origin;
  inv.row_s = glm::vec2(static_cast<float>(by / det), static_cast<float>(-bx / det));
  inv.row_t = glm::vec2(static_cast<float>(-ay / det), static_cast<float>(ax / det));
  // A row that is finite as a double can still overflow in the cast to float, hence a second
  // check.
  if (!finite(inv.row_s) || !finite(inv.row_t)) return std::nullopt;
  return inv;
}

glm::vec2 comp_to_preview(const FrameInverse& inverse, glm::vec2 p, project::PictureTurn turn, bool flip_x,
                          bool flip_y) {
  const glm::vec2 d = p - inverse.origin;
  const glm::vec2 st(inverse.row_s.x * d.x + inverse.row_s.y * d.y, inverse.row_t.x * d.x + inverse.row_t.y * d.y);
  // Undoes preview_frame_points last step first: with R90 and flip_x, frame (1, 1) mirrors to (0,
  // 1), then unturns to (0, 0).
  return unturn_point(mirror(st, flip_x, flip_y), turn);
}

}  // namespace tarnis::mapping
