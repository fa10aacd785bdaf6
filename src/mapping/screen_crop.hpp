#pragma once
// The numbers of a screen's crop editor: its comp rectangle read as four
// margins and as a material's UV offset and scale, the whole-pixel nudges
// and rounding, and the live preview of the picture as the screen shows it
// (its proportions, the quarter turn and mirrors at each corner, where the
// picture and the mask outlines land in the preview). No ImGui here.
//
// Units: comp pixels (origin top-left, y down) for rectangles and corners;
// frame points (s, t) run 0..1 across the screen's picture frame, the
// parallelogram spanned from the top-left corner by the top and left edges;
// preview points run 0..1 across the preview area, x right, y down.
//
// An edit whose result is not finite is refused: the rectangle comes back
// as it was, so a hostile project value can never spread into `rect`.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <glm/vec2.hpp>

#include "project/screen.hpp"

namespace tarnis::mapping {

using CropRect = std::array<float, 4>;  // x, y, w, h

struct CropMargins {
  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
};

// The comp size the arithmetic uses: each side at least 1.
glm::vec2 crop_source(std::uint32_t width, std::uint32_t height);

// left = x, top = y, right = W − (x + w), bottom = H − (y + h).
CropMargins crop_margins(const CropRect& rect, glm::vec2 source);

// The rectangle the margins describe: x = left, y = top, w = max(W − left −
// right, 1), h likewise. `rect` itself when a result is not finite.
CropRect rect_from_margins(const CropRect& rect, const CropMargins& margins, glm::vec2 source);

// u offset, v offset (from the top), u scale, v scale.
std::array<float, 4> uv_numbers(const CropRect& rect, glm::vec2 source);

// "UV offset 0.2500, 0.0000 · UV scale 0.5000, 1.0000": shown as it is.
std::string uv_line(const std::array<float, 4>& uv);

// x and y moved by (dx, dy); `rect` when the result is not finite.
CropRect nudge_rect(const CropRect& rect, float dx, float dy);

// Each value to the nearest whole number, halves away from zero; `rect`
// when a result is not finite.
CropRect round_rect(const CropRect& rect);

// ---- the preview

// The picture frame from its corners (top-left, top-right, bottom-right,
// bottom-left, comp pixels): its origin and its top and left edges.
struct FrameEdges {
  glm::vec2 origin{0.0f};
  glm::vec2 top{0.0f};   // top-right − top-left
  glm::vec2 left{0.0f};  // bottom-left − top-left
};
FrameEdges frame_edges(const std::array<glm::vec2, 4>& corners);

// Whether the turn sets the picture on its side (R90, R270).
bool quarter_turned(project::PictureTurn turn);

// What the frame fit is asked about: the picture's width and height as the
// screen shows it and its angle in radians (the top edge's direction less
// the quarter turns).
struct FitQuery {
  float width = 0.0f, height = 0.0f, angle = 0.0f;
};
FitQuery fit_query(const FrameEdges& edges, project::PictureTurn turn);

// The preview's width over height from the picture alone, used when no
// surface gives the real proportions.
float plain_aspect(const FrameEdges& edges, project::PictureTurn turn);

// The preview's size in points for aspect `aspect` with `avail` points
// free: wide pictures fill up to 360 points across, tall ones stand 150
// high, neither side below 24. An aspect that is not a positive number
// counts as 1; the width never drops below 1 point.
glm::vec2 preview_size(float aspect, float avail);

// The frame point each preview corner (top-left, top-right, bottom-right,
// bottom-left) shows: the quarter turn's corner, then the mirrors.
std::array<glm::vec2, 4> preview_frame_points(project::PictureTurn turn, bool flip_x, bool flip_y);

// The comp point at frame point `st`.
glm::vec2 frame_to_comp(const FrameEdges& edges, glm::vec2 st);

// Where the comp's picture lies in the atlas, texels; absent when the comp
// has no slot there.
struct AtlasSlot {
  glm::vec2 pos{0.0f};
  glm::vec2 size{0.0f};       // its texels
  glm::vec2 nominal{1.0f};    // the comp's own size, pixels
};

// The atlas texture coordinate of comp point `p`: through the slot when
// there is one, else p over the atlas size (sizes taken as at least 1).
glm::vec2 atlas_uv(glm::vec2 p, const std::optional<AtlasSlot>& slot, glm::vec2 atlas);

// The texture coordinates of the preview's four corners.
std::array<glm::vec2, 4> preview_uvs(const FrameEdges& edges, project::PictureTurn turn, bool flip_x, bool flip_y,
                                     const std::optional<AtlasSlot>& slot, glm::vec2 atlas);

// The inverse of the frame's edge matrix; none when the edges are parallel
// or zero (|det| below 1e-12) or not finite.
struct FrameInverse {
  glm::vec2 origin{0.0f};
  // s = row_s · (p − origin), t = row_t · (p − origin)
  glm::vec2 row_s{0.0f};
  glm::vec2 row_t{0.0f};
};
std::optional<FrameInverse> frame_inverse(const FrameEdges& edges);

// Where comp point `p` appears in the preview (0..1 across it), mirrored and
// turned exactly as the picture.
glm::vec2 comp_to_preview(const FrameInverse& inverse, glm::vec2 p, project::PictureTurn turn, bool flip_x,
                          bool flip_y);

}  // namespace tarnis::mapping
