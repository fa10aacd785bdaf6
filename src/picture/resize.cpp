#include "picture/resize.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

namespace tarnis::picture {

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

// Per output sample: the first input sample and its normalised weights.
// The triangle's half-width is max(in / out, 1) input samples.
struct Taps {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> start;  // offset of each output's weights; one more entry at the end
  std::vector<float> weights;
};

Taps triangle_taps(std::uint32_t in, std::uint32_t out) {
  const double f = static_cast<double>(out) / in;
  const double s = std::min(f, 1.0);
  const double radius = 1.0 / s;
  Taps taps;
  taps.first.resize(out);
  taps.start.resize(std::size_t{out} + 1);
  for (std::uint32_t o = 0; o < out; ++o) {
    const double centre = (o + 0.5) / f;
    const auto lo = static_cast<std::int64_t>(std::floor(centre - radius - 0.5));
    const auto hi = static_cast<std::int64_t>(std::ceil(centre + radius - 0.5));
    const std::int64_t first = std::clamp<std::int64_t>(lo, 0, in - 1);
    const std::int64_t last = std::clamp<std::int64_t>(hi, 0, in - 1);
    taps.first[o] = static_cast<std::uint32_t>(first);
    taps.start[o] = static_cast<std::uint32_t>(taps.weights.size());
    const std::size_t base = taps.weights.size();
    taps.weights.resize(base + static_cast<std::size_t>(last - first + 1), 0.0F);
    double total = 0;
    for (std::int64_t n = lo; n <= hi; ++n) {
      const double w = 1.0 - std::abs((n + 0.5 - centre) * s);
      if (w <= 0) continue;
      taps.weights[base + static_cast<std::size_t>(std::clamp<std::int64_t>(n, 0, in - 1) - first)] +=
          static_cast<float>(w);
      total += w;
    }
    for (std::size_t k = base; k < taps.weights.size(); ++k) {
      taps.weights[k] = static_cast<float>(taps.weights[k] / total);
    }
  }
  taps.start[out] = static_cast<std::uint32_t>(taps.weights.size());
  return taps;
}

}  // namespace

float srgb_to_linear(std::uint8_t byte) { return tables().to_linear[byte]; }

std::uint8_t linear_to_srgb(float linear) {
  const auto& t = tables().to_srgb;
  const auto i = static_cast<long>(linear * static_cast<float>(t.size()));
  return t[static_cast<std::size_t>(std::clamp(i, 0L, static_cast<long>(t.size()) - 1))];
}

std::vector<std::uint8_t> resize(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                 std::uint32_t out_width, std::uint32_t out_height, Light light,
                                 std::uint32_t out_channels) {
  if (light == Light::kSrgbAlpha) out_channels = 4;
  const std::size_t channels = out_channels == 3 ? 3 : 4;
  std::vector<std::uint8_t> out(std::size_t{out_width} * out_height * channels);
  if (width == 0 || height == 0 || out.empty() || rgba.size() < std::size_t{width} * height * 4) return out;
  const SrgbTables& t = tables();
  // Separable, in bands of output rows: each band filters the input rows it
  // needs across into a small float buffer (a band's neighbours filter a
  // few of the same rows again), then down into bytes. Small buffers keep
  // the work in cache and spare the page faults of a full-size one.
  const Taps across = triangle_taps(width, out_width);
  const Taps down = triangle_taps(height, out_height);
  const std::size_t row_floats = std::size_t{out_width} * channels;
  // Keeps the colour of clear pixels when a whole footprint is clear.
  constexpr float kEpsilon = 1.0f / (1 << 20) / (1 << 20);
  struct Buffers {
    std::vector<float> rows;
    std::vector<float> sum;
  };
  tbb::enumerable_thread_specific<Buffers> buffers;
  tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, out_height, 32), [&](const auto& range) {
    const std::uint32_t first_row = down.first[range.begin()];
    const std::uint32_t last = range.end() - 1;
    const std::uint32_t end_row = down.first[last] + (down.start[last + 1] - down.start[last]);
    Buffers& local = buffers.local();
    std::vector<float>& rows = local.rows;
    rows.resize(std::max(rows.size(), static_cast<std::size_t>(end_row - first_row) * row_floats));
    for (std::uint32_t y = first_row; y < end_row; ++y) {
      const std::uint8_t* src = &rgba[std::size_t{y} * width * 4];
      float* dst = &rows[(y - first_row) * row_floats];
      for (std::uint32_t o = 0; o < out_width; ++o) {
        float acc[4] = {0, 0, 0, 0};
        const std::uint8_t* p = src + std::size_t{across.first[o]} * 4;
        for (std::uint32_t k = across.start[o]; k < across.start[o + 1]; ++k, p += 4) {
          const float w = across.weights[k];
          if (light == Light::kBytes) {
            for (std::size_t c = 0; c < channels; ++c) acc[c] += w * p[c];
          } else {
            const float a = static_cast<float>(p[3]) / 255.0f + kEpsilon;
            acc[0] += w * t.to_linear[p[0]] * a;
            acc[1] += w * t.to_linear[p[1]] * a;
            acc[2] += w * t.to_linear[p[2]] * a;
            acc[3] += w * a;
          }
        }
        std::copy(acc, acc + channels, dst + std::size_t{o} * channels);
      }
    }
    std::vector<float>& sum = local.sum;
    sum.resize(row_floats);
    for (std::uint32_t o = range.begin(); o != range.end(); ++o) {
      std::fill(sum.begin(), sum.end(), 0.0F);
      std::uint32_t row = down.first[o];
      for (std::uint32_t k = down.start[o]; k < down.start[o + 1]; ++k, ++row) {
        const float w = down.weights[k];
        const float* src = &rows[(row - first_row) * row_floats];
        for (std::size_t i = 0; i < row_floats; ++i) sum[i] += w * src[i];
      }
      std::uint8_t* dst = &out[std::size_t{o} * row_floats];
      if (light == Light::kBytes) {
        for (std::size_t i = 0; i < row_floats; ++i) {
          dst[i] = static_cast<std::uint8_t>(std::clamp(sum[i] + 0.5F, 0.0F, 255.0F));
        }
        continue;
      }
      for (std::size_t i = 0; i < row_floats; i += 4) {
        const float inv = sum[i + 3] > 0.0f ? 1.0f / sum[i + 3] : 0.0f;
        dst[i] = linear_to_srgb(sum[i] * inv);
        dst[i + 1] = linear_to_srgb(sum[i + 1] * inv);
        dst[i + 2] = linear_to_srgb(sum[i + 2] * inv);
        dst[i + 3] = static_cast<std::uint8_t>(std::clamp(std::lround(sum[i + 3] * 255.0f), 0L, 255L));
      }
    }
  });
  return out;
}

}  // namespace tarnis::picture
