#include "session/comp_frames.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace tarnis::session {

namespace {

// Output rows per band: big enough that the input rows filtered twice (at
// the joins of neighbouring bands) are few, small enough that an
// 8000-pixel-wide frame spreads over every core.
constexpr std::uint32_t kBandRows = 32;

// The taps of a triangle filter shrinking `from` samples to `to`: output i
// centred at (i + 0.5) × from / to, reaching one output pixel's width
// either side, its weights summing to exactly 2^14. Taps past an edge fold
// onto the edge sample.
struct Taps {
  std::vector<std::uint32_t> first, count, offset;
  std::vector<std::uint16_t> weights;
};

Taps triangle_taps(std::uint32_t from, std::uint32_t to) {
  Taps t;
  t.first.resize(to);
  t.count.resize(to);
  t.offset.resize(to);
  const double scale = static_cast<double>(from) / static_cast<double>(to);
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
    t.offset[i] = static_cast<std::uint32_t>(t.weights.size());
    int given = 0;
    std::size_t biggest = 0;
    for (std::size_t k = 0; k < raw.size(); ++k) {
      const int q = sum > 0.0 ? static_cast<int>(std::lround(raw[k] / sum * 16384.0)) : (k == 0 ? 16384 : 0);
      t.weights.push_back(static_cast<std::uint16_t>(q));
      given += q;
      if (raw[k] > raw[biggest]) biggest = k;
    }
    // Rounding leftovers go to the largest tap, so a flat colour stays exact.
    t.weights[t.offset[i] + biggest] = static_cast<std::uint16_t>(t.weights[t.offset[i] + biggest] + (16384 - given));
  }
  return t;
}

}  // namespace

bool frame_readable(const video::VideoFrame& frame) {
  if (frame.width == 0 || frame.height == 0 || !frame.pixels) return false;
  if (!video::within_frame_bound(frame.width, frame.height)) return false;
  return std::uint64_t{frame.stride} >= std::uint64_t{frame.width} * 4;
}

video::VideoFrame downscale_rgba(video::VideoFrame frame, std::uint32_t limit) {
  if (frame.width <= limit && frame.height <= limit) return frame;
  if (!frame_readable(frame)) return frame;

  const float s = static_cast<float>(limit) / static_cast<float>(std::max(frame.width, frame.height));
  const auto side = [&](std::uint32_t v) {
    const auto scaled = static_cast<std::uint32_t>(static_cast<float>(v) * s);
    return std::clamp<std::uint32_t>(scaled, 1, std::max<std::uint32_t>(limit, 1));
  };
  const std::uint32_t w = side(frame.width);
  const std::uint32_t h = side(frame.height);
  const std::size_t out_stride = std::size_t{w} * 4;

  auto out = std::make_shared<video::FrameBytes>(out_stride * h);
  const std::uint8_t* in = frame.pixels.get();
  std::uint8_t* dst = out->data();

  // Separable triangle filter in 14-bit fixed point, in bands of output
  // rows on the pool: each band filters across only the input rows its
  // vertical taps reach, then down. The four channels are filtered alike
  // (no alpha weighting): composition pictures are opaque.
  const Taps across = triangle_taps(frame.width, w);
  const Taps down = triangle_taps(frame.height, h);
  tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, h, kBandRows), [&](const tbb::blocked_range<std::uint32_t>& r) {
    const std::uint32_t first = down.first[r.begin()];
    const std::uint32_t last = down.first[r.end() - 1] + down.count[r.end() - 1];
    const std::size_t row_values = std::size_t{w} * 4;
    // Left uninitialised: every value is written before it is read.
    const std::unique_ptr<std::uint16_t[]> rows(new std::uint16_t[row_values * (last - first)]);
    for (std::uint32_t y = first; y < last; ++y) {
      const std::uint8_t* src = in + std::size_t{y} * frame.stride;
      std::uint16_t* out_row = rows.get() + row_values * (y - first);
      for (std::uint32_t x = 0; x < w; ++x) {
        std::uint32_t acc[4] = {0, 0, 0, 0};
        const std::uint8_t* p = src + std::size_t{across.first[x]} * 4;
        const std::uint16_t* wt = &across.weights[across.offset[x]];
        for (std::uint32_t k = 0; k < across.count[x]; ++k, p += 4) {
          for (int c = 0; c < 4; ++c) acc[c] += std::uint32_t{wt[k]} * p[c];
        }
        // 255 × 2^14 >> 6 keeps 8 fraction bits within 16 bits.
        for (int c = 0; c < 4; ++c) out_row[std::size_t{x} * 4 + c] = static_cast<std::uint16_t>((acc[c] + 32) >> 6);
      }
    }
    std::vector<std::uint32_t> acc(row_values);
    for (std::uint32_t y = r.begin(); y < r.end(); ++y) {
      std::fill(acc.begin(), acc.end(), 0U);
      const std::uint16_t* wt = &down.weights[down.offset[y]];
      for (std::uint32_t k = 0; k < down.count[y]; ++k) {
        const std::uint16_t* src = rows.get() + row_values * (down.first[y] + k - first);
        const std::uint32_t wk = wt[k];
        for (std::size_t i = 0; i < row_values; ++i) acc[i] += wk * src[i];
      }
      std::uint8_t* out_row = dst + out_stride * y;
      for (std::size_t i = 0; i < row_values; ++i)
        out_row[i] = static_cast<std::uint8_t>(std::min<std::uint32_t>((acc[i] + (1U << 21)) >> 22, 255));
    }
  });

  video::VideoFrame result;
  result.pixels = video::share_pixels(out);
  result.seq = frame.seq;
  result.rate = frame.rate;
  result.width = w;
  result.height = h;
  result.stride = static_cast<std::uint32_t>(out_stride);
  return result;
}

}  // namespace tarnis::session
