#pragma once
// The stand-in runtime's own controls: what tests script into it and read
// back from it, besides the runtime's entry points. Shared by the stand-in
// library and by the tests, which resolve these names in the same loaded
// copy the binding uses.

#include <cstddef>
#include <cstdint>

extern "C" {

// One capture result scripted for every receiver of a source name.
struct TnScriptFrame {
  std::int32_t type;  // what the capture returns; only video (1) fills the frame
  std::int32_t xres;
  std::int32_t yres;
  std::uint32_t fourcc;
  std::int32_t rate_n;
  std::int32_t rate_d;
  std::int32_t stride;
  const std::uint8_t* bytes;  // copied into a buffer of exactly `size` bytes; null: the frame has no data
  std::size_t size;
};

// Texts are cut to fit; a `*_null` flag says the pointer given was null.
struct TnFindRecord {
  bool show_local_sources;
  bool groups_null;
  bool extra_ips_null;
  char extra_ips[256];
};

struct TnRecvRecord {
  bool name_null;
  bool url_null;
  char name[256];
  char url[256];
  std::int32_t color_format;
  std::int32_t bandwidth;
  bool allow_video_fields;
  char recv_name[64];
};

struct TnSentRecord {
  char sender[256];
  std::int32_t xres;
  std::int32_t yres;
  std::uint32_t fourcc;
  std::int32_t rate_n;
  std::int32_t rate_d;
  float aspect;
  std::int32_t format_type;
  std::int64_t timecode;
  std::int32_t stride;
  bool metadata_null;
  std::int64_t timestamp;
  bool clock_video;
  bool clock_audio;
  bool groups_null;
};

using TnResetFn = void (*)();
// Flags and counters by name; see the stand-in for the list.
using TnSetFn = void (*)(const char* what, long value);
using TnCountFn = long (*)(const char* what);
using TnSetVersionFn = void (*)(const char* version);
using TnAddSourceFn = void (*)(const char* name, const char* url);
using TnScriptFn = void (*)(const char* source, const TnScriptFrame* frame);
// Whether a record exists yet (0 before the first call of its kind).
using TnLastFindFn = int (*)(TnFindRecord* out);
using TnLastRecvFn = int (*)(TnRecvRecord* out);
using TnLastSentFn = int (*)(TnSentRecord* out);
// The live senders' names, one per line, sorted; the bytes needed.
using TnSenderNamesFn = std::size_t (*)(char* out, std::size_t capacity);
}
