// The DMX path of the light engine: each fixture's channels read from one
// snapshot of the received universes and decoded through its type's channel
// list into a state.

#include <glm/geometric.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "lights/channels.hpp"
#include "lights/engine.hpp"
#include "lights/fixture_types.hpp"

namespace tarnis::lights::engine {
namespace {

using project::FixtureKind;

constexpr float kTwoPi = 2.0F * std::numbers::pi_v<float>;
constexpr float kDegrees = std::numbers::pi_v<float> / 180.0F;
constexpr std::size_t kFunctionCount = static_cast<std::size_t>(ChannelFunction::other) + 1;

// The colour wheel's slots, sRGB.
constexpr std::array<glm::vec3, 8> kWheel{{
    {1.0F, 1.0F, 1.0F},   // white
    {1.0F, 0.0F, 0.0F},   // red
    {1.0F, 0.35F, 0.0F},  // orange
    {1.0F, 0.85F, 0.0F},  // yellow
    {0.0F, 1.0F, 0.1F},   // green
    {0.0F, 0.9F, 1.0F},   // cyan
    {0.0F, 0.15F, 1.0F},  // blue
    {1.0F, 0.0F, 0.8F},   // magenta
}};

// The values of one fixture's channels by function; the later channel of a
// function given twice wins.
struct Channels {
  std::array<std::uint8_t, kFunctionCount> value{};
  std::array<bool, kFunctionCount> present{};

  bool has(ChannelFunction f) const { return present[static_cast<std::size_t>(f)]; }
  float get(ChannelFunction f) const { return value[static_cast<std::size_t>(f)]; }
  std::uint8_t raw(ChannelFunction f) const { return value[static_cast<std::size_t>(f)]; }
  // A coarse channel with an optional fine one, 0..1.
  float wide(ChannelFunction coarse, ChannelFunction fine) const {
    return has(fine) ? (get(coarse) * 256.0F + get(fine)) / 65535.0F : get(coarse) / 255.0F;
  }
};

glm::vec3 linear(glm::vec3 c) { return {srgb_to_linear(c.r), srgb_to_linear(c.g), srgb_to_linear(c.b)}; }

// lin(v / 255) for every channel value: the colour rules run per fixture and
// frame, and a power per channel is most of their cost.
const std::array<float, 256>& linear_table() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (std::size_t v = 0; v < t.size(); ++v) t[v] = srgb_to_linear(static_cast<float>(v) / 255.0F);
    return t;
  }();
  return table;
}

glm::vec3 unit_or_zero(glm::vec3 v) {
  const float len = std::sqrt(glm::dot(v, v));
  if (!std::isfinite(len) || len <= 0.0F) return glm::vec3(0.0F);
  return v / len;
}

// `v` rotated about the unit `axis` by `angle` radians (right-handed).
glm::vec3 rotate_about(glm::vec3 v, glm::vec3 axis, float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  return v * c + glm::cross(axis, v) * s + axis * glm::dot(axis, v) * (1.0F - c);
}

// `v` without its component along the unit `u`, normalised; none when that
// leaves (almost) nothing.
bool perpendicular(glm::vec3 v, glm::vec3 u, glm::vec3& out) {
  const glm::vec3 p = v - u * glm::dot(v, u);
  const float len2 = glm::dot(p, p);
  if (!(len2 >= 1e-6F) || !std::isfinite(len2)) return false;
  out = p / std::sqrt(len2);
  return true;
}

// `t`: the type's colour, linear.
glm::vec3 dmx_color(const Channels& ch, glm::vec3 t) {
  using F = ChannelFunction;
  const std::array<float, 256>& lin = linear_table();
  glm::vec3 color = t;
  if (ch.has(F::red) || ch.has(F::green) || ch.has(F::blue) || ch.has(F::white) || ch.has(F::amber) ||
      ch.has(F::uv)) {
    const float w = lin[ch.raw(F::white)];
    const float a = ch.get(F::amber) / 255.0F;
    const float u = ch.get(F::uv) / 255.0F;
    color = {lin[ch.raw(F::red)] + w * t.r + 0.8F * a + 0.15F * u, lin[ch.raw(F::green)] + w * t.g + 0.36F * a,
             lin[ch.raw(F::blue)] + w * t.b + 0.42F * u};
  } else if (ch.has(F::cyan) || ch.has(F::magenta) || ch.has(F::yellow)) {
    // A missing filter is fully open (255 away from full).
    // Values of absent channels are 0 already.
    color = t * glm::vec3(lin[255 - ch.raw(F::cyan)], lin[255 - ch.raw(F::magenta)], lin[255 - ch.raw(F::yellow)]);
  } else if (ch.has(F::color_wheel)) {
    const std::uint8_t v = ch.raw(F::color_wheel);
    if (v < 128) color = t * linear(kWheel[v / 16]);
  }
  if (ch.has(F::cto)) {
    const float k = ch.get(F::cto) / 255.0F;
    color *= glm::vec3(1.0F, 1.0F - 0.3F * k, 1.0F - 0.58F * k);
  }
  return color;
}

