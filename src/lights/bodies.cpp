// Light bodies of one frame, in fixture order.

#include "lights/bodies.hpp"

#include <glm/geometric.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "lights/beams.hpp"

namespace tarnis::lights::engine {

namespace {

using project::FixtureKind;

struct BodyLook {
  std::uint8_t mesh;
  float lens_style;
  float lens_size;
  float glow;
  glm::vec3 paint;  // housing, linear
};

constexpr glm::vec3 kBlack{0.018F, 0.018F, 0.02F};

// By kind code.
constexpr std::array<BodyLook, 10> kBodyLooks = {{
    {0, 0.0F, 0.78F, 7.0F, kBlack},                     // Spot: one big lens
    {0, 2.0F, 0.42F, 7.0F, kBlack},                     // Beam: hot core
    {0, 1.0F, 0.96F, 7.0F, kBlack},                     // Wash: LED cells
    {1, 1.0F, 0.92F, 7.0F, kBlack},                     // Par
    {4, 3.0F, 1.0F, 5.0F, kBlack},                      // Batten: pixels along a bar
    {2, 4.0F, 1.0F, 9.0F, kBlack},                      // Strobe: tube
    {3, 5.0F, 1.0F, 9.0F, kBlack},                      // Blinder: 2 × 2 bulbs
    {5, 0.0F, 0.9F, 7.0F, {0.06F, 0.06F, 0.065F}},      // Follow
    {7, 6.0F, 1.0F, 5.0F, kBlack},                      // Matrix: cells
    {6, 0.0F, 0.6F, 7.0F, {0.03F, 0.03F, 0.035F}},      // Laser
}};

// Cells shown per side (LEDs, bar pixels or matrix cells).
float cell_count(const project::TypeConfig& type) {
  switch (type.kind) {
    case FixtureKind::Wash: return 19.0F;
    case FixtureKind::Par: return 7.0F;
    case FixtureKind::Batten: return static_cast<float>(std::clamp<std::uint32_t>(type.cells, 1, 32));
    case FixtureKind::Blinder: return 4.0F;
    case FixtureKind::Matrix:
      return std::max(2.0F, std::round(std::sqrt(static_cast<float>(type.cells))));
    default: return 1.0F;
  }
}

bool moving_head(FixtureKind kind) {
  return kind == FixtureKind::Spot || kind == FixtureKind::Beam || kind == FixtureKind::Wash;
}

// `reference` with its part along the unit `axis` removed, normalised; when
// nothing is left, a unit vector perpendicular to `axis` from the
// branch-free orthonormal basis construction.
glm::vec3 side_of(glm::vec3 reference, glm::vec3 axis) {
  const glm::vec3 side = unit_or(reference - glm::dot(reference, axis) * axis, glm::vec3(0.0F));
  if (side != glm::vec3(0.0F)) return side;
  const float sign = std::copysign(1.0F, axis.z);
  const float c = -1.0F / (sign + axis.z);
  return {axis.x * axis.y * c, sign + axis.y * axis.y * c, -axis.y};
}

float reach(glm::vec3 half, glm::vec3 axis) {
  return std::abs(axis.x) * half.x + std::abs(axis.y) * half.y + std::abs(axis.z) * half.z;
}

}  // namespace

std::vector<render::FixtureBody> LightEngine::fixture_bodies(const project::LightsConfig& config,
                                                             bool animate_heads) const {
  const std::vector<const project::TypeConfig*> types = match_types(groups, config);
  // Which groups show bodies is a property of the group: worked out once per
  // group, then the fixtures that have one, in order.
  std::vector<std::uint8_t> shown(groups.size(), 0);
  for (std::size_t g = 0; g < groups.size() && g < types.size(); ++g) {
    const detect::FixtureGroup& group = groups[g];
    if (types[g] == nullptr) continue;
    const bool placed = group.key.size() > 4 && std::string_view(group.key).starts_with("__vlm");
    const bool head = group.kind == detect::kind_code::kSpot || group.kind == detect::kind_code::kBeam ||
                      group.kind == detect::kind_code::kWash;
    if (!placed && !(animate_heads && head)) continue;
    if (static_cast<std::size_t>(types[g]->kind) >= kBodyLooks.size()) continue;
    shown[g] = 1;
  }
  const std::size_t count = std::min(fixtures.size(), states.size());
  std::vector<std::uint32_t> which;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t g = fixtures[i].group;
    if (g < shown.size() && shown[g] != 0) which.push_back(static_cast<std::uint32_t>(i));
  }

