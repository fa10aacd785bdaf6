#include <algorithm>
#include <cmath>
#include <cstdint>

#include "audio/decoded_audio.hpp"

namespace tarnis::audio {

namespace {

// f64 to u64 as a saturating cast: NaN and negatives are 0, values past the
// range the largest u64.
std::uint64_t saturate_u64(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(v);
}

}  // namespace

DecodedAudio resample(const DecodedAudio& in, std::uint32_t out_rate) {
  // Music without a rate has no timing to resample by (the decoder never
  // makes it): passed on unchanged like a same-rate copy.
  if (out_rate == 0 || out_rate == in.rate || in.rate == 0) return in;

  const std::uint64_t n = in.samples.size() / 2;
  DecodedAudio out;
  out.rate = out_rate;
  // Capped where 2·m would not fit a list at all, so that the allocation
  // fails instead of the count wrapping round.
  const std::uint64_t m = std::min<std::uint64_t>(
      saturate_u64(std::floor(static_cast<double>(n) * out_rate / in.rate)), out.samples.max_size() / 2);
  const double step = static_cast<double>(in.rate) / out_rate;
  out.samples.resize(2 * m);
  if (n == 0) return out;
  const float* src = in.samples.data();
  float* dst = out.samples.data();
  // Signed indices: every count here is far below 2^63, and the signed
  // conversions to and from f64 are single instructions where the unsigned
  // ones are not.
  const auto last = static_cast<std::int64_t>(n - 1);
  const auto count = static_cast<std::int64_t>(m);
  for (std::int64_t i = 0; i < count; ++i) {
    const double pos = static_cast<double>(i) * step;
    // pos stays below n by construction; the clamp keeps a rounding slip
    // from ever reading past the input.
    const std::int64_t i0 = std::min(static_cast<std::int64_t>(pos), last);
    const std::int64_t i1 = std::min(i0 + 1, last);
    const float f = static_cast<float>(pos - static_cast<double>(i0));
    const float l0 = src[2 * i0];
    const float r0 = src[2 * i0 + 1];
    dst[2 * i] = l0 + (src[2 * i1] - l0) * f;
    dst[2 * i + 1] = r0 + (src[2 * i1 + 1] - r0) * f;
  }
  return out;
}

}  // namespace tarnis::audio
