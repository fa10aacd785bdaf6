#pragma once
// The average of several rendered samples of one output picture: what makes
// an exported frame anti-aliased, motion-blurred or a long exposure.
//
//   export_::FrameAccumulator acc(1920, 1080);   // once per export
//   acc.reset();                                  // before each output picture
//   for (each sample) acc.add_rgba8(read_back);   // 8-bit sRGB RGBA, 1920 x 1080
//   std::vector<std::uint8_t> frame = acc.to_rgba8(0.0f);
//
// Samples are summed in linear light, never in sRGB codes, so that the mean
// of a black and a white sample is mid-grey light (188), not code 128. The
// accumulator keeps the running sum and the running maximum only, never the
// samples: any number of samples costs a float buffer of the picture and a
// byte per channel. The maximum is kept as the brightest sRGB code: the
// decoding table only grows with the code, so the code's linear value is the
// maximum of the samples' linear values, exactly.
//
// An add reads and writes the whole float sum, which makes a large
// picture's add as slow as its memory. Several samples added at once
// (add_rgba8 of a batch) pass over the sum once, each value still summed in
// the samples' order, so a batch gives the same bits as its samples one by
// one; samples_per_batch says how many pictures are worth holding for it.

#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <vector>

namespace tarnis::export_ {

class FrameAccumulator {
 public:
  // Zeroed sums for a picture of width x height pixels.
  FrameAccumulator(std::uint32_t width, std::uint32_t height);

  // Forgets every sample: sums, maxima and the count go back to 0.
  void reset();

  // Adds one sample: width x height pixels of R, G, B, A bytes (sRGB codes,
  // rows packed). Alpha is ignored. A buffer shorter than the picture is
  // refused (false, nothing added); bytes past the picture are ignored.
  bool add_rgba8(std::span<const std::uint8_t> rgba);
  // Adds the samples in their order, as many add_rgba8 would; refused
  // (false, nothing added) when any of them is too short.
  bool add_rgba8(std::span<const std::span<const std::uint8_t>> samples);

  // How many samples of a width x height picture a caller should gather for
  // one batch: up to 8, within 256 MB of pictures held, at least 1.
  static std::uint32_t samples_per_batch(std::uint32_t width, std::uint32_t height);

  // The picture as sRGB bytes with alpha 255. `mix` blends each channel
  // from the samples' mean (0) to their brightest value (1); a light trail
  // for long exposures. Without a sample the picture is black.
  std::vector<std::uint8_t> to_rgba8(float mix) const;
  // The same into a buffer of width x height x 4 bytes that the caller keeps
  // from picture to picture (a 4K picture is a fresh mapping of the system's
  // for every new vector). A shorter buffer is refused (false).
  bool to_rgba8(float mix, std::span<std::uint8_t> out) const;

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  // Samples added since creation or the last reset.
  std::uint32_t count() const { return count_; }
  // Linear R, G, B per pixel, rows top first: the sum and the maximum over
  // the samples (the maximum decoded from the codes on each call).
  std::span<const float> sum() const { return sum_; }
  std::vector<float> max() const;

  // The linear value of each 8-bit sRGB code.
  static const std::array<float, 256>& srgb_to_linear();

 private:
  std::uint32_t width_;
  std::uint32_t height_;
  std::uint32_t count_ = 0;
  std::vector<float> sum_;
  std::vector<std::uint8_t> max_codes_;  // R, G, B, A per pixel: the brightest code of the samples
};

// One channel's output byte from a linear value (clamped to [0, 1] first):
// the sRGB encoding scaled to 0..255 and rounded half up. NaN gives 0.
std::uint8_t linear_to_srgb8(float v);

// The same bytes as linear_to_srgb8 without its power function: the byte
// only grows with the value, so it is the number of byte thresholds (the
// smallest value of each byte, found once from linear_to_srgb8 itself) at
// or below the value. A table indexed by the value's top bits gives the
// byte at the start of the value's bucket, and the few thresholds inside
// the bucket (one at most with 7 mantissa bits) finish it.
class SrgbEncoder {
 public:
  static const SrgbEncoder& get();

  std::uint8_t operator()(float v) const { return encode(start_.data(), threshold_.data(), steps_, v); }

  // The bytes of `pixels` linear R, G, B triples as R, G, B, 255 quads.
  // The table is read through locals here: a caller's byte stores could
  // otherwise alias it, and every value would load it again.
  void rgb_to_rgba8(const float* rgb, std::size_t pixels, std::uint8_t* out) const;

  // The smallest value in [0, 1] that gives byte b (0 for b = 0).
  float threshold(std::uint8_t b) const { return threshold_[b]; }

 private:
  static constexpr int kShift = 16;  // 8 exponent bits and 7 of the mantissa
  SrgbEncoder();

  static std::uint8_t encode(const std::uint8_t* start, const float* threshold, int steps, float v) {
    v = v > 0.0f ? v : 0.0f;  // NaN too
    v = v < 1.0f ? v : 1.0f;
    unsigned b = start[std::bit_cast<std::uint32_t>(v) >> kShift];
    // A fixed number of steps without a branch on the value: the pictures'
    // values fall either side of a threshold at random.
    for (int i = 0; i < steps; ++i) b += v >= threshold[b + 1] ? 1u : 0u;  // threshold[256] is infinite
    return static_cast<std::uint8_t>(b);
  }

  std::array<float, 257> threshold_{};
  std::vector<std::uint8_t> start_;  // per top bits: the byte of the bucket's first value
  int steps_ = 0;                    // the most thresholds inside one bucket
};

}  // namespace tarnis::export_
