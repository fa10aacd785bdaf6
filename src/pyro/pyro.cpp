#include "pyro/pyro.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>

#include "i18n/i18n.hpp"
#include "occlusion/grid.hpp"
#include "pyro/solid_probe.hpp"

namespace tarnis::pyro {

namespace {

constexpr float kGravity = 9.81F;
constexpr float kMaxStep = 0.1F;

std::size_t index_of(PyroKind kind) { return static_cast<std::size_t>(kind); }

// Seconds a device fires, and particles it emits per second at size 1, by kind.
constexpr std::array<float, 6> kDuration{4.0F, 1.2F, 1.0F, 0.6F, 6.0F, 2.5F};
constexpr std::array<float, 6> kRate{450.0F, 260.0F, 220.0F, 1400.0F, 700.0F, 1.6F};

constexpr std::array<glm::vec3, 6> kConfettiColours{{
    {1.0F, 0.2F, 0.3F},
    {1.0F, 0.85F, 0.2F},
    {0.2F, 0.6F, 1.0F},
    {0.3F, 1.0F, 0.5F},
    {1.0F, 1.0F, 1.0F},
    {1.0F, 0.75F, 0.3F},
}};
constexpr std::array<glm::vec3, 6> kShellColours{{
    {1.0F, 0.3F, 0.2F},
    {0.3F, 0.6F, 1.0F},
    {1.0F, 0.85F, 0.3F},
    {0.6F, 1.0F, 0.4F},
    {1.0F, 0.4F, 1.0F},
    {1.0F, 1.0F, 1.0F},
}};

std::size_t palette_index(float r) { return static_cast<std::size_t>(std::floor(6.0F * r)) % 6; }

// Euclidean remainder: bars before the show's start keep the same pattern.
std::int64_t bar_mod(std::int64_t bar, std::int64_t m) { return ((bar % m) + m) % m; }

constexpr std::size_t kMaxLights = 12;

// Particles per piece of the motion pipeline: enough that the grid reads
// outweigh a piece's hand-over, few enough (76 KB) that a moved piece is
// still in the core's cache when its survivors are closed up.
constexpr std::size_t kGrain = 1024;

// Sprites per task of the instance loop.
constexpr std::size_t kSpriteGrain = 4096;

// Particles moved before their grid bits are read: the bits of a whole run
// are asked for at once, so their cache misses overlap instead of queueing
// one per particle (the grid is megabytes, read at scattered places).
constexpr std::size_t kAhead = 32;

// One particle's motion over dt.
inline void advance(Particle& p, float dt) {
  p.age += dt;
  const float f = std::max(0.0F, 1.0F - p.drag * dt);
  p.vel.x *= f;
  p.vel.y *= f;
  p.vel.z = f * (p.vel.z - kGravity * p.gravity * dt);
  p.pos += p.vel * dt;
}

// The moved particle's meeting with solid space: `solid` tells whether it
// now lies in it, `before` is where it was, `cell` the grid's cell size.
inline void meet(Particle& p, glm::vec3 before, bool solid, float cell) {
  if (!p.armed) {
    p.armed = !solid;
    return;
  }
  if (!solid) return;
  p.pos = before;
  if (p.shell) {
    p.age = p.life;  // bursts now
  } else if (p.style >= 0.5F && p.style <= 1.8F) {
    // Puffs and flames spread along the surface.
    p.vel = {0.4F * p.vel.x + 0.1F * std::abs(p.vel.z), 0.4F * p.vel.y, 0.0F};
  } else if (p.style < 0.5F) {
    // Sparks bounce and die sooner.
    p.vel = {0.45F * p.vel.x, 0.45F * p.vel.y, 0.25F * std::abs(p.vel.z)};
    p.age += (p.life - p.age) * 0.5F;
  } else {
    // Confetti lies on the surface for at least 4 s from when it lands. Lying
    // there it meets the surface again every step, at rest: renewing its time
    // then would keep it for ever, until the flakes of a long show fill the
    // particle limit and no effect can emit any more.
    const bool landing = p.vel != glm::vec3(0.0F);
    if (p.vel.z < 0.0F) p.pos.z -= 0.75F * cell;
    p.vel = glm::vec3(0.0F);
    p.gravity = 0.0F;
    if (landing) p.life = std::max(p.life, p.age + 4.0F);
  }
}

// Moves the run of n ≤ kAhead particles from `run` over dt, and meets the
// grid through `probe` when there is one.
inline void move_run(Particle* run, std::size_t n, float dt, const SolidProbe* probe, float cell) {
  if (probe == nullptr) {
    for (std::size_t j = 0; j < n; ++j) advance(run[j], dt);
    return;
  }
  std::array<glm::vec3, kAhead> before;
  std::array<std::int64_t, kAhead> where;
  for (std::size_t j = 0; j < n; ++j) {
    before[j] = run[j].pos;
    advance(run[j], dt);
    where[j] = probe->look_up(run[j].pos);
    probe->prefetch(where[j]);
  }
  for (std::size_t j = 0; j < n; ++j) meet(run[j], before[j], probe->solid_at(where[j]), cell);
}

}  // namespace

std::string_view kind_label(PyroKind kind) {
  switch (kind) {
    case PyroKind::Spark:
      return i18n::tr("Pháo sáng lạnh");
    case PyroKind::Co2:
      return "CO2";
    case PyroKind::Flame:
      return i18n::tr("Lửa");
    case PyroKind::Confetti:
      return i18n::tr("Kim tuyến");
    case PyroKind::Waterfall:
      return i18n::tr("Thác pháo");
    case PyroKind::Firework:
      return i18n::tr("Pháo hoa");
  }
  return "?";
}

std::vector<PyroKind> kinds_in_use(std::span<const PyroKind> kinds, std::span<const EffectDevice> devices) {
  std::array<bool, 6> present{};
  for (const EffectDevice& d : devices) {
    if (index_of(d.kind) < present.size()) present[index_of(d.kind)] = true;
  }
  std::vector<PyroKind> out;
  for (const PyroKind k : kinds) {
    if (index_of(k) < present.size() && present[index_of(k)]) out.push_back(k);
  }
  return out;
}

std::vector<PyroKind> present_kinds(std::span<const EffectDevice> devices) { return kinds_in_use(kAllKinds, devices); }

float next_random(std::uint64_t& state) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return static_cast<float>(state >> 40) * 0x1.0p-24F;
}

