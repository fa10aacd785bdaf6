#pragma once
// The headless GL context and GPU device that every renderer benchmark
// starts from: the context, the device, the renderer and the sample stage.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "bench_util.hpp"
#include "render/gpu.hpp"
#include "render/headless_gl.hpp"
#include "render/renderer.hpp"
#include "scene/build_scene.hpp"
#include "scene/scene.hpp"
#include "scene/viewer.hpp"
#include "skp/model.hpp"

namespace tarnis::bench {

struct BenchGl {
  std::unique_ptr<render::HeadlessGl> context;
  std::shared_ptr<render::gpu::Device> device;
};

// Nothing, after saying why on standard error, when either is missing.
inline std::optional<BenchGl> open_gl() {
  render::HeadlessGl::Error error;
  BenchGl gl;
  gl.context = render::HeadlessGl::create(&error);
  if (!gl.context) {
    std::fprintf(stderr, "no GL context: %s\n", error.text.c_str());
    return std::nullopt;
  }
  auto device = render::gpu::Device::create();
  if (!device) {
    std::fprintf(stderr, "%s\n", device.error().text().c_str());
    return std::nullopt;
  }
  gl.device = std::move(device).value();
  return gl;
}

// A renderer on the device, after printing the device's description; null,
// after saying why on standard error, when construction fails.
inline std::unique_ptr<render::Renderer> open_renderer(const BenchGl& gl) {
  auto made = render::Renderer::new_(gl.device);
  if (!made) {
    std::fprintf(stderr, "%s\n", made.error().text().c_str());
    return nullptr;
  }
  std::printf("%s\n", gl.device->description().c_str());
  return std::move(made).value();
}

// The show build's first step for a model, without screens: tags hidden as
// saved, seen from the model's own viewer.
inline scene::Scene scene_without_screens(const skp::SkpModel& model) {
  std::vector<bool> hidden(model.tags.size());
  for (std::uint32_t t = 0; t < model.tags.size(); ++t) hidden[t] = model.tag_hidden(t);
  return scene::build_scene(model, scene::scene_viewer(std::nullopt, model), hidden, {}, false);
}

// The model without screens into the renderer, standing on the ground at
// height 0; answers the camera of the model's first scene (its audience view).
inline project::Camera upload_stage(render::Renderer& renderer, const skp::SkpModel& model) {
  renderer.materials().upload_materials(model, nullptr);
  renderer.upload_scene(scene_without_screens(model));
  renderer.set_ground_plane(0.0f);
  const skp::SkpCamera& audience = model.scenes.front();
  return project::Camera::look_at(glm::vec3(audience.eye * 0.0254), glm::vec3(audience.target * 0.0254),
                                  static_cast<float>(audience.fov_deg));
}

}  // namespace tarnis::bench
