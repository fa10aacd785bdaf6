#pragma once
// Definitions of faces given in metres, and the screen face references that
// place them, for the screen-surface tests.

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>

#include <cmath>
#include <numbers>
#include <vector>

#include "scene/sample_stage.hpp"
#include "scene/scene.hpp"
#include "scene/screen_surface.hpp"

namespace tarnis::scene::testing {

// Definitions store inches; this takes them back to metres.
inline glm::dmat4 metres(const glm::dmat4& placement = glm::dmat4(1.0)) {
  return placement * glm::scale(glm::dmat4(1.0), glm::dvec3(0.0254));
}

// One definition per call to `add`, every face of it referenced with one
// placement.
struct SurfaceFixture {
  StageModelBuilder builder;
  std::vector<ScreenFaceRef> refs;
  skp::SkpModel model;

  // Adds a definition holding `faces` (metres), referenced through `placement`.
  void add(const std::vector<std::vector<glm::dvec3>>& faces, const glm::dmat4& placement = glm::dmat4(1.0)) {
    skp::SkpDefinition def = builder.start_definition("faces");
    for (const auto& f : faces) builder.add_face(def, f);
    const std::uint32_t index = builder.add_definition(std::move(def));
    for (std::uint32_t f = 0; f < faces.size(); ++f) refs.push_back({index, f, metres(placement)});
  }

  ScreenSurface build(const ScreenInput& screen = {}, const std::optional<glm::dvec3>& viewer = std::nullopt,
                      std::uint32_t index = 0) {
    model = builder.finish(builder.start_definition("Model"));
    return build_screen_surface(model.definitions, index, refs, screen, viewer);
  }
};

// A rectangle in the plane y = `y` from (x0, z0) to (x1, z1), front towards -y.
inline std::vector<glm::dvec3> wall(double x0, double x1, double z0, double z1, double y = 0.0) {
  return {{x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}};
}

// The same rectangle with its front towards +y.
inline std::vector<glm::dvec3> wall_back(double x0, double x1, double z0, double z1, double y = 0.0) {
  return {{x0, y, z0}, {x0, y, z1}, {x1, y, z1}, {x1, y, z0}};
}

// Narrow upright faces along a circular arc around the vertical line through
// (cx, cy), from angle a0 to a1 (radians, from +x), bottom at z0, height h;
// `inward`: fronts towards the axis. `rise` lifts the end at a1 by that much.
inline std::vector<std::vector<glm::dvec3>> arc(double cx, double cy, double r, double a0, double a1, int n, double z0,
                                                double h, bool inward, double rise = 0.0) {
  std::vector<std::vector<glm::dvec3>> faces;
  for (int i = 0; i < n; ++i) {
    const double t0 = a0 + (a1 - a0) * i / n;
    const double t1 = a0 + (a1 - a0) * (i + 1) / n;
    const double z_a = z0 + rise * i / n;
    const double z_b = z0 + rise * (i + 1) / n;
    const glm::dvec3 p(cx + r * std::cos(t0), cy + r * std::sin(t0), z_a);
    const glm::dvec3 q(cx + r * std::cos(t1), cy + r * std::sin(t1), z_b);
    const glm::dvec3 up(0, 0, h);
    // Going from t0 to t1 counter-clockwise seen from above, then up, faces outwards.
    const bool ccw = (a1 > a0) != inward;
    if (ccw) {
      faces.push_back({p, q, q + up, p + up});
    } else {
      faces.push_back({q, p, p + up, q + up});
    }
  }
  return faces;
}

}  // namespace tarnis::scene::testing
