#pragma once
// The pixel map panel: the bottom "compmap" panel that shows one comp with
// its live picture and every screen's area on it, the LED map's picture and
// regions over the main comp, and the assignment of a clicked region to the
// selected screen. Its own state (the view, the gesture under way and the
// comp picture it paints) lives in the panel; none of it is saved.
//
// The comp shown (ScreenMapState::pixel_map_comp) is shared: the screen
// editor, the Multiple comps window and the job results choose it too.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>

#include "app/navigation.hpp"
#include "app/panel.hpp"
#include "app/pixel_map_rules.hpp"
#include "mapping/pixel_map.hpp"
#include "project/sources.hpp"
#include "render/gui_bridge.hpp"

namespace tarnis::render::gpu {
class Texture;
}

namespace tarnis::session {
class Session;
}

namespace tarnis::app {

class CompPreview;
class Frame;
class Documents;
class EditShell;
class Notifier;
struct Panels;
struct ScreenMapState;
struct AreaRect;

struct PixelMapPanelState {
  // The "Map" toggle and snapping while dragging.
  bool show_map = true;
  bool snap = true;
  // The view: zoom relative to the fitted scale and the comp point at the
  // canvas centre (none: the comp's centre), reset whenever the comp shown
  // or its size differs from the seen ones.
  float zoom = 1.0f;
  std::optional<glm::vec2> center;
  std::uint32_t seen_comp = UINT32_MAX;
  std::array<std::uint32_t, 2> seen_size{0, 0};
  // The selection the comp choice last followed.
  std::optional<std::size_t> followed;
  // The pan or screen drag under way, whether a press is past the drag
  // threshold, and the drag's reused snap lists and this frame's guides.
  std::optional<PixelMapPan> pan;
  std::optional<mapping::PixelMapDrag> drag;
  bool dragging = false;
  mapping::SnapCandidates candidates;
  std::vector<mapping::SnapGuide> guides;
  TouchTracker touch;  // the canvas's own pinch
  // This frame's LED map regions whose comp rects are finite (kept to reuse
  // the storage).
  std::vector<project::MapRegion> map_regions_shown;
};

class PixelMapPanel : public Panel {
 public:
  // Open until hidden (the preferences may start it hidden).
  // What the panel shows and edits; every reference outlives it.
  struct Context {
    session::Session& session;
    // The map picture's loader and the comp layout's mode.
    Documents& documents;
    EditShell& edits;
    Notifier& notifier;
    Panels& panels;  // the panel's height
    // The selected screen, the comp shown and the LED map's state.
    ScreenMapState& screen_map;
    // The comp picture painted under the screens.
    CompPreview& comp_preview;
  };
  explicit PixelMapPanel(Context context) : Panel("compmap", Place::Frame), c_(context) { open = true; }
  // The bottom "compmap" panel in `region`: its window, the top edge that
  // resizes it, and the body; `frame` gives the key-downs (repeats
  // included) and the fingers of a pinch.
  void draw(const Frame& frame, const AreaRect& region);
  // Nothing: the panel needs the frame's input and its area, so the frame
  // driver draws it with the call above at its step of the frame.
  void draw() override {}
  // The comp picture it paints (tests read it).
  const CompPreview& comp_preview() const { return c_.comp_preview; }
  // A new LED map was installed: the map's picture is shown again and the
  // view fitted.
  void show_new_map();
  void on_message(PanelMessage message) override {
    if (message == PanelMessage::LedMapInstalled) show_new_map();
  }
  // The top bar's "Pixel map" switch (the product's word in every language).
  std::optional<BarToggle> bar_toggle() override {
    return BarToggle{.group = BarToggle::Group::Panels, .id = "compmap", .shown = "Pixel map"};
  }
  // The view and the gesture under way (tests read and set them).
  PixelMapPanelState& state() { return state_; }

 private:
  // The panel's body, once per frame.
  void body(const Frame& frame);
  // The header row: the title, the comp choice when there are extra comps,
  // and the help line.
  void header();
  // The tool row: the fit and 1:1 requests, the snap switch and, for the
  // single screen, its rect's four fields (`changed` when one changed).
  void view_controls(bool& fit, bool& one_to_one, std::optional<std::size_t> single, bool& changed);
  // The map picture of the map that applies: starts its loader when no
  // picture for its path is held or pending. None: nothing to draw.
  std::optional<render::GuiTexture> map_picture_for_canvas();
  // A click in assign mode at comp point `comp` among `regions` (finite
  // ones, `scale` map-to-comp): gives the smallest region there to the
  // selected screen (Shift: adds it to the screen's area).
  void assign_map_region(std::span<const project::MapRegion> regions, glm::vec2 scale, glm::vec2 comp, bool shift);

  Context c_;
  PixelMapPanelState state_;
};

}  // namespace tarnis::app
