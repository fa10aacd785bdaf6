/*
 * Computes texture bytes on the CPU: gobo pictures with their mip chains, a haze volume that
 * repeats without a seam, and an RGBA picture of lens dirt. Gobos go from a shape test at each
 * sample point to averaged pixels and then to halved levels. The haze is summed as floats over the
 * whole volume before it is stretched to bytes. Both noises and the cell pattern draw on one
 * integer hash, while the lens dirt uses a seeded generator run on a single thread. Worker threads
 * write separate elements, so the bytes do not depend on how the work is split.
 */
#include "render/textures.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tarnis::render::textures {

namespace {

constexpr std::uint32_t kK1 = 0x8da6b343u;  // lattice x
constexpr std::uint32_t kK2 = 0xd8163841u;  // lattice y
constexpr std::uint32_t kK3 = 0xcb1ab31fu;  // lattice z, or the seed
// Used as two 32-bit halves, one for the x and one for the y offset of a cell's point.
constexpr std::uint64_t kCellSalt = 0xb1ab31f023f04c17ull;
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kRim = 0.985f;

// Hashes to 0..1 with both ends possible, since the low 16 bits are divided by 65535. A hash of 0
// stays 0 through each step.
float mix16(std::uint32_t h) {
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return static_cast<float>(h & 0xFFFFu) / 65535.0f;
}

// Float to integer by truncation, saturating at the 32-bit limits; NaN is 0.
std::uint32_t to_lattice(float v) {
  if (std::isnan(v)) return 0;
  // As a float this limit is 2147483648, so the largest value that reaches the cast below is
  // 2147483520. A cast beyond the int range would be undefined.
  if (v >= 2147483647.0f) return static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
  if (v <= -2147483648.0f) return static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::min());
  // Negative cells become large unsigned numbers (-1 is 0xFFFFFFFF), so later additions and
  // products wrap in a defined way.
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
}

float frac(float t) { return t - std::floor(t); }

// Distances to the nearest and second nearest cell point (Worley noise).
void cell_distances(float px, float py, float& f1, float& f2) {
  const std::uint32_t cx = to_lattice(std::floor(px));
  const std::uint32_t cy = to_lattice(std::floor(py));
  const auto salt_low = static_cast<std::uint32_t>(kCellSalt & 0xFFFFFFFFu);
  const auto salt_high = static_cast<std::uint32_t>(kCellSalt >> 32);
  // Starts above any distance the 3 x 3 search can meet, which is at most about 2.83 cells, so the
  // first points found replace it.
  f1 = 9.0f;
  f2 = 9.0f;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const std::uint32_t ux = cx + static_cast<std::uint32_t>(dx);
      const std::uint32_t uy = cy + static_cast<std::uint32_t>(dy);
      const std::uint32_t h = (ux * kK1) ^ (uy * kK2);
      // Goes back through the signed type so that a wrapped cell reads as -1 and not as
      // 4294967295.
      const float cell_x = static_cast<float>(static_cast<std::int32_t>(ux));
      const float cell_y = static_cast<float>(static_cast<std::int32_t>(uy));
      const float qx = cell_x + mix16(h ^ salt_low);
      const float qy = cell_y + mix16(h ^ salt_high);
      const float d = std::sqrt((qx - px) * (qx - px) + (qy - py) * (qy - py));
      if (d < f1) {
        // The old nearest moves down before it is overwritten. Distances 0.8, 0.5, 0.6 give f1 =
        // 0.5, and f2 goes 9, 0.8, 0.6.
        f2 = f1;
        f1 = d;
      } else if (d < f2) {
        f2 = d;
      }
    }
  }
}

// Finds the nearest dot centre in rows 0.866 of a column apart, odd rows shifted by half a column,
// and measures in column widths. For (0.1, 0.19), ys is about 1.01, so row 1 and shift 0.5; xs =
// 0.46 then picks column 0.5, and the point is inside.
bool in_hex_dot(float x, float y) {
  const float xs = 4.6f * x;
  const float ys = 4.6f * y / 0.866f;
  const float row = std::round(ys);  // halves away from zero
  // Tests against 0 and not 1 because the remainder of a negative odd row is -1.
  const float shift = (static_cast<std::int64_t>(row) % 2 != 0) ? 0.5f : 0.0f;
  const float column = std::round(xs - shift) + shift;
  const float dx = xs - column;
  const float dy = (ys - row) * 0.866f;
  return std::sqrt(dx * dx + dy * dy) < 0.27f;
}

