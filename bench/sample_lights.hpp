#pragma once
// The built-in sample stage with its lights as the show build would set
// them up: the scene, the fixtures found in the model, the occlusion grid
// and shadow cubes, every group given its default type and patched one
// universe range after another, and a light engine that knows where the
// stage and the audience are. Shared by the benchmarks that look at lights.

#include <cstdio>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "lights/detect.hpp"
#include "lights/beams.hpp"
#include "lights/engine.hpp"
#include "lights/lasers.hpp"
#include "lights/fixture_types.hpp"
#include "occlusion/grid.hpp"
#include "occlusion/shadow_cubes.hpp"
#include "project/project.hpp"
#include "render/renderer.hpp"
#include "scene/build_scene.hpp"
#include "scene/sample_stage.hpp"
#include "scene/viewer.hpp"
#include "stage/detect_screens.hpp"
#include "stage/screen_inputs.hpp"

namespace tarnis::bench {

struct SampleLights {
  scene::Scene scene;
  std::shared_ptr<const occlusion::OcclusionGrid> grid;
  std::shared_ptr<const occlusion::ShadowCubes> cubes;
  lights::detect::DetectionResult detection;
  project::LightsConfig config;  // the built-in show over the default types
};

// `print`: one line for the stage and one per group on standard output.
inline SampleLights sample_lights(bool print) {
  const skp::SkpModel model = scene::StageModelBuilder::demo_stage();
  project::Project project;
  stage::detect_screens(project, model);
  const std::vector<bool> hidden = stage::tag_hidden_flags(project, model);
  SampleLights s;
  s.scene = scene::build_scene(model, scene::scene_viewer(std::nullopt, model), hidden,
                               stage::scene_screen_inputs(project), true);
  s.detection = lights::detect::detect_fixtures(model, hidden, project.lights);
  std::vector<scene::ObjectPath> paths;
  std::vector<occlusion::CubeLight> cube_lights;
  for (const auto& f : s.detection.fixtures) {
    paths.push_back(f.path);
    cube_lights.push_back(occlusion::CubeLight::for_fixture(f.centre, f.half));
  }
  auto grid =
      occlusion::OcclusionGrid::build(s.scene, paths, s.scene.bounds_min, s.scene.bounds_max, true, 0.0F);
  if (grid) {
    s.cubes = std::make_shared<const occlusion::ShadowCubes>(occlusion::ShadowCubes::build(*grid, cube_lights));
    s.grid = std::make_shared<const occlusion::OcclusionGrid>(std::move(*grid));
  }
  s.config.source = project::LightSource::Builtin;
  if (print) {
    std::printf("sample stage: %zu fixtures in %zu groups%s\n", s.detection.fixtures.size(),
                s.detection.groups.size(), s.grid ? "" : ", no occlusion grid");
  }
  std::uint16_t universe = 1;
  for (const auto& group : s.detection.groups) {
    project::TypeConfig type = lights::default_for_group(group);
    type.universe = universe;
    universe = static_cast<std::uint16_t>(lights::fixture_addresses(type, group.count).back().first + 1);
    if (print) {
      std::printf("  %-28s kind %d, %llu fixtures\n", group.key.c_str(), static_cast<int>(type.kind),
                  static_cast<unsigned long long>(group.count));
    }
    s.config.types.push_back(type);
  }
  return s;
}

// An engine over the stage's fixtures, with its grid and cubes and the
// stage frame of the sample stage (deck over y 0..10.5, audience toward -y).
inline lights::engine::LightEngine sample_engine(const SampleLights& s) {
  lights::engine::LightEngine engine(s.detection);
  engine.occlusion = s.grid;
  engine.shadows = s.cubes;
  engine.stage_centre = {0.0F, 4.0F, 2.0F};
  engine.audience_point = {0.0F, -22.0F, 1.5F};
  return engine;
}

// The built-in show's lights at `time` s, as one frame uploads them.
struct ShowLights {
  std::vector<render::BeamInstance> beams;
  std::vector<render::Spot> spots;
  std::vector<render::FixtureBody> bodies;
  std::vector<render::LaserInstance> lasers;
};

inline ShowLights show_lights(const SampleLights& s, float time) {
  lights::engine::LightEngine engine = sample_engine(s);
  engine.evaluate(s.config, time, 1.0F / 60.0F, nullptr);
  lights::engine::BeamsAndSpots show = engine.beams_and_spots(s.config);
  ShowLights out;
  out.beams = std::move(show.beams);
  out.spots = std::move(show.spots);
  out.bodies = engine.fixture_bodies(s.config, true);
  out.lasers = engine.laser_instances(s.config).instances;
  return out;
}

// The stage's shadow cubes into the renderer (none without a grid).
inline void upload_shadow_cubes(const SampleLights& s, render::Renderer& renderer) {
  if (s.cubes) {
    const render::ShadowAtlas atlas = s.cubes->atlas(renderer.lights().shadow_atlas_width_limit());
    renderer.lights().update_shadow_maps(&atlas);
  } else {
    renderer.lights().update_shadow_maps(nullptr);
  }
}

}  // namespace tarnis::bench
