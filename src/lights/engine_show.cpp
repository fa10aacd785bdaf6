// The built-in light show: without a console the rig plays looks on the
// beat. Everything follows from the Effects block, the show time and the
// beat (so jumping in a song jumps the show); the only state carried from
// frame to frame is the engine's working lists: blinder levels, obstacle
// avoidance (and the last search's answer per fixture) and gobo and prism
// rotation.
//
// Angles: pan turns right-handed about world +z; a positive tilt raises a
// horizontal beam (it turns about aim × +z). Value noise and the sparkle
// hash are computed in 32-bit floats exactly as written, because their
// fractional parts are what the show looks like.

#include <glm/geometric.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <span>

#include "lights/engine.hpp"
#include "lights/screen_grid.hpp"
#include "lights/show_looks.hpp"
#include "occlusion/shadow_cubes.hpp"

namespace tarnis::lights::engine {
namespace {

using project::ColorMode;
using project::DimmerMode;
using project::FixtureKind;
using project::Movement;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2.0F * kPi;
constexpr float kDegrees = kPi / 180.0F;
constexpr glm::vec3 kUp{0.0F, 0.0F, 1.0F};

float frac(float x) { return x - std::trunc(x); }

// Value noise in −1..1, smooth in x.
float value_hash(float m) {
  const float q = std::sin(m * 127.1F + 311.7F) * 43758.5453F;
  return q - std::floor(q);
}

float value_noise(float x) {
  const float cell = std::floor(x);
  const float f = x - cell;
  const float s = f * f * (3.0F - 2.0F * f);
  return (2.0F * value_hash(cell) - 1.0F) * (1.0F - s) + (2.0F * value_hash(cell + 1.0F) - 1.0F) * s;
}

// Linear from sRGB. Neighbouring fixtures mostly share a type's colour, and
// the power function is a good part of a frame: each thread keeps its last
// answer and reuses it for the same colour, bit for bit.
glm::vec3 linear(glm::vec3 c) {
  thread_local std::array<float, 3> last_in{NAN, NAN, NAN};
  thread_local glm::vec3 last_out{0.0F};
  const std::array<float, 3> in{c.r, c.g, c.b};
  if (std::memcmp(in.data(), last_in.data(), sizeof in) == 0) return last_out;
  last_in = in;
  last_out = {srgb_to_linear(c.r), srgb_to_linear(c.g), srgb_to_linear(c.b)};
  return last_out;
}

bool is_moving_head(FixtureKind kind) {
  return kind == FixtureKind::Spot || kind == FixtureKind::Beam || kind == FixtureKind::Wash;
}

// `v` normalised, or `fallback` when its length is zero or not finite.
glm::vec3 unit_or(glm::vec3 v, glm::vec3 fallback) {
  const float len = std::sqrt(glm::dot(v, v));
  if (!std::isfinite(len) || len <= 0.0F) return fallback;
  return v / len;
}

// `v` rotated right-handed about the unit `axis` by `angle` radians.
glm::vec3 rotate_about(glm::vec3 v, glm::vec3 axis, float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  return v * c + glm::cross(axis, v) * s + axis * glm::dot(axis, v) * (1.0F - c);
}

// Pan (about +z) first, then tilt (about the panned aim × +z, or +x when
// the panned aim is vertical), both in degrees.
glm::vec3 pan_tilt(glm::vec3 aim, float pan_deg, float tilt_deg) {
  const float p = pan_deg * kDegrees;
  const float cp = std::cos(p);
  const float sp = std::sin(p);
  const glm::vec3 panned{aim.x * cp - aim.y * sp, aim.x * sp + aim.y * cp, aim.z};
  const glm::vec3 across = glm::cross(panned, kUp);
  const glm::vec3 axis = glm::dot(across, across) < 1e-12F ? glm::vec3(1.0F, 0.0F, 0.0F) : glm::normalize(across);
  return unit_or(rotate_about(panned, axis, tilt_deg * kDegrees), glm::vec3(0.0F));
}

// The fixture's lateral place on the rig, −1 (one side) to 1 (the other).
float lateral_place(const LightEngine& engine, glm::vec3 centre) {
  const float y = glm::dot(centre - engine.stage_centre, engine.stage_lateral) / engine.half_width;
  return std::isnan(y) ? 0.0F : std::clamp(y, -1.0F, 1.0F);
}

// The rainbow colour at hue `h` (any real; taken modulo 1), linear.
glm::vec3 rainbow_color(float h) {
  // The remainder by 1, as fmod gives it (in range it would give h): the
  // fraction of a float is exact, and a zero keeps the sign of `h`.
  if (!(h >= 0.0F && h < 1.0F)) h = std::copysign(h - std::trunc(h), h);
  if (h < 0.0F) h += 1.0F;
  if (!(h >= 0.0F && h < 1.0F)) h = 0.0F;  // NaN, or −ε that rounded up to 1
  const float x = 6.0F * h;
  const float sector = std::floor(x);
  const float f = x - sector;
  glm::vec3 c;
  switch (static_cast<int>(sector)) {
    case 0: c = {1.0F, f, 0.0F}; break;
    case 1: c = {1.0F - f, 1.0F, 0.0F}; break;
    case 2: c = {0.0F, 1.0F, f}; break;
    case 3: c = {0.0F, 1.0F - f, 1.0F}; break;
    case 4: c = {f, 0.0F, 1.0F}; break;
    default: c = {1.0F, 0.0F, 1.0F - f}; break;
  }
  return linear(c);
}

// A radian angle reduced into 0..2π (NaN and infinities to 0).
float wrap_turn(float a) {
  // Already in range, as a turn that moved a little mostly is: the
  // remainder would be `a` itself, exactly.
  if (a >= 0.0F && a < kTwoPi) return a;
  a = std::fmod(a, kTwoPi);
  if (a < 0.0F) a += kTwoPi;
  return a >= 0.0F && a < kTwoPi ? a : 0.0F;
}

// How far a moving head tilts from its mount axis: half its tilt range,
// 30° to 180° (a NaN range gets the 30°).
float tilt_limit(float tilt_range) {
  const float half = tilt_range / 2.0F;
  return (std::isnan(half) ? 30.0F : std::clamp(half, 30.0F, 180.0F)) * kDegrees;
}

// A tilt limit and, for the quick tests of `limit_tilt`, the cosines an aim
// well inside and well outside the limit reaches, with the limit's own
// cosine and sine for the turn back to it.
struct TiltLimit {
  float angle = 0.0F;  // radians
  // cos(angle) plus and minus a margin far above the rounding of the float
  // cosine and of the arc cosine (each well under 1e-6): an aim whose cosine
  // to the mount is at least `inside` is within the limit, one whose cosine
  // is at most `outside` is past it, both without an arc cosine.
  float inside = 0.0F;
  float outside = 0.0F;
  // cos(angle) and sin(angle), as `rotate_about` works them out.
  float cos = 1.0F;
  float sin = 0.0F;
};

TiltLimit tilt_bounds(float tilt_range) {
  TiltLimit limit;
  limit.angle = tilt_limit(tilt_range);
  limit.cos = std::cos(limit.angle);
  limit.sin = std::sin(limit.angle);
  limit.inside = std::cos(limit.angle) + 1e-3F;
  limit.outside = std::cos(limit.angle) - 1e-3F;
  return limit;
}

// The long way of `limit_tilt`, for an aim that is not well inside.
[[gnu::noinline]] glm::vec3 limit_tilt_far(glm::vec3 aim, glm::vec3 up, const TiltLimit& limit, float cosine) {
  if (!(cosine <= limit.outside)) {
    const float angle = std::acos(std::clamp(cosine, -1.0F, 1.0F));
    if (!(angle > limit.angle)) return aim;
  }
  glm::vec3 axis = glm::cross(up, aim);
  if (glm::dot(axis, axis) < 1e-12F) {
    // Straight against the mount: any axis across it will do.
    axis = glm::cross(up, std::abs(up.x) < 0.9F ? glm::vec3(1.0F, 0.0F, 0.0F) : glm::vec3(0.0F, 1.0F, 0.0F));
  }
  // `up` turned by the limit about the axis (as `rotate_about` does it).
  axis = glm::normalize(axis);
  const float c = limit.cos;
  const float s = limit.sin;
  return unit_or(up * c + glm::cross(axis, up) * s + axis * glm::dot(axis, up) * (1.0F - c), aim);
}

// `aim` pulled back to at most `limit` radians from the unit mount axis `up`.
// Inline: the avoidance search asks it for every direction it tries.
inline glm::vec3 limit_tilt(glm::vec3 aim, glm::vec3 up, const TiltLimit& limit) {
  if (!(glm::dot(aim, aim) > 1e-12F)) return aim;  // nothing to pull back
  const float cosine = glm::dot(aim, up);
  // Most aims are well inside (NaN is not, and takes the long way).
  if (cosine >= limit.inside) return aim;
  return limit_tilt_far(aim, up, limit, cosine);
}

// Rings of the search for a clear direction, degrees from the aim.
constexpr std::array<float, 6> kAvoidRings{8.0F, 16.0F, 25.0F, 35.0F, 50.0F, 70.0F};
constexpr int kAvoidAzimuths = 10;

// One blocked beam's search for a clear direction: the first ring around
// `aim` holding a direction whose cube distance reaches `threshold`, and on
// it the one that sees farthest (the earlier on a tie). Moving heads'
// candidates are tilt-limited first. `aim` itself when no ring is clear.
struct AvoidSearch {
  std::size_t light = 0;
  glm::vec3 aim{0.0F};
  float threshold = 0.0F;
  const glm::vec3* mount = nullptr;  // moving heads only
  const TiltLimit* limit = nullptr;
  glm::vec3 clear{0.0F};  // the answer
};

// The searches of several beams, ring by ring together: a cube texel is
// mostly a read from far memory, and the reads of every beam's ring are
// asked for at once so that they overlap. Each search's answer is the one
// it would give alone.
void clear_directions(const occlusion::ShadowCubes& cubes, std::span<AvoidSearch> searches) {
  // The rings' and azimuths' sines and cosines are the same for every
  // search: worked out once (by the same expressions, so to the same bits).
  struct Turns {
    std::array<float, kAvoidRings.size()> cr{}, sr{};
    std::array<float, kAvoidAzimuths> cp{}, sp{};
  };
  static const Turns turns = [] {
    Turns t;
    for (std::size_t i = 0; i < kAvoidRings.size(); ++i) {
      const float r = kAvoidRings[i] * kDegrees;
      t.cr[i] = std::cos(r);
      t.sr[i] = std::sin(r);
    }
    for (int j = 0; j < kAvoidAzimuths; ++j) {
      const float phi = static_cast<float>(j) / static_cast<float>(kAvoidAzimuths) * kTwoPi;
      t.cp[static_cast<std::size_t>(j)] = std::cos(phi);
      t.sp[static_cast<std::size_t>(j)] = std::sin(phi);
    }
    return t;
  }();
  constexpr std::size_t kBatch = 16;
  for (std::size_t first = 0; first < searches.size(); first += kBatch) {
    const std::size_t count = std::min(kBatch, searches.size() - first);
    struct Open {
      AvoidSearch* search;
      glm::vec3 w, v;  // across the aim
    };
    std::array<Open, kBatch> open;
    std::size_t left = 0;
    for (std::size_t k = 0; k < count; ++k) {
      AvoidSearch& q = searches[first + k];
      q.clear = q.aim;
      const glm::vec3 aim = q.aim;
      const float s = aim.z >= 0.0F ? 1.0F : -1.0F;
      const float a = -1.0F / (s + aim.z);
      const float b = aim.x * aim.y * a;
      const glm::vec3 w{b, s + aim.y * aim.y * a, -aim.y};
      open[left++] = {&q, w, glm::cross(aim, w)};
    }
    std::array<std::array<glm::vec3, kAvoidAzimuths>, kBatch> candidates;
    std::array<std::array<std::size_t, kAvoidAzimuths>, kBatch> texels;
    std::array<std::array<float, kAvoidAzimuths>, kBatch> distances;
    for (std::size_t i = 0; i < kAvoidRings.size() && left > 0; ++i) {
      const float cr = turns.cr[i];
      const float sr = turns.sr[i];
      // Every open search's directions, then all their texels.
      for (std::size_t k = 0; k < left; ++k) {
        const Open& o = open[k];
        for (std::size_t j = 0; j < kAvoidAzimuths; ++j) {
          glm::vec3 c = unit_or(cr * o.search->aim + sr * (turns.cp[j] * o.w + turns.sp[j] * o.v), glm::vec3(0.0F));
          if (o.search->mount != nullptr) c = limit_tilt(c, *o.search->mount, *o.search->limit);
          candidates[k][j] = c;
        }
      }
      // Every texel's place first, its read started, then the reads.
      for (std::size_t k = 0; k < left; ++k) {
        for (std::size_t j = 0; j < kAvoidAzimuths; ++j) {
          texels[k][j] = cubes.texel(open[k].search->light, candidates[k][j]);
          cubes.prefetch(texels[k][j]);
        }
      }
      for (std::size_t k = 0; k < left; ++k) {
        for (std::size_t j = 0; j < kAvoidAzimuths; ++j) distances[k][j] = cubes.at(texels[k][j]);
      }
      std::size_t still = 0;
      for (std::size_t k = 0; k < left; ++k) {
        const float threshold = open[k].search->threshold;
        glm::vec3 best = open[k].search->aim;
        float best_distance = -1.0F;
        for (std::size_t j = 0; j < kAvoidAzimuths; ++j) {
          if (distances[k][j] >= threshold && distances[k][j] > best_distance) {
            best = candidates[k][j];
            best_distance = distances[k][j];
          }
        }
        if (best_distance >= 0.0F) {
          open[k].search->clear = best;
        } else {
          open[still++] = open[k];  // on to the next ring
        }
      }
      left = still;
    }
  }
}

// The frame values of the show path, shared by every fixture.
struct Frame {
  ShowLook decide;  // the look whose movement, dimmer and optics apply
  ColorMode color = ColorMode::Comp;
  bool strobes = false;
  bool blinders = false;
  bool lasers = false;
  float bar_pulse = 0.0F;   // 1 on every fourth beat, decaying
  float half_beat = 0.0F;   // phase within half a beat, 0..1
  float blinder_target = 0.0F;
  float smoothing = 0.0F;   // avoidance blend per frame
  float spin = 0.0F;        // optics rotation speed factor
  std::uint8_t beam_gobo = 0;
  bool matrix_full = false;
};

}  // namespace

LightEngine::ShowLight LightEngine::show_fixture(std::size_t index, const detect::DetectedFixture& fixture,
                                                 const project::TypeConfig& type, std::uint64_t ordinal, float phase,
                                                 const ShowLook& look, const project::Effects& fx, float t,
                                                 float beat, const ScreenLightGrid* screens) const {
  const float i = static_cast<float>(index);
  const glm::vec3 c = fixture.centre;
  const float y = lateral_place(*this, c);
  const bool odd = ordinal % 2 == 1;
  const float am = look.size;
  const float bi = beat * look.speed;
  const float theta = kTwoPi * bi / 8.0F;

  ShowLight out;
  out.aim = base_aim(fixture, type);
  if (is_moving_head(type.kind)) {
    float pan = 0.0F;
    float tilt = 0.0F;
    switch (look.movement) {
      case Movement::Static: break;
      case Movement::Sweep: pan = am * std::sin(theta); break;
      case Movement::Fan: pan = -y * am * (0.5F * std::sin(theta) + 0.5F); break;
      case Movement::Circle: {
        const float psi = kTwoPi * phase + 2.0F * theta;
        tilt = 0.6F * am * std::sin(psi);
        pan = 0.6F * am * std::cos(psi);
        break;
      }
      case Movement::Random: {
        const float w = look.speed * fx.bpm / 480.0F * t;
        tilt = 0.6F * am * value_noise(100.0F + 3.71F * i + w);
        pan = am * value_noise(7.13F * i + w);
        break;
      }
      case Movement::CrossSweep:
        tilt = 0.15F * am * std::sin(2.0F * theta);
        pan = am * std::sin(theta) * (y < 0.0F ? -1.0F : 1.0F);
        break;
      case Movement::Wave:
        tilt = 0.6F * am * std::sin(2.0F * theta + kPi * y);
        pan = 0.3F * am * std::sin(theta + kPi * y);
        break;
      case Movement::Converge: {
        const glm::vec3 wander{0.3F * value_noise(i + 0.2F * t), 0.3F * value_noise(i + 0.23F * t + 9.0F), 0.0F};
        out.aim = dir_between(c, stage_centre + wander);
        break;
      }
      case Movement::Audience:
        out.aim = dir_between(c, audience_point +
                                     stage_lateral * (0.9F * half_width * std::sin(0.6F * phase + theta)) +
                                     stage_forward * (8.0F * std::cos(theta / 2.0F)));
        break;
      case Movement::Alternate:
        tilt = 0.6F * am * std::tanh(3.0F * std::cos(kPi * bi / 2.0F)) * (odd ? -1.0F : 1.0F);
        break;
    }
    out.aim = pan_tilt(out.aim, pan, tilt);
  }

  glm::vec3 sampled(1.0F);
  if (screens != nullptr) {
    const float u = y * 0.5F + 0.5F;
    const float span = std::max(fixture_z_max - fixture_z_min, 0.1F);
    float height = (c.z - fixture_z_min) / span;
    height = std::isnan(height) ? 0.0F : std::clamp(height, 0.0F, 1.0F);
    sampled = screens->sample(u, 1.0F - height);
  }

  switch (fx.color_override.value_or(look.color)) {
    case ColorMode::Single: out.color = linear(fx.single); break;
    case ColorMode::Rainbow: out.color = rainbow_color(beat / 16.0F + 0.6F * y); break;
    case ColorMode::White: out.color = linear(type.color); break;
    case ColorMode::Comp:
      if (screens != nullptr) {
        const float top = std::max({sampled.r, sampled.g, sampled.b});
        out.color = top > 1e-4F ? sampled / top : glm::vec3(1.0F);
      } else {
        out.color = linear(type.color);
      }
      break;
  }

  switch (look.dimmer) {
    case DimmerMode::Full: out.intensity = 1.0F; break;
    case DimmerMode::Chase:
      out.intensity = 0.95F * std::pow(0.5F + 0.5F * std::cos(kTwoPi * (bi / 4.0F - phase)), 6.0F) + 0.05F;
      break;
    case DimmerMode::Pulse: out.intensity = std::exp(-4.0F * frac(bi)) * 0.85F + 0.15F; break;
    case DimmerMode::Comp:
      if (screens != nullptr) {
        const float luma = 2.5F * (0.2126F * sampled.r + 0.7152F * sampled.g + 0.0722F * sampled.b);
        out.intensity = std::isnan(luma) ? 0.0F : std::clamp(luma, 0.0F, 1.0F);
      } else {
        out.intensity = 1.0F;
      }
      break;
    case DimmerMode::OddEven: {
      // In double: the sum stays an exact integer far past 2^24.
      const double step = static_cast<double>(ordinal) + std::floor(static_cast<double>(bi));
      out.intensity = std::fmod(step, 2.0) == 0.0 ? 1.0F : 0.04F;
      break;
    }
    case DimmerMode::Sparkle: {
      const float q = std::sin(std::floor(10.0F * t) + 13.37F * i) * 43758.5453F;
      out.intensity = std::abs(frac(q)) > 0.62F ? 1.0F : 0.06F;
      break;
    }
    case DimmerMode::Breathe: out.intensity = (0.5F + 0.5F * std::sin(phase + theta)) * 0.75F + 0.25F; break;
  }
  return out;
}

void LightEngine::evaluate_show(const project::LightsConfig& config, std::span<const project::TypeConfig* const> types,
                                float t, float dt, const ScreenLightGrid* screens) {
  const project::Effects& fx = config.fx;
  const std::size_t n = fixtures.size();
  if (blinder_levels.size() != n) blinder_levels.assign(n, 0.0F);
  if (avoid_dirs.size() != n) avoid_dirs.assign(n, glm::vec3(0.0F));
  if (avoid_levels.size() != n) avoid_levels.assign(n, 0.0F);
  if (rot_accum.size() != n) rot_accum.assign(n, glm::vec2(0.0F));

  const LookBlend looks = current_look(fx, beat);
  look_name = std::string(looks.current.name);
  const float blend = looks.blend;

  Frame frame;
  frame.decide = blend >= 0.5F ? looks.current : looks.previous;
  const ShowLook& d = frame.decide;
  frame.color = fx.color_override.value_or(d.color);
  frame.strobes = fx.strobes_override.value_or(d.strobes);
  frame.blinders = fx.blinders_override.value_or(d.blinders);
  frame.lasers = fx.lasers_override.value_or(d.lasers);
  show_dimmer = static_cast<std::uint8_t>(d.dimmer);
  show_movement = static_cast<std::uint8_t>(d.movement);
  show_size = std::isnan(d.size) ? 15.0F : std::max(d.size, 15.0F);  // a hand-edited size may be anything
  show_speed = d.speed;
  rainbow = laser_rainbow = frame.color == ColorMode::Rainbow;

  frame.bar_pulse = std::exp(-3.0F * frac(beat / 4.0F));
  frame.half_beat = frac(t * fx.bpm / 30.0F);
  frame.blinder_target = frame.blinders ? frame.bar_pulse : 0.0F;
  frame.smoothing = 1.0F - std::exp(-7.0F * std::min(dt, 0.5F));
  frame.spin = std::max(d.speed, 0.2F) * std::max(fx.bpm, 30.0F) / 120.0F;
  frame.beam_gobo = d.gobo != 0 && d.beam_prism == 0 ? 12 : 0;
  frame.matrix_full = d.dimmer == DimmerMode::Chase || d.dimmer == DimmerMode::Pulse ||
                      d.dimmer == DimmerMode::OddEven || d.dimmer == DimmerMode::Sparkle;
  const glm::vec3 laser_white{0.25F, 1.0F, 0.3F};

  // Each fixture's place within its group, then the fixtures on the pool:
  // a fixture's state depends on nothing but its own inputs and working
  // lists, so the result does not depend on the number of threads.
  std::vector<std::uint64_t> ordinals(n, 0);
  std::vector<std::uint64_t> seen(groups.size(), 0);  // fixtures met so far per group
  // Per group: its type's tilt limit, worked out once rather than per fixture.
  std::vector<TiltLimit> tilt_limits(groups.size());
  for (std::size_t g = 0; g < groups.size() && g < types.size(); ++g) {
    if (types[g] != nullptr) tilt_limits[g] = tilt_bounds(types[g]->tilt_range);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t g = fixtures[i].group;
    if (g < groups.size()) ordinals[i] = seen[g]++;
  }
  const bool same_cubes = avoid_memo_cubes == shadows.get() && !avoid_memo_owner.owner_before(shadows) &&
                          !shadows.owner_before(avoid_memo_owner);
  if (avoid_memo.size() != n || !same_cubes) {
    avoid_memo.assign(n, AvoidMemo{});
    avoid_memo_owner = shadows;
    avoid_memo_cubes = shadows.get();
  }
  // A fixture's light before the avoidance, and the avoidance's inputs.
  struct Lit {
    ShowLight light;
    glm::vec3 mount{0.0F};
    const TiltLimit* limit = nullptr;
    float threshold = 0.0F;
    bool head = false;    // a moving head
    bool typed = false;   // has a type (else it is dark)
    bool avoids = false;  // steers around obstacles
    bool steers = false;  // ... and has an aim to steer from
    bool search = false;  // ... that the last search did not answer
  };
  const auto light_of = [&](std::size_t i, Lit& lit) {
    const detect::DetectedFixture& fixture = fixtures[i];
    const std::uint64_t g = fixture.group;
    lit = Lit{};
    if (g >= groups.size() || g >= types.size() || types[g] == nullptr) return;
    lit.typed = true;
    const project::TypeConfig& type = *types[g];
    const std::uint64_t k = ordinals[i];
    const std::uint64_t count = groups[g].count;
    const float phase = count < 2 ? 0.0F : static_cast<float>(static_cast<double>(k) / static_cast<double>(count));

    ShowLight& light = lit.light;
    light = show_fixture(i, fixture, type, k, phase, looks.current, fx, t, beat, screens);
    if (blend < 1.0F) {
      const ShowLight before = show_fixture(i, fixture, type, k, phase, looks.previous, fx, t, beat, screens);
      light.aim = unit_or(blend * light.aim + (1.0F - blend) * before.aim, light.aim);
      light.color = blend * light.color + (1.0F - blend) * before.color;
      light.intensity = before.intensity + (light.intensity - before.intensity) * blend;
    }

    const glm::vec3 mount = lit.mount = unit_or(type.flip_mount ? -fixture.z_axis : fixture.z_axis, kUp);
    const TiltLimit& limit = *(lit.limit = &tilt_limits[g]);
    const bool head = lit.head = is_moving_head(type.kind);
    switch (type.kind) {
      case FixtureKind::Strobe:
        light.color = linear(type.color);
        light.intensity = frame.strobes && frame.half_beat < 0.12F ? 1.0F : 0.0F;
        break;
      case FixtureKind::Blinder: {
        float& s = blinder_levels[i];
        const float rate = frame.blinder_target > s ? 25.0F : 4.0F;
        s += (frame.blinder_target - s) * (1.0F - std::exp(-rate * dt));
        light.color = linear(type.color);
        light.intensity = s;
        break;
      }
      case FixtureKind::Follow: {
        const float fi = static_cast<float>(i);
        const glm::vec3 wander{0.6F * value_noise(fi + 0.3F * t), 0.6F * value_noise(fi + 0.27F * t + 50.0F), 0.0F};
        light.color = linear(type.color);
        light.aim = dir_between(fixture.centre, stage_centre + wander);
        light.intensity = fx.follow ? 1.0F : 0.0F;
        break;
      }
      case FixtureKind::Matrix:
        if (frame.matrix_full) light.intensity = 1.0F;
        if (frame.color == ColorMode::White) light.color = linear(type.color);
        if (frame.blinders) light.intensity = std::max(light.intensity, frame.bar_pulse);
        break;
      case FixtureKind::Laser:
        light.intensity = frame.lasers ? std::max(light.intensity, 0.6F) : 0.0F;
        if (frame.color == ColorMode::White) light.color = laser_white;
        break;
      case FixtureKind::Spot:
      case FixtureKind::Beam:
      case FixtureKind::Wash: light.aim = limit_tilt(light.aim, mount, limit); break;
      case FixtureKind::Par:
      case FixtureKind::Batten: break;
    }

    if (shadows == nullptr || type.kind == FixtureKind::Follow) return;
    lit.avoids = true;
    lit.threshold = head ? 6.0F : 2.5F;
    // A failed aim (zero) has no direction to steer from.
    if (!(glm::dot(light.aim, light.aim) > 0.5F)) return;
    lit.steers = true;
    // The search's answer is kept while everything it depends on stays the
    // same to the bit: a fixture that does not move asks once.
    AvoidMemo& memo = avoid_memo[i];
    const std::array<float, 9> key{light.aim.x, light.aim.y, light.aim.z, lit.threshold, head ? mount.x : 0.0F,
                                   head ? mount.y : 0.0F,   head ? mount.z : 0.0F, head ? limit.angle : 0.0F,
                                   head ? 1.0F : 0.0F};
    if (!memo.valid || std::memcmp(memo.key.data(), key.data(), sizeof key) != 0) {
      memo.valid = true;
      memo.key = key;
      memo.changed = false;
      lit.search = true;
    }
  };
  // The rest of a fixture's state, with the avoidance's answer in its memo.
  const auto finish = [&](std::size_t i, Lit& lit) {
    FixtureState& state = states[i];
    if (!lit.typed) {
      state.intensity = 0.0F;
      return;
    }
    const detect::DetectedFixture& fixture = fixtures[i];
    const std::uint64_t g = fixture.group;
    const project::TypeConfig& type = *types[g];
    const std::uint64_t k = ordinals[i];
    ShowLight& light = lit.light;
    if (lit.avoids) {
      bool changed = false;
      if (lit.steers) {
        const AvoidMemo& memo = avoid_memo[i];
        changed = memo.changed;
        if (changed) avoid_dirs[i] = memo.clear;
      }
      float& level = avoid_levels[i];
      level += ((changed ? 1.0F : 0.0F) - level) * frame.smoothing;
      if (level >= 0.01F) light.aim = unit_or((1.0F - level) * light.aim + level * avoid_dirs[i], light.aim);
    }

    std::uint8_t gobo = 0;
    std::uint8_t prism = 0;
    float frost = 0.0F;
    switch (type.kind) {
      case FixtureKind::Spot:
        gobo = d.gobo;
        prism = d.prism;
        frost = d.frost;
        break;
      case FixtureKind::Beam:
        gobo = frame.beam_gobo;
        prism = d.beam_prism;
        break;
      case FixtureKind::Wash: frost = d.frost * 0.5F; break;
      default: break;
    }

    const float turn = (k % 2 == 0 ? 1.0F : -1.0F) * frame.spin * kTwoPi * dt;
    glm::vec2& rot = rot_accum[i];
    rot = {wrap_turn(rot.x + 0.35F * turn), wrap_turn(rot.y + 0.12F * turn)};

    const float level = light.intensity * fx.level;
    state.intensity = std::isnan(level) ? 0.0F : std::clamp(level, 0.0F, 1.0F);
    state.color = light.color;
    state.aim = light.aim;
    state.angle = type.angle;
    state.gobo_angle = rot.x;
    state.prism_angle = rot.y;
    state.frost = frost;
    state.iris = 0.0F;
    // A hand-edited manual look may hold any byte; the states keep to the
    // ranges the DMX path gives (slots 0..15) and the beam builder's cap of
    // 16 facets.
    state.gobo = std::min<std::uint8_t>(gobo, 15);
    state.prism = std::min<std::uint8_t>(prism, 16);
  };
  // Small blocks: moving heads, which search, cost many times what the
  // other kinds do, and a rig keeps them together.
  constexpr std::size_t kBlock = 16;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, kBlock), [&](const tbb::blocked_range<std::size_t>& r) {
    std::array<Lit, kBlock> lits;
    std::array<std::size_t, kBlock> ahead_texels{};
    std::array<float, kBlock> ahead{};
    std::array<AvoidSearch, kBlock> searches;
    for (std::size_t first = r.begin(); first < r.end(); first += kBlock) {
      const std::size_t count = std::min(kBlock, r.end() - first);
      // The cube texel along each aim is asked for as soon as the aim is
      // known (its read from far memory overlaps the next fixtures' work)
      // and read after; then the searches of the blocked beams, together.
      for (std::size_t k = 0; k < count; ++k) {
        light_of(first + k, lits[k]);
        if (!lits[k].search) continue;
        ahead_texels[k] = shadows->texel(first + k, lits[k].light.aim);
        shadows->prefetch(ahead_texels[k]);
      }
      for (std::size_t k = 0; k < count; ++k) {
        if (lits[k].search) ahead[k] = shadows->at(ahead_texels[k]);
      }
      std::size_t blocked = 0;
      for (std::size_t k = 0; k < count; ++k) {
        const Lit& lit = lits[k];
        if (!lit.search || !(ahead[k] < lit.threshold)) continue;
        searches[blocked++] = {first + k, lit.light.aim, lit.threshold, lit.head ? &lit.mount : nullptr, lit.limit,
                               glm::vec3(0.0F)};
      }
      // A search exists only where there are shadow cubes to search in.
      if (blocked > 0) clear_directions(*shadows, std::span(searches.data(), blocked));
      for (std::size_t q = 0; q < blocked; ++q) {
        AvoidMemo& memo = avoid_memo[searches[q].light];
        memo.clear = searches[q].clear;
        memo.changed = memo.clear != searches[q].aim;
      }
      for (std::size_t k = 0; k < count; ++k) finish(first + k, lits[k]);
    }
  });
}

}  // namespace tarnis::lights::engine
