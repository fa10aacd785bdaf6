// Light engine frame speed, DMX path:
//   build/bench/light_frame [frames]
// 1,000 moving heads in 64 groups, one group per universe (64 universes, 16
// channels per head: pan, tilt and their fine channels, dimmer, RGBW,
// strobe, zoom, gobo, gobo rotation, prism, prism rotation, frost), all fed
// through a DMX input without listeners whose store holds changing data.
// Prints the median and 99th percentile of `evaluate` per frame and, as the
// floor, the snapshot copy alone (every frame starts with one). The target
// is a median under 0.25 ms; run it pinned as stated:
//   taskset -c 0,1 build/bench/light_frame

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lights/detect.hpp"
#include "lights/dmx/input.hpp"
#include "lights/engine.hpp"
#include "project/lights_config.hpp"

namespace {

using namespace tarnis;

constexpr std::size_t kFixtures = 1000;
constexpr std::uint16_t kUniverses = 64;

double percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const auto at = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1));
  return v[at];
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Fills every universe with values that change from frame to frame.
void feed(lights::dmx::DmxStore& store, int frame) {
  for (std::uint16_t u = 1; u <= kUniverses; ++u) {
    lights::dmx::UniverseData data{};
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + u * 13 + frame);
    store.store(u, data, "10.0.0.9", lights::dmx::kArtnetLabel, 100);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 3000;

  project::LightsConfig config;
  config.source = project::LightSource::Dmx;
  lights::detect::DetectionResult detection;
  for (std::uint16_t g = 0; g < kUniverses; ++g) {
    project::TypeConfig type;
    type.key = "Head " + std::to_string(g);
    type.kind = project::FixtureKind::Spot;
    type.angle = 18.0F;
    type.zoom = {6.0F, 40.0F};
    type.color = {1.0F, 1.0F, 1.0F};
    type.channels =
        "pan, pan_fine, tilt, tilt_fine, dimmer, red, green, blue, white, strobe, zoom, gobo, gobo_rot, prism, "
        "prism_rot, frost";
    type.pan_range = 540.0F;
    type.tilt_range = 270.0F;
    type.universe = static_cast<std::uint16_t>(g + 1);
    type.address = 1;
    lights::detect::FixtureGroup group;
    group.key = type.key;
    group.name = type.key;
    group.count = kFixtures / kUniverses + (g < kFixtures % kUniverses ? 1 : 0);
    for (std::uint64_t k = 0; k < group.count; ++k) {
      lights::detect::DetectedFixture f;
      f.group = g;
      f.id = detection.fixtures.size() + 1;
      f.path = {f.id};
      f.centre = {static_cast<float>(k) - 8.0F, static_cast<float>(g % 8), 6.0F + static_cast<float>(g / 8)};
      f.z_axis = {0.0F, 0.0F, -1.0F};
      detection.fixtures.push_back(f);
    }
    detection.groups.push_back(group);
    config.types.push_back(type);
  }

  lights::engine::LightEngine engine(std::move(detection));
  engine.dmx = lights::dmx::DmxInput::start(false, false, false, {});
  lights::dmx::DmxStore& store = engine.dmx->store();
  store.set_wanted(engine.wanted_universes(config), false);

  std::vector<double> evaluate_ms;
  std::vector<double> snapshot_ms;
  double checksum = 0.0;
  for (int frame = 0; frame < frames; ++frame) {
    if (frame % 4 == 0) feed(store, frame);  // a console sends at a lower rate than the frames
    const float t = static_cast<float>(frame) / 60.0F;
    auto start = std::chrono::steady_clock::now();
    engine.evaluate(config, t, 1.0F / 60.0F, nullptr);
    evaluate_ms.push_back(ms_since(start));
    start = std::chrono::steady_clock::now();
    const auto copy = store.snapshot();
    snapshot_ms.push_back(ms_since(start));
    checksum += engine.states[static_cast<std::size_t>(frame) % engine.states.size()].intensity +
                static_cast<double>(copy.size());
  }

  const double median = percentile(evaluate_ms, 0.5);
  const double p99 = percentile(evaluate_ms, 0.99);
  const double floor = percentile(snapshot_ms, 0.5);
  std::printf("%zu fixtures, %u universes, %d frames (checksum %.1f)\n", engine.fixtures.size(), kUniverses, frames,
              checksum);
  std::printf("evaluate: median %.4f ms, p99 %.4f ms; snapshot copy alone %.4f ms\n", median, p99, floor);
  std::printf("target light_frame_dmx: %.4f ms (0.25 ms; snapshot floor %.4f ms) %s\n", median, floor,
              median <= 0.25 ? "met" : "missed");
  return 0;
}
