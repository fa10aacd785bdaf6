#pragma once
// Video files through the external ffmpeg program. The program decodes no
// video itself: ffmpeg runs once to print the stream's size and frame rate
// in its banner (the probe), then again to decode the file to raw RGBA
// frames on a pipe, at the file's own pace ("-re"), over and over until the
// input is stopped. Each frame goes into the comp's FrameSlot.
//
// A path from a shared project is hostile: it is handed to ffmpeg as
// "file:" + its absolute form, so that it can neither name a protocol
// ("http:", "concat:", "pipe:") nor read as an option ("-i.mp4"), and only
// an existing regular file is probed at all (a FIFO would hold the probe
// forever).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"
#include "video/frame.hpp"

namespace tarnis::video {

// What the probe found.
struct Probe {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float rate = 30.0f;  // frames per second
  bool operator==(const Probe&) const = default;
};

// Size and rate from the probe's standard error. The probe decodes one
// frame, so ffmpeg prints its output stream ("Output #0, null, ..." and a
// stream line under it): that line's size is the frames' as ffmpeg hands
// them over, any turn of the picture applied, and wins. Without it (the
// frame did not decode) the input's rule stands: the first stream line (one
// that starts with "Stream #" after its indentation; the metadata lines
// before it may say anything) holding "Video:" that has a size token wins; a
// size token is a piece between commas and blanks that splits at its first
// "x" into two decimal numbers of 32 bits, both at least 16 (so the
// hexadecimal codec tags of the banner, such as 0x31637661, never pass). A
// stream whose side data turns it by a quarter turn ("displaymatrix:
// rotation of -90.00 degrees", within half a degree of 90 or 270) has its
// width and height swapped. The printed angle cannot tell ffmpeg's choice
// at exactly half a degree off (89.50 is printed for stored angles on both
// sides of it), which only the output stream settles. The rate is the input
// line's first comma-separated piece ending in "fps"; 30 when there is none
// or it is not a positive finite number. Nothing when no line has a size, or
// when a chosen size is beyond the frame bound. Any bytes are taken.
std::optional<Probe> probe_from_banner(std::string_view text);

// The kind of a video file as the probe's banner names it, for the user:
// the container ("AVI"; of a family such as "mov,mp4,m4a" the member the
// file's extension names) and the first video stream's codec ("codec
// mjpeg", or the file's own tag, "codec QQZZ", where ffmpeg has no name for
// it). The file's extension stands in for a container the banner does not
// name; empty when nothing is known.
std::string video_kind(std::string_view banner, const std::filesystem::path& file);

// The first ffmpeg found: beside the running program, then in each folder
// of PATH, then in the fixed Unix places (/opt/homebrew/bin, /usr/local/bin;
// none on Windows). Nothing when none is found.
std::optional<std::filesystem::path> find_ffmpeg();

// find_ffmpeg's rule on given places. Each candidate must be a regular,
// executable file (a folder named ffmpeg does not count). Empty and
// relative PATH entries are skipped: they would name whatever folder the
// program happens to run in.
std::optional<std::filesystem::path> find_ffmpeg_in(const std::optional<std::filesystem::path>& exe_dir,
                                                    const std::optional<std::string>& path_text,
                                                    std::span<const std::filesystem::path> fixed);

// The fixed places find_ffmpeg ends with on this platform.
std::span<const std::filesystem::path> ffmpeg_fixed_places();

// How a path is named to ffmpeg: "file:" + its absolute form.
std::string ffmpeg_input(const std::filesystem::path& file);

// The two command lines (the program first).
std::vector<std::string> probe_command(const std::filesystem::path& ffmpeg, const std::string& input);
std::vector<std::string> decode_command(const std::filesystem::path& ffmpeg, const std::string& input);

// One decoding run's reader: frames of exactly width × height × 4 bytes from
// the child's standard output, each published as soon as it is whole
// (`seq` carried on from earlier runs, `rate` the probed one). Returns after
// the first frame that finds `stop` set or, once a frame has been published,
// within a few milliseconds of `stop` being set while it waits on the pipe
// (the frame being read is dropped); or when the pipe ends before a whole
// frame or a read fails. The child is left to the caller.
struct RunEnd {
  std::uint64_t frames = 0;  // frames this run published
  bool stopped = false;      // ended because `stop` was set
};
RunEnd read_frames(platform::Process& child, const Probe& probe, FrameSlot& slot, std::uint64_t& seq,
                   const std::atomic<bool>& stop, FramePool& pool);

struct DecoderSetup {
  std::optional<std::filesystem::path> ffmpeg;  // find_ffmpeg's answer
  // A probe still running after this is killed and counts as finding no size.
  std::chrono::milliseconds probe_timeout{10000};
  // The probe's standard error is read up to this many bytes.
  std::size_t probe_output_limit = std::size_t{1} << 20;
};

// The thread body of a Video input. Every way it ends leaves its status in
// the slot: no ffmpeg, a probe that did not answer in time, no size, ffmpeg
// could not start, or a run that gave no frame; a run that ends after some
// frames starts the file again. Where ffmpeg says a feature of the file is
// not implemented in it ("patches welcome") or it has no decoder for the
// codec, the status says the kind of file is not supported and names it
// (video_kind); ffmpeg's own English line goes to the log. A stop raised
// during the probe ends it at once, with no status.
void run_file_decoder(const std::filesystem::path& file, const std::shared_ptr<FrameSlot>& slot, const StopFlag& stop);
void run_file_decoder(const std::filesystem::path& file, const std::shared_ptr<FrameSlot>& slot, const StopFlag& stop,
                      const DecoderSetup& setup);

}  // namespace tarnis::video