Particle emit_particle(const EffectDevice& device, float s, std::uint64_t& rng) {
  const float q = std::sqrt(s);
  Particle p;
  p.pos = device.pos;
  switch (device.kind) {
    case PyroKind::Spark: {
      const float r1 = next_random(rng), r2 = next_random(rng), r3 = next_random(rng);
      const float r4 = next_random(rng), r5 = next_random(rng), r6 = next_random(rng);
      p.vel = {(r1 - 0.5F) * 1.1F * q, (r2 - 0.5F) * 1.1F * q, (8.5F + 2.5F * r3) * q};
      const float b = 0.5F + 0.7F * r5;
      p.color = {b, b * (0.72F + 0.2F * r4), 0.35F * b};
      p.size = 0.035F * s;
      p.life = 0.9F + 0.5F * r6;
      p.drag = 0.6F;
      p.gravity = 1.0F;
      p.style = 0.0F;
      break;
    }
    case PyroKind::Co2: {
      const float r1 = next_random(rng), r2 = next_random(rng), r3 = next_random(rng);
      const float r4 = next_random(rng), r5 = next_random(rng), r6 = next_random(rng);
      p.vel = {(r1 - 0.5F) * 2.2F * q, (r2 - 0.5F) * 2.2F * q, (14.0F + 5.0F * r3) * q};
      const float g = 0.006F + 0.004F * r4;
      p.color = {g, g, g};
      p.size = (0.4F + 0.35F * r5) * s;
      p.life = 1.3F + 0.7F * r6;
      p.drag = 2.6F;
      p.gravity = -0.05F;
      p.style = 1.0F;
      break;
    }
    case PyroKind::Flame: {
      const float r1 = next_random(rng), r2 = next_random(rng), r3 = next_random(rng), r4 = next_random(rng);
      const float r5 = next_random(rng), r6 = next_random(rng), r7 = next_random(rng);
      p.vel = {(r1 - 0.5F) * q, (r2 - 0.5F) * q, (9.0F + 3.0F * r3) * q};
      const float c = 0.1F + 0.1F * r5;
      p.color = {c, c * (0.45F + 0.3F * r4), 0.08F * c};
      p.size = (0.45F + 0.3F * r6) * s;
      p.life = 0.55F + 0.35F * r7;
      p.drag = 1.4F;
      p.gravity = -0.25F;
      p.style = 1.5F;
      break;
    }
    case PyroKind::Confetti: {
      const float r1 = next_random(rng), r2 = next_random(rng), r3 = next_random(rng);
      const float r4 = next_random(rng), r5 = next_random(rng);
      const float u = (r1 - 0.5F) * 0.9F;
      const float v = (r2 - 0.5F) * 0.9F;
      const float n = 1.0F / std::sqrt(u * u + v * v + 1.0F);
      const float speed = 16.0F + 8.0F * r3;
      p.vel = {speed * n * u * q, speed * n * v * q, speed * n * q};
      p.color = 0.3F * kConfettiColours[palette_index(r4)];
      p.size = 0.06F * s;
      p.life = 7.0F + 4.0F * r5;
      p.drag = 1.3F;
      p.gravity = 0.18F;
      p.style = 2.0F;
      break;
    }
    case PyroKind::Waterfall: {
      const float r1 = next_random(rng), r2 = next_random(rng), r3 = next_random(rng), r4 = next_random(rng);
      const float r5 = next_random(rng), r6 = next_random(rng), r7 = next_random(rng);
      p.pos += glm::vec3((r1 - 0.5F) * 6.0F * s, (r2 - 0.5F) * 0.2F * s, 0.0F);
      p.vel = {(r3 - 0.5F) * 0.4F, (r4 - 0.5F) * 0.4F, -0.5F - r5};
      const float b = 0.5F + 0.6F * r6;
      p.color = {b, 0.8F * b, 0.45F * b};
      p.size = 0.035F * s;
      p.life = 1.2F + 0.8F * r7;
      p.drag = 0.3F;
      p.gravity = 0.6F;
      p.style = 0.0F;
      break;
    }
    case PyroKind::Firework: {
      const float r1 = next_random(rng), r2 = next_random(rng), r3 = next_random(rng);
      const float r4 = next_random(rng), r5 = next_random(rng);
      p.color = kShellColours[palette_index(r1)];
      p.vel = {(r2 - 0.5F) * 3.0F * q, (r3 - 0.5F) * 3.0F * q, (15.0F + 3.0F * r4) * q};
      p.size = 0.12F * s;
      p.life = 1.0F + 0.3F * r5;
      p.drag = 0.15F;
      p.gravity = 1.0F;
      p.style = 0.0F;
      p.shell = true;
      break;
    }
  }
  return p;
}