struct RingPoints {
  std::vector<float> x, y;
  RingPoints(float radius, std::initializer_list<float> degrees) {
    for (float deg : degrees) {
      const float a = deg * kPi / 180.0f;
      x.push_back(radius * std::cos(a));
      y.push_back(radius * std::sin(a));
    }
  }
  bool within(float px, float py, float reach) const {
    for (std::size_t i = 0; i < x.size(); ++i) {
      const float dx = px - x[i], dy = py - y[i];
      if (std::sqrt(dx * dx + dy * dy) < reach) return true;
    }
    return false;
  }
};

float pass(bool b) { return b ? 1.0f : 0.0f; }

// Slope and curvature are 0 at t = 0 and t = 1, so neighbouring lattice cells join without a
// visible crease.
float quintic(float t) { return t * t * t * (t * (6.0f * t - 15.0f) + 10.0f); }

// One ridged octave of the tiling lattice noise at period `p`.
float haze_octave(float x, float y, float z, std::uint32_t p) {
  const float sx = x * static_cast<float>(p), sy = y * static_cast<float>(p), sz = z * static_cast<float>(p);
  const float fx0 = std::floor(sx), fy0 = std::floor(sy), fz0 = std::floor(sz);
  const auto wrap = [p](float f, int add) {
    const std::int64_t i = static_cast<std::int64_t>(f) + add;
    const std::int64_t m = static_cast<std::int64_t>(p);
    // The second modulo brings negative indices into 0..p-1. At p = 4 and x = 0.9 the cell is 3
    // and its right neighbour wraps to 0, which is what makes the noise tile over 0..1.
    return static_cast<std::uint32_t>(((i % m) + m) % m);
  };
  const std::uint32_t i0 = wrap(fx0, 0), i1 = wrap(fx0, 1);
  const std::uint32_t j0 = wrap(fy0, 0), j1 = wrap(fy0, 1);
  const std::uint32_t k0 = wrap(fz0, 0), k1 = wrap(fz0, 1);
  const auto corner = [](std::uint32_t i, std::uint32_t j, std::uint32_t k) {
    return mix16((i * kK1) ^ (j * kK2) ^ (k * kK3));
  };
  const float u = quintic(sx - fx0), v = quintic(sy - fy0), w = quintic(sz - fz0);
  const auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
  const float x00 = lerp(corner(i0, j0, k0), corner(i1, j0, k0), u);
  const float x10 = lerp(corner(i0, j1, k0), corner(i1, j1, k0), u);
  const float x01 = lerp(corner(i0, j0, k1), corner(i1, j0, k1), u);
  const float x11 = lerp(corner(i0, j1, k1), corner(i1, j1, k1), u);
  const float n = lerp(lerp(x00, x10, v), lerp(x01, x11, v), w);
  // Folds the noise about its middle: 0.5 becomes 1, 0.25 becomes 0.5, and both 0 and 1 become 0.
  return 1.0f - std::fabs(2.0f * n - 1.0f);
}

// The dirty-lens random source: xorshift32, 24-bit uniform steps in [0, 1).
class Xorshift {
 public:
  float next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    // 24 bits fit a float exactly, so the largest result is 16777215/16777216 and an index scaled
    // from it stays below the side.
    return static_cast<float>(state_ & 0xFFFFFFu) * (1.0f / 16777216.0f);
  }

 private:
  // Must not be 0, as the shifts and xors would then give 0 for ever. The fixed start makes each
  // new generator repeat the same sequence.
  std::uint32_t state_ = 0x12345678u;
};

enum class StampShape { Blob, Ring };

struct Stamp {
  int cx = 0, cy = 0;
  float radius = 0.0f;
  float weight = 0.0f;
  StampShape shape = StampShape::Blob;
};

