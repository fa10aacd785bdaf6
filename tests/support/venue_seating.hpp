#pragma once
// A seated venue made in code, for the venue analysis and the audience
// layout: a floor, rows of chair components facing the screen, a stepped
// grandstand behind them and, optionally, a closed ring of barrier sections
// in front of the chairs. Deterministic: the same spec gives the same model.
//
// World frame (metres, z up): the main screen stands at the origin and faces
// +y (`kSeatingFrame`); chairs stand in rows of 160 from y = 20, 0.6 m apart
// across and 0.95 m from row to row; the grandstand "KHÁN ĐÀI B" starts 3 m
// behind the last row, with 0.8 m treads and 0.4 m risers across its width.
//
//   const test::Venue v = test::generate_seating_venue({.chairs = 640, .tiers = 6, .stand_width = 20});
//   const scene::Scene s = scene::build_scene(v.model, std::nullopt, {}, {}, false);

#include <cstdint>

#include "project/frames.hpp"
#include "support/venue_generator.hpp"

namespace tarnis::test {

inline constexpr project::ScreenFrame kSeatingFrame{{0, 0, 0}, {0, 1, 0}, {-1, 0, 0}};

struct SeatingSpec {
  std::uint32_t chairs = 20'000;  // chair components, in rows of 160
  std::uint32_t tiers = 40;       // grandstand steps
  double stand_width = 100.0;     // metres across the grandstand, centred on x = 0
  bool barrier_pen = true;        // barrier sections around x −12..12, y 6..16
};

// Where the rows and the grandstand of a spec lie, metres.
struct SeatingPlan {
  double first_row = 20.0;  // y of the first row's chair centres
  double last_row = 0.0;    // y of the last row's
  double stand_front = 0.0;  // y of the grandstand's lowest riser
  double tread = 0.8;       // depth of a tread
  double riser = 0.4;       // height of a riser
};

SeatingPlan seating_plan(const SeatingSpec& spec);

// The model; `fixtures` stays empty.
Venue generate_seating_venue(const SeatingSpec& spec = {});

}  // namespace tarnis::test
