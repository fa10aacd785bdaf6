#pragma once
// Beams and spots: what the renderer needs of the fixture states to show
// light in the haze and on the set, built fresh every frame by
// `LightEngine::beams_and_spots` (declared on the engine):
//
//   const engine::BeamsAndSpots out = engine.beams_and_spots(config);
//   renderer.lights().upload_lights(out.beams, out.spots, scales);
//
// Every lit fixture gives one cone per prism facet and per bar cell; an LED
// matrix gives one small beam per cell and one for its whole panel. The
// brightest fixtures also give spots (at most `max_surface` of the
// configuration, brightest first, ties in fixture order). Lasers are not
// cones: lights/lasers.hpp.
//
// Frames and units: world metres, z up; colours linear RGB already scaled by
// the beam's intensity; angles in radians unless named otherwise.
//
// The cross-section basis of a beam (`beam_basis`) is also built by the beam
// shader (`beam_basis_t` in render/shaders/common.glsl): change both or
// neither, the gobo projection and the prism split must agree.

#include <glm/vec3.hpp>

#include <cstdint>
#include <vector>

#include "lights/engine.hpp"
#include "render/records.hpp"

namespace tarnis::lights::engine {

struct BeamsAndSpots {
  std::vector<render::BeamInstance> beams;  // fixture order
  std::vector<render::Spot> spots;          // brightest first
};

// The facets a prism splits a beam into; hand-edited documents can ask for
// more, and one fixture's work must stay bounded.
inline constexpr std::uint32_t kMaxPrismFacets = 16;

// Cross-section axes of a beam along the unit `axis`: t is perpendicular to
// the axis and to the world z axis (to the x axis for a beam within about
// 26° of vertical), b = axis × t. A degenerate axis gives t = (1, 0, 0).
struct BeamBasis {
  glm::vec3 t{1.0F, 0.0F, 0.0F};
  glm::vec3 b{0.0F, 1.0F, 0.0F};
};
BeamBasis beam_basis(glm::vec3 axis);

// Helpers the frame builders (beams, bodies, lasers) share.
// `v` normalised, or `fallback` when `v` has no finite, non-zero length.
glm::vec3 unit_or(glm::vec3 v, glm::vec3 fallback);
// Where `point` sits across the stage: its offset from the engine's
// `stage_centre` along `stage_lateral` over `half_width`, within −1..1; 0
// when that is not a number.
float across_stage(const LightEngine& engine, glm::vec3 point);

// The fully saturated colour of `hue` (0..1 round the circle, red at 0),
// taken as sRGB and returned linear.
glm::vec3 rainbow_linear(float hue);

}  // namespace tarnis::lights::engine