// Expects d in 0..1. Both shapes reach 0 at d = 1, so a stamp ends without a step. At the centre
// Blob gives 1 and Ring 0.35; at d = 0.5 they give 0.5625 and about 0.216.
float stamp_shape(StampShape shape, float d) {
  if (shape == StampShape::Ring) return (0.35f + 0.65f * d * d * d) * (1.0f - d);
  const float q = 1.0f - d * d;
  return q * q;
}

}  // namespace

// Light let through at (x, y), with the picture spanning -1..1 on both axes. The result is 0 or 1
// except for type 14, which has grey levels; types above 14 take the default grid.
float gobo_shape(std::uint32_t type, float x, float y) {
  const float r = std::sqrt(x * x + y * y);
  // Applies to each type, the open one included. At 256 pixels with 3 x 3 samples, the outermost
  // row and column of pixels therefore stay 0.
  if (r > kRim) return 0.0f;
  // Only the shapes that turn about the centre need the angle.
  const auto angle = [x, y] { return std::atan2(y, x); };
  switch (type) {
    case 0: return 1.0f;
    case 1: {
      // Built on first use. The language makes other threads wait for a local static's
      // initialisation, which matters because gobo_images calls this from several workers.
      static const RingPoints kSix(0.6f, {0.0f, 60.0f, 120.0f, 180.0f, 240.0f, 300.0f});
      return pass(r < 0.16f || kSix.within(x, y, 0.17f));
    }
    case 2: return pass(value_noise(3.2f * x + 11.0f, 3.2f * y - 4.0f, 3) > 0.52f);
    case 3: {
      const float sector = 2.0f * kPi / 5.0f;
      float a = std::fmod(angle() + kPi / 2.0f, sector);
      // fmod keeps the sign of its input, so negative angles are lifted into the sector. Rounding
      // can then land exactly on the sector's end, which the next line folds to 0.
      if (a < 0.0f) a += sector;
      if (a >= sector) a -= sector;
      // The edge is nearest, about 0.416, in the middle of a sector and farthest, 0.92, at its
      // ends, which gives five points. The floor of 0.2 keeps the divisor positive where the
      // cosine drops below 0.
      const float edge = std::min(0.38f / std::max(std::cos(std::fabs(a - kPi / 5.0f) * 1.9f + 0.42f), 0.2f), 0.92f);
      return pass(r < edge);
    }
    case 4: {
      static const RingPoints kThree(0.5f, {90.0f, 210.0f, 330.0f});
      return pass(kThree.within(x, y, 0.27f));
    }
    case 5: return pass(frac((x + 1.0f) * 3.5f) < 0.45f);
    // Three spiral arms. The angle's factor must be a whole number, or the jump of atan2 from pi
    // to -pi would show as a seam.
    case 6: return pass(r > 0.08f && std::sin(9.0f * r + 3.0f * angle()) > 0.15f);
    case 7: {
      const float petal = 0.28f + 0.62f * std::pow(std::fabs(std::cos(3.0f * angle())), 0.8f);
      return pass(r < petal && !(r > 0.07f && r < 0.12f));
    }
    case 8: return pass(r > 0.52f && r < 0.8f);
    case 9: {
      float f1 = 0.0f, f2 = 0.0f;
      cell_distances(3.3f * x + 7.0f, 3.3f * y + 3.0f, f1, f2);
      // The two distances are equal on the border between cells, so a small difference marks the
      // dark lines between bright cells.
      return pass(f2 - f1 > 0.09f);
    }
    case 10: return pass(frac(5.0f * r) < 0.5f && r < 0.95f);
    case 11: return pass(std::fabs(x) < 0.12f || std::fabs(y) < 0.12f);
    case 12: return pass(in_hex_dot(x, y));
    case 13: return pass(r < 0.14f || std::cos(12.0f * angle()) > 0.35f);
    case 14: {
      const float m = value_noise(2.4f * x + 2.0f, 2.4f * y + 9.0f, 21);
      const float wave = std::fabs(std::cos(5.0f * y - 6.0f * m) * std::sin(7.0f * m + 6.0f * x));
      return std::clamp(0.25f + 0.75f * std::pow(wave, 0.6f), 0.0f, 1.0f);
    }
    default: return pass(frac((x + 1.0f) * 3.0f) < 0.62f && frac((y + 1.0f) * 3.0f) < 0.62f);
  }
}

