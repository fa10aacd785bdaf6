/*
 * Turns one RGBA picture into another size with a separable triangle filter. Both entry points end
 * in resize_into, which checks the sizes and then hands the work to the fixed-point resize_bytes
 * or the float resize_linear. Either way triangle_taps first works out, for each axis, which input
 * pixels feed each output pixel and with what weight. The float path also goes through the sRGB
 * tables, which are built once and then only read, so bands running on several threads share them
 * without a lock.
 */
#include "picture/resize.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include "picture/resize_taps.hpp"

namespace tarnis::picture {

namespace detail {

// Builds the taps of one axis; both sizes must be above 0. For 4 pixels to 2, output 0 has its
// centre at 0.5 and a reach of 2, so it covers -1..2 with weights 0.25, 0.75, 0.75, 0.25. Pixel -1
// folds onto pixel 0, leaving shares of 0.5, 0.375 and 0.125, or 8192, 6144 and 2048 in fixed
// point.
Taps triangle_taps(std::uint32_t from, std::uint32_t to) {
  Taps t;
  t.first.resize(to);
  t.count.resize(to);
  t.offset.resize(to);
  const double scale = static_cast<double>(from) / static_cast<double>(to);
  // Never below one input pixel: enlarging 2 to 4, output 1 has its centre at 0.25 and blends
  // pixels 0 and 1 by 0.75 and 0.25.
  const double reach = std::max(scale, 1.0);
  std::vector<double> raw;
  for (std::uint32_t i = 0; i < to; ++i) {
    const double centre = (i + 0.5) * scale - 0.5;
    const auto lo = static_cast<std::int64_t>(std::ceil(centre - reach));
    const auto hi = static_cast<std::int64_t>(std::floor(centre + reach));
    const auto clamp = [&](std::int64_t v) { return std::clamp<std::int64_t>(v, 0, std::int64_t{from} - 1); };
    const auto a = static_cast<std::uint32_t>(clamp(lo));
    const auto b = static_cast<std::uint32_t>(clamp(hi));
    raw.assign(b - a + 1, 0.0);
    double sum = 0.0;
    for (std::int64_t j = lo; j <= hi; ++j) {
      const double wgt = std::max(0.0, 1.0 - std::abs(static_cast<double>(j) - centre) / reach);
      raw[static_cast<std::size_t>(clamp(j) - a)] += wgt;
      sum += wgt;
    }
    t.first[i] = a;
    t.count[i] = b - a + 1;
    // One offset serves both `weights` and `fixed`, so the two must grow in step.
    t.offset[i] = static_cast<std::uint32_t>(t.fixed.size());
    int given = 0;
    std::size_t biggest = 0;
    for (std::size_t k = 0; k < raw.size(); ++k) {
      const double share = sum > 0.0 ? raw[k] / sum : (k == 0 ? 1.0 : 0.0);
      const int q = static_cast<int>(std::lround(share * 16384.0));
      t.weights.push_back(static_cast<float>(share));
      t.fixed.push_back(static_cast<std::uint16_t>(q));
      given += q;
      if (raw[k] > raw[biggest]) biggest = k;
    }
    // Rounding can miss 2^14: three equal shares give 3 × 5461 = 16383. The biggest tap takes the
    // difference, where it shows least, so that a flat area keeps its exact value.
    std::uint16_t& top = t.fixed[t.offset[i] + biggest];
    top = static_cast<std::uint16_t>(top + (16384 - given));
  }
  return t;
}

}  // namespace detail

namespace {

// sRGB bytes to linear light, and back through a fine table (the curve is
// steep near black, hence 16384 steps).
struct SrgbTables {
  std::array<float, 256> to_linear{};
  std::vector<std::uint8_t> to_srgb;
  SrgbTables() : to_srgb(16384) {
    for (int i = 0; i < 256; ++i) {
      const float c = static_cast<float>(i) / 255.0f;
      to_linear[static_cast<std::size_t>(i)] = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    }
    for (std::size_t i = 0; i < to_srgb.size(); ++i) {
      // Each entry holds the byte for the middle of its step, because linear_to_srgb truncates to
      // find the index.
      const float l = (static_cast<float>(i) + 0.5f) / static_cast<float>(to_srgb.size());
      const float c = l <= 0.0031308f ? l * 12.92f : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
      to_srgb[i] = static_cast<std::uint8_t>(std::clamp(std::lround(c * 255.0f), 0L, 255L));
    }
  }
};

const SrgbTables& tables() {
  static const SrgbTables t;
  return t;
}

// kSrgbAlpha, in float. Separable, in bands of output rows: each band
// filters the input rows it needs across into a small float buffer (a
// band's neighbours filter a few of the same rows again), then down into
// bytes. Small buffers keep the work in cache and spare the page faults of
// a full-size one.
void resize_linear(const RgbaRows& in, std::uint8_t* out, std::uint32_t out_width, std::uint32_t out_height) {
  const SrgbTables& t = tables();
  const detail::Taps across = detail::triangle_taps(in.width, out_width);
  const detail::Taps down = detail::triangle_taps(in.height, out_height);
  const std::size_t row_floats = std::size_t{out_width} * 4;
  // Keeps the colour of clear pixels when a whole footprint is clear.
  constexpr float kEpsilon = 1.0f / (1 << 20) / (1 << 20);
  struct Buffers {
    std::vector<float> rows;
    std::vector<float> sum;
  };
  // One pair of buffers per thread, reused by the bands it runs; bands write separate output rows,
  // so nothing else needs guarding.
  tbb::enumerable_thread_specific<Buffers> buffers;
  tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, out_height, 32), [&](const auto& range) {
    // Both ends of a tap window only move forward from one output row to the next, so the band's
    // first and last rows bound every input row it reads.
    const std::uint32_t first_row = down.first[range.begin()];
    const std::uint32_t last = range.end() - 1;
    const std::uint32_t end_row = down.first[last] + down.count[last];
    Buffers& local = buffers.local();
    std::vector<float>& rows = local.rows;
    // Only ever grows. Old values may remain in it, but each row the band needs is overwritten
    // before the pass down reads it.
    rows.resize(std::max(rows.size(), static_cast<std::size_t>(end_row - first_row) * row_floats));
    for (std::uint32_t y = first_row; y < end_row; ++y) {
      const std::uint8_t* src = in.pixels + std::size_t{y} * in.stride;
      float* dst = &rows[(y - first_row) * row_floats];
      for (std::uint32_t o = 0; o < out_width; ++o) {
        float acc[4] = {0, 0, 0, 0};
        const std::uint8_t* p = src + std::size_t{across.first[o]} * 4;
        const float* wt = &across.weights[across.offset[o]];
        for (std::uint32_t k = 0; k < across.count[o]; ++k, p += 4) {
          const float w = wt[k];
          // A clear pixel weighs 2^-40 instead of 0: lost beside any visible alpha, yet enough to
          // divide by when all the taps are clear, while the alpha written still rounds to 0.
          const float a = static_cast<float>(p[3]) / 255.0f + kEpsilon;
          acc[0] += w * t.to_linear[p[0]] * a;
          acc[1] += w * t.to_linear[p[1]] * a;
          acc[2] += w * t.to_linear[p[2]] * a;
          acc[3] += w * a;
        }
        std::copy(acc, acc + 4, dst + std::size_t{o} * 4);
      }
    }
    std::vector<float>& sum = local.sum;
    sum.resize(row_floats);
    for (std::uint32_t o = range.begin(); o != range.end(); ++o) {
      std::fill(sum.begin(), sum.end(), 0.0F);
      const float* wt = &down.weights[down.offset[o]];
      for (std::uint32_t k = 0; k < down.count[o]; ++k) {
        const float w = wt[k];
        const float* src = &rows[(down.first[o] + k - first_row) * row_floats];
        for (std::size_t i = 0; i < row_floats; ++i) sum[i] += w * src[i];
      }
      std::uint8_t* dst = out + std::size_t{o} * row_floats;
      for (std::size_t i = 0; i < row_floats; i += 4) {
        // Divides the alpha weighting back out. Opaque white and clear black in equal parts sum to
        // colour 0.5 and alpha 0.5, which gives white at alpha 128, not grey.
        const float inv = sum[i + 3] > 0.0f ? 1.0f / sum[i + 3] : 0.0f;
        dst[i] = linear_to_srgb(sum[i] * inv);
        dst[i + 1] = linear_to_srgb(sum[i + 1] * inv);
        dst[i + 2] = linear_to_srgb(sum[i + 2] * inv);
        dst[i + 3] = static_cast<std::uint8_t>(std::clamp(std::lround(sum[i + 3] * 255.0f), 0L, 255L));
      }
    }
  });
}

}  // namespace

