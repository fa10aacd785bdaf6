#pragma once
// One frame of the pixel map's canvas in the current ImGui window: the
// canvas item, the view (fit, 1:1, wheel and pinch zoom), the mouse and
// arrow-key editing of the screens' comp rects, the cursor, and the drawing.
// It works on plain data and references to the panel's kept state, so it
// runs without the App (the benchmark drives it on an ImGui context with no
// renderer back end); PixelMapPanel gathers the data and acts on the
// result (layout flag, texture rebinding, test patterns).
//
// Gestures: a press becomes a drag in the first frame in which the held
// button has moved past io.MouseDragThreshold, taken at io.MouseClickedPos;
// a primary release before that is a click. Secondary and middle presses,
// and presses on no screen, pan; a primary press on a screen drags it
// (body: move, edge or corner: resize).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <glm/vec2.hpp>

#include "app/frame.hpp"
#include "app/pixel_map_rules.hpp"
#include "mapping/pixel_map.hpp"
#include "render/gui_bridge.hpp"

namespace tarnis::project {
struct ScreenConfig;
struct MapRegion;
}  // namespace tarnis::project

namespace tarnis::app {

// The comp's picture behind the areas: the GUI's texture and the texture
// coordinates of the comp's place in it.
struct CompPicture {
  render::GuiTexture texture = 0;
  glm::vec2 uv0{0.0F};
  glm::vec2 uv1{1.0F};
};

// The panel's state that lives between frames, by reference (the fields of
// PixelMapPanelState), and the buffers a drag reuses frame after frame.
struct PixelMapKept {
  float& zoom;                               // relative to the fitted scale
  std::optional<glm::vec2>& center;          // comp point at the canvas centre; none: the comp's centre
  std::optional<PixelMapPan>& pan;
  std::optional<mapping::PixelMapDrag>& drag;
  bool& dragging;                            // a press went past the drag threshold and is still held
  mapping::SnapCandidates& candidates;
  std::vector<mapping::SnapGuide>& guides;  // this frame's
};

struct PixelMapCanvas {
  std::span<project::ScreenConfig> screens;
  std::uint32_t comp = 0;                // the comp shown
  mapping::CompSize comp_size{0, 0};
  std::optional<std::size_t> selected;   // the selected screen (any comp)
  std::optional<std::size_t> single;     // the selected screen when it is enabled and on this comp
  bool snap = true;
  // Snap targets of the LED map (empty unless the map applies) and its
  // scale to comp pixels.
  std::span<const project::MapRegion> regions;
  glm::vec2 map_scale{1.0F};
  std::optional<CompPicture> picture;
  // The LED map's picture over the comp (the GUI's texture), drawn whole
  // and tinted so the comp shows through; none: not drawn.
  std::optional<render::GuiTexture> map_picture;
  // Assign-by-map mode: the regions are outlined, a primary click is
  // reported instead of selecting, and the drags, pan, keys and cursor are
  // off (the wheel and the tool row still work).
  bool assign_mode = false;
  bool fit = false;         // the tool row asked for the fitted view
  bool one_to_one = false;  // ... for one comp pixel per point
  std::span<const KeyDown> keys;  // the frame's key-downs, repeats included
  float pinch = 1.0F;             // the frame's pinch factor (1: none)
  // Called when a screen drag starts, before its rect changes (the panel
  // selects the screen and records the undo step there).
  std::function<void(std::size_t)> on_drag_start;
};

struct PixelMapCanvasResult {
  std::optional<std::size_t> selected;  // the selection after this frame
  bool rect_changed = false;  // a rect was changed by a drag or the keys
  bool drag_ended = false;    // a screen drag ended this frame
  // Assign mode: the comp point of this frame's primary click and whether
  // Shift was held.
  std::optional<glm::vec2> assign_click;
  bool assign_shift = false;
};

// Runs the canvas over the rest of the current window's content region.
PixelMapCanvasResult pixel_map_canvas(const PixelMapCanvas& in, const PixelMapKept& kept);

// The GUI's cursor for a cursor of the canvas (an ImGuiMouseCursor value).
int gui_cursor(mapping::MapCursor cursor);

}  // namespace tarnis::app
