#pragma once
// One-fixture-per-group rigs whose states the tests set by hand: the beam,
// body and laser builders read only the states and the show fields.

#include <glm/vec3.hpp>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lights/engine.hpp"
#include "lights/engine_rig.hpp"
#include "occlusion/grid.hpp"
#include "project/lights_config.hpp"

namespace tarnis::lights::engine::test {

// A typed fixture lit white at full, aimed straight down, 6 m up.
inline project::TypeConfig lit_type(std::string key, project::FixtureKind kind, float angle = 20.0F) {
  project::TypeConfig t = type(std::move(key), kind, "");
  t.angle = angle;
  t.flux = 1.0F;
  return t;
}

struct BeamRig {
  explicit BeamRig(std::vector<project::TypeConfig> types, std::uint64_t per_type = 1) {
    std::vector<std::pair<project::TypeConfig, std::uint64_t>> groups;
    for (const auto& t : types) groups.emplace_back(t, per_type);
    engine = std::make_unique<LightEngine>(rig(groups));
    config = settings(std::move(types));
    for (FixtureState& s : engine->states) {
      s.intensity = 1.0F;
      s.color = {1.0F, 1.0F, 1.0F};
      s.aim = {0.0F, 0.0F, -1.0F};
      s.angle = 20.0F;
    }
  }
  FixtureState& state(std::size_t i) { return engine->states.at(i); }
  detect::DetectedFixture& fixture(std::size_t i) { return engine->fixtures.at(i); }

  std::unique_ptr<LightEngine> engine;
  project::LightsConfig config;
};

// A grid of 1 m cells from (−1, −10, −10) with a solid wall across x at
// distance `x_wall` (the wall fills the cells whose x range starts there).
inline std::shared_ptr<occlusion::OcclusionGrid> wall_grid(float x_wall, std::uint32_t nx = 40) {
  auto grid = std::make_shared<occlusion::OcclusionGrid>(glm::vec3(-1.0F, -10.0F, -10.0F), 1.0F, nx, 20, 20);
  const float x = x_wall + 0.5F;
  grid->mark_triangle({x, -10.0F, -10.0F}, {x, 30.0F, -10.0F}, {x, -10.0F, 30.0F});
  return grid;
}

}  // namespace tarnis::lights::engine::test