// Four octaves of smoothed lattice noise, in 0..1. Octave o hashes with (seed + o) * kK3, so each
// octave has its own lattice values, and seed 3's second octave uses the same hash term as seed
// 4's first.
float value_noise(float x, float y, std::uint32_t seed) {
  std::uint32_t s = seed * kK3;
  float amplitude = 0.5f, frequency = 1.0f, sum = 0.0f;
  for (int octave = 0; octave < 4; ++octave) {
    const float px = x * frequency, py = y * frequency;
    const float fx0 = std::floor(px), fy0 = std::floor(py);
    const std::uint32_t ix = to_lattice(fx0), iy = to_lattice(fy0);
    const float fx = px - fx0, fy = py - fy0;
    const float wx = (3.0f - 2.0f * fx) * fx * fx;
    const float wy = (3.0f - 2.0f * fy) * fy * fy;
    const std::uint32_t hx0 = (ix * kK1) ^ s, hx1 = ((ix + 1u) * kK1) ^ s;
    const std::uint32_t hy0 = iy * kK2, hy1 = (iy + 1u) * kK2;
    const float c00 = mix16(hx0 ^ hy0), c10 = mix16(hx1 ^ hy0);
    const float c01 = mix16(hx0 ^ hy1), c11 = mix16(hx1 ^ hy1);
    const float top = c00 + (c10 - c00) * wx;
    const float bottom = c01 + (c11 - c01) * wx;
    sum += (top + (bottom - top) * wy) * amplitude;
    amplitude *= 0.5f;
    frequency *= 2.03f;
    s += kK3;
  }
  // The amplitudes 0.5, 0.25, 0.125 and 0.0625 add up to 0.9375.
  return sum / 0.9375f;
}

// Level 0 is the image cut or zero-padded to size x size; each further level halves the side down
// to 1, so 256 gives 9 levels. A size of 0 or less gives one empty level.
MipChain gobo_mips(std::span<const std::uint8_t> image, int size) {
  MipChain chain;
  const auto m0 = static_cast<std::size_t>(std::max(size, 0));
  chain.emplace_back(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(std::min(image.size(), m0 * m0)));
  chain.back().resize(m0 * m0, 0);
  std::size_t m = m0;
  while (m >= 2) {
    // An odd side drops its last row and column: 5 becomes 2 and reads indices 0 to 3.
    const std::size_t h = m / 2;
    // Refers into the chain, so it must not be used after the push_back below, which may move the
    // levels.
    const std::vector<std::uint8_t>& prev = chain.back();
    std::vector<std::uint8_t> next(h * h);
    for (std::size_t r = 0; r < h; ++r) {
      for (std::size_t c = 0; c < h; ++c) {
        const auto p = [&](std::size_t cc, std::size_t rr) { return static_cast<unsigned>(prev[rr * m + cc]); };
        // Adding 2 before the shift rounds to nearest: 255, 255, 0, 0 gives 512 >> 2 = 128.
        next[r * h + c] = static_cast<std::uint8_t>(
            (p(2 * c, 2 * r) + p(2 * c + 1, 2 * r) + p(2 * c, 2 * r + 1) + p(2 * c + 1, 2 * r + 1) + 2) >> 2);
      }
    }
    chain.push_back(std::move(next));
    m = h;
  }
  return chain;
}

