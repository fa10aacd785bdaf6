/*
 * Picks one viewpoint in metres, returning at the first source that fits.
 */
#include "scene/viewer.hpp"

namespace tarnis::scene {

std::optional<glm::dvec3> scene_viewer(const std::optional<glm::vec3>& audience_point, const skp::SkpModel& model) {
  constexpr double kMetresPerInch = 0.0254;
  // Already in metres, so it is widened to double but not scaled.
  if (audience_point) return glm::dvec3(*audience_point);
  for (const skp::SkpCamera& scene : model.scenes) {
    if (scene.perspective) return scene.eye * kMetresPerInch;
  }
  if (model.camera && model.camera->perspective) return model.camera->eye * kMetresPerInch;
  return std::nullopt;
}

}  // namespace tarnis::scene
