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

const SrgbEncoder& SrgbEncoder::get() {
  static const SrgbEncoder encoder;
  return encoder;
}

FrameAccumulator::FrameAccumulator(std::uint32_t width, std::uint32_t height)
    : width_(width),
      height_(height),
      sum_(std::size_t{width} * height * 3, 0.0f),
      max_(std::size_t{width} * height * 3, 0.0f) {}

void FrameAccumulator::reset() {
  std::fill(sum_.begin(), sum_.end(), 0.0f);
  std::fill(max_.begin(), max_.end(), 0.0f);
  count_ = 0;
}

bool FrameAccumulator::add_rgba8(std::span<const std::uint8_t> rgba) {
  const std::size_t row_pixels = width_;
  if (rgba.size() / 4 < row_pixels * height_) return false;
  const std::array<float, 256>& table = srgb_to_linear();
  const std::size_t row_values = row_pixels * 3;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, height_, kRowsPerTask), [&](const auto& rows) {
    // A row's linear values first (a table look-up per byte), then the sums
    // and maxima in straight loops over floats that the compiler turns into
    // vector instructions; each value is added in the same order as before.
    thread_local std::vector<float> row;
    row.resize(row_values);
    float* __restrict linear = row.data();
    for (std::size_t y = rows.begin(); y != rows.end(); ++y) {
      const std::uint8_t* __restrict in = rgba.data() + y * row_pixels * 4;
      float* __restrict sum = sum_.data() + y * row_values;
      float* __restrict max = max_.data() + y * row_values;
      for (std::size_t p = 0; p < row_pixels; ++p) {
        linear[3 * p] = table[in[4 * p]];
        linear[3 * p + 1] = table[in[4 * p + 1]];
        linear[3 * p + 2] = table[in[4 * p + 2]];
      }
      for (std::size_t i = 0; i < row_values; ++i) {
        const float v = linear[i];
        sum[i] += v;
        max[i] = max[i] < v ? v : max[i];
      }
    }
  });
  ++count_;
  return true;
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
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, height_, kRowsPerTask), [&](const auto& rows) {
    for (std::size_t y = rows.begin(); y != rows.end(); ++y) {
      const float* sum = sum_.data() + y * row_pixels * 3;
      const float* max = max_.data() + y * row_pixels * 3;
      std::uint8_t* o = out.data() + y * row_pixels * 4;
      for (std::size_t p = 0; p < row_pixels; ++p) {
        for (std::size_t c = 0; c < 3; ++c) {
          const float a = sum[3 * p + c] * k;
          o[4 * p + c] = encode((max[3 * p + c] - a) * mix + a);
        }
        o[4 * p + 3] = 255;
      }
    }
  });
  return true;
}

}  // namespace tarnis::export_
