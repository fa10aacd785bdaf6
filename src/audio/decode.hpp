#pragma once
// Decoding a whole music file (MP3, WAV, M4A/AAC, FLAC, OGG, AIFF) into one
// stereo buffer at the file's own rate. Runs on the song worker; the result
// goes to the song analysis and, resampled, to the player.
//
// The file is hostile until read: only a regular file is opened, the
// container reader sees nothing but its bytes (never its path, never another
// file or address a playlist or script names), and a file that expands past
// the length limit stops with "file nhạc quá dài" rather than filling memory.
//
// Errors carry the Vietnamese source text (translated where shown):
//   the file cannot be opened      the system's own message ("No such file or
//                                  directory (os error 2)"); a directory is
//                                  "Is a directory (os error 21)", any other
//                                  non-regular file "Invalid argument (os error 22)"
//   "không đọc được file nhạc: …"  the container cannot be probed
//   "file không có tiếng"          pictures but no audio track (a video without sound)
//   "không rõ định dạng tiếng"     the audio track names no codec
//   "chưa hỗ trợ codec này: …"     no decoder for the codec
//   "lỗi đọc nhạc: …"              a read error other than the end of the data
//   "lỗi giải mã nhạc: …"          a decode error other than a damaged packet
//   "file nhạc rỗng"               nothing decoded
//   "file nhạc quá dài"            past the length limit
//   "không phải file nhạc, hoặc file bị hỏng"
//                                  no container reader recognises the bytes,
//                                  the file names other files (a playlist,
//                                  an ffconcat script), or it holds neither
//                                  sound nor pictures (subtitles, text)
//   "tần số mẫu {} Hz không phát được (chỉ 8000–384000 Hz)"
//                                  a sample rate outside 8 to 384 kHz
// where "…" is the decoding library's own error text.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "audio/decoded_audio.hpp"
#include "util/result.hpp"

namespace tarnis::audio {

// The sample rates a song may have: a rate outside them is refused (a file
// at 1 Hz declaring hours would take gigabytes once resampled for playing).
inline constexpr std::uint32_t kMinSongRate = 8000;
inline constexpr std::uint32_t kMaxSongRate = 384000;
bool playable_rate(std::uint32_t rate);

// How much music a file may decode to before it is refused. The default
// admits a whole show's soundtrack in one file (two hours) and at most 2^29
// frames (4 GiB of f32 stereo samples), whichever is fewer. The frame cap
// counts the music both as decoded and as resampled to `output_rate` for the
// player, so neither buffer passes 4 GiB; both are checked before anything
// is resampled.
struct DecodeLimits {
  double max_seconds = 2.0 * 60.0 * 60.0;  // at the decoded stream's rate
  std::uint64_t max_frames = std::uint64_t{1} << 29;
  std::uint32_t output_rate = 0;  // Hz the player resamples to; 0: the file's own

  // The frame limit at `rate` Hz (the frame cap alone when the rate is 0).
  std::uint64_t frames_at(std::uint32_t rate) const;
};

util::Result<DecodedAudio> decode_file(const std::filesystem::path& path);
util::Result<DecodedAudio> decode_file(const std::filesystem::path& path, const DecodeLimits& limits);

// The container reader's name hint for `path`: the text after the last dot
// of the file name, when the name is not "..", its last dot is not its first
// character and that text is valid UTF-8; nothing otherwise. The reader sees
// "x." followed by it.
std::optional<std::string> extension_hint(const std::filesystem::path& path);

}  // namespace tarnis::audio
