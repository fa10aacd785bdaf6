#pragma once
// One running MP4 export: finished RGBA frames in, H.264 video and the
// song's AAC sound out, in one MP4 file.
//
//   auto made = VideoExporter::new_(path, 1920, 1080, 30, 16.0f, AudioInput{samples, 48000});
//   if (!made) ...made.error()...
//   VideoExporter exporter = std::move(made).value();
//   for each frame: exporter.push_frame(source_width, rgba)    (error: the export ends)
//   auto path = std::move(exporter).finish();
//
// All work happens in the calling thread, one frame per call; the exporter
// keeps no thread (OpenH264 and the RGBA conversion may use their own
// workers inside a call). `finish` stays valid after a failed `push_frame`:
// it closes the file so that the frames written so far stay playable.
//
// The file is opened by the exporter itself and handed to the MP4 writer as
// bytes, so the user's path is only ever a file path (never read as a
// protocol such as "pipe:1").
//
// Sound: each frame lets the audio be encoded up to the end time of the
// frames pushed so far, in blocks of 1024 stereo sample frames. `finish`
// pads what is left of the song (up to the video's end) with silence to a
// whole block, drains the encoder and keeps no packet that starts at or
// after the video's end. The encoder's priming is kept in the time stamps
// and written as an edit, so the sound lands where it was in the song.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "util/result.hpp"

namespace tarnis::export_ {

// The song's sound for the exported span.
struct AudioInput {
  std::vector<std::int16_t> samples;  // stereo, interleaved left/right
  std::uint32_t sample_rate = 48000;  // sample frames per second
};

class VideoExporter {
 public:
  // Creates the file and the encoders for a picture of `width` × `height`
  // (rounded down to even), `fps` frames per second (at least 1) and `mbps`
  // Mbit/s (clamped to 1..200). Audio is encoded when given and not empty.
  static util::Result<VideoExporter> new_(const std::filesystem::path& path, std::uint32_t width,
                                          std::uint32_t height, std::uint32_t fps, float mbps,
                                          std::optional<AudioInput> audio);

  VideoExporter(VideoExporter&&) noexcept;
  VideoExporter& operator=(VideoExporter&&) noexcept;
  // Without `finish`, the file is left as written so far.
  ~VideoExporter();

  // Encodes the next frame: `rgba` holds rows of `source_width` pixels (at
  // least the encoder's width) and at least the encoder's height of them; a
  // wider or taller picture loses its right columns and bottom rows.
  util::Result<void> push_frame(std::uint32_t source_width, std::span<const std::uint8_t> rgba);

  // Ends the sound, writes the MP4's index and closes the file; the path.
  // Without a frame pushed the file is empty: it is removed, and the
  // result is "no frames".
  util::Result<std::filesystem::path> finish() &&;

  std::uint32_t width() const;
  std::uint32_t height() const;
  std::uint32_t fps() const;
  // Frames pushed, those without picture data included.
  std::uint64_t frames() const;
  // The first interleaved sample not yet handed to the AAC encoder.
  std::uint64_t audio_position() const;

 private:
  struct Impl;
  explicit VideoExporter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnis::export_