  std::vector<render::FixtureBody> bodies(which.size());
  const auto one = [&](std::size_t k) {
    const std::size_t i = which[k];
    const detect::DetectedFixture& f = fixtures[i];
    const detect::FixtureGroup& group = groups[f.group];
    const project::TypeConfig& type = *types[f.group];
    const auto kind = static_cast<std::size_t>(type.kind);
    const BodyLook& look = kBodyLooks[kind];
    const FixtureState& s = states[i];
    const glm::vec3 a = unit_or(s.aim, stage_forward);
    glm::vec3 glow(0.0F);
    if (type.enabled || (test_key && *test_key == group.key)) {
      // `!(x > 0)` also turns NaN dark.
      const float level = !(s.intensity > 0.0F) ? 0.0F : std::min(s.intensity, 1.5F);
      glow = s.color * (level * look.glow);
    }
    const float s0 = std::max({f.half.x, f.half.y, f.half.z, 0.05F});

    glm::vec3 side;
    glm::vec3 front;
    glm::vec3 axis;
    glm::vec3 position = f.centre;
    float pan = 0.0F;
    float tilt = 0.0F;
    float scale;
    if (moving_head(type.kind)) {
      const glm::vec3 mount = unit_or(type.flip_mount ? -f.z_axis : f.z_axis, {0.0F, 0.0F, 1.0F});
      side = side_of(f.x_axis, mount);
      front = glm::cross(mount, side);
      axis = mount;
      tilt = std::acos(std::clamp(glm::dot(a, mount), -1.0F, 1.0F));
      pan = std::abs(tilt) < 0.0001F ? 0.0F : std::atan2(glm::dot(a, side), -glm::dot(a, front));
      scale = std::clamp(2.0F * 0.95F * s0, 0.25F, 1.4F);
      position = f.centre + mount * (0.15F * scale);
    } else {
      axis = a;
      side = side_of(f.x_axis, a);
      front = glm::cross(a, side);
      switch (type.kind) {
        case FixtureKind::Matrix: scale = std::min(1.2F, std::max(0.3F, 2.0F * s0)); break;
        case FixtureKind::Batten: scale = std::min(2.5F, std::max(0.3F, 2.0F * reach(f.half, f.x_axis))); break;
        default: scale = std::min(1.4F, std::max(0.2F, 2.0F * s0)); break;
      }
    }

    render::FixtureBody& body = bodies[k];
    body.mesh = look.mesh;
    body.fixture = static_cast<std::uint32_t>(i);
    body.instance.pos_scale = glm::vec4(position, scale);
    body.instance.side_pan = glm::vec4(side, pan);
    body.instance.front_tilt = glm::vec4(front, tilt);
    body.instance.axis_lens = glm::vec4(axis, look.lens_size);
    body.instance.light = glm::vec4(glow, look.lens_style);
    body.instance.body = glm::vec4(look.paint, cell_count(type));
  };
  // A body costs an arc cosine and an arc tangent or so: the pool takes
  // them in runs, each body written in its own place.
  constexpr std::size_t kRun = 48;
  if (which.size() > kRun) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, which.size(), kRun),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                        for (std::size_t k = r.begin(); k != r.end(); ++k) one(k);
                      });
  } else {
    for (std::size_t k = 0; k < which.size(); ++k) one(k);
  }
  return bodies;
}

}  // namespace tarnis::lights::engine