// Covers types first up to but not including last; chain 0 belongs to `first`. An empty range or a
// size of 0 or less gives no chains.
std::vector<MipChain> gobo_images(int size, int supersampling, std::uint32_t first, std::uint32_t last) {
  if (last <= first || size <= 0) return {};
  const int s = std::max(supersampling, 1);
  const auto n = static_cast<std::size_t>(size);
  const std::size_t types = last - first;
  std::vector<std::vector<std::uint8_t>> images(types, std::vector<std::uint8_t>(n * n));
  // Every pixel depends on its own samples only, so splitting the rows over
  // threads cannot change a byte.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, types * n), [&](const tbb::blocked_range<std::size_t>& rows) {
    const float span = static_cast<float>(s) * static_cast<float>(size);
    for (std::size_t row_id = rows.begin(); row_id != rows.end(); ++row_id) {
      // Rows of all types form one range, so threads can share a single picture. With n = 256, row
      // 600 is row 88 of the third type.
      const std::size_t t = row_id / n, r = row_id % n;
      const auto type = static_cast<std::uint32_t>(first + t);
      for (std::size_t c = 0; c < n; ++c) {
        float sum = 0.0f;
        for (int j = 0; j < s; ++j) {
          // Samples sit at the centres of their sub-cells. With 3 x 256 = 768 of them, the first
          // is at -0.9987 and the last at 0.9987, symmetric about the centre.
          const float y = (static_cast<float>(j + s * static_cast<int>(r)) + 0.5f) / span * 2.0f - 1.0f;
          for (int i = 0; i < s; ++i) {
            const float x = (static_cast<float>(i + s * static_cast<int>(c)) + 0.5f) / span * 2.0f - 1.0f;
            sum += gobo_shape(type, x, y);
          }
        }
        const float mean = std::clamp(sum / static_cast<float>(s * s), 0.0f, 1.0f);
        // Rounds to nearest: 4 lit samples of 9 give 113.8 and so 113.
        const float byte = std::clamp(std::trunc(mean * 255.0f + 0.5f), 0.0f, 255.0f);
        images[t][r * n + c] = static_cast<std::uint8_t>(byte);
      }
    }
  });
  std::vector<MipChain> chains(types);
  // Needs finished pictures; the first parallel_for returns only when all its rows are done.
  tbb::parallel_for(std::size_t{0}, types, [&](std::size_t t) { chains[t] = gobo_mips(images[t], size); });
  return chains;
}

// Bytes are ordered x fastest, then y, then z. Every period is a whole number of cells across the
// volume, so the sum of the octaves tiles as each octave does.
std::vector<std::uint8_t> haze_noise() {
  constexpr int kSide = kHazeSide;
  constexpr std::size_t kCount = std::size_t{kSide} * kSide * kSide;
  static constexpr std::uint32_t kPeriods[] = {4, 8, 16, 32};
  static constexpr float kAmplitudes[] = {0.55f, 0.275f, 0.1375f, 0.06875f};
  std::vector<float> sums(kCount);
  tbb::parallel_for(0, kSide, [&](int z) {
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        const float px = static_cast<float>(x) / kSide, py = static_cast<float>(y) / kSide;
        const float pz = static_cast<float>(z) / kSide;
        float sum = 0.0f;
        for (int o = 0; o < 4; ++o) sum += kAmplitudes[o] * haze_octave(px, py, pz, kPeriods[o]);
        sums[static_cast<std::size_t>(z) * kSide * kSide + static_cast<std::size_t>(y) * kSide +
             static_cast<std::size_t>(x)] = sum;
      }
    }
  });
  // The stretch needs the lowest and highest sum of the whole volume, so it cannot be merged into
  // the loop above. The floor on the range avoids dividing by 0 if all sums are equal.
  const auto [lo_it, hi_it] = std::minmax_element(sums.begin(), sums.end());
  const float lo = *lo_it, range = std::max(*hi_it - lo, 0.000001f);
  std::vector<std::uint8_t> bytes(kCount);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, kCount), [&](const tbb::blocked_range<std::size_t>& part) {
    for (std::size_t i = part.begin(); i != part.end(); ++i) {
      const float v = std::clamp((sums[i] - lo) / range, 0.0f, 1.0f);
      // The power keeps 0 and 1 and darkens what lies between: 0.5 becomes about 0.392, byte 100.
      bytes[i] = static_cast<std::uint8_t>(std::clamp(std::trunc(std::pow(v, 1.35f) * 255.0f + 0.5f), 0.0f, 255.0f));
    }
  });
  return bytes;
}