Thinning thin_particles(std::size_t count, std::size_t cap) {
  const std::size_t c = std::max<std::size_t>(cap, 1);
  Thinning t;
  t.stride = std::max<std::size_t>(1, (count + c - 1) / c);
  t.kept = (count + t.stride - 1) / t.stride;
  t.brightness = std::sqrt(static_cast<float>(t.stride));
  return t;
}

render::ParticleInstance particle_fade_size(const Particle& p, std::size_t index, float scale) {
  const float t = p.age / std::max(p.life, 0.001F);
  const float left = std::max(0.0F, 1.0F - t);
  glm::vec3 color = p.color;
  float fade = 1.0F;
  float growth = 1.0F;
  float style = p.style;
  if (p.style >= 1.2F && p.style <= 1.8F) {
    fade = std::pow(left, 1.2F);
    growth = 1.0F + 1.2F * t;
    color.y *= 1.0F - 0.55F * t;
    color.z *= 0.2F + 0.8F * std::max(0.0F, 1.0F - 2.0F * t);
    style = 1.0F;
  } else if (p.style >= 0.5F && p.style < 1.2F) {
    fade = std::pow(left, 1.5F);
    growth = 1.0F + 2.5F * t;
  } else if (p.style > 1.8F) {
    fade = 1.0F;
  } else {
    fade = std::pow(left, 0.8F);
  }
  if (p.shell) fade = 1.5F;
  const float phase = 0.618034F * static_cast<float>(index);
  render::ParticleInstance out;
  out.pos_size = glm::vec4(p.pos, p.size * growth);
  out.color = glm::vec4(color * (fade * scale), style);
  out.vel = glm::vec4(p.vel, phase - std::floor(phase));
  return out;
}

