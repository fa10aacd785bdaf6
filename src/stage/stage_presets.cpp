/*
 * Turns a stage frame into one of eight cameras. stage_preset obtains the frame and hands it to
 * stage_preset_from_frame, which settles the deck height and asks preset_view for an eye, a target
 * and a vertical field. Positions are built from the frame's own origin and axes, so the views
 * turn and move with the stage.
 */
#include "stage/stage_presets.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "stage/comp_layout.hpp"

namespace tarnis::stage {

using project::Camera;
using project::StageFrame;

namespace {

constexpr glm::vec3 kUp(0.0f, 0.0f, 1.0f);

struct PresetView {
  float fov_deg;
  glm::vec3 target;
  glm::vec3 eye;
};

// The distance at which the wall's width plus 8 % fills a 16:9 picture at
// vertical field `fov_deg`, times `k`.
float fit(float width, float fov_deg, float k) {
  // The constant turns degrees into radians, and 0.54 is half of 1.08. With k = 1, a 10 m wall at
  // 40° gives 5.4 / (1.778 · 0.364), about 8.35 m.
  const float half = fov_deg * 0.017453292f * 0.5f;
  return k * 0.54f * width / ((16.0f / 9.0f) * std::tan(half));
}

PresetView preset_view(const StageFrame& frame, float deck, std::size_t index) {
  const glm::vec3 o = frame.origin;
  const glm::vec3 f = frame.facing;
  const glm::vec3 s = frame.side;
  const float w = frame.width;
  const float l = frame.depth;
  // Aim at the upper part of the screens, seen from the deck's height.
  const float h = (deck - o.z) + 0.42f * (frame.top - deck);
  // `h` counts from the origin's height because it is added to `o`. With the origin at 0, the deck
  // at 1.5 and the top at 7.5, it is 1.5 + 0.42 · 6 = 4.02.
  const glm::vec3 t = o + 0.35f * l * f + h * kUp;
  const glm::vec3 front = o + l * f;

  switch (index) {
    case 0: {
      // `d` runs from the origin, so the `l` term keeps the eye at least 22 m beyond the front
      // edge when a narrow wall would fit from closer.
      const float d = std::max(fit(w, 40.0f, 1.0f), l + 22.0f);
      return {40.0f, t, o + d * f + 4.5f * kUp};
    }
    case 1:
      return {62.0f, t + kUp, front + 3.5f * f + 1.7f * kUp};
    case 2: {
      const float d = std::max(fit(w, 32.0f, 1.25f), l + 60.0f);
      return {32.0f, t, o + d * f + 9.0f * kUp};
    }
    case 3: {
      const float d = l + fit(w, 45.0f, 1.35f);
      // The factors are the cosine and sine of 30°, so with a level facing the camera looks down
      // at 30° from distance `d`.
      return {45.0f, t, t + d * (0.8660254f * f + 0.5f * kUp)};
    }
    case 4: {
      const glm::vec3 t4 = o + (0.5f * l + 10.0f) * f;  // on the floor
      const float d = l + fit(w, 45.0f, 1.6f);
      // The small shift along the facing keeps the view off the exact vertical, where its
      // direction alone would give no heading.
      return {45.0f, t4, t4 + d * kUp + 0.02f * d * f};
    }
    case 5:
    case 6: {
      const glm::vec3 dir = glm::normalize(index == 5 ? f - s : f + s);
      const float d = std::max(fit(w, 42.0f, 1.0f), l + 25.0f);
      return {42.0f, t, t + 0.97f * d * dir + 0.18f * d * kUp};
    }
    // Takes index 7 and anything above it. The eye stands 0.5 m inside the front edge and 2 m over
    // the deck, looking outwards and slightly down.
    default: {
      glm::vec3 eye = front - 0.5f * f;
      eye.z = deck + 2.0f;
      return {70.0f, eye + 30.0f * f - 1.5f * kUp, eye};
    }
  }
}

}  // namespace

Camera stage_preset_from_frame(const StageFrame& frame, std::optional<float> deck_top, std::size_t index) {
  const float deck = deck_top.value_or(frame.origin.z + 1.5f);
  const PresetView view = preset_view(frame, deck, index);
  return Camera::look_at(view.eye, view.target, view.fov_deg);
}

std::optional<Camera> stage_preset(const project::Project& project, const scene::Scene& scene,
                                   std::optional<float> deck_top, std::size_t index) {
  const std::optional<StageFrame> frame = stage_frame(project, scene);
  if (!frame) return std::nullopt;
  return stage_preset_from_frame(*frame, deck_top, index);
}

std::optional<std::size_t> stage_preset_index(std::string_view name) {
  // The order must match the case numbers in preset_view and the order of STAGE_PRESET_NAMES.
  static constexpr std::array<std::string_view, STAGE_PRESET_COUNT> kShortNames{
      "foh", "front", "back", "overview", "top", "left", "right", "stage"};
  for (std::size_t i = 0; i < kShortNames.size(); ++i)
    if (kShortNames[i] == name) return i;
  return std::nullopt;
}

}  // namespace tarnis::stage