// Returns rows of RGBA with equal red, green and blue and alpha 255. Stamp sizes scale with the
// side except for the hairs, whose radius is given in pixels.
std::vector<std::uint8_t> lens_dirt() {
  constexpr int kSide = kLensDirtSide;
  // The random draws come first, in their fixed order; painting follows.
  Xorshift rng;
  std::vector<Stamp> stamps;
  const auto scatter = [&](int count, float r_scale, float r_base, float w_scale, float w_base, StampShape shape) {
    for (int i = 0; i < count; ++i) {
      // Four draws per stamp in a fixed order. Changing a count or the order shifts all later
      // draws and so the rest of the picture.
      const float u1 = rng.next(), u2 = rng.next(), u3 = rng.next(), u4 = rng.next();
      stamps.push_back(Stamp{static_cast<int>(u1 * kSide), static_cast<int>(u2 * kSide),
                             (u3 * r_scale + r_base) * kSide, u4 * w_scale + w_base, shape});
    }
  };
  scatter(34, 0.16f, 0.05f, 0.22f, 0.08f, StampShape::Blob);
  scatter(26, 0.035f, 0.01f, 0.45f, 0.25f, StampShape::Ring);
  scatter(420, 0.005f, 0.0015f, 0.7f, 0.3f, StampShape::Blob);
  for (int hair = 0; hair < 7; ++hair) {
    float x = rng.next(), y = rng.next();
    float heading = rng.next() * 2.0f * kPi;
    const float weight = rng.next() * 0.25f + 0.15f;
    // Gives 120 to 319 steps. At 0.0025 a step a hair can run at most about 0.8 of the side, so it
    // may leave the picture; the painting loop clips it there.
    const int steps = static_cast<int>(rng.next() * 200.0f) + 120;
    for (int step = 0; step < steps; ++step) {
      stamps.push_back(
          Stamp{static_cast<int>(x * kSide), static_cast<int>(y * kSide), 1.28f, weight, StampShape::Blob});
      heading += (rng.next() - 0.5f) * 0.15f;
      x += std::cos(heading) * 0.0025f;
      y += std::sin(heading) * 0.0025f;
    }
  }

  // Each row adds the stamps in their fixed order, so rows can be painted on
  // any thread without changing a sum.
  std::vector<std::uint8_t> rgba(std::size_t{kSide} * kSide * 4);
  tbb::parallel_for(0, kSide, [&](int y) {
    std::vector<float> row(kSide, 0.0f);
    for (const Stamp& st : stamps) {
      // Whole pixels that cover the radius even though the upper bound is exclusive: 1.28 gives 3,
      // so offsets -3 to 2 are tried and the distance test decides.
      const int reach = static_cast<int>(st.radius) + 2;
      if (y < std::max(st.cy - reach, 0) || y >= std::min(st.cy + reach, kSide)) continue;
      const int x0 = std::max(st.cx - reach, 0), x1 = std::min(st.cx + reach, kSide);
      const float dy = static_cast<float>(y - st.cy);
      for (int x = x0; x < x1; ++x) {
        const float dx = static_cast<float>(x - st.cx);
        const float d = std::sqrt(dx * dx + dy * dy) / st.radius;
        if (d < 1.0f) row[static_cast<std::size_t>(x)] += stamp_shape(st.shape, d) * st.weight;
      }
    }
    for (int x = 0; x < kSide; ++x) {
      // Clamped only after all stamps are added, so overlaps build up and then saturate. The byte
      // is cut, not rounded: 0.5 gives 127.
      const float v = std::clamp(std::clamp(row[static_cast<std::size_t>(x)], 0.0f, 1.0f) * 255.0f, 0.0f, 255.0f);
      const auto byte = static_cast<std::uint8_t>(v);
      std::uint8_t* px = &rgba[(static_cast<std::size_t>(y) * kSide + static_cast<std::size_t>(x)) * 4];
      px[0] = px[1] = px[2] = byte;
      px[3] = 255;
    }
  });
  return rgba;
}

}  // namespace tarnis::render::textures