float sprite_gain(const char* text) {
  if (text == nullptr) return 1.0F;
  const char* end = text + std::strlen(text);
  float g = 1.0F;
  const auto [ptr, ec] = std::from_chars(text, end, g);
  if (ec != std::errc{} || ptr != end || !std::isfinite(g)) return 1.0F;
  return g;
}

PyroState::PyroState(std::vector<EffectDevice> devices)
    : devices_(std::move(devices)), until_(devices_.size(), -1.0F), carry_(devices_.size(), 0.0F) {}

void PyroState::fire(std::uint8_t kind) {
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    const EffectDevice& d = devices_[i];
    if (kind != kEveryKind && static_cast<std::uint8_t>(d.kind) != kind) continue;
    if (index_of(d.kind) >= kDuration.size()) continue;
    until_[i] = std::max(until_[i], now_ + kDuration[index_of(d.kind)]);
    if (d.kind == PyroKind::Firework) carry_[i] = 1.0F;
  }
}

void PyroState::auto_fire(double beat, float energy) {
  const double bar_f = std::floor(beat / 4.0);
  // Beyond ±2^62 beats there is no bar worth firing on (and no 64-bit bar).
  if (!std::isfinite(bar_f) || std::abs(bar_f) > 0x1.0p62) return;
  const auto bar = static_cast<std::int64_t>(bar_f);
  if (bar == last_bar_) return;
  last_bar_ = bar;
  if (energy > 0.75F && bar_mod(bar, 8) == 0) {
    fire(static_cast<std::uint8_t>(PyroKind::Spark));
    fire(static_cast<std::uint8_t>(PyroKind::Co2));
  } else if (energy > 0.85F && bar_mod(bar, 8) == 4) {
    fire(static_cast<std::uint8_t>(PyroKind::Flame));
  }
  if (energy > 0.6F && bar_mod(bar, 32) == 16) {
    fire(static_cast<std::uint8_t>(PyroKind::Firework));
    fire(static_cast<std::uint8_t>(PyroKind::Confetti));
  }
}

void PyroState::step(float time, float size, const occlusion::OcclusionGrid* grid) {
  step_drawing(time, size, grid, nullptr, 0.0F);
}

void PyroState::step_and_draw(float time, float size, const occlusion::OcclusionGrid* grid, std::size_t cap,
                              std::vector<render::ParticleInstance>& sprites) {
  // Under a cap that the list can outgrow, the stride depends on the count
  // after the bursts: the sprites wait for the whole step.
  if (cap < kMaxParticles) {
    step(time, size, grid);
    particle_instances(cap, sprites);
    return;
  }
  // Stride 1 and brightness 1 whatever the count: each survivor's sprite is
  // made as soon as its final place is known, while it is still in cache.
  if (!step_drawing(time, size, grid, &sprites, sprite_gain(std::getenv("TN_PYRO_GAIN")))) {
    particle_instances(cap, sprites);
  }
}

