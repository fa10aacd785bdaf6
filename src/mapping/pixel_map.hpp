#pragma once
// The pixel map's maths, without ImGui: the view transform of a comp on the
// canvas, fit and zoom, the pixel grid, the hit test of screen areas, snap,
// the drag and arrow-key steps and the cursor a press would give.
//
// Units: "points" are GUI points on the window (y down); "comp pixels" are
// f32 positions in a comp, origin at its top-left, y down. A screen's rect
// is [x, y, w, h] in comp pixels. A comp side of 0 counts as 1 everywhere.
//
// Rects come from project files and may hold anything up to ±FLT_MAX or
// NaN: nothing here divides by a rect's size without a guard, a screen
// whose view rect is not finite is never hit, and every step that would
// leave a rect non-finite leaves it unchanged instead.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <glm/vec2.hpp>

namespace tarnis::project {
struct ScreenConfig;
struct MapRegion;
}  // namespace tarnis::project

namespace tarnis::mapping {

using CompSize = std::array<std::uint32_t, 2>;
using Rect = std::array<float, 4>;  // x, y, w, h

// A rectangle on the canvas, points: min is the top-left corner.
struct ViewBox {
  glm::vec2 min{0.0F};
  glm::vec2 max{0.0F};
  bool finite() const;
};

// A comp point p is shown at origin + (p − center) × scale.
struct PixelMapView {
  glm::vec2 origin{0.0F};  // the canvas centre, points
  glm::vec2 center{0.0F};  // the comp point shown there, comp pixels
  float scale = 1.0F;      // points per comp pixel

  glm::vec2 to_screen(glm::vec2 comp) const;
  glm::vec2 to_comp(glm::vec2 screen) const;
  // The transform of the rect's corners (x, y) and (x + w, y + h). A rect
  // of negative size gives min past max, which contains no point.
  ViewBox view_rect(const Rect& rect) const;
};

// The comp size with a side of 0 counted as 1.
glm::vec2 comp_extent(CompSize size);
// The canvas size: each side at least 24 points.
glm::vec2 canvas_size(glm::vec2 available);

// fit = min(canvas w / comp w, canvas h / comp h), at least 0.0001;
// max_zoom = max(48 / fit, 2).
struct PixelMapScales {
  float fit = 1.0F;
  float max_zoom = 2.0F;
};
PixelMapScales pixel_map_scales(glm::vec2 canvas, CompSize comp);
// The zoom of a "1:1" request: clamp(1 / fit, 0.25, max_zoom).
float one_to_one_zoom(const PixelMapScales& scales);

// The zoom relative to fit and the comp point at the canvas centre (none:
// the comp's centre), as the panel keeps them.
struct PixelMapZoom {
  float zoom = 1.0F;
  std::optional<glm::vec2> center;
};
// Wheel and pinch: factor = e^(0.0025 × wheel_dy) × gui_zoom; when
// |factor − 1| > 0.0001 the zoom changes within 0.25..max_zoom and the
// centre moves so that the comp point under `pointer_offset` (the pointer
// minus the canvas centre, points) stays where it is.
void wheel_zoom(PixelMapZoom& state, const PixelMapScales& scales, CompSize comp, float wheel_dy, float gui_zoom,
                glm::vec2 pointer_offset);
// The frame's view: origin the canvas centre, center the kept one or the
// comp's centre, scale fit × zoom.
PixelMapView pixel_map_view(const PixelMapZoom& state, const PixelMapScales& scales, CompSize comp,
                            glm::vec2 canvas_centre);

// The pixel grid's visible columns col0..col1 and rows row0..row1 (comp
// pixel boundaries, col1 − col0 columns); none when scale < 8, when no
// column or row is visible, or when 400 or more columns or rows would be.
// Clamped (in double, which holds every u32) before they become integers.
// col1 or row1 may be the u32 maximum: loop over the count, not up to it.
struct GridRange {
  std::uint32_t col0 = 0, col1 = 0;
  std::uint32_t row0 = 0, row1 = 0;
};
std::optional<GridRange> pixel_grid(const PixelMapView& view, const ViewBox& canvas, CompSize comp);

// Handle bits: 1 left, 2 right, 4 top, 8 bottom; corners combine them; 0 is
// the body.
inline constexpr std::uint8_t kHandleLeft = 1, kHandleRight = 2, kHandleTop = 4, kHandleBottom = 8;

struct PixelMapHit {
  std::size_t screen = 0;
  std::uint8_t handle = 0;
  bool operator==(const PixelMapHit&) const = default;
};
// The hit at screen point q: the single selection's handles and body first,
// then the smallest enabled screen of comp `comp` containing q (the earlier
// on a tie); none otherwise.
std::optional<PixelMapHit> pixel_map_hit(const PixelMapView& view, std::uint32_t comp,
                                         std::span<const project::ScreenConfig> screens,
                                         std::optional<std::size_t> single, glm::vec2 q);

// Snap candidates of one drag, comp pixels: the comp's border always; with
// snapping, the edges of the other enabled screens of comp `comp` and then
// the map regions' edges scaled by `map_scale` (pass no regions when the
// map does not apply).
struct SnapCandidates {
  std::vector<float> x;
  std::vector<float> y;
};
void snap_candidates(SnapCandidates& out, CompSize comp, std::span<const project::ScreenConfig> screens,
                     std::uint32_t comp_index, std::size_t dragged, bool snapping,
                     std::span<const project::MapRegion> regions, glm::vec2 map_scale);
// The entry closest to v within `threshold`, bounds included (the earlier
// on a tie); none when there is none.
std::optional<float> snap_value(float v, std::span<const float> list, float threshold);

// A screen drag: the comp point under the pointer when it began, the handle
// and the rect then.
struct PixelMapDrag {
  std::size_t screen = 0;
  glm::vec2 grab{0.0F};
  std::uint8_t handle = 0;
  Rect start{};
};
struct SnapGuide {
  bool vertical = false;
  float position = 0.0F;  // comp pixels
  bool operator==(const SnapGuide&) const = default;
};
// The rect for the pointer at comp point `pointer` (resize or move, snap
// within 6 / scale comp pixels when `snapping`, Shift keeps a corner's
// proportions, whole pixels, at least 1 × 1); this frame's guides are
// appended to `guides`. A result that is not finite, or so far out that a
// float cannot keep it 1 pixel wide, gives drag.start and no guides.
Rect drag_rect(const PixelMapDrag& drag, glm::vec2 pointer, const SnapCandidates& candidates, bool snapping,
               float scale, bool shift, std::vector<SnapGuide>& guides);

// The arrow keys' step: dx, dy in −1..1; Shift steps 10; Alt resizes (at
// least 1) instead of moving. No rounding, no snap. A result that is not
// finite leaves `rect` as it was.
Rect key_step(const Rect& rect, int dx, int dy, bool shift, bool alt);

// Cursors the panel asks for (the GUI maps them to its own).
enum class MapCursor : std::uint8_t { Move, ResizeEW, ResizeNS, ResizeNWSE, ResizeNESW, PointingHand, OpenHand, Grabbing };
// The cursor of a press on handle bits `handle`.
MapCursor handle_cursor(std::uint8_t handle);

// Map picture pixels to comp pixels: comp size / map size per axis, a side
// of 0 counting as 1.
glm::vec2 map_to_comp_scale(CompSize map_size, CompSize comp_size);
// The LED map is shown and snapped to: comp 0 is shown and the project has
// an LED map.
bool map_applies(std::uint32_t comp_shown, bool has_led_map);

}  // namespace tarnis::mapping
