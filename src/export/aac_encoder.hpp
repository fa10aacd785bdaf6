#pragma once
// Stereo AAC-LC at 256 kbit/s for the exported video's sound, on FFmpeg's
// own "aac" encoder. It takes blocks of 1024 stereo sample frames (2048
// interleaved 16-bit samples) and gives raw access units (no ADTS headers)
// whose time stamps count sample frames:
//
//   auto aac = AacEncoder::open(48000);          // "AAC: ..." on failure
//   auto packets = aac->encode(block, first);    // first = the block's first sample frame
//   ... at the end: aac->drain()
//
// The encoder delays its output by `priming()` sample frames: the first
// packet starts at −priming(). A container keeps these time stamps and the
// stream parameters from `copy_parameters` (the AudioSpecificConfig and the
// priming among them), so that players skip the priming and the sound keeps
// its place against the picture.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "util/result.hpp"

struct AVCodecParameters;

namespace tarnis::export_ {

class AacEncoder {
 public:
  // Interleaved samples of one block: 1024 sample frames of left and right.
  static constexpr std::size_t kBlockSamples = 2048;

  struct Packet {
    std::vector<std::uint8_t> data;
    std::int64_t pts = 0;       // first sample frame, at 1 / sample rate
    std::int64_t duration = 0;  // sample frames
  };

  // An encoder for `sample_rate` samples per second per channel; "AAC: "
  // and the library's text when it cannot be opened (a sample rate it
  // refuses too).
  static util::Result<AacEncoder> open(std::uint32_t sample_rate);

  AacEncoder(AacEncoder&&) noexcept;
  AacEncoder& operator=(AacEncoder&&) noexcept;
  ~AacEncoder();

  // Encodes one block whose first sample frame is `first_frame`; the
  // packets that are ready (none at first, while the encoder fills its delay).
  util::Result<std::vector<Packet>> encode(std::span<const std::int16_t, kBlockSamples> block,
                                           std::int64_t first_frame);
  // Ends the input and returns the packets still held. Once only.
  util::Result<std::vector<Packet>> drain();

  // The encoder's parameters (codec, rate, layout, AudioSpecificConfig,
  // priming) written into a stream's parameters.
  util::Result<void> copy_parameters(AVCodecParameters* into) const;

  std::uint32_t sample_rate() const;
  // Sample frames of delay before the first encoded sound.
  std::int64_t priming() const;

 private:
  struct Impl;
  explicit AacEncoder(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnis::export_