float srgb_to_linear(std::uint8_t byte) { return tables().to_linear[byte]; }

// Out-of-range input lands on an end of the table: 1.0 gives index 16384, clamped to 16383, which
// holds 255.
std::uint8_t linear_to_srgb(float linear) {
  const auto& t = tables().to_srgb;
  const auto i = static_cast<long>(linear * static_cast<float>(t.size()));
  return t[static_cast<std::size_t>(std::clamp(i, 0L, static_cast<long>(t.size()) - 1))];
}

void resize_into(const RgbaRows& in, std::span<std::uint8_t> out, std::uint32_t out_width, std::uint32_t out_height,
                 Light light, std::uint32_t out_channels) {
  // Three channels count only with kBytes; any other combination writes four, and `out` must have
  // room for them.
  const std::size_t channels = light == Light::kBytes && out_channels == 3 ? 3 : 4;
  if (in.pixels == nullptr || in.width == 0 || in.height == 0 || out_width == 0 || out_height == 0) return;
  // RgbaRows carries no byte count, so the caller must make sure that `height` rows are readable
  // at `pixels`.
  if (in.stride < std::size_t{in.width} * 4 || out.size() < std::size_t{out_width} * out_height * channels) return;
  if (light == Light::kBytes) {
    detail::resize_bytes(in, out.data(), out_width, out_height, channels);
  } else {
    resize_linear(in, out.data(), out_width, out_height);
  }
}

std::vector<std::uint8_t> resize(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                 std::uint32_t out_width, std::uint32_t out_height, Light light,
                                 std::uint32_t out_channels) {
  // Must match the rule in resize_into, which writes nothing into a buffer smaller than it
  // expects.
  const std::size_t channels = light == Light::kBytes && out_channels == 3 ? 3 : 4;
  std::vector<std::uint8_t> out(std::size_t{out_width} * out_height * channels);
  // Input too short for its stated size gives a zero-filled picture of the full output size, not
  // an empty vector.
  if (rgba.size() < std::size_t{width} * height * 4) return out;
  resize_into(RgbaRows{rgba.data(), width, height, std::size_t{width} * 4}, out, out_width, out_height, light,
              out_channels);
  return out;
}

}  // namespace tarnis::picture
