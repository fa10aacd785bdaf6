#pragma once
// A song decoded into memory: what the decoder makes, the analysis reads and
// the player plays.

#include <cstdint>
#include <vector>

namespace tarnis::audio {

struct DecodedAudio {
  std::vector<float> samples;  // interleaved stereo: left, right, left, right ...; even count
  std::uint32_t rate = 0;      // Hz

  std::uint64_t frames() const { return samples.size() / 2; }
  bool operator==(const DecodedAudio&) const = default;
};

// Linear interpolation between neighbouring frames, per channel, to
// `out_rate`; a copy when the rate is 0 or already the input's (or the
// input has no rate). No anti-alias filter. Never reads past the input.
DecodedAudio resample(const DecodedAudio& in, std::uint32_t out_rate);

}  // namespace tarnis::audio
