// Beams and spots of one frame. The per-fixture work runs on the oneTBB pool
// in fixed chunks of fixtures, concatenated in chunk order, so the lists do
// not depend on the number of threads. The lit lasers' rays are cast among
// the same tasks, for the laser builder that follows (lights/ray_memo.hpp).

#include "lights/beams.hpp"

#include <glm/geometric.hpp>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <span>

#include "lights/ray_memo.hpp"
#include "occlusion/grid.hpp"
#include "occlusion/shadow_cubes.hpp"

namespace tarnis::lights::engine {

namespace {

using project::DimmerMode;
using project::FixtureKind;

constexpr float kDeg = std::numbers::pi_v<float> / 180.0F;
constexpr float kMaxHalf = 1.3962634F;         // 80°
constexpr float kWideHalf = 0.43633232F;       // 25°
constexpr float kWideSolidAngle = 5.1921215F;  // of a cone of 80° half angle
constexpr float kUnitSolidAngle = 0.14893658F; // of a cone of 12.5° half angle: a 25° beam of flux 1 gives 1
constexpr float kMaxSpotCone = 1.553343F;      // 89°
// Fixtures per pool task. The work per fixture varies (a ray per prism
// facet, and per bar cell on a turned facet) and a rig keeps its kinds
// together, so tasks stay small for the pool to balance them; smaller ones
// than this cost more in their lists' upkeep and scattered memory than they
// win in balance.
constexpr std::size_t kChunk = 8;

struct KindLook {
  float softness;
  float glow;
};
// By kind code; the matrix and laser rows are not read here (own paths).
constexpr std::array<KindLook, 10> kKindLooks = {{
    {0.25F, 2.0F},  // Spot
    {0.15F, 2.0F},  // Beam
    {0.70F, 2.0F},  // Wash
    {0.75F, 2.0F},  // Par
    {0.55F, 2.0F},  // Batten
    {0.95F, 4.0F},  // Strobe
    {0.90F, 2.5F},  // Blinder
    {0.30F, 2.0F},  // Follow
    {0.80F, 1.1F},  // Matrix
    {0.0F, 0.0F},   // Laser
}};

// `x` within lo..hi; NaN reads as lo.
float finite_clamp(float x, float lo, float hi) { return std::isnan(x) ? lo : std::clamp(x, lo, hi); }

float luminance(glm::vec3 c) { return 0.2126F * c.r + 0.7152F * c.g + 0.0722F * c.b; }

float fract(float x) { return x - std::floor(x); }

// The last answer of a function of one float at one place of use, kept per
// thread: neighbouring fixtures mostly share a type and its optics, so most
// calls repeat the last one. Reused only for the same argument bit for bit,
// so the answer is the function's own.
template <int Place>
float remembered(float (*f)(float), float x) {
  thread_local bool made = false;
  thread_local float in = 0.0F;
  thread_local float out = 0.0F;
  if (made && std::memcmp(&x, &in, sizeof x) == 0) return out;
  made = true;
  in = x;
  out = f(x);
  return out;
}
float tan_of(float x) { return std::tan(x); }
float cos_of(float x) { return std::cos(x); }

// The prism directions of one beam, without a heap list per fixture.
using Ring = std::array<glm::vec3, kMaxPrismFacets>;

std::size_t fill_ring(glm::vec3 axis, float half, std::uint32_t facets, float rotation, Ring& ring) {
  if (facets < 2) {
    ring[0] = axis;
    return 1;
  }
  facets = std::min(facets, kMaxPrismFacets);
  const float spread = remembered<0>(tan_of, finite_clamp(2.2F * half, 0.02094395F, 0.31415927F));
  const BeamBasis basis = beam_basis(axis);
  const auto at = [&](float phi) {
    return unit_or(axis + spread * (std::cos(phi) * basis.t + std::sin(phi) * basis.b), axis);
  };
  if (facets == 3) {
    ring[0] = axis;
    ring[1] = at(rotation);
    ring[2] = at(rotation + std::numbers::pi_v<float>);
    return 3;
  }
  for (std::uint32_t k = 0; k < facets; ++k) {
    ring[k] = at(static_cast<float>(k) / static_cast<float>(facets) * 2.0F * std::numbers::pi_v<float> + rotation);
  }
  return facets;
}

using Candidate = SpotCandidate;
using Part = BeamPart;

// What every fixture of a frame shares.
struct Frame {
  const LightEngine& engine;
  const project::LightsConfig& config;
  std::vector<const project::TypeConfig*> types;
  const occlusion::OcclusionGrid* grid;
  std::size_t shadow_count;
  RayMemoHold& memo;
};

// The length of fixture `i`'s beam along `dir` from `origin` (its ray
// `slot`): to the set when a grid exists (past the solid cells the lens
// stands in), never below 0.3 m.
float beam_length(const Frame& frame, std::size_t i, std::size_t slot, glm::vec3 origin, glm::vec3 dir,
                  float longest) {
  if (frame.grid == nullptr) return longest;
  return std::max(frame.memo.cast(*frame.grid, i, slot, origin, dir, 0.35F, longest), 0.3F);
}

// The cell value of an LED matrix under the look's dimmer pattern.
float cell_value(const Frame& frame, std::size_t fixture, std::uint32_t k, float u, float v) {
  const LightEngine& e = frame.engine;
  if (e.following_dmx) return 1.0F;
  switch (static_cast<DimmerMode>(e.show_dimmer)) {
    case DimmerMode::Chase: {
      const float x = across_stage(e, e.fixtures[fixture].centre);
      const float wave = std::cos(2.0F * std::numbers::pi_v<float> * (0.5F * e.beat - (u + v) / 2.0F - x / 2.0F));
      const float w = wave * 0.5F + 0.5F;
      return w * w * w * w * 0.97F + 0.03F;
    }
    case DimmerMode::Pulse: {
      const float rho = std::hypot(u - 0.5F, v - 0.5F);
      const float d = 1.6F * rho - fract(e.beat);
      return std::exp(-40.0F * d * d) * 0.97F + 0.03F;
    }
    case DimmerMode::OddEven: {
      // In doubles: floor(beat) may be past what an integer holds.
      const double sum = std::floor(5.0 * u) + std::floor(5.0 * v) + std::floor(static_cast<double>(e.beat));
      return std::fmod(sum, 2.0) == 0.0 ? 1.0F : 0.03F;
    }
    case DimmerMode::Sparkle: {
      const float z = std::sin(static_cast<float>(k) * 7.77F + static_cast<float>(fixture) * 13.37F +
                               std::floor(12.0F * e.time) * 0.731F) *
                      43758.547F;
      return std::abs(z - std::trunc(z)) > 0.7F ? 1.0F : 0.02F;
    }
    case DimmerMode::Full:
    case DimmerMode::Comp:
    case DimmerMode::Breathe: break;
  }
  return 1.0F;
}

// The reach of the half-extent box `half` along the unit `axis`.
float reach(glm::vec3 half, glm::vec3 axis) {
  return std::abs(axis.x) * half.x + std::abs(axis.y) * half.y + std::abs(axis.z) * half.z;
}

struct Optics {
  float frost = 0.0F;
  float gobo = 0.0F;
  float gobo_angle = 0.0F;
  std::uint32_t facets = 0;
  float h = 0.0F;          // beam half angle, rad
  float intensity = 0.0F;  // I: per unit of colour
  float softness = 0.0F;
};

// The rainbow colours of a matrix's cells: a cell's hue depends on its place
// (column and row among so many) and the beat alone, so every matrix of a
// frame with the same layout shows the same ones. Each pool thread keeps
// those of the last layout and beat it met, made on first use by the same
// call, so they are the same to the bit.
class RainbowCells {
 public:
  // Before a matrix's cells: its layout and the frame's beat.
  void use(float beat, std::uint32_t columns, std::uint32_t rows) {
    if (std::memcmp(&beat, &beat_, sizeof beat) != 0 || columns != columns_ || rows != rows_) {
      beat_ = beat;
      columns_ = columns;
      rows_ = rows;
      made_.fill(false);
    }
  }
  // Cell `k`'s colour, at (u, v), under the layout and beat of `use`.
  glm::vec3 at(std::uint32_t k, float u, float v) {
    const float beat = beat_;
    if (k >= colours_.size()) return rainbow_linear(fract(u / 2.0F + v / 4.0F + beat / 16.0F));
    if (!made_[k]) {
      colours_[k] = rainbow_linear(fract(u / 2.0F + v / 4.0F + beat / 16.0F));
      made_[k] = true;
    }
    return colours_[k];
  }

