#include "app/navigation.hpp"

namespace tarnis::app {

bool camera_finite(const project::Camera&) { return true; }
float wrap_pi(float angle) { return angle; }
float fold_degrees(float degrees) { return degrees; }
float fold_roll(float roll) { return roll; }
FlightStep step_flight(CameraFlight& flight) { return {flight.to, true}; }
bool roll_changed(float before, float after, float) { return before != after; }
RenderSize view_render_size(float, float, float, float, float) { return {}; }
ViewPixel view_pixel(const ViewRect&, glm::vec2, std::uint32_t, std::uint32_t) { return {}; }
ViewActions route_view_input(const ViewInput&, const ViewContext&, std::uint32_t, std::uint32_t) { return {}; }
bool apply_navigation(project::Camera&, const ViewActions&, float) { return false; }
std::optional<glm::vec3> unproject_pixel(const project::Camera&, std::uint32_t, std::uint32_t, ViewPixel, float) {
  return std::nullopt;
}
std::optional<project::Camera> orbit_about(const project::Camera&, glm::vec3) { return std::nullopt; }
bool place_performer(const project::Camera&, std::uint32_t, std::uint32_t, ViewPixel,
                     const std::optional<project::StageFrame>&, project::PerformerSettings&, std::size_t) {
  return false;
}
TouchStep track_touches(TouchTracker&, std::span<const Touch>, std::chrono::steady_clock::time_point) { return {}; }

}  // namespace tarnis::app
