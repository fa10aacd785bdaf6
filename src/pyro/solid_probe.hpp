#pragma once
// The effects' own reading of the occlusion grid: the same answer as
// `OcclusionGrid::is_solid`, asked once per particle per frame, in a form the
// motion loop inlines.
//
// `is_solid` is a call that reloads the grid's fields, divides axis by axis
// and converts each coordinate back and forth to test its floor; at 60,000
// particles that costs more than the particles' own motion. The probe takes
// the grid's public shape once per step and answers from the bit array with
// one packed division (each lane rounds exactly as the scalar division does)
// and plain truncation (which is the floor once a coordinate is known to be
// non-negative). A test holds it to `is_solid` over seeded grids and points,
// edges, NaN and unusable grids included.

#include <glm/vec3.hpp>

#include <cmath>
#include <cstdint>

#include "occlusion/grid.hpp"
#include "util/simd.hpp"

namespace tarnis::pyro {

class SolidProbe {
 public:
  explicit SolidProbe(const occlusion::OcclusionGrid& grid)
      : words_(grid.bits().data()),
#if TARNIS_SSE2
        origin_(_mm_setr_ps(grid.origin().x, grid.origin().y, grid.origin().z, 0.0F)),
        cell_(_mm_set1_ps(grid.cell())),
        counts_(_mm_setr_ps(static_cast<float>(grid.nx()), static_cast<float>(grid.ny()),
                            static_cast<float>(grid.nz()), 1.0F)),
#else
        origin_(grid.origin()),
        cell_(grid.cell()),
        counts_(static_cast<float>(grid.nx()), static_cast<float>(grid.ny()), static_cast<float>(grid.nz())),
#endif
        nx_(grid.nx()),
        ny_(grid.ny()),
        nz_(grid.nz()),
        ground_(grid.ground()),
        has_ground_(grid.has_ground()) {
    // As the grid decides it: cells are reachable only with a finite origin,
    // a positive finite cell and a finite far corner.
    const glm::vec3 o = grid.origin();
    const float c = grid.cell();
    const glm::vec3 far = o + glm::vec3(grid.nx(), grid.ny(), grid.nz()) * c;
    usable_ = std::isfinite(c) && c > 0.0F && finite(o) && finite(far);
  }

  // Where the answer for `p` lies: kBelowGround, kOutside, or the index of
  // its cell in the bit array. Looking up a whole run of particles first and
  // reading their bits afterwards lets the bits' cache lines be fetched
  // together (`prefetch`) rather than one miss after another.
  static constexpr std::int64_t kBelowGround = -2;
  static constexpr std::int64_t kOutside = -1;
  std::int64_t look_up(glm::vec3 p) const {
    if (has_ground_ && p.z < ground_) return kBelowGround;
    if (!usable_) return kOutside;
#if TARNIS_SSE2
    const __m128 q = _mm_div_ps(_mm_sub_ps(_mm_setr_ps(p.x, p.y, p.z, 0.0F), origin_), cell_);
    // 0 ≤ q < counts on all three axes (NaN fails both tests), in one branch.
    const __m128 inside = _mm_and_ps(_mm_cmpge_ps(q, _mm_setzero_ps()), _mm_cmplt_ps(q, counts_));
    if ((_mm_movemask_ps(inside) & 7) != 7) return kOutside;
    // Truncation is the floor here; the counts are far below 2^31.
    alignas(16) std::int32_t cell[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(cell), _mm_cvttps_epi32(q));
#else
    const glm::vec3 q = (p - origin_) / cell_;
    for (int a = 0; a < 3; ++a) {
      if (!(q[a] >= 0.0F && q[a] < counts_[a])) return kOutside;
    }
    const std::int32_t cell[3] = {static_cast<std::int32_t>(q.x), static_cast<std::int32_t>(q.y),
                                  static_cast<std::int32_t>(q.z)};
#endif
    const auto x = static_cast<std::uint64_t>(cell[0]);
    const auto y = static_cast<std::uint64_t>(cell[1]);
    const auto z = static_cast<std::uint64_t>(cell[2]);
    // A count above 2^24 is rounded as a float: the last coordinate below it
    // could still truncate to the count itself.
    if (x >= nx_ || y >= ny_ || z >= nz_) return kOutside;
    return static_cast<std::int64_t>(x + nx_ * (y + ny_ * z));
  }

  // Starts fetching the bits `look_up` pointed to; no answer changes.
  void prefetch(std::int64_t where) const {
#if TARNIS_SSE2
    if (where >= 0) _mm_prefetch(reinterpret_cast<const char*>(words_ + (where >> 6)), _MM_HINT_T0);
#else
    (void)where;
#endif
  }

  bool solid_at(std::int64_t where) const {
    if (where < 0) return where == kBelowGround;
    const auto index = static_cast<std::uint64_t>(where);
    return ((words_[index >> 6] >> (index & 63)) & 1U) != 0;
  }

  bool solid(glm::vec3 p) const { return solid_at(look_up(p)); }

 private:
  static bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

  const std::uint64_t* words_;
#if TARNIS_SSE2
  __m128 origin_;
  __m128 cell_;
  __m128 counts_;
#else
  glm::vec3 origin_;
  float cell_;
  glm::vec3 counts_;
#endif
  std::uint64_t nx_;
  std::uint64_t ny_;
  std::uint64_t nz_;
  float ground_;
  bool has_ground_;
  bool usable_ = false;
};

}  // namespace tarnis::pyro