// Indexed position below 128, then turning one way and the other at up to
// 2.5 turns a second; the result lies in 0..2π.
float rotate_channel(std::uint8_t v, float angle, float dt) {
  constexpr float kTurnRate = 2.5F * kTwoPi;
  if (v < 128) {
    angle = static_cast<float>(v) / 127.0F * kTwoPi;
  } else if (v < 192) {
    angle += static_cast<float>(v - 128) / 63.0F * kTurnRate * dt;
  } else {
    angle -= static_cast<float>(v - 192) / 63.0F * kTurnRate * dt;
  }
  if (!std::isfinite(angle)) return 0.0F;
  angle = std::fmod(angle, kTwoPi);
  if (angle < 0.0F) angle += kTwoPi;
  return angle;
}

std::uint8_t gobo_slot(std::uint8_t v) { return v < 8 ? 0 : static_cast<std::uint8_t>(1 + 15 * (v - 8) / 248); }

std::uint8_t prism_facets(std::uint8_t v) {
  if (v < 10) return 0;
  if (v < 100) return 3;
  if (v < 180) return 5;
  return 8;
}

}  // namespace

void LightEngine::evaluate_dmx(std::span<const project::TypeConfig* const> types, float t, float dt) {
  using F = ChannelFunction;
  const dmx::DmxSnapshot snapshot = dmx ? dmx->store().snapshot() : dmx::DmxSnapshot{};
  if (rot_accum.size() != fixtures.size()) rot_accum.assign(fixtures.size(), glm::vec2(0.0F));

  patches_.resize(groups.size());
  std::vector<glm::vec3> colors(groups.size(), glm::vec3(0.0F));
  for (std::size_t g = 0; g < groups.size() && g < types.size(); ++g) {
    const project::TypeConfig* type = types[g];
    if (type == nullptr) continue;
    colors[g] = linear(type->color);
    GroupPatch& cached = patches_[g];
    if (cached.decoded && cached.channels == type->channels && cached.universe == type->universe &&
        cached.address == type->address && cached.patch == type->patch && cached.count == groups[g].count) {
      continue;
    }
    cached.channels = type->channels;
    cached.universe = type->universe;
    cached.address = type->address;
    cached.patch = type->patch;
    cached.count = groups[g].count;
    cached.functions = parse_channels(type->channels);
    // Entries past the fixture list are never read; a count beyond it (never
    // from detection) must not cost a list of that length.
    cached.addresses = fixture_addresses(*type, std::min<std::uint64_t>(groups[g].count, fixtures.size()));
    cached.decoded = true;
  }
  // Each fixture's place in its group, in fixture order (a group's address
  // list is by place), counted first so that the fixtures can then be
  // decoded in any order.
  std::vector<std::uint64_t> ordinals(groups.size(), 0);
  std::vector<std::uint64_t> places(fixtures.size(), 0);
  for (std::size_t i = 0; i < fixtures.size(); ++i) {
    if (fixtures[i].group < groups.size()) places[i] = ordinals[fixtures[i].group]++;
  }
  static const dmx::UniverseData kDark{};

  const auto decode = [&](std::size_t i) {
    const detect::DetectedFixture& fixture = fixtures[i];
    FixtureState& state = states[i];
    if (fixture.group >= groups.size() || fixture.group >= types.size() || types[fixture.group] == nullptr) {
      state.intensity = 0.0F;
      return;
    }
    const std::uint64_t k = places[i];
    const GroupPatch& patch = patches_[fixture.group];
    const project::TypeConfig& type = *types[fixture.group];
    const DmxStart start = k < patch.addresses.size() ? patch.addresses[k] : DmxStart{0, 0};
    const std::size_t offset = start.second == 0 ? 0 : start.second - 1U;
    const auto found = snapshot.find(start.first);
    const dmx::UniverseData& data = found == snapshot.end() ? kDark : found->second;

    Channels ch;
    for (std::size_t c = 0; c < patch.functions.size(); ++c) {
      const auto f = static_cast<std::size_t>(patch.functions[c]);
      if (patch.functions[c] == F::other) continue;
      ch.value[f] = offset + c < data.size() ? data[offset + c] : 0;
      ch.present[f] = true;
    }

    float intensity = 1.0F;
    if (ch.has(F::dimmer)) {
      intensity = ch.has(F::dimmer_fine) ? (ch.get(F::dimmer) * 256.0F + ch.get(F::dimmer_fine)) / 65535.0F
                                         : ch.get(F::dimmer) / 255.0F;
    }
    if (ch.has(F::strobe) && ch.raw(F::strobe) >= 10) {
      // Lit during the first fifth of each period, in step with show time.
      const double f = 1.0 + (ch.get(F::strobe) - 10.0) / 245.0 * 19.0;
      const double phase = f * static_cast<double>(t);
      if (!(phase - std::trunc(phase) < 0.2)) intensity = 0.0F;
    }

    glm::vec3 aim(0.0F);
    const float tilt = ch.wide(F::tilt, F::tilt_fine) - 0.5F;
    const bool moving_head = type.kind == FixtureKind::Spot || type.kind == FixtureKind::Beam ||
                             type.kind == FixtureKind::Wash;
    if (moving_head && (ch.has(F::pan) || ch.has(F::tilt))) {
      // A missing pan or tilt channel holds its axis at the centre.
      const float pan = ch.has(F::pan) ? ch.wide(F::pan, F::pan_fine) - 0.5F : 0.0F;
      const float tilt_centred = ch.has(F::tilt) ? tilt : 0.0F;
      glm::vec3 up = type.flip_mount ? -fixture.z_axis : fixture.z_axis;
      up = unit_or_zero(up);
      glm::vec3 front(1.0F, 0.0F, 0.0F);
      if (!perpendicular(fixture.y_axis, up, front)) {
        if (!perpendicular(fixture.x_axis, up, front)) front = {1.0F, 0.0F, 0.0F};
      }
      float p = pan * type.pan_range * kDegrees;
      if (type.invert_pan) p = -p;
      float q = tilt_centred * type.tilt_range * kDegrees;
      if (type.invert_tilt) q = -q;
      aim = unit_or_zero(std::cos(q) * up +
                         std::sin(q) * (std::cos(p) * front + std::sin(p) * glm::cross(up, front)));
    } else if (!moving_head && ch.has(F::tilt)) {
      float q = tilt * std::min(type.tilt_range, 270.0F) * kDegrees;
      if (type.invert_tilt) q = -q;
      aim = rotate_about(base_aim(fixture, type), unit_or_zero(fixture.x_axis), q);
    } else {
      aim = base_aim(fixture, type);
    }

    float angle = type.angle;
    if (ch.has(F::zoom)) angle = type.zoom[0] + (type.zoom[1] - type.zoom[0]) * ch.get(F::zoom) / 255.0F;

    glm::vec2& rot = rot_accum[i];
    if (ch.has(F::gobo_rot)) rot.x = rotate_channel(ch.raw(F::gobo_rot), rot.x, dt);
    if (ch.has(F::prism_rot)) rot.y = rotate_channel(ch.raw(F::prism_rot), rot.y, dt);

    state.intensity = intensity;
    state.color = dmx_color(ch, colors[fixture.group]);
    state.aim = aim;
    state.angle = angle;
    state.gobo_angle = rot.x;
    state.prism_angle = rot.y;
    state.frost = ch.has(F::frost) ? ch.get(F::frost) / 255.0F : 0.0F;
    state.iris = ch.has(F::iris) ? ch.get(F::iris) / 255.0F : 0.0F;
    state.gobo = ch.has(F::gobo) ? gobo_slot(ch.raw(F::gobo)) : 0;
    state.prism = ch.has(F::prism) ? prism_facets(ch.raw(F::prism)) : 0;
  };
  // A fixture's decoding is a few hundred nanoseconds, most of it the aim's
  // trigonometry: the pool takes them in runs, each state written in its own
  // place from its own channels, so the states do not depend on the threads.
  constexpr std::size_t kRun = 64;
  const std::size_t n = std::min(fixtures.size(), states.size());
  if (n > kRun) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, kRun), [&](const tbb::blocked_range<std::size_t>& r) {
      for (std::size_t i = r.begin(); i != r.end(); ++i) decode(i);
    });
  } else {
    for (std::size_t i = 0; i < n; ++i) decode(i);
  }
}

}  // namespace tarnis::lights::engine
