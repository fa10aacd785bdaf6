#include "export/frame_accumulator.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace tarnis::export_ {
namespace {

std::array<float, 256> make_srgb_table() {
  std::array<float, 256> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    const float c = static_cast<float>(i) / 255.0f;
    table[i] = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
  }
  return table;
}

// Rows per task: a few hundred kilobytes of sums each, so that small
// pictures stay on one thread and large ones spread over every core.
constexpr std::size_t kRowsPerTask = 16;

// Adds the linear values of N sample rows (RGBA codes) to a row of R, G, B
// sums. Each sum takes the N samples in their order while it is in a
// register, so the result has the bits of N adds one after the other; the
// count is fixed so that the rows' pointers stay in registers.
template <std::size_t N>
void add_decoded(const std::uint8_t* const* rows, std::size_t pixels, const float* __restrict decode,
                 float* __restrict sum) {
  const std::uint8_t* in[N];
  for (std::size_t k = 0; k < N; ++k) in[k] = rows[k];
  for (std::size_t p = 0; p < pixels; ++p) {
    float r = sum[3 * p], g = sum[3 * p + 1], b = sum[3 * p + 2];
    for (std::size_t k = 0; k < N; ++k) {
      const std::uint8_t* px = in[k] + 4 * p;
      r += decode[px[0]];
      g += decode[px[1]];
      b += decode[px[2]];
    }
    sum[3 * p] = r;
    sum[3 * p + 1] = g;
    sum[3 * p + 2] = b;
  }
}

}  // namespace

const std::array<float, 256>& FrameAccumulator::srgb_to_linear() {
  static const std::array<float, 256> table = make_srgb_table();
  return table;
}

std::uint8_t linear_to_srgb8(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  const float s = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 0.41666666f) - 0.055f;
  const float byte = s * 255.0f + 0.5f;
  // Written so that NaN (which every comparison refuses) ends as 0.
  if (!(byte > 0.0f)) return 0;
  if (byte >= 255.0f) return 255;
  return static_cast<std::uint8_t>(byte);
}

SrgbEncoder::SrgbEncoder() {
  constexpr std::uint32_t one = 0x3F800000u;  // the bits of 1.0f
  const auto byte_at = [](std::uint32_t bits) { return linear_to_srgb8(std::bit_cast<float>(bits)); };
  threshold_[0] = 0.0f;
  for (std::uint32_t b = 1; b < 256; ++b) {
    // The smallest bit pattern in [0, 1] whose byte reaches b: positive
    // floats order as their bits do.
    std::uint32_t lo = 0, hi = one;
    while (lo < hi) {
      const std::uint32_t mid = lo + (hi - lo) / 2;
      if (byte_at(mid) >= b) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    threshold_[b] = std::bit_cast<float>(lo);
  }
  threshold_[256] = std::numeric_limits<float>::infinity();
  start_.resize((one >> kShift) + 1);
  for (std::uint32_t i = 0; i < start_.size(); ++i) start_[i] = byte_at(i << kShift);
  for (std::uint32_t i = 0; i + 1 < start_.size(); ++i) {
    const int inside = byte_at(((i + 1) << kShift) - 1) - start_[i];
    steps_ = std::max(steps_, inside);
  }
}

void SrgbEncoder::rgb_to_rgba8(const float* rgb, std::size_t pixels, std::uint8_t* out) const {
  const std::uint8_t* const start = start_.data();
  const float* const threshold = threshold_.data();
  const int steps = steps_;
  for (std::size_t p = 0; p < pixels; ++p) {
    out[4 * p] = encode(start, threshold, steps, rgb[3 * p]);
    out[4 * p + 1] = encode(start, threshold, steps, rgb[3 * p + 1]);
    out[4 * p + 2] = encode(start, threshold, steps, rgb[3 * p + 2]);
    out[4 * p + 3] = 255;
  }
}

const SrgbEncoder& SrgbEncoder::get() {
  static const SrgbEncoder encoder;
  return encoder;
}

FrameAccumulator::FrameAccumulator(std::uint32_t width, std::uint32_t height)
    : width_(width),
      height_(height),
      sum_(std::size_t{width} * height * 3, 0.0f),
      max_codes_(std::size_t{width} * height * 4, 0) {}

void FrameAccumulator::reset() {
  std::fill(sum_.begin(), sum_.end(), 0.0f);
  std::fill(max_codes_.begin(), max_codes_.end(), std::uint8_t{0});
  count_ = 0;
}

bool FrameAccumulator::add_rgba8(std::span<const std::uint8_t> rgba) { return add_rgba8(std::span(&rgba, 1)); }

bool FrameAccumulator::add_rgba8(std::span<const std::span<const std::uint8_t>> samples) {
  const std::size_t row_pixels = width_;
  for (const std::span<const std::uint8_t> rgba : samples) {
    if (rgba.size() / 4 < row_pixels * height_) return false;
  }
  const float* table = srgb_to_linear().data();
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, height_, kRowsPerTask), [&](const auto& rows) {
    // Row by row, every sample of the batch while the row's sums are in
    // the cache; each sum takes the samples in their order. The sizes are
    // local: the byte stores of the maxima could otherwise alias them, and
    // the loops would not become vector instructions.
    const std::size_t values = row_pixels * 3, bytes = row_pixels * 4;
    const float* __restrict decode = table;
    const std::size_t n = samples.size();
    std::vector<const std::uint8_t*> in(n);
    for (std::size_t y = rows.begin(); y != rows.end(); ++y) {
      float* __restrict sum = sum_.data() + y * values;
      std::uint8_t* __restrict max = max_codes_.data() + y * bytes;
      for (std::size_t k = 0; k < n; ++k) in[k] = samples[k].data() + y * bytes;
      const std::uint8_t* const* rows_in = in.data();
      for (std::size_t k = 0; k < n;) {
        const std::size_t left = n - k;
        const std::size_t group = left >= 8 ? 8 : left >= 4 ? 4 : 1;
        if (group == 8) {
          add_decoded<8>(rows_in + k, row_pixels, decode, sum);
        } else if (group == 4) {
          add_decoded<4>(rows_in + k, row_pixels, decode, sum);
        } else {
          add_decoded<1>(rows_in + k, row_pixels, decode, sum);
        }
        k += group;
      }
      // The brightest code, byte by byte (alpha too: it is never read).
      for (std::size_t k = 0; k < n; ++k) {
        const std::uint8_t* __restrict row = rows_in[k];
        for (std::size_t i = 0; i < bytes; ++i) max[i] = std::max(max[i], row[i]);
      }
    }
  });
  count_ += static_cast<std::uint32_t>(samples.size());
  return true;
}

