#pragma once
// Light bodies: the housings the renderer draws for fixtures the model has
// no drawn geometry for (those the program places itself, whose group keys
// begin with "__vlm") and, when the show animates them, the model's moving
// heads, whose own geometry the show build hides. `LightEngine::fixture_bodies`
// (declared on the engine) gives one `render::FixtureBody` per such fixture
// and frame:
//
//   const std::vector<render::FixtureBody> bodies = engine.fixture_bodies(config, settings.animate_fixtures);
//
// A body's frame (side, front, axis) is right-handed and orthonormal, front
// = axis × side. Moving heads (Spot, Beam, Wash) keep their mount axis as the
// mesh axis and carry the aim as pan (about the mesh axis) and tilt (away
// from it); every other kind points the mesh axis along its beam. World
// metres, z up; the lens glow is linear RGB.

#include <vector>

#include "lights/engine.hpp"
#include "render/records.hpp"
