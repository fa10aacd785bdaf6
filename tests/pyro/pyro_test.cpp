// The effect simulation: its generator, emission, firing, motion against the
// occlusion grid, bursts, thinning and the sprites.

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <tbb/global_control.h>

#include "occlusion/grid.hpp"
#include "pyro/pyro.hpp"

namespace tarnis::pyro {
namespace {

std::uint8_t byte(PyroKind k) { return static_cast<std::uint8_t>(k); }

EffectDevice device(PyroKind kind, glm::vec3 pos = {0, 0, 1}) { return {pos, kind, true}; }

std::vector<EffectDevice> one_of_each() {
  std::vector<EffectDevice> out;
  for (const PyroKind k : kAllKinds) out.push_back(device(k, {static_cast<float>(out.size()), 0, 1}));
  return out;
}

Particle lasting(glm::vec3 pos = {0, 0, 5}) {
  Particle p;
  p.pos = pos;
  p.life = 100.0F;
  return p;
}

TEST(PyroRandom, FirstDrawsFromTheSeed) {
  std::uint64_t state = kSeed;
  EXPECT_DOUBLE_EQ(next_random(state), 0.497744083404541);
  EXPECT_DOUBLE_EQ(next_random(state), 0.8923507332801819);
  EXPECT_DOUBLE_EQ(next_random(state), 0.20738661289215088);
}

TEST(PyroEmission, TheFirstSparkAtSizeOne) {
  std::uint64_t rng = kSeed;
  const Particle p = emit_particle(device(PyroKind::Spark, {1, 2, 3}), 1.0F, rng);
  EXPECT_NEAR(p.vel.x, -0.0024815F, 1e-6);
  EXPECT_NEAR(p.vel.y, 0.4315858F, 1e-6);
  EXPECT_NEAR(p.vel.z, 9.0184665F, 1e-5);
  EXPECT_NEAR(p.color.r, 1.146718F, 1e-5);
  EXPECT_NEAR(p.color.g, 0.914154F, 1e-5);
  EXPECT_NEAR(p.color.b, 0.401351F, 1e-5);
  EXPECT_NEAR(p.life, 0.925338F, 1e-5);
  EXPECT_EQ(p.pos, glm::vec3(1, 2, 3));
  EXPECT_FLOAT_EQ(p.size, 0.035F);
  EXPECT_FALSE(p.shell);
  EXPECT_FALSE(p.armed);
}

TEST(PyroEmission, EachKindDrawsItsOwnNumberAndStyle) {
  struct Case {
    PyroKind kind;
    int draws;
    float style;
    bool shell;
  };
  const Case cases[] = {{PyroKind::Spark, 6, 0.0F, false},    {PyroKind::Co2, 6, 1.0F, false},
                        {PyroKind::Flame, 7, 1.5F, false},    {PyroKind::Confetti, 5, 2.0F, false},
                        {PyroKind::Waterfall, 7, 0.0F, false}, {PyroKind::Firework, 5, 0.0F, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    std::uint64_t rng = kSeed;
    const Particle p = emit_particle(device(c.kind), 2.0F, rng);
    std::uint64_t expected = kSeed;
    for (int i = 0; i < c.draws; ++i) next_random(expected);
    EXPECT_EQ(rng, expected);
    EXPECT_EQ(p.style, c.style);
    EXPECT_EQ(p.shell, c.shell);
    EXPECT_GT(p.life, 0.0F);
  }
  // A waterfall spreads along a 6 m × size line and falls; confetti leaves
  // at its full speed, 16..24 m/s × √size.
  std::uint64_t rng = kSeed;
  const Particle w = emit_particle(device(PyroKind::Waterfall, {0, 0, 8}), 2.0F, rng);
  EXPECT_NEAR(w.pos.x, (0.497744083404541 - 0.5) * 12.0, 1e-5);
  EXPECT_LT(w.vel.z, -0.5F);
  rng = kSeed;
  const Particle c = emit_particle(device(PyroKind::Confetti), 2.0F, rng);
  EXPECT_NEAR(glm::length(c.vel), (16.0 + 8.0 * 0.20738661289215088) * std::sqrt(2.0), 1e-3);
}

TEST(PyroFire, KindsDurationsAndExtension) {
  PyroState s(one_of_each());
  s.fire(byte(PyroKind::Flame));
  EXPECT_EQ(s.until(), (std::vector<float>{-1, -1, 1.0F, -1, -1, -1}));
  s.step(0.05F, 1.0F, nullptr);
  s.fire(kEveryKind);
  const float n = s.now();
  EXPECT_EQ(s.until(), (std::vector<float>{n + 4.0F, n + 1.2F, n + 1.0F, n + 0.6F, n + 6.0F, n + 2.5F}));
  // Firing again while firing never shortens.
  s.step(0.1F, 1.0F, nullptr);
  s.fire(byte(PyroKind::Spark));
  EXPECT_FLOAT_EQ(s.until()[0], 0.1F + 4.0F);

  PyroState none({device(PyroKind::Spark)});
  none.fire(byte(PyroKind::Confetti));
  none.step(0.1F, 1.0F, nullptr);
  EXPECT_TRUE(none.particles().empty());
  PyroState empty({});
  empty.fire(kEveryKind);
  EXPECT_TRUE(empty.until().empty());
}

TEST(PyroFire, AFireworkSendsOneShellNextStepThenItsRate) {
  for (const float size : {1.0F, 3.0F}) {
    SCOPED_TRACE(size);
    PyroState s({device(PyroKind::Firework)});
    s.fire(byte(PyroKind::Firework));
    EXPECT_EQ(s.carry()[0], 1.0F);
    std::uint64_t shells = 0;
    std::vector<std::uint64_t> per_step;
    for (int j = 1; j <= 40; ++j) {
      const std::uint64_t before = s.rng();
      s.step(0.1F * static_cast<float>(j), size, nullptr);
      // A new shell is the only five-draw event while no shell bursts.
      std::uint64_t r = before;
      std::uint64_t emitted = 0;
      while (r != s.rng() && emitted < 10) {
        for (int i = 0; i < 5; ++i) next_random(r);
        ++emitted;
      }
      if (j < 10) per_step.push_back(emitted);  // shells live at least 1 s
      shells += std::count_if(s.particles().begin(), s.particles().end(),
                              [](const Particle& p) { return p.shell && p.age < 0.1001F; });
    }
    ASSERT_FALSE(per_step.empty());
    EXPECT_EQ(per_step[0], 1U);
    // 24 steps of 0.1 s fire: the shell owed at once, then 1.6 × √size per second.
    const auto expected = 1 + static_cast<std::uint64_t>(std::floor(1.6F * std::sqrt(size) * 2.4F + 1e-4F));
    EXPECT_EQ(shells, expected);
  }
}

TEST(PyroStep, TheParticleLimitStopsEmissionAndClearsTheCarry) {
  for (const std::size_t live : {kMaxParticles - 1, kMaxParticles}) {
    SCOPED_TRACE(live);
    PyroState s({device(PyroKind::Spark)});
    s.particles_mut().assign(live, lasting());
    s.fire(byte(PyroKind::Spark));
    s.step(0.1F, 1.0F, nullptr);
    EXPECT_EQ(s.particles().size(), kMaxParticles);
    EXPECT_EQ(s.carry()[0], 0.0F);
  }
}

TEST(PyroStep, TimeThatDoesNotAdvanceChangesNothingAndStepsAreCapped) {
  PyroState s({device(PyroKind::Spark)});
  s.fire(byte(PyroKind::Spark));
  s.step(0.05F, 1.0F, nullptr);
  const std::vector<Particle> before = s.particles();
  for (const float t : {0.05F, 0.01F, NAN}) {
    s.step(t, 1.0F, nullptr);
    EXPECT_EQ(s.particles(), before);
  }
  // Back at 0.01: a jump of a whole second counts as 0.1 s.
  PyroState one({device(PyroKind::Spark)});
  one.fire(byte(PyroKind::Spark));
  one.step(1.0F, 1.0F, nullptr);
  EXPECT_EQ(one.particles().size(), 45U);
  EXPECT_NEAR(one.particles()[0].age, 0.1F, 1e-6);
}

// A grid whose ground is the plane z = 0.
occlusion::OcclusionGrid floor_grid() { return occlusion::OcclusionGrid({-5, -5, -1}, 0.2F, 50, 50, 40, true, 0.0F); }

TEST(PyroStep, ACrowdMovesAsEachParticleAloneInListOrderOnAnyNumberOfThreads) {
  // Seeded particles of every style, a third near the end of their life,
  // some in or just above the floor: each particle's step does not depend on
  // the others, so the crowd's step must be each one's own step, survivors
  // in list order, however the list is cut up and shared out.
  const occlusion::OcclusionGrid grid = floor_grid();
  std::uint64_t rng = 7;
  std::vector<Particle> crowd(9000);
  const float styles[] = {0.0F, 1.0F, 1.5F, 2.0F};
  for (Particle& p : crowd) {
    p.pos = {10.0F * next_random(rng) - 5.0F, 10.0F * next_random(rng) - 5.0F, 0.6F * next_random(rng) - 0.1F};
    p.vel = {4.0F * next_random(rng) - 2.0F, 4.0F * next_random(rng) - 2.0F, 6.0F * next_random(rng) - 4.0F};
    p.life = 0.5F + next_random(rng);
    p.age = next_random(rng) < 0.3F ? p.life - 0.04F * next_random(rng) : 0.0F;
    p.drag = next_random(rng);
    p.gravity = next_random(rng);
    p.style = styles[static_cast<std::size_t>(4.0F * next_random(rng)) % 4];
    p.armed = next_random(rng) < 0.8F;
  }
  std::vector<Particle> alone;
  for (const Particle& p : crowd) {
    PyroState one({});
    one.particles_mut() = {p};
    one.step(0.05F, 1.0F, &grid);
    alone.insert(alone.end(), one.particles().begin(), one.particles().end());
  }
  ASSERT_LT(alone.size(), crowd.size() * 9 / 10);  // many die, in every part of the list
  ASSERT_GT(alone.size(), crowd.size() / 2);
  for (const int threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
    PyroState s({});
    s.particles_mut() = crowd;
    s.step(0.05F, 1.0F, &grid);
    EXPECT_TRUE(s.particles() == alone);
  }
}

TEST(PyroStep, DrawingWhileSteppingGivesTheStepAndItsSprites) {
  // Seeded shows: every kind firing over a floor, shells near their end (so
  // stars burst), crowds near the limit, frames of any length (none, NaN,
  // capped), caps above, at and below the limit, a caller's own sprites
  // left after the effects' ones. Stepping and drawing at once must give
  // the particles of a plain step and the sprites drawn after it, on any
  // number of threads.
  unsetenv("TN_PYRO_GAIN");
  const occlusion::OcclusionGrid grid = floor_grid();
  const std::size_t caps[] = {kMaxParticles, 100'000, 15'000, 500, 0};
  for (const std::size_t crowd : {std::size_t{0}, std::size_t{9000}, kMaxParticles - 300}) {
    for (const int threads : {1, 3, 8}) {
      SCOPED_TRACE(testing::Message() << "crowd " << crowd << ", threads " << threads);
      const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
      std::uint64_t rng = 0xC0FFEE + crowd;
      std::vector<EffectDevice> devices = one_of_each();
      for (EffectDevice& d : devices) d.pos.z = 0.5F;
      PyroState plain(devices);
      for (std::size_t i = 0; i < crowd; ++i) {
        Particle p = lasting({4.0F * next_random(rng) - 2.0F, 4.0F * next_random(rng) - 2.0F, 3.0F * next_random(rng)});
        p.vel = {next_random(rng) - 0.5F, next_random(rng) - 0.5F, 4.0F * next_random(rng) - 2.0F};
        p.life = 0.05F + 2.0F * next_random(rng);
        p.shell = next_random(rng) < 0.002F;
        p.style = 2.0F * next_random(rng);
        p.armed = true;
        plain.particles_mut().push_back(p);
      }
      PyroState drawing = plain;
      std::vector<render::ParticleInstance> kept;
      float t = 0.0F;
      for (int f = 0; f < 40; ++f) {
        SCOPED_TRACE(f);
        if (f % 9 == 0) {
          plain.fire(kEveryKind);
          drawing.fire(kEveryKind);
        }
        const float r = next_random(rng);
        t = f == 20 ? NAN : (r < 0.1F ? t : t + (r < 0.2F ? 0.3F : 0.02F * r));
        const std::size_t cap = caps[static_cast<std::size_t>(5.0F * next_random(rng)) % 5];
        const float size = 0.5F + 2.5F * next_random(rng);
        plain.step(t, size, &grid);
        const std::vector<render::ParticleInstance> want = plain.particle_instances(cap);
        drawing.step_and_draw(t, size, &grid, cap, kept);
        ASSERT_TRUE(drawing.particles() == plain.particles());
        ASSERT_EQ(drawing.rng(), plain.rng());
        ASSERT_EQ(kept.size(), want.size());
        ASSERT_TRUE(want.empty() ||
                    std::memcmp(kept.data(), want.data(), want.size() * sizeof(render::ParticleInstance)) == 0);
        kept.push_back(want.empty() ? render::ParticleInstance{} : want.back());  // a laser dot after them
        if (std::isnan(t)) t = plain.now();
      }
    }
  }
}

TEST(PyroAutoFire, BarsAndEnergy) {
  struct Case {
    double beat;
    float energy;
    std::vector<bool> fired;  // Spark, Co2, Flame, Confetti, Waterfall, Firework
  };
  const std::vector<Case> cases = {
      {64.0, 0.9F, {true, true, false, true, false, true}},
      {16.0, 0.8F, {false, false, false, false, false, false}},
      {16.0, 0.9F, {false, false, true, false, false, false}},
      {3.9, 0.8F, {true, true, false, false, false, false}},  // bar 0
      {64.0, 0.7F, {false, false, false, true, false, true}},
      {-64.0, 0.9F, {true, true, false, true, false, true}},  // bar -16
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.beat);
    PyroState s(one_of_each());
    s.auto_fire(c.beat, c.energy);
    for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(s.until()[k] > 0.0F, c.fired[k]) << k;
  }
  // Once per bar; a beat that is not a number does nothing.
  PyroState s(one_of_each());
  s.auto_fire(65.0, 0.1F);
  s.auto_fire(66.0, 0.9F);
  EXPECT_EQ(s.until()[0], -1.0F);
  s.auto_fire(NAN, 0.9F);
  s.auto_fire(INFINITY, 0.9F);
  EXPECT_EQ(s.last_bar(), 16);
}

TEST(PyroCollision, EachStyleMeetsTheFloorItsOwnWay) {
  const occlusion::OcclusionGrid grid = floor_grid();
  Particle base;
  base.pos = {0, 0, 0.05F};
  base.vel = {1.0F, 0.5F, -2.0F};
  base.life = 1.0F;
  base.age = 0.2F;
  base.armed = true;

  Particle spark = base;
  Particle puff = base;
  puff.style = 1.0F;
  Particle flake = base;
  flake.style = 2.0F;
  Particle shell = base;
  shell.shell = true;
  shell.color = {1, 0, 0};
  Particle unarmed = base;
  unarmed.armed = false;

  PyroState s({});
  s.particles_mut() = {spark, puff, flake, unarmed, shell};
  s.step(0.05F, 1.0F, &grid);
  const std::vector<Particle>& p = s.particles();
  ASSERT_EQ(p.size(), 4U + 420U);  // the shell burst into floor(420 × 1) stars

  // A spark bounces with a quarter of its vertical speed and half its life left.
  EXPECT_EQ(p[0].pos, base.pos);
  EXPECT_FLOAT_EQ(p[0].vel.x, 0.45F);
  EXPECT_FLOAT_EQ(p[0].vel.y, 0.225F);
  EXPECT_FLOAT_EQ(p[0].vel.z, 0.25F * 2.0F);
  EXPECT_FLOAT_EQ(p[0].age, 0.25F + 0.75F * 0.5F);
  // A puff spreads along the surface.
  EXPECT_FLOAT_EQ(p[1].vel.x, 0.4F + 0.1F * 2.0F);
  EXPECT_FLOAT_EQ(p[1].vel.y, 0.2F);
  EXPECT_EQ(p[1].vel.z, 0.0F);
  // Confetti lies down for at least 4 s.
  EXPECT_FLOAT_EQ(p[2].pos.z, 0.05F - 0.75F * 0.2F);
  EXPECT_EQ(p[2].vel, glm::vec3(0.0F));
  EXPECT_EQ(p[2].gravity, 0.0F);
  EXPECT_FLOAT_EQ(p[2].life, 0.25F + 4.0F);
  // Not yet armed: it passes into the floor and stays unarmed.
  EXPECT_LT(p[3].pos.z, 0.0F);
  EXPECT_FALSE(p[3].armed);
  // The stars start at the shell's (restored) position, armed.
  EXPECT_EQ(p[4].pos, base.pos);
  EXPECT_TRUE(p[4].armed);
  EXPECT_GE(p[4].color.r, 1.0F);
}

TEST(PyroCollision, LandedConfettiGoesFourSecondsAfterItLands) {
  // Flakes fall onto the deck from a cannon's height with their emission's
  // drag and gravity; each must lie there 4 s (or its own life, if longer),
  // then go, as a long show needs its particle room back.
  const occlusion::OcclusionGrid grid = floor_grid();
  Particle flake;
  flake.style = 2.0F;
  flake.drag = 1.3F;
  flake.gravity = 0.18F;
  flake.armed = true;
  flake.life = 7.0F;
  PyroState s({});
  for (int i = 0; i < 8; ++i) {
    flake.pos = {0.1F * static_cast<float>(i), 0.0F, 0.5F + 0.5F * static_cast<float>(i)};
    flake.vel = {0.0F, 0.0F, 4.0F - static_cast<float>(i)};
    s.particles_mut().push_back(flake);
  }
  constexpr float kDt = 1.0F / 60.0F;
  std::vector<float> landed(8, -1.0F);
  float t = 0.0F;
  for (int step = 0; step < 60 * 40 && !s.particles().empty(); ++step) {
    t += kDt;
    s.step(t, 1.0F, &grid);
    for (const Particle& p : s.particles()) {
      const auto i = static_cast<std::size_t>(std::lround(p.pos.x * 10.0F));
      if (landed[i] < 0.0F && p.gravity == 0.0F) landed[i] = t;
      if (landed[i] >= 0.0F) {
        EXPECT_LE(p.age, std::max(7.0F, p.age - (t - landed[i]) + 4.0F) + kDt) << i;
      }
    }
  }
  EXPECT_TRUE(s.particles().empty()) << s.particles().size() << " flakes still lie there after 40 s";
  for (float l : landed) EXPECT_GT(l, 0.0F);
}

TEST(PyroCollision, AParticleIsArmedOnceItLeavesSolidSpace) {
  const occlusion::OcclusionGrid grid = floor_grid();
  PyroState s({device(PyroKind::Spark, {0, 0, -0.01F})});  // the nozzle sits just inside the deck
  s.fire(byte(PyroKind::Spark));
  s.step(0.01F, 1.0F, &grid);
  ASSERT_FALSE(s.particles().empty());
  for (const Particle& p : s.particles()) EXPECT_EQ(p.armed, p.pos.z >= 0.0F);
}

TEST(PyroInstances, ThinningByStride) {
  const Thinning t = thin_particles(100'000, 15'000);
  EXPECT_EQ(t.stride, 7U);
  EXPECT_EQ(t.kept, 14'286U);
  EXPECT_FLOAT_EQ(t.brightness, std::sqrt(7.0F));
  EXPECT_EQ(thin_particles(5, 0).kept, 1U);
  EXPECT_EQ(thin_particles(0, 10).kept, 0U);
  EXPECT_EQ(thin_particles(15'000, 15'000).stride, 1U);

  unsetenv("TN_PYRO_GAIN");
  PyroState s({});
  Particle p = lasting();
  p.color = {0.1F, 0.2F, 0.3F};
  p.style = 2.0F;
  s.particles_mut().assign(100'000, p);
  const std::vector<render::ParticleInstance> out = s.particle_instances(15'000);
  ASSERT_EQ(out.size(), 14'286U);
  EXPECT_FLOAT_EQ(out[1].color.x, 0.1F * std::sqrt(7.0F));
  // The twinkle phase follows the index in the live list (7 for the second).
  EXPECT_NEAR(out[1].vel.w, 0.618034F * 7.0F - 4.0F, 1e-5);
  EXPECT_EQ(s.particle_instances(0).size(), 1U);
}

TEST(PyroInstances, AKeptBufferEndsAsTheFreshSprites) {
  // Whatever a kept buffer held before (more sprites, fewer, none, the same
  // number of stale ones), it ends holding exactly the fresh sprites.
  unsetenv("TN_PYRO_GAIN");
  std::uint64_t rng = 11;
  PyroState s({});
  for (int i = 0; i < 9000; ++i) {
    Particle p = lasting({next_random(rng), next_random(rng), next_random(rng)});
    p.age = 50.0F * next_random(rng);
    p.color = {next_random(rng), next_random(rng), next_random(rng)};
    p.style = 2.0F * next_random(rng);
    p.size = next_random(rng);
    s.particles_mut().push_back(p);
  }
  render::ParticleInstance stale;
  stale.pos_size = glm::vec4(-7.0F);
  stale.color = glm::vec4(9.0F);
  stale.vel = glm::vec4(3.0F);
  struct Case {
    std::size_t cap;
    std::size_t held;
  };
  const Case cases[] = {{60'000, 0}, {60'000, 9000}, {60'000, 20'000}, {60'000, 17}, {2000, 9000}, {2000, 1}, {0, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "cap " << c.cap << ", held " << c.held);
    const std::vector<render::ParticleInstance> fresh = s.particle_instances(c.cap);
    std::vector<render::ParticleInstance> kept(c.held, stale);
    s.particle_instances(c.cap, kept);
    ASSERT_EQ(kept.size(), fresh.size());
    EXPECT_TRUE(fresh.empty() ||
                std::memcmp(kept.data(), fresh.data(), fresh.size() * sizeof(render::ParticleInstance)) == 0);
  }
}

TEST(PyroInstances, GainFromTheEnvironment) {
  struct Case {
    const char* text;
    float gain;
  };
  const Case cases[] = {{nullptr, 1.0F}, {"2", 2.0F},  {"0.5", 0.5F},   {"abc", 1.0F}, {"2x", 1.0F},
                        {" 2", 1.0F},    {"", 1.0F},   {"inf", 1.0F},   {"nan", 1.0F}, {"1e999", 1.0F}};
  for (const Case& c : cases) EXPECT_EQ(sprite_gain(c.text), c.gain) << (c.text ? c.text : "unset");

  PyroState s({});
  Particle p = lasting();
  p.color = {0.2F, 0.2F, 0.2F};
  s.particles_mut() = {p};
  unsetenv("TN_PYRO_GAIN");
  const float plain = s.particle_instances(10)[0].color.x;
  setenv("TN_PYRO_GAIN", "2", 1);
  EXPECT_FLOAT_EQ(s.particle_instances(10)[0].color.x, 2.0F * plain);
  setenv("TN_PYRO_GAIN", "abc", 1);
  EXPECT_FLOAT_EQ(s.particle_instances(10)[0].color.x, plain);
  unsetenv("TN_PYRO_GAIN");
}

TEST(PyroInstances, FadeAndGrowthByStyle) {
  struct Case {
    const char* what;
    float style;
    bool shell;
    float fade;
    float growth;
    float drawn_style;
  };
  const Case cases[] = {
      {"spark", 0.0F, false, std::pow(0.5F, 0.8F), 1.0F, 0.0F},
      {"puff", 1.0F, false, std::pow(0.5F, 1.5F), 2.25F, 1.0F},
      {"flame", 1.5F, false, std::pow(0.5F, 1.2F), 1.6F, 1.0F},
      {"flake", 2.0F, false, 1.0F, 1.0F, 2.0F},
      {"shell", 0.0F, true, 1.5F, 1.0F, 0.0F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Particle p;
    p.pos = {1, 2, 3};
    p.vel = {4, 5, 6};
    p.color = {1.0F, 1.0F, 1.0F};
    p.size = 0.1F;
    p.life = 2.0F;
    p.age = 1.0F;
    p.style = c.style;
    p.shell = c.shell;
    const render::ParticleInstance i = particle_fade_size(p, 0, 3.0F);
    EXPECT_EQ(glm::vec3(i.pos_size), p.pos);
    EXPECT_FLOAT_EQ(i.pos_size.w, 0.1F * c.growth);
    EXPECT_FLOAT_EQ(i.color.x, 3.0F * c.fade);
    EXPECT_EQ(i.color.w, c.drawn_style);
    EXPECT_EQ(glm::vec3(i.vel), p.vel);
    EXPECT_EQ(i.vel.w, 0.0F);
  }
  // A flame cools: less green with age, its blue gone past half its life.
  Particle flame;
  flame.color = {1, 1, 1};
  flame.style = 1.5F;
  flame.life = 1.0F;
  flame.age = 0.5F;
  const render::ParticleInstance i = particle_fade_size(flame, 0, 1.0F);
  EXPECT_FLOAT_EQ(i.color.y / i.color.x, 1.0F - 0.55F * 0.5F);
  EXPECT_FLOAT_EQ(i.color.z / i.color.x, 0.2F);
}

TEST(PyroLights, BurningDevicesGiveWarmLightsAboveThem) {
  std::vector<EffectDevice> devices = one_of_each();
  for (int k = 0; k < 20; ++k) devices.push_back(device(PyroKind::Spark, {0, static_cast<float>(k), 1}));
  PyroState s(devices);
  EXPECT_TRUE(s.effect_lights().empty());
  s.fire(byte(PyroKind::Flame));
  s.fire(byte(PyroKind::Waterfall));
  s.fire(byte(PyroKind::Co2));
  std::vector<EffectLight> lights = s.effect_lights();
  ASSERT_EQ(lights.size(), 2U);
  EXPECT_EQ(lights[0].pos, devices[2].pos + glm::vec3(0, 0, 1.5F));
  EXPECT_EQ(lights[0].color, glm::vec3(0.6F, 0.27F, 0.06F));
  EXPECT_EQ(lights[1].color, glm::vec3(0.3F, 0.225F, 0.12F));
  s.fire(byte(PyroKind::Spark));
  EXPECT_EQ(s.effect_lights().size(), 12U);
}

TEST(PyroKinds, KindsInUseKeepTheAskedOrder) {
  EXPECT_TRUE(present_kinds({}).empty());
  const std::vector<EffectDevice> two_flames = {device(PyroKind::Flame), device(PyroKind::Flame),
                                                device(PyroKind::Spark)};
  EXPECT_EQ(present_kinds(two_flames), (std::vector<PyroKind>{PyroKind::Spark, PyroKind::Flame}));
  const PyroKind asked[] = {PyroKind::Firework, PyroKind::Flame, PyroKind::Co2, PyroKind::Spark};
  EXPECT_EQ(kinds_in_use(asked, two_flames), (std::vector<PyroKind>{PyroKind::Flame, PyroKind::Spark}));
  EXPECT_EQ(kind_label(PyroKind::Co2), "CO2");
  EXPECT_FALSE(kind_label(PyroKind::Waterfall).empty());
}

}  // namespace
}  // namespace tarnis::pyro