std::uint32_t FrameAccumulator::samples_per_batch(std::uint32_t width, std::uint32_t height) {
  constexpr std::uint64_t kHeldBytes = 256ull << 20;
  constexpr std::uint64_t kMostSamples = 8;
  const std::uint64_t picture = std::max<std::uint64_t>(std::uint64_t{width} * height * 4, 1);
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(kHeldBytes / picture, 1, kMostSamples));
}

std::vector<float> FrameAccumulator::max() const {
  const std::array<float, 256>& table = srgb_to_linear();
  std::vector<float> out(sum_.size());
  for (std::size_t p = 0; p < out.size() / 3; ++p) {
    for (std::size_t c = 0; c < 3; ++c) out[3 * p + c] = table[max_codes_[4 * p + c]];
  }
  return out;
}

std::vector<std::uint8_t> FrameAccumulator::to_rgba8(float mix) const {
  std::vector<std::uint8_t> out(std::size_t{width_} * height_ * 4);
  to_rgba8(mix, out);
  return out;
}

bool FrameAccumulator::to_rgba8(float mix, std::span<std::uint8_t> out) const {
  const std::size_t row_pixels = width_;
  if (out.size() / 4 < row_pixels * height_) return false;
  const float k = 1.0f / static_cast<float>(std::max(count_, 1u));
  const SrgbEncoder& encode = SrgbEncoder::get();
  const std::array<float, 256>& table = srgb_to_linear();
  const float* __restrict decode = table.data();
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, height_, kRowsPerTask), [&](const auto& rows) {
    // A row's linear values first, in a straight float loop, then their
    // bytes in one call that keeps the encoder's table in locals.
    std::vector<float> linear(row_pixels * 3);
    float* __restrict v = linear.data();
    for (std::size_t y = rows.begin(); y != rows.end(); ++y) {
      const float* __restrict sum = sum_.data() + y * row_pixels * 3;
      const std::uint8_t* __restrict max = max_codes_.data() + y * row_pixels * 4;
      for (std::size_t p = 0; p < row_pixels; ++p) {
        for (std::size_t c = 0; c < 3; ++c) {
          const float a = sum[3 * p + c] * k;
          v[3 * p + c] = (decode[max[4 * p + c]] - a) * mix + a;
        }
      }
      encode.rgb_to_rgba8(v, row_pixels, out.data() + y * row_pixels * 4);
    }
  });
  return true;
}

}  // namespace tarnis::export_
