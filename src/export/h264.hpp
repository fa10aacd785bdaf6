#pragma once
// The pure steps of the video exporter, each usable and testable alone:
//
//   check_video_size(w, h)            the H.264 size limit and its message
//   target_bitrate(mbps)              bit/s from the quality setting
//   encoder_params(defaults, ...)     OpenH264's extended parameters
//   rgba_to_i420(...)                 BT.601 limited range, the program's own
//   split_annex_b / collect_nal_units the encoder's byte stream into NAL units
//   length_prefixed_sample(units)     the MP4 sample of one picture
//   avc_configuration(sps, pps)       the track's avcC record
//   audio_end(...)                    how far the audio may be encoded
//
// Pictures are 8-bit RGBA, rows top to bottom; I420 is the luma plane and
// then the U and V planes of (width / 2) × (height / 2) bytes each.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <wels/codec_api.h>

#include "util/result.hpp"

namespace tarnis::export_ {

// Largest encoded picture: 3840 on the long side, 2160 on the short one.
inline constexpr std::uint32_t kMaxLongSide = 3840;
inline constexpr std::uint32_t kMaxShortSide = 2160;
// Frame rates above this one are refused: the track timescale (fps × 1000)
// must stay a small integer, and no show is exported faster.
inline constexpr std::uint32_t kMaxFps = 1000;

// The error of the encoder's own text, shown as "H.264: " and that text.
util::Error h264_error(const std::string& text);
// The container writer's error, shown as "MP4: " and its text.
util::Error mp4_error(const std::string& text);

// Fails with the size message when either orientation exceeds 3840 × 2160.
util::Result<void> check_video_size(std::uint32_t width, std::uint32_t height);

// min(200, max(1, mbps)) Mbit/s in bit/s; a NaN counts as the lowest rate.
std::uint32_t target_bitrate(float mbps);

// Two seconds' worth of frames between intra pictures.
std::uint32_t intra_period(std::uint32_t fps);
// The video track's timescale: every frame lasts 1000 ticks.
std::uint32_t video_timescale(std::uint32_t fps);

// The exporter's encoder parameters on top of `defaults` (what the encoder's
// GetDefaultParams filled in): one spatial and one temporal layer of
// `width` × `height` (even), bit-rate control at `bitrate` bit/s.
SEncParamExt encoder_params(const SEncParamExt& defaults, std::uint32_t width, std::uint32_t height,
                            std::uint32_t fps, std::uint32_t bitrate);

// Converts the top-left `width` × `height` pixels (both even) of an RGBA
// picture whose rows are `row_bytes` apart into `i420`, which holds at least
// width × height × 3 / 2 bytes. Alpha is ignored. Y per pixel; U and V from
// each 2 × 2 block's rounded average. The caller checks the sizes.
void rgba_to_i420(const std::uint8_t* rgba, std::size_t row_bytes, std::uint32_t width, std::uint32_t height,
                  std::uint8_t* i420);
// The same, rows in parallel on the thread pool.
void rgba_to_i420_parallel(const std::uint8_t* rgba, std::size_t row_bytes, std::uint32_t width,
                           std::uint32_t height, std::uint8_t* i420);

// The NAL units of an Annex-B byte stream, without their start codes.
// Zero bytes in front of a start code are dropped from the unit before it;
// the last unit keeps its trailing zeros. A buffer without a start code is
// one unit; an empty one gives none.
std::vector<std::span<const std::uint8_t>> split_annex_b(std::span<const std::uint8_t> stream);

// The NAL units of byte ranges that together form one Annex-B stream (the
// encoder's layers, in order), each copied into a buffer of its own.
std::vector<std::vector<std::uint8_t>> collect_nal_units(std::span<const std::span<const std::uint8_t>> ranges);

// The NAL unit type (the low five bits of the header byte); 0 for an empty unit.
inline std::uint8_t nal_type(std::span<const std::uint8_t> unit) {
  return unit.empty() ? 0 : static_cast<std::uint8_t>(unit[0] & 0x1F);
}

// One picture's MP4 sample: every unit but SPS (7), PPS (8) and access unit
// delimiters (9), each as a 4-byte big-endian length and its bytes. Empty
// when the picture had no coded data.
std::vector<std::uint8_t> length_prefixed_sample(const std::vector<std::vector<std::uint8_t>>& units);

// The AVC decoder configuration record (avcC) of one SPS and one PPS, each
// whole with its header byte, for 4-byte length prefixes. An error when
// either is too short or too long for the record.
util::Result<std::vector<std::uint8_t>> avc_configuration(std::span<const std::uint8_t> sps,
                                                          std::span<const std::uint8_t> pps);

// The interleaved sample index up to which the audio may be encoded once
// `frames` frames at `fps` are in: min(sample_count, 2 × sample_rate ×
// frames / fps), the product saturating.
std::uint64_t audio_end(std::uint32_t sample_rate, std::uint64_t frames, std::uint32_t fps,
                        std::uint64_t sample_count);

}  // namespace tarnis::export_
