/*
 * Sets up the session and brings models into it. An import passes through load_model, which keeps
 * it unedited and hands an edited result to set_model, where materials are uploaded before the
 * drawn model is replaced. The two camera functions only read: one converts the installed model's
 * own view, the other frames the built scene.
 */
#include "session/session.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "edits/edits.hpp"
#include "performers/stage_area.hpp"
#include "stage/stage_presets.hpp"
#include "render/renderer.hpp"
#include "util/log.hpp"

namespace tarnis::session {

namespace {

// Calling an empty std::function throws, so a missing clock is replaced once here and clock_ needs
// no check later.
Clock or_steady(Clock clock) {
  if (clock) return clock;
  return [] { return std::chrono::steady_clock::now(); };
}

constexpr std::size_t kOverviewPreset = 3;

}  // namespace

// The parameter is moved from by the time player is built, so player must copy clock_, not
// `clock`.
Session::Session(std::unique_ptr<render::Renderer> renderer, Clock clock)
    : clock_(or_steady(std::move(clock))), renderer_(std::move(renderer)), player(clock_) {}

void Session::push_log(std::string line) {
  util::logger("tarnis::session")->info("{}", line);
  if (status_log.size() >= kStatusLogLines) status_log.pop_front();
  status_log.push_back(std::move(line));
}

std::optional<float> deck_top(const scene::Scene& scene) {
  if (!scene.stage) return std::nullopt;
  return scene.stage->deck_z;
}

std::optional<float> material_opacity_of(const project::Project& project, const skp::SkpModel& model,
                                         std::uint32_t index) {
  if (index >= model.materials.size()) return std::nullopt;
  const auto it = project.material_opacity.find(model.materials[index].name);
  if (it == project.material_opacity.end()) return std::nullopt;
  return it->second;
}

void Session::set_model(std::shared_ptr<const skp::SkpModel> next) {
  // Compares pointers, not contents. A null `next` skips the upload but still clears an installed
  // model.
  if (next == model) return;
  if (next) {
    const skp::SkpModel& m = *next;
    renderer_->materials().upload_materials(
        m, [this, &m](std::uint32_t i) { return material_opacity_of(project, m, i); });
  }
  model = std::move(next);
}

void Session::load_model(std::shared_ptr<const skp::SkpModel> imported, const std::filesystem::path& path) {
  project.skp_path = path;
  renderer_->materials().clear_texture_cache();
  source_model = std::move(imported);
  set_model(edits::apply(source_model, project.edits));
}

std::optional<project::Camera> Session::model_camera() const {
  if (!model) return std::nullopt;
  const skp::SkpCamera* cam = nullptr;
  if (!model->scenes.empty()) {
    cam = &model->scenes.front();
  } else if (model->camera) {
    cam = &*model->camera;
  }
  if (cam == nullptr) return std::nullopt;
  const glm::vec3 eye = glm::vec3(cam->eye * 0.0254);
  const glm::vec3 target = glm::vec3(cam->target * 0.0254);
  const float fov = static_cast<float>(cam->fov_deg);
  // A camera that cannot be placed counts as none.
  const bool finite = std::isfinite(eye.x) && std::isfinite(eye.y) && std::isfinite(eye.z) && std::isfinite(target.x) &&
                      std::isfinite(target.y) && std::isfinite(target.z) && std::isfinite(fov);
  if (!finite) return std::nullopt;

  const glm::vec3 v = target - eye;
  const float d = glm::length(v);
  const float inv = 1.0f / d;
  // With eye and target at the same point, d is 0 and inv infinite; the direction then becomes
  // zero instead of NaN.
  const glm::vec3 dir = std::isfinite(inv) && inv > 0.0f ? v * inv : glm::vec3(0.0f);
  // Only the orbit target moves, along the same line of sight: one 200 m away is brought to 60 m,
  // one at 0.2 m pushed out to 1 m, and the eye stays put.
  const float r = std::clamp(d, 1.0f, 60.0f);
  project::Camera out = project::Camera::look_at(eye, eye + dir * r, std::clamp(fov, 20.0f, 100.0f));
  return out;
}

project::Camera Session::default_camera() const {
  project::Camera cam;
  if (!scene) {
    cam.distance = 30.0f;
    cam.fov_y_deg = 50.0f;
    return cam;
  }
  if (auto preset = stage::stage_preset(project, *scene, deck_top(*scene), kOverviewPreset)) return *preset;
  cam.target = (scene->bounds_min + scene->bounds_max) * 0.5f;
  cam.yaw = 0.6f;
  cam.pitch = -0.35f;
  // The diagonal counts as at least 1, so a scene with no extent is still seen from 0.8 m; a 50 m
  // diagonal gives 40 m.
  cam.distance = 0.8f * std::max(glm::length(scene->bounds_max - scene->bounds_min), 1.0f);
  cam.fov_y_deg = 45.0f;
  return cam;
}

}  // namespace tarnis::session
