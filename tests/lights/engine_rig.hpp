#pragma once
// Small rigs for the light engine tests: groups of fixtures with their
// types, and a DMX input without listeners whose store the test fills on a
// clock it moves by hand.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "lights/detect.hpp"
#include "lights/dmx/input.hpp"
#include "lights/engine.hpp"
#include "project/lights_config.hpp"

namespace tarnis::lights::engine::test {

// One group per type, `count` fixtures each, hung at 6 m and spaced along x.
inline detect::DetectionResult rig(const std::vector<std::pair<project::TypeConfig, std::uint64_t>>& types) {
  detect::DetectionResult result;
  for (std::size_t g = 0; g < types.size(); ++g) {
    detect::FixtureGroup group;
    group.key = types[g].first.key;
    group.name = group.key;
    group.count = types[g].second;
    group.kind = static_cast<std::uint8_t>(types[g].first.kind);
    result.groups.push_back(group);
    for (std::uint64_t k = 0; k < types[g].second; ++k) {
      detect::DetectedFixture f;
      f.group = g;
      f.id = result.fixtures.size() + 1;
      f.path = {f.id};
      f.centre = {static_cast<float>(k) - 2.0F, 0.0F, 6.0F};
      result.fixtures.push_back(f);
    }
  }
  return result;
}

inline project::TypeConfig type(std::string key, project::FixtureKind kind, std::string channels,
                                std::uint16_t universe = 1, std::uint16_t address = 1) {
  project::TypeConfig t;
  t.key = std::move(key);
  t.name = t.key;
  t.kind = kind;
  t.enabled = true;
  t.angle = 20.0F;
  t.color = {1.0F, 1.0F, 1.0F};
  t.aim = project::AimMode::Down;
  t.channels = std::move(channels);
  t.pan_range = 540.0F;
  t.tilt_range = 270.0F;
  t.universe = universe;
  t.address = address;
  return t;
}

inline project::LightsConfig settings(std::vector<project::TypeConfig> types,
                                      project::LightSource source = project::LightSource::Dmx) {
  project::LightsConfig config;
  config.source = source;
  config.types = std::move(types);
  return config;
}

// An input with both protocols off: no thread, no socket; the test writes
// its store.
inline dmx::DmxInput quiet_input(dmx::ClockSource clock) {
  return dmx::DmxInput::start(false, false, false, {}, std::move(clock));
}

// Writes `values` from `address` (1-based) on, the rest of the universe 0.
inline void send(dmx::DmxStore& store, std::uint16_t universe, std::uint16_t address,
                 const std::vector<std::uint8_t>& values) {
  dmx::UniverseData data{};
  for (std::size_t i = 0; i < values.size() && address - 1 + i < data.size(); ++i) data[address - 1 + i] = values[i];
  store.store(universe, data, "10.0.0.9", dmx::kArtnetLabel, 100);
}

}  // namespace tarnis::lights::engine::test
