#pragma once
// Rigs for the built-in show tests: one group of fixtures at chosen places,
// played by the show (no DMX) with a manual look unless a test says else.

#include <cstdint>
#include <utility>
#include <vector>

#include "lights/engine.hpp"
#include "lights/engine_rig.hpp"
#include "project/lights_config.hpp"

namespace tarnis::lights::engine::test {

// A type of `kind` aimed by the show's own rules, free to tilt all round.
inline project::TypeConfig show_type(project::FixtureKind kind, std::string key = "T") {
  project::TypeConfig t = type(std::move(key), kind, "");
  t.aim = project::AimMode::Auto;
  t.tilt_range = 540.0F;
  t.color = {1.0F, 0.5F, 0.25F};
  return t;
}

// One group of `t` with a fixture at each centre (world metres).
inline LightEngine show_rig(const project::TypeConfig& t, const std::vector<glm::vec3>& centres) {
  auto detection = rig({{t, centres.size()}});
  for (std::size_t i = 0; i < centres.size(); ++i) detection.fixtures[i].centre = centres[i];
  return LightEngine(std::move(detection));
}

// The built-in show with the manual look at 120 BPM.
inline project::LightsConfig manual_show(std::vector<project::TypeConfig> types) {
  project::LightsConfig config = settings(std::move(types), project::LightSource::Builtin);
  config.fx.program = project::FxManual{};
  config.fx.bpm = 120.0F;
  config.fx.size = 30.0F;
  config.fx.movement = project::Movement::Static;
  config.fx.dimmer = project::DimmerMode::Full;
  config.fx.color = project::ColorMode::White;
  return config;
}

}  // namespace tarnis::lights::engine::test