bool PyroState::step_drawing(float time, float size, const occlusion::OcclusionGrid* grid,
                             std::vector<render::ParticleInstance>* sprites, float scale) {
  if (!std::isfinite(time)) return false;
  const float dt = std::clamp(time - now_, 0.0F, kMaxStep);
  now_ = time;
  if (!(dt > 0.0F)) return false;
  const float s = std::isfinite(size) ? std::clamp(size, 0.2F, 3.0F) : 1.0F;
  const float q = std::sqrt(s);

  // Emission.
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    if (!(until_[i] > now_) || index_of(devices_[i].kind) >= kRate.size()) continue;
    carry_[i] += kRate[index_of(devices_[i].kind)] * q * dt;
    while (carry_[i] >= 1.0F) {
      if (particles_.size() >= kMaxParticles) {
        carry_[i] = 0.0F;
        break;
      }
      carry_[i] -= 1.0F;
      particles_.push_back(emit_particle(devices_[i], s, rng_));
    }
  }

  // Motion and collision, removal (order kept) and the shells that burst, in
  // pieces on the pool: each piece is moved in parallel, noting where its
  // dead lie; then, piece after piece in list order, its runs of survivors
  // slide down to where the list has reached (one block move per run) and
  // its bursts are taken. Nothing here draws from the generator, so the
  // result does not depend on the number of threads.
  struct Burst {
    glm::vec3 pos;
    glm::vec3 color;
  };
  struct Piece {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::vector<std::size_t> dead;  // in list order
    std::vector<Burst> bursts;
    std::size_t placed = 0;  // where its survivors now start
  };
  std::optional<SolidProbe> probe;
  if (grid != nullptr) probe.emplace(*grid);
  const SolidProbe* const reader = probe ? &*probe : nullptr;
  const float cell = grid != nullptr ? grid->cell() : 0.0F;
  const std::size_t count = particles_.size();
  Particle* const list = particles_.data();
  // Survivors never outnumber the moved; a kept buffer already that long is
  // not touched here.
  if (sprites != nullptr && sprites->size() < count) sprites->resize(count);
  std::size_t next = 0;
  std::size_t reached = 0;
  std::vector<Burst> bursts;
  // Survivors only ever move down, and never past their piece's start: the
  // pieces still in flight lie above it.
  const auto keep = [&](std::size_t from, std::size_t to) {
    if (reached != from) std::copy(list + from, list + to, list + reached);
    reached += to - from;
  };
  const auto in_flight = static_cast<std::size_t>(4 * std::max(1, tbb::this_task_arena::max_concurrency()));
  const auto source = tbb::make_filter<void, Piece>(tbb::filter_mode::serial_in_order, [&](tbb::flow_control& flow) {
    Piece piece;
    if (next >= count) {
      flow.stop();
      return piece;
    }
    piece.begin = next;
    next = std::min(count, next + kGrain);
    piece.end = next;
    return piece;
  });
  const auto motion = tbb::make_filter<Piece, Piece>(tbb::filter_mode::parallel, [&](Piece piece) {
    for (std::size_t run = piece.begin; run < piece.end; run += kAhead) {
      const std::size_t n = std::min(kAhead, piece.end - run);
      move_run(list + run, n, dt, reader, cell);
      for (std::size_t i = run; i < run + n; ++i) {
        const Particle& p = list[i];
        if (p.age < p.life) continue;
        piece.dead.push_back(i);
        if (p.shell) piece.bursts.push_back({p.pos, p.color});
      }
    }
    return piece;
  });
  const auto close_up = [&](Piece& piece) {
    piece.placed = reached;
    std::size_t from = piece.begin;
    for (const std::size_t d : piece.dead) {
      keep(from, d);
      from = d + 1;
    }
    keep(from, piece.end);
    bursts.insert(bursts.end(), piece.bursts.begin(), piece.bursts.end());
  };
  if (sprites == nullptr) {
    tbb::parallel_pipeline(in_flight, source & motion &
                                          tbb::make_filter<Piece, void>(tbb::filter_mode::serial_in_order,
                                                                        [&](Piece piece) { close_up(piece); }));
  } else {
    // A closed-up piece's survivors sit below `reached`, where no later
    // piece writes: their sprites are made beside the next pieces' work.
    render::ParticleInstance* const out = sprites->data();
    tbb::parallel_pipeline(
        in_flight, source & motion &
                       tbb::make_filter<Piece, Piece>(tbb::filter_mode::serial_in_order,
                                                      [&](Piece piece) {
                                                        close_up(piece);
                                                        return piece;
                                                      }) &
                       tbb::make_filter<Piece, void>(tbb::filter_mode::parallel, [&](const Piece& piece) {
                         const std::size_t last = piece.placed + (piece.end - piece.begin) - piece.dead.size();
                         for (std::size_t i = piece.placed; i < last; ++i) out[i] = particle_fade_size(list[i], i, scale);
                       }));
  }
  particles_.resize(reached);

  const auto stars = static_cast<std::size_t>(std::floor(420.0F * q));
  for (const Burst& b : bursts) {
    for (std::size_t k = 0; k < stars && particles_.size() < kMaxParticles; ++k) {
      glm::vec3 d;
      float len2 = 0.0F;
      do {
        d.x = 2.0F * next_random(rng_) - 1.0F;
        d.y = 2.0F * next_random(rng_) - 1.0F;
        d.z = 2.0F * next_random(rng_) - 1.0F;
        len2 = d.x * d.x + d.y * d.y + d.z * d.z;
      } while (!(len2 > 0.01F && len2 <= 1.0F));
      Particle star;
      star.pos = b.pos;
      star.vel = d / std::sqrt(len2) * ((10.0F + 4.0F * next_random(rng_)) * s);
      star.life = 1.6F + 0.9F * next_random(rng_);
      star.color = b.color * (1.0F + 0.8F * next_random(rng_));
      star.size = 0.22F * s;
      star.drag = 1.6F;
      star.gravity = 0.35F;
      star.style = 0.0F;
      star.armed = true;
      particles_.push_back(star);
    }
  }
  if (sprites != nullptr) {
    sprites->resize(particles_.size());
    for (std::size_t i = reached; i < particles_.size(); ++i) (*sprites)[i] = particle_fade_size(particles_[i], i, scale);
  }
  return true;
}

