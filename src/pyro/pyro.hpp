#pragma once
// Stage effects simulated as particles on the CPU: cold-spark fountains, CO2
// jets, flame projectors, confetti cannons, spark waterfalls and firework
// launchers.
//
// `PyroState` holds the show's effect devices, when each stops firing, the
// live particles and a small random generator. Each frame the session
//   state.auto_fire(beat, energy);              // optional, on the beat
//   state.step(show_time, settings.size, grid); // emission, motion, collision
//   state.particle_instances(60'000, sprites);   // into a kept buffer
//   auto lights = state.effect_lights();
// and cues or panels call `state.fire(kind)` at any time.
//
// The simulation is deterministic: one xorshift64 generator, drawn in a fixed
// order per particle, so the same firing and the same frame times give the
// same particles. World metres, z up; times are seconds of show time;
// particle colours are linear RGB, added to the picture.

#include <glm/vec3.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "project/effects_settings.hpp"
#include "render/records.hpp"

namespace tarnis::occlusion {
class OcclusionGrid;
}

namespace tarnis::pyro {

using project::PyroKind;

// The kind byte that fires every device, and that names no device.
inline constexpr std::uint8_t kEveryKind = 255;
inline constexpr std::uint8_t kNoDevice = 255;

// Live particles never pass this; emission and bursts stop at it.
inline constexpr std::size_t kMaxParticles = 60'000;

// The generator's state when a show is installed.
inline constexpr std::uint64_t kSeed = 0x2545F4914F6CDD1D;

// The six kinds in kind order.
inline constexpr PyroKind kAllKinds[] = {PyroKind::Spark,    PyroKind::Co2,       PyroKind::Flame,
                                         PyroKind::Confetti, PyroKind::Waterfall, PyroKind::Firework};

// One effect device of the show, found in the model or placed by the program.
struct EffectDevice {
  // World metres: the top centre of a found device (a waterfall's bottom),
  // a point on or above the deck for a placed one.
  glm::vec3 pos{0.0F};
  PyroKind kind = PyroKind::Spark;
  bool from_model = false;

  bool operator==(const EffectDevice&) const = default;
};

struct Particle {
  glm::vec3 pos{0.0F};    // metres
  glm::vec3 vel{0.0F};    // metres per second
  glm::vec3 color{0.0F};  // linear RGB, additive
  float size = 0.0F;      // sprite radius, metres
  float age = 0.0F;       // seconds since emission
  float life = 0.0F;      // seconds
  float drag = 0.0F;      // share of the velocity lost per second
  float gravity = 0.0F;   // multiple of 9.81 m/s² pulling down; negative rises
  float style = 0.0F;     // 0 spark, 1 puff, 1.5 flame, 2 flake
  bool shell = false;     // a firework shell: bursts into stars when its life ends
  bool armed = false;     // has been outside solid space once; only armed particles collide

  bool operator==(const Particle&) const = default;
};

// A warm point light of a burning device.
struct EffectLight {
  glm::vec3 pos{0.0F};    // metres
  glm::vec3 color{0.0F};  // linear RGB