 private:
  float beat_ = NAN;
  std::uint32_t columns_ = 0;
  std::uint32_t rows_ = 0;
  std::array<glm::vec3, 64> colours_{};
  std::array<bool, 64> made_{};
};

void matrix_fixture(const Frame& frame, std::size_t i, const project::TypeConfig& type, glm::vec3 a, glm::vec3 lens,
                    const Optics& o, float shadow, Part& out) {
  const LightEngine& e = frame.engine;
  const detect::DetectedFixture& f = e.fixtures[i];
  const FixtureState& s = e.states[i];
  const std::uint32_t c = std::clamp<std::uint32_t>(type.cells, 1, 64);
  std::uint32_t columns = 1;
  while (columns * columns < c) ++columns;  // ceil(√c), exact
  const std::uint32_t rows = (c + columns - 1) / columns;

  const std::array<glm::vec3, 3> axes = {f.x_axis, f.y_axis, f.z_axis};
  const std::array<float, 3> ext = {reach(f.half, axes[0]), reach(f.half, axes[1]), reach(f.half, axes[2])};
  std::size_t thin = 0;
  for (std::size_t k = 1; k < 3; ++k) {
    if (ext[k] < ext[thin]) thin = k;
  }
  const float largest = std::max({ext[0], ext[1], ext[2]});
  glm::vec3 col_axis;
  glm::vec3 row_axis;
  float width;
  float height;
  if (ext[thin] <= 0.6F * largest) {
    const std::size_t ia = thin == 0 ? 1 : 0;
    const std::size_t ib = thin == 2 ? 1 : 2;
    col_axis = axes[ia];
    row_axis = axes[ib];
    width = 1.7F * ext[ia];
    height = 1.7F * ext[ib];
  } else {
    col_axis = unit_or(glm::vec3(a.y, -a.x, 0.0F), {1.0F, 0.0F, 0.0F});
    row_axis = unit_or(glm::cross(col_axis, a), {0.0F, 0.0F, 1.0F});
    width = height = 1.7F * std::max({f.half.x, f.half.y, f.half.z});
  }
  if (row_axis.z < 0.0F) row_axis = -row_axis;  // rows count down from the top
  const glm::vec3 face = f.centre + a * (0.95F * reach(f.half, a));

  const float tan_h = remembered<1>(tan_of, o.h);
  const glm::vec3 cell_colour = s.color * (1.2F * o.intensity);
  const float cell_radius = std::max(0.02F, 0.3F * std::min(width / static_cast<float>(columns),
                                                            height / static_cast<float>(rows)));
  // The cells' places across and down (at most 64 cells: 8 × 8).
  std::array<float, 8> across{};
  std::array<float, 8> down{};
  for (std::uint32_t x = 0; x < columns; ++x) {
    across[x] = (static_cast<float>(x) + 0.5F) / static_cast<float>(columns);
  }
  for (std::uint32_t y = 0; y < rows; ++y) down[y] = (static_cast<float>(y) + 0.5F) / static_cast<float>(rows);
  thread_local RainbowCells rainbow;
  const float peak = std::max({cell_colour.r, cell_colour.g, cell_colour.b});
  if (e.rainbow) rainbow.use(e.beat, columns, rows);
  float sum = 0.0F;
  for (std::uint32_t k = 0; k < c; ++k) {
    const float u = across[k % columns];
    const float v = down[k / columns];
    const float w = cell_value(frame, i, k, u, v);
    if (!(w >= 0.01F)) continue;
    glm::vec3 colour = cell_colour;
    if (e.rainbow) colour = rainbow.at(k, u, v) * peak;
    render::BeamInstance& b = out.beams.emplace_back();
    b.origin = glm::vec4(face + (u - 0.5F) * width * col_axis + (0.5F - v) * height * row_axis, 0.05F);
    b.dir = glm::vec4(a, tan_h);
    b.color = glm::vec4(w * colour, cell_radius);
    b.params = {0.8F, 1.1F, 8.0F, 0.0F};
    b.optics = {0.0F, 0.0F, 0.0F, -1.0F};
    sum += w;
  }
  if (sum > 0.0F) {
    render::BeamInstance& b = out.beams.emplace_back();
    b.origin = glm::vec4(face, beam_length(frame, i, 0, face, a, 8.0F));
    b.dir = glm::vec4(a, tan_h);
    b.color = glm::vec4(s.color * (o.intensity * 0.5F * sum / static_cast<float>(c)),
                        std::max(0.05F, 0.45F * std::min(width, height)));
    b.params = {0.8F, 0.0F, 8.0F, 1.0F};
    b.optics = {0.0F, 0.0F, 0.0F, -1.0F};
  }
  Candidate& spot = out.candidates.emplace_back();
  spot.key = s.intensity * luminance(s.color) * type.flux;
  spot.spot.pos = glm::vec4(lens, shadow);
  spot.spot.dir = glm::vec4(a, remembered<2>(cos_of, std::min(1.15F * o.h, kMaxSpotCone)));
  spot.spot.color = glm::vec4(s.color * (o.intensity * frame.config.surface_gain), remembered<3>(cos_of, 0.4F * o.h));
  spot.spot.gobo = glm::vec4(0.0F);
}

void one_fixture(const Frame& frame, std::size_t i, Part& out) {
  const LightEngine& e = frame.engine;
  const FixtureState& s = e.states[i];
  const detect::DetectedFixture& f = e.fixtures[i];
  // `!(x > limit)` also skips NaN.
  if (!(s.intensity > 0.002F) || !(std::max({s.color.r, s.color.g, s.color.b}) > 0.0001F)) return;
  if (f.group >= frame.types.size() || frame.types[f.group] == nullptr) return;
  const project::TypeConfig& type = *frame.types[f.group];
  if (!type.enabled && !(e.test_key && *e.test_key == e.groups[f.group].key)) return;
  if (type.kind == FixtureKind::Laser) return;
  const auto kind = static_cast<std::size_t>(type.kind);
  if (kind >= kKindLooks.size()) return;

  const glm::vec3 a = unit_or(s.aim, {0.0F, 0.0F, -1.0F});

  Optics o;
  float iris_cut = 0.0F;
  if (e.beam_optics) {
    o.frost = finite_clamp(s.frost, 0.0F, 1.0F);
    iris_cut = 0.8F * finite_clamp(s.iris, 0.0F, 1.0F);
    o.gobo = static_cast<float>(s.gobo);
    o.facets = s.prism;
  }
  const float half_angle = std::isfinite(s.angle) ? s.angle / 2.0F : 0.0F;
  const float spread = 1.0F + 0.45F * o.frost;
  const float outer = std::max(0.4F, half_angle * spread);
  const float inner = std::max(0.4F, half_angle * spread * (1.0F - iris_cut));
  o.h = inner > 80.0F ? kMaxHalf : inner * kDeg;
  const float solid =
      outer > 80.0F ? kWideSolidAngle : 2.0F * std::numbers::pi_v<float> * (1.0F - remembered<4>(cos_of, outer * kDeg));
  o.intensity = s.intensity * type.flux * kUnitSolidAngle / solid;
  o.gobo_angle = e.beam_optics ? s.gobo_angle : 0.0F;
  const KindLook look = kKindLooks[kind];
  o.softness = std::max(look.softness, 0.85F * o.frost);

  const float smallest = std::min({f.half.x, f.half.y, f.half.z});
  const float largest = std::max({f.half.x, f.half.y, f.half.z});
  float radius = std::clamp(0.7F * std::max(smallest, 0.02F), 0.05F, 0.18F);
  if (type.kind == FixtureKind::Beam) radius *= 0.6F;

  glm::vec3 lens;
  switch (type.kind) {
    case FixtureKind::Spot:
    case FixtureKind::Beam:
    case FixtureKind::Wash: lens = f.centre + a * (0.6F * std::min(largest, 0.4F)); break;
    default:
      lens = type.aim == project::AimMode::Lens && f.has_lens ? f.lens_pos : f.centre + a * (0.9F * reach(f.half, a));
      break;
  }

  // A range that is not a number reads as the shortest; a beam is never
  // shorter than 0.3 m, even when the range asks for it.
  const float range = std::isfinite(e.beam_range) ? e.beam_range : 0.0F;
  float longest;
  if (type.kind == FixtureKind::Strobe || type.kind == FixtureKind::Blinder) {
    longest = 14.0F;
  } else if (o.h > kWideHalf) {
    longest = std::max(std::min(range, 20.0F), 0.3F);
  } else {
    longest = std::clamp(range, 5.0F, 200.0F);
  }
  const float shadow = i < frame.shadow_count ? static_cast<float>(i) : -1.0F;

  if (type.kind == FixtureKind::Matrix) {
    matrix_fixture(frame, i, type, a, lens, o, shadow, out);
    return;
  }

  // The axis's length is needed only when a direction is the axis itself
  // (no prism, or a prism of 3); a ring of facets around the axis never is.
  float main_length = -1.0F;
  const std::uint32_t cells = type.kind == FixtureKind::Batten ? std::clamp<std::uint32_t>(type.cells, 1, 16) : 1;
  const float span = 2.0F * 0.85F * reach(f.half, f.x_axis);
  Ring ring;
  const std::size_t directions = fill_ring(a, o.h, o.facets, e.beam_optics ? s.prism_angle : 0.0F, ring);
  const std::span<const glm::vec3> dirs(ring.data(), directions);
  const auto m = static_cast<float>(directions);
  const auto n = static_cast<float>(cells);
  const float tan_h = remembered<1>(tan_of, o.h);
  const glm::vec3 colour = s.color * (o.intensity / (n * m));
  const float cell_radius = cells >= 2 ? radius * 0.7F : radius;
  for (std::size_t j = 0; j < dirs.size(); ++j) {
    const glm::vec3 d = dirs[j];
    const bool turned = d != a;
    if (!turned && main_length < 0.0F) main_length = beam_length(frame, i, 0, lens, a, longest);
    for (std::uint32_t k = 0; k < cells; ++k) {
      glm::vec3 origin = lens;
      if (cells >= 2) origin += ((static_cast<float>(k) + 0.5F) / n - 0.5F) * span * f.x_axis;
      render::BeamInstance& b = out.beams.emplace_back();
      b.origin = glm::vec4(origin, turned ? beam_length(frame, i, 1 + j * cells + k, origin, d, longest) : main_length);
      b.dir = glm::vec4(d, tan_h);
      b.color = glm::vec4(colour, cell_radius);
      b.params = {o.softness, look.glow, static_cast<float>(kind), j > 0 ? 1.0F : 0.0F};
      b.optics = {o.gobo, o.gobo_angle, o.frost, shadow};
    }
  }
  const float key = s.intensity * luminance(s.color) * type.flux / m;
  const glm::vec4 spot_colour(s.color * (o.intensity / m * frame.config.surface_gain),
                              remembered<5>(cos_of, o.h * (1.0F - 0.7F * o.softness)));
  const float spot_cone = remembered<2>(cos_of, std::min(1.15F * o.h, kMaxSpotCone));
  for (const glm::vec3& d : dirs) {
    Candidate& c = out.candidates.emplace_back();
    c.key = key;
    c.spot.pos = glm::vec4(lens, shadow);
    c.spot.dir = glm::vec4(d, spot_cone);
    c.spot.color = spot_colour;
    c.spot.gobo = {o.gobo, o.gobo_angle, o.frost, tan_h};
  }
}

}  // namespace

glm::vec3 unit_or(glm::vec3 v, glm::vec3 fallback) {
  const float len = std::sqrt(glm::dot(v, v));
  if (!std::isfinite(len) || len <= 0.0F) return fallback;
  return v / len;
}

float across_stage(const LightEngine& engine, glm::vec3 point) {
  return finite_clamp(glm::dot(point - engine.stage_centre, engine.stage_lateral) / engine.half_width, -1.0F, 1.0F);
}

BeamBasis beam_basis(glm::vec3 axis) {
  const glm::vec3 aux = std::abs(axis.z) > 0.9F ? glm::vec3(1.0F, 0.0F, 0.0F) : glm::vec3(0.0F, 0.0F, 1.0F);
  BeamBasis basis;
  basis.t = unit_or(glm::cross(aux, axis), {1.0F, 0.0F, 0.0F});
  basis.b = glm::cross(axis, basis.t);
  return basis;
}

glm::vec3 rainbow_linear(float hue) {
  const float h = std::isfinite(hue) ? fract(hue) * 6.0F : 0.0F;
  const glm::vec3 srgb(std::clamp(std::abs(h - 3.0F) - 1.0F, 0.0F, 1.0F),
                       std::clamp(2.0F - std::abs(h - 2.0F), 0.0F, 1.0F),
                       std::clamp(2.0F - std::abs(h - 4.0F), 0.0F, 1.0F));
  return {srgb_to_linear(srgb.r), srgb_to_linear(srgb.g), srgb_to_linear(srgb.b)};
}

BeamsAndSpots LightEngine::beams_and_spots(const project::LightsConfig& config) const {
  const std::size_t count = std::min(fixtures.size(), states.size());
  RayMemoHold memo(ray_memo.get(), occlusion, count, RayMemoHold::kBeams);
  const Frame frame{*this, config, match_types(groups, config), occlusion.get(),
                    shadows ? shadows->count() : std::size_t{0}, memo};
  const std::size_t chunks = (count + kChunk - 1) / kChunk;
  // The chunks' lists of the last frame when the memo is ours, else new ones.
  std::vector<Part> own;
  RayMemo* held = memo.held();
  std::vector<Part>& all = held != nullptr ? held->beam_parts : own;
  if (all.size() < chunks) all.resize(chunks);
  const std::span<Part> parts(all.data(), chunks);
  // The lit lasers' rays, as tasks ahead of the fixtures' (a laser's rays
  // cost more than a chunk's), when there is a memo to keep them in.
  std::optional<LaserFrame> lasers;
  if (held != nullptr && frame.grid != nullptr) lasers.emplace(*this, config);
  const std::size_t laser_tasks = lasers ? lasers->size() : 0;
  const auto work = [&](std::size_t task) {
    if (task < laser_tasks) {
      lasers->cast(task, memo);
      return;
    }
    const std::size_t c = task - laser_tasks;
    const std::size_t end = std::min(count, (c + 1) * kChunk);
    // Room for a prism's ring per fixture at once: growing from empty is a
    // handful of allocations per chunk, on the first frames only.
    parts[c].beams.clear();
    parts[c].candidates.clear();
    parts[c].beams.reserve(kChunk * 9);
    parts[c].candidates.reserve(kChunk * 8);
    for (std::size_t i = c * kChunk; i < end; ++i) one_fixture(frame, i, parts[c]);
  };
  const std::size_t tasks = laser_tasks + chunks;
  if (tasks > 1) {
    tbb::parallel_for(std::size_t{0}, tasks, work);
  } else if (tasks == 1) {
    work(0);
  }

  // Where each chunk's beams and candidates go in the frame's lists.
  SpotRanking fresh;
  SpotRanking& rank = held != nullptr ? held->ranking : fresh;
  rank.beam_at.resize(chunks + 1);
  rank.candidate_at.resize(chunks + 1);
  rank.beam_at[0] = 0;
  rank.candidate_at[0] = 0;
  for (std::size_t c = 0; c < chunks; ++c) {
    rank.beam_at[c + 1] = rank.beam_at[c] + parts[c].beams.size();
    rank.candidate_at[c + 1] = rank.candidate_at[c] + parts[c].candidates.size();
  }
  BeamsAndSpots out;
  out.beams.reserve(rank.beam_at[chunks]);
  // The candidates stay in their chunks: only their rank keys are gathered
  // (a frame has thousands of candidates and keeps about 64), with where
  // each one lies. The key orders brightest first and equal brightness in
  // fixture order, as the integer order of brightness's bits (reversed) and
  // then the place; a brightness that is not a number ranks last.
  rank.order.resize(rank.candidate_at[chunks]);
  rank.where.resize(rank.candidate_at[chunks]);
  const auto gather = [&](std::size_t c) {
    out.beams.insert(out.beams.end(), parts[c].beams.begin(), parts[c].beams.end());
    std::size_t at = rank.candidate_at[c];
    for (const Candidate& candidate : parts[c].candidates) {
      // +0 for −0: the two are equally bright.
      const float key = std::isnan(candidate.key) ? -INFINITY : candidate.key + 0.0F;
      std::uint32_t bits = 0;
      std::memcpy(&bits, &key, sizeof bits);
      bits = (bits & 0x80000000U) != 0 ? ~bits : bits | 0x80000000U;  // increasing with the key
      rank.order[at] = (std::uint64_t{~bits} << 32) | static_cast<std::uint32_t>(at);
      rank.where[at] = &candidate.spot;
      ++at;
    }
  };
  // On this thread, chunk after chunk: the beams are appended to a list
  // reserved to size (one pass over them, where a list made to size first is
  // zero-filled and then overwritten), and the keys are a few thousand
  // words, less than a second round on the pool costs to start.
  for (std::size_t c = 0; c < chunks; ++c) gather(c);
  // Only the kept few are put in order.
  const std::size_t kept = std::min<std::size_t>(rank.order.size(), config.max_surface);
  std::partial_sort(rank.order.begin(), rank.order.begin() + static_cast<std::ptrdiff_t>(kept), rank.order.end());
  out.spots.reserve(kept);
  for (std::size_t k = 0; k < kept; ++k) out.spots.push_back(*rank.where[rank.order[k] & 0xFFFFFFFFU]);
  return out;
}

}  // namespace tarnis::lights::engine