std::vector<render::ParticleInstance> PyroState::particle_instances(std::size_t cap) const {
  std::vector<render::ParticleInstance> out;
  particle_instances(cap, out);
  return out;
}

void PyroState::particle_instances(std::size_t cap, std::vector<render::ParticleInstance>& out) const {
  const Thinning t = thin_particles(particles_.size(), cap);
  const float scale = sprite_gain(std::getenv("TN_PYRO_GAIN")) * t.brightness;
  // Only sprites beyond the buffer's old length are made (zeroed) here;
  // every one of them is written below.
  out.resize(t.kept);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, t.kept, kSpriteGrain), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t k = r.begin(); k != r.end(); ++k) {
      const std::size_t i = k * t.stride;
      out[k] = particle_fade_size(particles_[i], i, scale);
    }
  });
}

std::vector<EffectLight> PyroState::effect_lights() const {
  std::vector<EffectLight> out;
  for (std::size_t i = 0; i < devices_.size() && out.size() < kMaxLights; ++i) {
    if (!(until_[i] > now_)) continue;
    const glm::vec3 above = devices_[i].pos + glm::vec3(0.0F, 0.0F, 1.5F);
    switch (devices_[i].kind) {
      case PyroKind::Spark:
      case PyroKind::Waterfall:
        out.push_back({above, {0.3F, 0.225F, 0.12F}});
        break;
      case PyroKind::Flame:
        out.push_back({above, {0.6F, 0.27F, 0.06F}});
        break;
      default:
        break;
    }
  }
  return out;
}

}  // namespace tarnis::pyro
