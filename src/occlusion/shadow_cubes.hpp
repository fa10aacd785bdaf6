#pragma once
// One small depth cube per light fixture, read from the occlusion grid: how
// far the fixture's light gets in each of 6 × 48 × 48 directions. The
// renderer shades with them (as an atlas texture handed over by the session)
// and the built-in show steers beams away from what blocks them.
//
// Faces: 0 = +x, 1 = −x, 2 = +y, 3 = −y, 4 = +z, 5 = −z. On an x face the
// column runs along y and the row along z; on a y face the column along x
// and the row along z; on a z face the column along x and the row along y.
// Distances are metres from the light, at most kFarDistance.
//
// Made on the "shadow-maps" thread (the pool inside), then immutable and
// read from any thread.

#include <glm/vec3.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stop_token>
#include <vector>
#include <xmmintrin.h>

#include "occlusion/grid.hpp"
#include "render/records.hpp"

namespace tarnis::occlusion {

inline constexpr std::uint32_t kCubeFace = 48;                                      // texels along a face's side
inline constexpr std::size_t kCubeTexels = std::size_t{6} * kCubeFace * kCubeFace;  // per light: 13,824
inline constexpr float kFarDistance = 150.0F;
// A cube takes 55 KB: lights past this many get none (and stay unshadowed).
inline constexpr std::size_t kMaxCubeLights = 4096;

// Where a cube's rays start.
struct CubeLight {
  glm::vec3 position{0.0F};  // world, metres
  float start = 0.0F;        // metres from `position` the rays begin at: clear of the fixture's own body

  // The light of a fixture with this centre and these half extents (metres):
  // rays start 0.25 m past the largest half extent.
  static CubeLight for_fixture(glm::vec3 centre, glm::vec3 half);

  bool operator==(const CubeLight&) const = default;
};

class ShadowCubes {
 public:
  ShadowCubes() = default;  // no lights

  // The cube of every light (in order, at most `max_lights`; a warning is
  // logged when lights are left without one), on the oneTBB pool. Texel
  // (face, row, column) holds the grid's ray distance from the light's
  // position toward normalise(±1, s, t) (the face's axes), s and t the
  // texel's centre in −1..1, from the light's start to kFarDistance; the
  // solid cells the light's position stands in do not stop it (as for its
  // beams). The result does not depend on the number of threads. Once
  // `stop` is requested the faces not yet begun are left at kFarDistance,
  // so whoever dropped the result does not wait for the rest.
  static ShadowCubes build(const OcclusionGrid& grid, std::span<const CubeLight> lights,
                           std::size_t max_lights = kMaxCubeLights, std::stop_token stop = {});

  // The distance light `light` sees toward `dir` (any length): the texel of
  // the face of the direction's largest component (x wins ties, then y).
  // kFarDistance for a light without a cube and for a non-finite direction.
  float distance(std::size_t light, glm::vec3 dir) const { return at(texel(light, dir)); }

  // `distance` in two halves, for callers that look up many texels at once:
  // the cubes are far larger than the caches and a texel is mostly a read
  // from main memory, so they find every texel's place first, `prefetch`
  // each, and read them after, when the reads overlap instead of waiting
  // one after another.
  //
  //   std::size_t at[n];
  //   for (k...) cubes.prefetch(at[k] = cubes.texel(light[k], dir[k]));
  //   for (k...) far[k] = cubes.at(at[k]);
  //
  // Where `distance(light, dir)` reads in `data()`, or kNoTexel for a light
  // without a cube or a non-finite direction. Inline: the avoidance search
  // asks for thousands a frame.
  static constexpr std::size_t kNoTexel = static_cast<std::size_t>(-1);
  std::size_t texel(std::size_t light, glm::vec3 dir) const {
    // Finite components give x × 0 = ±0; an infinite or NaN one makes the
    // sum NaN (one test instead of three, per look-up).
    if (light >= count_ || !((dir.x * 0.0F + dir.y * 0.0F) + dir.z * 0.0F == 0.0F)) return kNoTexel;
    const float ax = std::abs(dir.x);
    const float ay = std::abs(dir.y);
    const float az = std::abs(dir.z);
    const int axis = (ax >= ay && ax >= az) ? 0 : (ay >= az ? 1 : 2);
    const float major = axis == 0 ? dir.x : (axis == 1 ? dir.y : dir.z);
    const float m = std::max(axis == 0 ? ax : (axis == 1 ? ay : az), 1e-9F);
    const std::size_t face = 2 * static_cast<std::size_t>(axis) + (major < 0.0F ? 1 : 0);
    const float u = axis == 0 ? dir.y : dir.x;
    const float v = axis == 2 ? dir.y : dir.z;
    return light * kCubeTexels + (face * kCubeFace + face_index(v / m)) * kCubeFace + face_index(u / m);
  }
  // The distance at a `texel` answer.
  float at(std::size_t texel) const { return texel == kNoTexel ? kFarDistance : data_[texel]; }
  // Starts the read of a `texel` answer (nothing for kNoTexel).
  void prefetch(std::size_t texel) const {
    if (texel != kNoTexel) _mm_prefetch(reinterpret_cast<const char*>(data_.data() + texel), _MM_HINT_T0);
  }

  // The cubes as one texture at most `max_width` texels wide (at least one
  // tile): max(floor(max_width / 48), 1) tiles per row, face after face, and
  // at least one tile row; texels outside every face hold kFarDistance.
  render::ShadowAtlas atlas(std::uint32_t max_width) const;

  std::size_t count() const { return count_; }
  // kCubeTexels per light, light after light; within a light face after
  // face, within a face row after row.
  std::span<const float> data() const { return data_; }

 private:
  // The column or row of a face coordinate in −1..1: held within the face
  // first, so that the cast truncates a non-negative number, which is its
  // floor, without a library call per look-up.
  static std::size_t face_index(float coordinate) {
    return static_cast<std::size_t>(
        std::clamp((coordinate + 1.0F) * 0.5F * static_cast<float>(kCubeFace), 0.0F, static_cast<float>(kCubeFace - 1)));
  }

  std::vector<float> data_;
  std::size_t count_ = 0;
};

}  // namespace tarnis::occlusion
