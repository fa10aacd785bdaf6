#pragma once
// A large venue made in code for benchmarks and tests of whatever works on a
// whole building: a 100 × 100 × 40 m hall (floor, four walls, roof), a stage
// deck with a truss grid over it, light fixtures hanging from the truss and
// about 8,600 chairs on the floor and on raked side tiers; about 2 M
// triangles with the default spec (the most that fit the hall). Deterministic: the same spec gives the
// same model.
//
// World frame (metres, z up): the hall spans x −50..50, y −50..50, z 0..40;
// the deck is x −12..12, y 18..32, z 0..1.8 and the audience faces +y. Every
// fixture is a placement of "Wash LED 19x15 K15" directly under the root.
//
//   const test::Venue venue = test::generate_venue();
//   const scene::Scene s = scene::build_scene(venue.model, std::nullopt, {}, {}, false);

#include <glm/vec3.hpp>

#include <cstdint>
#include <vector>

#include "scene/scene.hpp"
#include "skp/model.hpp"

namespace tarnis::test {

struct VenueSpec {
  std::uint32_t floor_rows = 59;  // rows of 120 chairs on the hall floor, 0.95 m apart; at most 59
  std::uint32_t tier_rows = 8;    // raked rows of 93 chairs on each side; at most 8
  std::uint32_t fixtures = 200;   // spread over five truss spans above the deck
};

struct VenueFixture {
  scene::ObjectPath path;  // the placement's path (one identifier: a child of the root)
  glm::vec3 centre{0.0F};  // of the body's box, world metres
  glm::vec3 half{0.0F};    // half extents of that box, metres
};

struct Venue {
  skp::SkpModel model;
  std::vector<VenueFixture> fixtures;  // in placement order
};

Venue generate_venue(const VenueSpec& spec = {});

}  // namespace tarnis::test
