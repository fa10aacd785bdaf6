#pragma once
// The NDI runtime's binary interface, as far as this program uses it. The
// runtime is loaded at run time (ndi_lib.hpp), so these records are the
// whole contract: field order, types and padding must match the runtime's
// C layout byte for byte. The asserts below pin every size and offset we
// rely on; pointers are 8 bytes and `long` is never used, so LP64 (Linux,
// macOS) and LLP64 (Windows) give the same layout.
//
// Names follow the vendor's published records in our own spelling. Every
// value the runtime hands back (counts, sizes, strides, pointers, texts) is
// outside input: callers check it before they use it.

#include <cstddef>
#include <cstdint>
#include <limits>

namespace tarnis::video::ndi::abi {

// A network source: its name ("MACHINE (Stream)") and the address the
// runtime found it at. Either may be null in what the runtime returns.
struct Source {
  const char* name;
  const char* url;
};
static_assert(sizeof(Source) == 16);

struct FindCreate {
  bool show_local_sources;
  const char* groups;     // null: the runtime's default groups
  const char* extra_ips;  // comma-separated addresses to ask directly
};
static_assert(sizeof(FindCreate) == 24);
static_assert(offsetof(FindCreate, show_local_sources) == 0);
static_assert(offsetof(FindCreate, groups) == 8);
static_assert(offsetof(FindCreate, extra_ips) == 16);

struct RecvCreateV3 {
  Source source_to_connect_to;
  std::int32_t color_format;
  std::int32_t bandwidth;
  bool allow_video_fields;
  const char* recv_name;
};
static_assert(sizeof(RecvCreateV3) == 40);
static_assert(offsetof(RecvCreateV3, color_format) == 16);
static_assert(offsetof(RecvCreateV3, bandwidth) == 20);
static_assert(offsetof(RecvCreateV3, allow_video_fields) == 24);
static_assert(offsetof(RecvCreateV3, recv_name) == 32);

struct VideoFrameV2 {
  std::int32_t xres;
  std::int32_t yres;
  std::uint32_t fourcc;
  std::int32_t frame_rate_n;
  std::int32_t frame_rate_d;
  float picture_aspect_ratio;
  std::int32_t frame_format_type;
  std::int64_t timecode;
  std::uint8_t* data;
  std::int32_t line_stride_in_bytes;
  const char* metadata;
  std::int64_t timestamp;
};
static_assert(sizeof(VideoFrameV2) == 72);
static_assert(offsetof(VideoFrameV2, xres) == 0);
static_assert(offsetof(VideoFrameV2, yres) == 4);
static_assert(offsetof(VideoFrameV2, fourcc) == 8);
static_assert(offsetof(VideoFrameV2, frame_rate_n) == 12);
static_assert(offsetof(VideoFrameV2, frame_rate_d) == 16);
static_assert(offsetof(VideoFrameV2, picture_aspect_ratio) == 20);
static_assert(offsetof(VideoFrameV2, frame_format_type) == 24);
static_assert(offsetof(VideoFrameV2, timecode) == 32);
static_assert(offsetof(VideoFrameV2, data) == 40);
static_assert(offsetof(VideoFrameV2, line_stride_in_bytes) == 48);
static_assert(offsetof(VideoFrameV2, metadata) == 56);
static_assert(offsetof(VideoFrameV2, timestamp) == 64);

struct SendCreate {
  const char* name;
  const char* groups;  // null: the runtime's default groups
  bool clock_video;
  bool clock_audio;
};
static_assert(sizeof(SendCreate) == 24);
static_assert(offsetof(SendCreate, groups) == 8);
static_assert(offsetof(SendCreate, clock_video) == 16);
static_assert(offsetof(SendCreate, clock_audio) == 17);

// A FourCC: four ASCII bytes read as a little-endian number.
constexpr std::uint32_t fourcc(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24;
}
inline constexpr std::uint32_t kFourccUyvy = fourcc('U', 'Y', 'V', 'Y');
inline constexpr std::uint32_t kFourccUyva = fourcc('U', 'Y', 'V', 'A');
inline constexpr std::uint32_t kFourccRgba = fourcc('R', 'G', 'B', 'A');
inline constexpr std::uint32_t kFourccRgbx = fourcc('R', 'G', 'B', 'X');
inline constexpr std::uint32_t kFourccBgra = fourcc('B', 'G', 'R', 'A');
inline constexpr std::uint32_t kFourccBgrx = fourcc('B', 'G', 'R', 'X');
static_assert(kFourccUyvy == 0x59565955);

// Capture results.
inline constexpr std::int32_t kFrameTypeNone = 0;
inline constexpr std::int32_t kFrameTypeVideo = 1;
inline constexpr std::int32_t kFrameTypeError = 4;
// Receiver colour format: RGBX when the source has no alpha, RGBA when it has.
inline constexpr std::int32_t kColorFormatRgbxRgba = 2;
inline constexpr std::int32_t kBandwidthHighest = 100;
inline constexpr std::int32_t kFrameFormatProgressive = 1;
// Asks the runtime to make the time code itself.
inline constexpr std::int64_t kTimecodeSynthesize = std::numeric_limits<std::int64_t>::max();

// The entry points. A C `bool` result is read as its one byte, so that a
// runtime returning any other value than 0 or 1 cannot make an invalid bool.
extern "C" {
using InitializeFn = std::uint8_t (*)();
using VersionFn = const char* (*)();
using FindCreateV2Fn = void* (*)(const FindCreate*);
using FindWaitForSourcesFn = std::uint8_t (*)(void* instance, std::uint32_t timeout_ms);
using FindGetCurrentSourcesFn = const Source* (*)(void* instance, std::uint32_t* count);
using FindDestroyFn = void (*)(void* instance);
using RecvCreateV3Fn = void* (*)(const RecvCreateV3*);
using RecvCaptureV2Fn = std::int32_t (*)(void* instance, VideoFrameV2* video, void* audio, void* metadata,
                                         std::uint32_t timeout_ms);
using RecvFreeVideoV2Fn = void (*)(void* instance, const VideoFrameV2* video);
using RecvDestroyFn = void (*)(void* instance);
using SendCreateFn = void* (*)(const SendCreate*);
using SendDestroyFn = void (*)(void* instance);
using SendSendVideoV2Fn = void (*)(void* instance, const VideoFrameV2* video);
using SendGetNoConnectionsFn = int (*)(void* instance, std::uint32_t timeout_ms);
}

}  // namespace tarnis::video::ndi::abi