  bool operator==(const EffectLight&) const = default;
};

// The kind's display name, translated ("CO2" is the same everywhere).
std::string_view kind_label(PyroKind kind);

// The kinds of `kinds`, in its order, that at least one device has.
std::vector<PyroKind> kinds_in_use(std::span<const PyroKind> kinds, std::span<const EffectDevice> devices);

// The kinds, in kind order, that occur among the devices.
std::vector<PyroKind> present_kinds(std::span<const EffectDevice> devices);

// One draw of the generator: xorshift64 (13 left, 7 right, 17 left), then the
// top 24 bits of the state as a number in [0, 1).
float next_random(std::uint64_t& state);

// A new particle of the device's kind at the device, drawn from `rng`;
// `size` is the effect size already within 0.2..3.
Particle emit_particle(const EffectDevice& device, float size, std::uint64_t& rng);

// How a long particle list is cut down to a sprite budget: every `stride`-th
// particle from the first is drawn (`kept` of them), `brightness` times
// brighter so the overall light stays. A cap of 0 counts as 1.
struct Thinning {
  std::size_t stride = 1;
  std::size_t kept = 0;
  float brightness = 1.0F;
};
Thinning thin_particles(std::size_t count, std::size_t cap);

// The sprite of particle number `index` of the live list: faded and grown by
// its age and style, its colour times `scale` (gain times brightness).
render::ParticleInstance particle_fade_size(const Particle& p, std::size_t index, float scale);

// The sprite gain from the text of TN_PYRO_GAIN: the whole text as a decimal
// number; 1 when absent, not a number or not finite.
float sprite_gain(const char* text);

class PyroState {
 public:
  // Every device idle, no particles, the generator at kSeed, show time 0.
  explicit PyroState(std::vector<EffectDevice> devices);

  // Fires every device of the kind byte (kEveryKind: every device) for the
  // kind's duration from now; a device already firing fires until the later
  // end. A firework launcher sends its first shell at the next step.
  void fire(std::uint8_t kind);

  // Fires on the beat: sparks and CO2 on every eighth bar, flames four bars
  // later, fireworks and confetti every 32 bars, each above an energy
  // threshold (0..1); once per bar. A beat that is not finite does nothing.
  void auto_fire(double beat, float energy);

  // Advances to show time `time` (at most 0.1 s per call): emission, motion,
  // collision with `grid` when given, removal and firework bursts. A time
  // that does not advance changes nothing.
  void step(float time, float size, const occlusion::OcclusionGrid* grid);

  // `step`, then `particle_instances(cap, sprites)`, with the same results;
  // at a cap of at least kMaxParticles the sprites are made inside the step,
  // each as soon as its particle has its final place.
  void step_and_draw(float time, float size, const occlusion::OcclusionGrid* grid, std::size_t cap,
                     std::vector<render::ParticleInstance>& sprites);

  // The sprites of the live particles, at most max(cap, 1), thinned by
  // stride; their brightness follows TN_PYRO_GAIN, read on each call.
  std::vector<render::ParticleInstance> particle_instances(std::size_t cap) const;
  // The same sprites written over `out`, which ends up holding exactly them.
  // A buffer kept from frame to frame is neither reallocated nor cleared
  // first: at the particle limit that is 2.9 MB a frame not zeroed on one
  // thread before the pool overwrites it.
  void particle_instances(std::size_t cap, std::vector<render::ParticleInstance>& out) const;

  // Warm lights 1.5 m above the burning sparks, waterfalls and flames, in
  // device order, at most 12.
  std::vector<EffectLight> effect_lights() const;

  const std::vector<EffectDevice>& devices() const { return devices_; }
  const std::vector<Particle>& particles() const { return particles_; }
  // Time until which each device fires; -1 while idle. One per device.
  const std::vector<float>& until() const { return until_; }
  // Particles each device still owes. One per device.
  const std::vector<float>& carry() const { return carry_; }
  std::uint64_t rng() const { return rng_; }
  std::int64_t last_bar() const { return last_bar_; }
  float now() const { return now_; }

  // For tests and tools that need a crowded state without emitting it.
  std::vector<Particle>& particles_mut() { return particles_; }

 private:
  // The step; when `sprites` is given, also the sprites of the whole list at
  // stride 1 times `scale`. False (and nothing drawn) when the time does not
  // advance.
  bool step_drawing(float time, float size, const occlusion::OcclusionGrid* grid,
                    std::vector<render::ParticleInstance>* sprites, float scale);

  std::vector<EffectDevice> devices_;
  std::vector<float> until_;
  std::vector<Particle> particles_;
  std::vector<float> carry_;
  std::uint64_t rng_ = kSeed;
  std::int64_t last_bar_ = -1;
  float now_ = 0.0F;
};

}  // namespace tarnis::pyro
