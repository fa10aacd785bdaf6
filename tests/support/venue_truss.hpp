#pragma once
// The generated venue (venue_generator.hpp) without lights, with many more
// truss sections and small props on the floor: a model that asks the
// automatic rig to sort a few thousand truss pieces out of a hundred thousand
// drawn placements.
//
//   const test::TrussVenue v = test::generate_truss_venue();
//   const scene::Scene s = scene::build_scene(v.model, std::nullopt, {}, {}, false);
//
// World frame as in the generated venue: the deck is x −12..12, y 18..32,
// 1.8 m high, the audience toward −y. The added sections form a grid of spans
// at 14 m over the whole hall, most of it away from the stage; the props are
// 20 cm boxes in rows on the hall floor. Deterministic.

#include <cstdint>

#include "project/frames.hpp"
#include "skp/model.hpp"

namespace tarnis::test {

struct TrussVenueSpec {
  std::uint32_t truss_pieces = 2'000;      // truss placements in all, the venue's own included
  std::uint32_t mesh_instances = 100'000;  // drawn placements in all (props make up the rest)
};

struct TrussVenue {
  skp::SkpModel model;
  std::uint32_t truss_pieces = 0;    // as made (at least the venue's own)
  std::uint32_t mesh_instances = 0;  // placements with geometry, as made
  project::StageFrame frame;         // the stage in front of the back of the deck
  float deck_height = 1.8F;
};

TrussVenue generate_truss_venue(const TrussVenueSpec& spec = {});

}  // namespace tarnis::test
