#pragma once
// The pixel map panel's own state (pixel_map_panel.cpp): the view, the
// gesture under way and the comp picture it paints. The App owns one and
// names the type only, so a change here rebuilds this panel's files and not
// every file that includes app.hpp. None of it is saved.
//
// The comp shown (Shell::pixel_map_comp) stays on the App: the screen editor,
// the Multiple comps window and the job results choose it too.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>

#include "app/navigation.hpp"
#include "app/pixel_map_rules.hpp"
#include "mapping/pixel_map.hpp"
#include "project/sources.hpp"

namespace tarnis::render::gpu {
class Texture;
}

namespace tarnis::app {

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
  // The comp atlas view the GUI paints (its GL name is the texture id), the
  // renderer's screen generation when it was made, how often it was made
  // (tests), and replaced views with the GUI frame that replaced them: one
  // is released once that frame has been drawn.
  std::shared_ptr<render::gpu::Texture> comp_preview;
  std::uint64_t comp_preview_generation = 0;
  std::uint64_t comp_preview_renewals = 0;
  std::vector<std::pair<int, std::shared_ptr<render::gpu::Texture>>> comp_preview_retired;
  // This frame's LED map regions whose comp rects are finite (kept to reuse
  // the storage).
  std::vector<project::MapRegion> map_regions_shown;
};

}  // namespace tarnis::app
