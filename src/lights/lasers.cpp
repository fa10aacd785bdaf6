// Laser beams and hits of one frame. Each lit laser is one task on the
// oneTBB pool; the lists are concatenated in fixture order.

#include "lights/lasers.hpp"

#include <glm/geometric.hpp>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <utility>
#include <vector>

#include "lights/beams.hpp"
#include "lights/ray_memo.hpp"
#include "occlusion/grid.hpp"

namespace tarnis::lights::engine {

namespace {

using project::FixtureKind;
using project::LaserColor;
using project::Movement;

constexpr float kDeg = std::numbers::pi_v<float> / 180.0F;
constexpr float kTau = 2.0F * std::numbers::pi_v<float>;

// One ray of a pattern before it is cast. `dir` is a unit vector, since the beam's end is origin +
// length * dir with length in metres.
struct PatternBeam {
  glm::vec3 dir;
  float brightness;
  float t;  // position along the pattern, 0..1
};

// `v` turned about the unit `axis` by `angle` radians (right hand).
glm::vec3 turn(glm::vec3 v, glm::vec3 axis, float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  // Rodrigues' rotation formula; an axis that is not of unit length would change the length of the
  // result as well.
  return v * c + glm::cross(axis, v) * s + axis * (glm::dot(axis, v) * (1.0F - c));
}

// sin(q) × 43758.547 less its integer part, in 32-bit floats: within
// (−1, 1), negative for a negative sine.
float hash(float q) {
  const float z = std::sin(q) * 43758.547F;
  return z - std::trunc(z);
}

// Floor rather than truncation keeps negative input in range: -0.25 gives 0.75.
float fract(float x) { return x - std::floor(x); }

// Values shared by the lasers of one frame, worked out once and only read by the tasks. It borrows
// the engine and the grid, so both have to outlive it.
struct Frame {
  const LightEngine& engine;
  // Indexed by group; an entry is null when the group has no type.
  std::vector<const project::TypeConfig*> types;
  // Null when there is no occlusion data; beams then run their full reach.
  const occlusion::OcclusionGrid* grid;
  Movement movement;
  float phase;   // P
  float wobble;  // w
  float sweep;   // widths, rad
  float fan;
  float wave;
  float cone;
  float beats;  // whole beats, n
};

using Part = LaserPart;

// Appends the current movement's rays to `out`. Turning about `up` fans rays sideways and turning
// about `side` tilts them; `x`, the place across the stage, offsets the phase so that lasers side
// by side do not move in step. A movement that matches no case adds nothing, and the laser then
// draws no beams.
void pattern(const Frame& fr, std::size_t index, glm::vec3 a, glm::vec3 side, glm::vec3 up, float x,
             std::vector<PatternBeam>& out) {
  const LightEngine& e = fr.engine;
  const float z = e.show_size;
  const float p = fr.phase;
  switch (fr.movement) {
    case Movement::Sweep:
    case Movement::CrossSweep: {
      float lift = 12.0F * kDeg * std::sin(x + p / 4.0F);
      // Mirrors the lift on one half of the stage, so the two halves tilt against each other.
      if (fr.movement == Movement::CrossSweep && x < 0.0F) lift = -lift;
      const glm::vec3 base = turn(a, side, lift);
      // The angle divides by 27 so that the first and last rays land on both edges, -0.5 and +0.5
      // of the width; t divides by 28 and stays below 1. The other fans below do the same with
      // their own counts.
      for (int i = 0; i < 28; ++i) {
        out.push_back({turn(base, up, (static_cast<float>(i) / 27.0F - 0.5F) * fr.sweep), 0.7F,
                       static_cast<float>(i) / 28.0F});
      }
      break;
    }
    case Movement::Circle:
      for (int i = 0; i < 18; ++i) {
        // Divides by the full 18, not 17, because a circle closes: a ray at 18/18 would lie on the
        // first one.
        const float phi = static_cast<float>(i) / 18.0F * kTau + p / 4.0F;
        const glm::vec3 d = a * std::cos(fr.cone) + (side * std::cos(phi) + up * std::sin(phi)) * std::sin(fr.cone);
        out.push_back({unit_or(d, a), 1.0F, static_cast<float>(i) / 18.0F});
      }
      break;
    case Movement::Random: {
      // Whole beats only, so the scattered rays hold still during a beat and jump at the next. The
      // fixture index in the seed gives each laser its own scatter.
      const float n = fr.beats;
      const float seed = static_cast<float>(index) * 78.233F;
      for (int k = 0; k < 10; ++k) {
        const auto kf = static_cast<float>(k);
        const float pan = (hash(seed + (kf + 3.1F * n) * 12.9898F) - 0.5F) * 2.2F * z * kDeg;
        const float tilt = (hash(seed + (kf + 7.7F * n + 50.0F) * 12.9898F) - 0.5F) * z * kDeg;
        out.push_back({turn(turn(a, up, pan), side, tilt), 1.0F, kf / 10.0F});
      }
      break;
    }
    case Movement::Wave:
      for (int i = 0; i < 16; ++i) {
        const auto fi = static_cast<float>(i);
        const glm::vec3 d = turn(a, up, (fi / 15.0F - 0.5F) * fr.wave);
        // Each ray is 0.55 rad further along the sine than its neighbour, which makes the 9°
        // ripple travel across the fan.
        out.push_back({turn(d, side, 9.0F * kDeg * std::sin(0.55F * fi + p / 4.0F)), 1.0F, fi / 16.0F});
      }
      break;
    case Movement::Converge: {
      // The direction comes from the fixture's place, not its aim: a bundle at most 1.5° wide
      // towards the stage centre.
      const glm::vec3 d = dir_between(e.fixtures[index].centre, e.stage_centre);
      for (int i = 0; i < 8; ++i) {
        const auto fi = static_cast<float>(i);
        out.push_back({turn(d, {0.0F, 1.0F, 0.0F}, (fi / 7.0F - 0.5F) * 1.5F * kDeg), 1.0F, fi / 8.0F});
      }
      break;
    }
    case Movement::Audience: {
      // Aims 2.4 m above the audience point, then spreads 36 dimmer rays over 90° that nod by up
      // to 1.5° with the wobble.
      const glm::vec3 d = dir_between(e.fixtures[index].centre, e.audience_point + glm::vec3(0.0F, 0.0F, 2.4F));
      const glm::vec3 base = turn(d, side, 1.5F * kDeg * fr.wobble);
      for (int i = 0; i < 36; ++i) {
        const auto fi = static_cast<float>(i);
        out.push_back({turn(base, up, (fi / 35.0F - 0.5F) * 90.0F * kDeg), 0.55F, fi / 36.0F});
      }
      break;
    }
    case Movement::Fan:
    case Movement::Static:
    case Movement::Alternate: {
      const glm::vec3 base = turn(a, side, 6.0F * kDeg * std::sin(x + p / 16.0F));
      for (int i = 0; i < 14; ++i) {
        const auto fi = static_cast<float>(i);
        out.push_back({turn(base, up, (fi / 13.0F - 0.5F) * fr.fan), 1.0F, fi / 14.0F});
      }
      break;
    }
  }
}

// The type of fixture `i` when it is a lit laser that draws, else null.
const project::TypeConfig* lit_laser(const Frame& fr, std::size_t i) {
  const LightEngine& e = fr.engine;
  const detect::DetectedFixture& f = e.fixtures[i];
  // The kind first: most fixtures of a rig are not lasers.
  if (f.group >= fr.types.size() || fr.types[f.group] == nullptr) return nullptr;
  const project::TypeConfig* type = fr.types[f.group];
  if (type->kind != FixtureKind::Laser) return nullptr;
  // Needs i below both fixtures.size() and states.size(); the LaserFrame constructor limits its
  // loop to the smaller.
  const FixtureState& s = e.states[i];
  // `!(x > limit)` also skips NaN.
  if (!(s.intensity > 0.002F) || !(std::max({s.color.r, s.color.g, s.color.b}) > 0.0001F)) return nullptr;
  // A disabled type still draws while its group is the one under test.
  if (!type->enabled && !(e.test_key && *e.test_key == e.groups[f.group].key)) return nullptr;
  return type;
}

// Laser `i`'s beams and hits into `out`; without `out`, its rays alone.
void one_laser(const Frame& fr, RayMemoHold& memo, std::size_t i, const project::TypeConfig& type, Part* out) {
  const LightEngine& e = fr.engine;
  const FixtureState& s = e.states[i];
  const detect::DetectedFixture& f = e.fixtures[i];

  const glm::vec3 a = unit_or(s.aim, e.stage_forward);
  // `side` is horizontal. An aim straight up or down makes the cross product zero, which is why a
  // fixed axis is given as fallback. For an aim of (0, 1, 0), side is (1, 0, 0) and up is (0, 0,
  // 1).
  const glm::vec3 side = unit_or(glm::cross(a, glm::vec3(0.0F, 0.0F, 1.0F)), {1.0F, 0.0F, 0.0F});
  const glm::vec3 up = unit_or(glm::cross(side, a), {0.0F, 0.0F, 1.0F});
  const float x = across_stage(e, f.centre);
  std::vector<PatternBeam> beams;
  // 36 is the largest pattern, Audience.
  beams.reserve(36);
  pattern(fr, i, a, side, up, x, beams);

  // NaN is tested first because std::clamp would pass it through into the width and colour.
  const float power = std::isnan(type.power_w) ? 0.1F : std::clamp(type.power_w, 0.1F, 100.0F);
  const float width = 0.004F + 0.0004F * power;
  // The square root tames the range: four times the power gives twice the brightness.
  const float strength = std::sqrt(power) * 0.7F * s.intensity;
  // Starts the beam 0.9 of the fixture's half extent along the aim: with half.x = 0.2 and an aim
  // along x, 0.18 m from the centre.
  const glm::vec3 origin =
      f.centre + a * (0.9F * (std::abs(a.x) * f.half.x + std::abs(a.y) * f.half.y + std::abs(a.z) * f.half.z));

  for (std::size_t k = 0; k < beams.size(); ++k) {
    const PatternBeam& beam = beams[k];
    if (!(beam.brightness > 0.01F)) continue;
    if (out == nullptr) {
      // Has to pass the same arguments as the cast for drawing below, or the two passes would ask
      // the memo for different rays. `k` is the place in the pattern, so skipped beams do not
      // renumber the rest.
      if (fr.grid != nullptr) memo.cast_in(RayMemoHold::kLasers, *fr.grid, i, k, origin, beam.dir, 0.35F, kLaserReach);
      continue;
    }
    glm::vec3 colour;
    switch (type.laser_color) {
      case LaserColor::Green: colour = {0.05F, 1.0F, 0.08F}; break;
      case LaserColor::Red: colour = {1.0F, 0.02F, 0.02F}; break;
      case LaserColor::Blue: colour = {0.08F, 0.15F, 1.0F}; break;
      case LaserColor::Rgb:
        // The colour argument moves through a full unit every 8 beats, and one pattern spans 0.8
        // of it.
        colour = e.laser_rainbow ? rainbow_linear(fract(0.8F * beam.t + e.beat / 8.0F)) : s.color;
        break;
    }
    // Scales the brightest channel to 1 before applying strength, so (0.5, 0.25, 0) becomes (1,
    // 0.5, 0) and brightness comes from power and intensity. The 0.001 prevents division by zero.
    colour = colour / std::max({colour.r, colour.g, colour.b, 0.001F}) * (strength * beam.brightness);
    float length = kLaserReach;
    if (fr.grid != nullptr) {
      // A beam blocked right at the aperture is still drawn 0.3 m long.
      length = std::max(memo.cast_in(RayMemoHold::kLasers, *fr.grid, i, k, origin, beam.dir, 0.35F, kLaserReach), 0.3F);
    }
    render::LaserInstance& li = out->instances.emplace_back();
    li.a = glm::vec4(origin, width);
    li.b = glm::vec4(origin + length * beam.dir, 0.0F);
    li.color = glm::vec4(colour, 0.0F);
    // Pulled back 5 cm so the point lies in front of the surface: a length of 12 puts it at 11.95.
    // Without a grid the length is the full 160, so no hit is reported.
    if (length < kLaserHitLimit) out->hits.push_back({origin + (length - 0.05F) * beam.dir, colour});
  }
}

Frame make_frame(const LightEngine& e, const project::LightsConfig& config) {
  const float z = e.show_size;
  // One full turn per beat at speed 1, so p / 4 in the patterns repeats every 4 beats and the
  // wobble every 8.
  const float phase = kTau * e.beat * e.show_speed;
  const float wobble = std::sin(phase / 8.0F);
  // Filled by position: the order has to match Frame's fields, and swapped floats would still
  // compile. For a show size of 30 the sweep is 60°, the fan 24° to 48° with the wobble, the wave
  // 54° and the cone 8.5°.
  return {
      e,
      match_types(e.groups, config),
      e.occlusion.get(),
      e.following_dmx ? Movement::Fan : static_cast<Movement>(e.show_movement),
      phase,
      wobble,
      std::min(2.0F * z, 80.0F) * kDeg,
      std::clamp(1.6F * z, 20.0F, 80.0F) * kDeg * (0.75F + 0.25F * wobble),
      std::min(1.8F * z, 70.0F) * kDeg,
      (4.0F + 0.15F * z) * kDeg,
      std::floor(e.beat * e.show_speed),
  };
}

}  // namespace

struct LaserFrame::Impl {
  Frame frame;
  // The lit lasers: fixture and type.
  std::vector<std::pair<std::size_t, const project::TypeConfig*>> lit;
};

LaserFrame::LaserFrame(const LightEngine& engine, const project::LightsConfig& config)
    : impl_(std::make_unique<Impl>(Impl{make_frame(engine, config), {}})) {
  // The checks are cheap and lasers few among many fixtures: find them
  // first, then cast each laser's rays as a task of its own.
  const std::size_t count = std::min(engine.fixtures.size(), engine.states.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (const project::TypeConfig* type = lit_laser(impl_->frame, i)) impl_->lit.emplace_back(i, type);
  }
}

// Defined here because Impl has to be a complete type where its owner is destroyed.
LaserFrame::~LaserFrame() = default;

std::size_t LaserFrame::size() const { return impl_->lit.size(); }

// Casts the rays without output, leaving their results to the memo. `k` counts lit lasers, not
// fixtures, and has to be below size().
void LaserFrame::cast(std::size_t k, RayMemoHold& memo) const {
  one_laser(impl_->frame, memo, impl_->lit[k].first, *impl_->lit[k].second, nullptr);
}

// Appends to `out` without clearing it, so a reused part has to be emptied first.
void LaserFrame::build(std::size_t k, RayMemoHold& memo, LaserPart& out) const {
  one_laser(impl_->frame, memo, impl_->lit[k].first, *impl_->lit[k].second, &out);
}

Lasers LightEngine::laser_instances(const project::LightsConfig& config) const {
  const LaserFrame frame(*this, config);
  const std::size_t count = std::min(fixtures.size(), states.size());
  RayMemoHold memo(ray_memo.get(), occlusion, count, RayMemoHold::kLasers);
  // The lasers' lists of the last frame when the memo is ours, else new ones.
  std::vector<Part> own;
  RayMemo* held = memo.held();
  std::vector<Part>& all = held != nullptr ? held->laser_parts : own;
  const std::size_t lit = frame.size();
  // Only ever grows: parts left from a frame with more lasers stay in the list, and the span below
  // leaves them out.
  if (all.size() < lit) all.resize(lit);
  const std::span<Part> parts(all.data(), lit);
  // Each task writes to its own part alone. Clearing keeps the vectors' capacity for reuse.
  const auto work = [&](std::size_t k) {
    parts[k].instances.clear();
    parts[k].hits.clear();
    frame.build(k, memo, parts[k]);
  };
  if (lit > 1) {
    tbb::parallel_for(std::size_t{0}, lit, work);
  } else if (lit == 1) {
    work(0);
  }
  Lasers out;
  std::size_t instances = 0;
  std::size_t hits = 0;
  for (const Part& p : parts) {
    instances += p.instances.size();
    hits += p.hits.size();
  }
  out.instances.reserve(instances);
  out.hits.reserve(hits);
  // Joined by index after the tasks end, so the order does not depend on how they were scheduled.
  for (const Part& p : parts) {
    out.instances.insert(out.instances.end(), p.instances.begin(), p.instances.end());
    out.hits.insert(out.hits.end(), p.hits.begin(), p.hits.end());
  }
  return out;
}

}  // namespace tarnis::lights::engine
