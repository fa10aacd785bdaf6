#pragma once
// The screens as the audience sees them: the main screen, each screen's
// extent in the audience's view, the main composition's screens measured in
// metres, and the frames of reference taken from the main screen; and the
// project operations that write composition rectangles from these.
//
// A screen takes part only when it is enabled and its scene surface (at the
// same index in the scene) has an area above 0. The main screen is the
// taking-part screen with the largest surface area, a later one winning a
// tie.

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "project/frames.hpp"

namespace tarnis::scene {
struct Scene;
struct ScreenSurface;
}  // namespace tarnis::scene

namespace tarnis::project {
struct Project;
}  // namespace tarnis::project

namespace tarnis::stage {

// x, y, width, height.
using ExtentRect = std::array<float, 4>;

// A screen fed by the main composition, measured in the audience's view in
// metres: x along the view's horizontal axis, y up (the bottom edge's height).
struct MainCompExtent {
  std::size_t screen = 0;  // index in the project's screens
  ExtentRect rect{};

  bool operator==(const MainCompExtent&) const = default;
};

// The main screen's surface; nullptr when no screen takes part.
const scene::ScreenSurface* largest_screen(const project::Project& project, const scene::Scene& scene);

// The main screen's centre on the floor plane with its horizontal facing and
// side; none without a main screen or when it faces straight up or down.
std::optional<project::ScreenFrame> main_screen_frame(const project::Project& project, const scene::Scene& scene);

// The stage in front of the main screen and the screens beside it that face
// the same way; its depth comes from the scene's stage deck when there is
// one. None where `main_screen_frame` gives none.
std::optional<project::StageFrame> stage_frame(const project::Project& project, const scene::Scene& scene);

// One entry per project screen: for a taking-part screen its extent in the
// audience's view as fractions 0..1 of the union of all extents (y measured
// down from the top); none for the others.
std::vector<std::optional<ExtentRect>> screen_view_extents(const project::Project& project, const scene::Scene& scene);

// The taking-part screens fed by the main composition, in screen order, from
// their surface frames; the view's axis comes from the main screen among them.
std::vector<MainCompExtent> main_comp_screen_extents(const project::Project& project, const scene::Scene& scene);

// Lays the enabled screens that have a scene surface out in the composition
// as the audience sees them, centred and as large as fits; clears their
// mapping.
void auto_layout_comp(project::Project& project, const scene::Scene& scene);

// Gives each main-composition screen the rectangle of the LED map region it
// matches and clears its mapping; returns how many were assigned.
std::size_t assign_led_map(project::Project& project, const scene::Scene& scene);

}  // namespace tarnis::stage
