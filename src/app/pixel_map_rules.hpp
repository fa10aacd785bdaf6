#pragma once
// The pixel map panel's drawing and small rules, without ImGui: what one
// frame of the canvas paints (paint_pixel_map, through a Painter, so tests
// record it and the panel paints it into the window), the arrow keys of a
// frame, and the canvas's labels.
//
// Units as in mapping/pixel_map.hpp: points on the window, comp pixels in
// the comp. Colours here are straight alpha (ImGui blends that way).
//
// Whatever a project holds, a frame's drawing stays bounded: screens whose
// view rect is not finite are skipped, mask outlines are cut into runs of
// at most kMaskRunPoints points (ImGui indexes one draw command in 16 bits)
// and at most kMaskPointsPerFrame mask points are drawn per frame, in screen
// order; the masks past that are left out.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include <glm/vec2.hpp>

#include "app/frame.hpp"
#include "app/painter.hpp"
#include "mapping/pixel_map.hpp"

namespace tarnis::project {
struct ScreenConfig;
struct MapRegion;
}  // namespace tarnis::project

namespace tarnis::app {

inline constexpr std::size_t kMaskRunPoints = 4096;
inline constexpr std::size_t kMaskPointsPerFrame = 65536;

// A pan of the canvas: where the pointer was pressed (points) and the comp
// point shown at the canvas centre then.
struct PixelMapPan {
  glm::vec2 start_pointer{0.0F};
  glm::vec2 start_center{0.0F};
};

// The arrow keys of one frame: dx 1 for Right, −1 for Left, dy 1 for Down,
// −1 for Up; several key-downs (repeats) of one key count once.
struct ArrowStep {
  int dx = 0;
  int dy = 0;
  bool any() const { return dx != 0 || dy != 0; }
};
ArrowStep arrow_step(std::span<const KeyDown> keys);

// "x , y   w × h" in plain numbers (10.0 shows as "10").
std::string rect_label(const mapping::Rect& rect);
// The zoom as a whole percentage: scale 0.5 gives "50%".
std::string zoom_label(float scale);

// What one frame of the canvas shows.
struct PixelMapPaint {
  mapping::ViewBox canvas;  // the canvas on the window, points
  mapping::PixelMapView view;
  mapping::CompSize comp_size{0, 0};
  std::uint32_t comp = 0;  // the comp shown: its enabled screens are drawn
  std::span<const project::ScreenConfig> screens;
  std::optional<std::size_t> selected;  // drawn thicker, with handles and its label
  std::span<const mapping::SnapGuide> guides;
  // Assign mode only: the LED map's regions (finite comp rects), their
  // map-to-comp scale and the hover point, whose regions are highlighted.
  std::span<const project::MapRegion> regions;
  glm::vec2 map_scale{1.0F};
  std::optional<glm::vec2> hover;
};

// The LED map picture's tint: white at this alpha, so the comp shows
// through.
inline constexpr std::uint8_t kMapPictureAlpha = 150;

// Paints the canvas in its order: background, the comp rect, then
// `picture` (called with the comp rect's view box, to draw the comp's
// picture; may be empty) and `map_picture` (the same, for the LED map's
// picture), the comp's outline, the pixel grid, the map regions, the snap
// guides, the screens and the zoom label, all clipped to the canvas.
void paint_pixel_map(Painter& paint, const PixelMapPaint& in,
                     const std::function<void(const mapping::ViewBox&)>& picture = {},
                     const std::function<void(const mapping::ViewBox&)>& map_picture = {});

// The outlines of the LED map's regions: each region's comp rect in view,
// 1 point white at alpha 140, or 2.5 points cyan when it holds `hover`
// (bounds included). Regions wholly off the canvas are skipped, and at most
// mapping::kRegionOutlinesPerFrame outlines are drawn.
void paint_map_regions(Painter& paint, const PixelMapPaint& in);

// Mask outlines within a point budget shared by every contour drawn with
// one pen: a contour is drawn whole or, once the budget would be passed,
// neither it nor any later one. Long contours go out in runs of at most
// kMaskRunPoints points.
class MaskOutlinePen {
 public:
  explicit MaskOutlinePen(Painter& paint, std::size_t budget = kMaskPointsPerFrame) : paint_(paint), left_(budget) {}
  // Draws the closed contour through `points`; false once the budget is
  // spent (this contour and all later ones are left out).
  bool contour(std::span<const glm::vec2> points, Rgba colour, float thickness);
  bool spent() const { return spent_; }

 private:
  Painter& paint_;
  std::size_t left_;
  bool spent_ = false;
};

}  // namespace tarnis::app
