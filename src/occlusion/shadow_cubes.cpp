/*
 * Casts one ray per texel through the occlusion grid to fill a block of distances for each light,
 * then lays those blocks out as tiles of one texture. The build computes one shared table of
 * directions, and parallel jobs read it while each writes its own face's slice of the array.
 * Building and atlas packing both rely on the same order: light, face, row, column.
 */
#include "occlusion/shadow_cubes.hpp"

#include <glm/geometric.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "occlusion/large_array.hpp"
#include "util/log.hpp"

namespace tarnis::occlusion {

namespace {

constexpr std::size_t kFaceTexels = std::size_t{kCubeFace} * kCubeFace;

// The direction of texel (row, column) of `face`.
glm::vec3 texel_direction(std::uint32_t face, std::uint32_t row, std::uint32_t column) {
  const float n = static_cast<float>(kCubeFace);
  // Samples the texel's centre: column 0 gives 0.5 / 48 × 2 − 1 ≈ −0.979 and column 47 gives ≈
  // 0.979. The look-up in `texel` maps −0.979 back to 0.5, which truncates to column 0, so both
  // mappings must change together.
  const float s = (static_cast<float>(column) + 0.5F) / n * 2.0F - 1.0F;
  const float t = (static_cast<float>(row) + 0.5F) / n * 2.0F - 1.0F;
  const float major = face % 2 == 0 ? 1.0F : -1.0F;
  switch (face / 2) {
    case 0:
      return glm::normalize(glm::vec3(major, s, t));
    case 1:
      return glm::normalize(glm::vec3(s, major, t));
    default:
      return glm::normalize(glm::vec3(s, t, major));
  }
}

}  // namespace

CubeLight CubeLight::for_fixture(glm::vec3 centre, glm::vec3 half) {
  return CubeLight{centre, 0.25F + std::max({half.x, half.y, half.z})};
}

ShadowCubes ShadowCubes::build(const OcclusionGrid& grid, std::span<const CubeLight> lights, std::size_t max_lights,
                               std::stop_token stop) {
  ShadowCubes cubes;
  cubes.count_ = std::min(lights.size(), max_lights);
  if (cubes.count_ < lights.size()) {
    util::logger("tarnis::occlusion")
        ->warn("shadow cubes: {} lights, cubes made for the first {}; the others cast no shadows", lights.size(),
               cubes.count_);
  }
  // Filling before the jobs start matters: a face skipped after a stop request keeps this value
  // and so reads as unblocked.
  assign_large(cubes.data_, cubes.count_ * kCubeTexels, kFarDistance);

  // The directions are the same for every light.
  std::vector<glm::vec3> directions(kCubeTexels);
  for (std::uint32_t face = 0; face < 6; ++face) {
    for (std::uint32_t row = 0; row < kCubeFace; ++row) {
      for (std::uint32_t column = 0; column < kCubeFace; ++column) {
        directions[(face * kCubeFace + row) * kCubeFace + column] = texel_direction(face, row, column);
      }
    }
  }
  // One job per face of every light: 2,304 rays each.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, cubes.count_ * 6),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t k = r.begin(); k != r.end(); ++k) {
                        // Tested once per face, so a face already begun is finished; the return
                        // drops the rest of this range only.
                        if (stop.stop_requested()) return;
                        const CubeLight& light = lights[k / 6];
                        // For k = 13 this is light 2, face 1: 13 × 2,304 = 29,952 = 2 × 13,824 +
                        // 2,304. Slices of different k never overlap, so the writes need no lock.
                        const std::size_t first = k * kFaceTexels;  // light × 13,824 + face × 2,304
                        const std::size_t face_first = (k % 6) * kFaceTexels;
                        for (std::size_t i = 0; i < kFaceTexels; ++i) {
                          cubes.data_[first + i] =
                              grid.light_ray_distance(light.position, directions[face_first + i], light.start, kFarDistance);
                        }
                      }
                    });
  return cubes;
}

render::ShadowAtlas ShadowCubes::atlas(std::uint32_t max_width) const {
  // A max_width of 100 gives 2 tiles and a width of 96. Below 48 the minimum of 1 prevents a
  // division by zero, and the atlas is then wider than max_width.
  const std::uint64_t per_row = std::max<std::uint64_t>(max_width / kCubeFace, 1);
  const std::uint64_t tiles = std::uint64_t{6} * count_;
  // An empty set of cubes still gives a texture the renderer can make.
  const std::uint64_t tile_rows = std::max<std::uint64_t>((tiles + per_row - 1) / per_row, 1);
  render::ShadowAtlas atlas;
  atlas.width = static_cast<std::uint32_t>(per_row * kCubeFace);
  // The cubes' own memory bounds the height far below 2^32 rows.
  atlas.height = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(tile_rows * kCubeFace, std::numeric_limits<std::uint32_t>::max()));
  // Covers the tiles left over in the last row, which the copy below does not reach.
  atlas.texels.assign(std::size_t{atlas.width} * atlas.height, kFarDistance);
  for (std::uint64_t k = 0; k < tiles; ++k) {
    // With 2 tiles per row, tile 5 starts at x0 = 48, y0 = 96.
    const std::size_t x0 = (k % per_row) * kCubeFace;
    const std::size_t y0 = (k / per_row) * kCubeFace;
    for (std::size_t row = 0; row < kCubeFace; ++row) {
      const float* from = data_.data() + k * kFaceTexels + row * kCubeFace;
      std::copy(from, from + kCubeFace,
                atlas.texels.begin() + static_cast<std::ptrdiff_t>((y0 + row) * atlas.width + x0));
    }
  }
  return atlas;
}

}  // namespace tarnis::occlusion
