#pragma once
// Lasers: each lit laser fixture becomes a bundle of thin collimated beams
// in an animated pattern (the current look's movement; the fan on the DMX
// path), each stopped where it meets the set. `LightEngine::laser_instances`
// (declared on the engine) gives the beams for the renderer's laser ribbons
// and the points where beams hit the set, which the session draws as small
// glowing sprites among the effect particles:
//
//   const engine::Lasers out = engine.laser_instances(config);
//   renderer.lights().upload_lasers(out.instances);
//
// World metres, z up; colours linear RGB, already scaled by brightness.

#include <glm/vec3.hpp>

#include <vector>

#include "lights/engine.hpp"
#include "render/records.hpp"

namespace tarnis::lights::engine {

// Where a laser beam meets the set: just in front of the surface it hit.
struct LaserHit {
  glm::vec3 position{0.0F};
  glm::vec3 color{0.0F};  // the beam's colour
};

struct Lasers {
  std::vector<render::LaserInstance> instances;  // fixture order, pattern order within a fixture
  std::vector<LaserHit> hits;                    // one per beam that ends on the set
};

// Beams end at most this far from the aperture (metres); one that gets
// within a metre of it met nothing and reports no hit.
inline constexpr float kLaserReach = 160.0F;
inline constexpr float kLaserHitLimit = 159.0F;

}  // namespace tarnis::lights::engine
