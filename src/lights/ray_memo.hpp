#pragma once
// The rays the beam and laser builders cast through the occlusion grid,
// remembered from one frame to the next: a light that has not moved casts
// the same ray again, and marching the grid is most of a frame's work. An
// answer is reused only when every input of its ray (origin, direction,
// nearest and farthest distance) and the grid are the same, bit for bit, so
// the output is the same as a fresh march.
//
//   RayMemoHold hold(engine.ray_memo.get(), engine.occlusion, fixtures.size(), RayMemoHold::kBeams);
//   float length = hold.cast(*grid, i, slot, origin, dir, 0.35F, longest);
//
// Each fixture's entries are touched only by the pool task that builds that
// fixture. Two builders of one engine running at once do not share it: the
// second casts every ray afresh.

#include <glm/vec3.hpp>

#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "lights/engine.hpp"
#include "lights/lasers.hpp"
#include "occlusion/grid.hpp"
#include "render/records.hpp"

namespace tarnis::lights::engine {

// A spot a fixture offers the frame, with the key it is ranked by.
struct SpotCandidate {
  float key;
  render::Spot spot;
};

// One pool task's output in the beam builder, and in the laser builder.
struct BeamPart {
  std::vector<render::BeamInstance> beams;
  std::vector<SpotCandidate> candidates;
};
// The beam builder's ranking of the candidates: each candidate's rank key
// (its brightness and place, as one integer) and where it lies in the
// parts, and each part's first beam and first candidate in the frame.
struct SpotRanking {
  std::vector<std::uint64_t> order;
  std::vector<const render::Spot*> where;
  std::vector<std::size_t> beam_at;
  std::vector<std::size_t> candidate_at;
};
struct LaserPart {
  std::vector<render::LaserInstance> instances;
  std::vector<LaserHit> hits;
};

struct LightEngine::RayMemo {
  struct Entry {
    std::array<float, 8> key{};  // origin, direction, t_min, t_max
    float length = 0.0F;
    bool valid = false;
  };
  std::mutex busy;
  // Per list (beams, lasers), per fixture, per ray of the fixture.
  std::array<std::vector<std::vector<Entry>>, 2> lists;
  // The grid the answers were marched in: its owner (the weak reference
  // keeps the address from being reused while it lives) and address.
  std::weak_ptr<const occlusion::OcclusionGrid> owner;
  const occlusion::OcclusionGrid* grid = nullptr;
  // The builders' task outputs, kept from frame to frame (emptied, never
  // freed) so that a steady show's frame allocates nothing for them and
  // writes to memory the cache still holds.
  std::vector<BeamPart> beam_parts;
  std::vector<LaserPart> laser_parts;
  SpotRanking ranking;
};

class RayMemoHold {
 public:
  enum List : std::size_t { kBeams = 0, kLasers = 1 };

  // Takes the memo (none when `memo` is null or another builder holds it),
  // forgets its answers when `grid` is another grid, and sizes its lists for
  // `fixtures`. `cast` reads and writes `list`; `cast_in` either.
  RayMemoHold(LightEngine::RayMemo* memo, const std::shared_ptr<const occlusion::OcclusionGrid>& grid,
              std::size_t fixtures, List list);
  RayMemoHold(const RayMemoHold&) = delete;
  RayMemoHold& operator=(const RayMemoHold&) = delete;

  // `grid.light_ray_distance(o, d, t_min, t_max)`, from the memo when ray
  // `slot` of fixture `fixture` was cast with the same inputs last time.
  // Inline: a frame asks it for thousands of rays.
  float cast(const occlusion::OcclusionGrid& grid, std::size_t fixture, std::size_t slot, glm::vec3 o, glm::vec3 d,
             float t_min, float t_max) {
    return cast_in(list_, grid, fixture, slot, o, d, t_min, t_max);
  }
  float cast_in(List list, const occlusion::OcclusionGrid& grid, std::size_t fixture, std::size_t slot, glm::vec3 o,
                glm::vec3 d, float t_min, float t_max) {
    std::vector<std::vector<LightEngine::RayMemo::Entry>>* entries_of =
        memo_ != nullptr ? &memo_->lists[list] : nullptr;
    if (entries_of == nullptr || fixture >= entries_of->size()) return grid.light_ray_distance(o, d, t_min, t_max);
    std::vector<LightEngine::RayMemo::Entry>& entries = (*entries_of)[fixture];
    if (entries.size() <= slot) entries.resize(slot + 1);
    LightEngine::RayMemo::Entry& e = entries[slot];
    const std::array<float, 8> key = {o.x, o.y, o.z, d.x, d.y, d.z, t_min, t_max};
    // Bit for bit: a NaN input matches itself, and the march answers it the
    // same way every time.
    if (e.valid && std::memcmp(e.key.data(), key.data(), sizeof key) == 0) return e.length;
    e.key = key;
    e.length = grid.light_ray_distance(o, d, t_min, t_max);
    e.valid = true;
    return e.length;
  }

  // The memo while this hold has it to itself (its task outputs may then be
  // used until the hold ends), else null.
  LightEngine::RayMemo* held() const { return lock_.owns_lock() ? memo_ : nullptr; }

 private:
  std::unique_lock<std::mutex> lock_;
  LightEngine::RayMemo* memo_ = nullptr;
  List list_ = kBeams;
};

// The lit lasers of a frame, found once: each one's rays, cast through a
// hold's laser list, and its records. The beam builder casts the rays
// beside its own work, so that `laser_instances` right after finds every
// answer in the memo instead of waking the pool for a second round of
// marches; the records are still made by `laser_instances` alone.
class LaserFrame {
 public:
  LaserFrame(const LightEngine& engine, const project::LightsConfig& config);
  ~LaserFrame();
  LaserFrame(const LaserFrame&) = delete;
  LaserFrame& operator=(const LaserFrame&) = delete;

  // The lit lasers, in fixture order.
  std::size_t size() const;
  // Lit laser `k`'s rays, through `memo`'s laser list.
  void cast(std::size_t k, RayMemoHold& memo) const;
  // Lit laser `k`'s beams and hits, appended to `out`.
  void build(std::size_t k, RayMemoHold& memo, LaserPart& out) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnis::lights::engine
