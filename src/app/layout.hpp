#pragma once
// Where each panel of the window goes: one pure function of the window size
// and the sizes of the panels shown this frame. The top panel runs across
// the top and the status bar across the bottom; the left panel stands
// between them; right of it, from the bottom up, come the timeline bar and
// the pixel-map ("compmap") panel; the stage view takes the rest.
//
// Sizes are in points. A panel that is not shown passes 0. Every rectangle
// has a size of at least 0, however small the window.

namespace tarnis::app {

struct AreaRect {
  float x = 0.0f;
  float y = 0.0f;
  float w = 0.0f;
  float h = 0.0f;
  bool operator==(const AreaRect&) const = default;
};

struct AreaSizes {
  float top = 0.0f;       // height of the top panel
  float status = 0.0f;    // height of the status bar
  float left = 0.0f;      // width of the left panel
  float timeline = 0.0f;  // height of the timeline bar
  float compmap = 0.0f;   // height of the pixel-map panel
};

struct AreaLayout {
  AreaRect top;
  AreaRect status;
  AreaRect left;
  AreaRect timeline;
  AreaRect compmap;
  AreaRect view;
  bool operator==(const AreaLayout&) const = default;
};

// The areas of a `width` × `height` window.
AreaLayout layout_areas(float width, float height, const AreaSizes& sizes);

// The resizable panels' sizes, kept by the App and changed by dragging a
// panel's inner edge.
struct PanelSizes {
  float left = 360.0f;
  float timeline = 150.0f;
  float compmap = 230.0f;
};
inline constexpr float kLeftPanelMin = 200.0f;
inline constexpr float kLeftPanelMax = 1600.0f;
// The pixel-map panel's height; the layout also keeps it within the room
// the window leaves.
inline constexpr float kCompmapMin = 70.0f;
inline constexpr float kCompmapMax = 2400.0f;
// The timeline panel's height: room for its bar and the 64-point strip.
inline constexpr float kTimelineMin = 100.0f;
inline constexpr float kTimelineMax = 600.0f;
// Width of the strip at the window's left edge that reopens a collapsed
// left panel when dragged.
inline constexpr float kReopenStrip = 6.0f;

// ---- floating windows (the guide, the Resolume, NDI, export windows...)

// A floating window's rectangle held inside a `width` × `height` main
// window: no larger than it, and moved back in where it reaches past an
// edge (the right and bottom edges first, then the left and top), so that
// its title bar, bottom edge and resize grip can always be reached.
AreaRect fit_window(const AreaRect& window, float width, float height);

// Call right before ImGui::Begin of the floating window named `name` (its
// ImGui name, "###id" included), after its own SetNextWindow* calls: its
// size is held within the main window (together with any size limits the
// window set), and where it stood past an edge last frame it is moved back
// inside. Every floating window goes through here (window_fit.cpp).
void fit_next_window(const char* name);

// A panel size after a drag of its inner edge by `delta` points, held to
// min..max (a non-finite result keeps `size`).
float drag_panel_size(float size, float delta, float min, float max);

}  // namespace tarnis::app
