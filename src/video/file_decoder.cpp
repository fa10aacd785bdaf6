#include "video/file_decoder.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>

#include "i18n/i18n.hpp"
#include "platform/file.hpp"
#include "platform/os.hpp"
#include "platform/thread.hpp"
#include "util/log.hpp"
#include "util/read_error.hpp"
#include "util/text.hpp"

namespace tarnis::video {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFfmpegName = platform::kWindows ? "ffmpeg.exe" : "ffmpeg";
constexpr char kPathListSeparator = platform::kWindows ? ';' : ':';

// A file whose kind this ffmpeg does not implement or has no decoder for,
// the kind (container and codec, as the banner names them) after it.
constexpr std::string_view kUnsupportedVideoMessage = i18n::key("Loại file video này chưa được hỗ trợ: {}");
constexpr std::string_view kUnsupportedUnnamedMessage = i18n::key("Loại file video này chưa được hỗ trợ.");

// A whole decimal number of 32 bits, digits only.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> size_token(std::string_view token) {
  const std::size_t x = token.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const auto w = parse_u32(token.substr(0, x));
  const auto h = parse_u32(token.substr(x + 1));
  if (!w || !h || *w < 16 || *h < 16) return std::nullopt;
  return std::pair{*w, *h};
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> line_size(std::string_view line) {
  std::size_t start = 0;
  while (start <= line.size()) {
    const std::size_t end = std::min(line.find_first_of(", ", start), line.size());
    if (end > start) {
      if (auto size = size_token(line.substr(start, end - start))) return size;
    }
    start = end + 1;
  }
  return std::nullopt;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

float line_rate(std::string_view line) {
  constexpr float kDefault = 30.0f;
  std::size_t start = 0;
  while (start <= line.size()) {
    const std::size_t end = std::min(line.find(',', start), line.size());
    const std::string_view piece = util::trim(line.substr(start, end - start));
    if (ends_with(piece, "fps")) {
      const std::string_view number = util::trim(piece.substr(0, piece.size() - 3));
      float rate = 0.0f;
      const auto [stop, ec] = std::from_chars(number.data(), number.data() + number.size(), rate);
      if (number.empty() || ec != std::errc() || stop != number.data() + number.size()) return kDefault;
      return std::isfinite(rate) && rate > 0.0f ? rate : kDefault;
    }
    start = end + 1;
  }
  return kDefault;
}

// What a probe run came to: ffmpeg's standard error up to the limit, or why
// there is none.
struct ProbeRun {
  std::optional<std::string> text;
  bool timed_out = false;  // still running at the probe's bound
  bool stopped = false;    // the input was dropped while it ran
};

// How often a probe waiting on ffmpeg looks at the input's stop flag.
constexpr std::chrono::milliseconds kProbeStopLook{20};

ProbeRun run_probe(const fs::path& ffmpeg, const std::string& input, const DecoderSetup& setup,
                   const std::atomic<bool>& stop, spdlog::logger& log) {
  platform::SpawnOptions options;
  options.err = platform::Stream::Pipe;
  options.no_window = true;
  auto child = platform::spawn(probe_command(ffmpeg, input), options);
  ProbeRun run;
  if (!child) {
    log.info("ffmpeg probe could not start: {}", child.error().text());
    return run;
  }
  const auto deadline = std::chrono::steady_clock::now() + setup.probe_timeout;
  std::string text;
  std::uint8_t chunk[16384];
  bool finished = false;
  while (text.size() < setup.probe_output_limit) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    auto ready = child->wait_readable(platform::PipeEnd::Err,
                                      std::clamp(left, std::chrono::milliseconds(0), kProbeStopLook));
    if (!ready) break;  // failed
    if (!*ready) {
      if (stop.load()) {
        run.stopped = true;
        break;
      }
      if (left.count() <= 0) {
        run.timed_out = true;
        break;
      }
      continue;
    }
    auto got = child->read(platform::PipeEnd::Err, chunk);
    if (!got) break;
    if (*got == 0) {
      finished = true;
      break;
    }
    text.append(reinterpret_cast<const char*>(chunk), std::min(*got, setup.probe_output_limit - text.size()));
  }
  // Only the text matters: whatever the child still does, it is ended here.
  child->kill();
  (void)child->wait();
  if (run.stopped) return run;
  if (run.timed_out) {
    log.info("ffmpeg probe gave no complete answer within {} ms", setup.probe_timeout.count());
    return run;
  }
  if (!finished && text.size() < setup.probe_output_limit) return run;
  run.text = std::move(text);
  return run;
}

// The lines of `text` without their line ends, one at a time.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  std::optional<std::string_view> next() {
    if (start_ >= text_.size()) return std::nullopt;
    std::size_t end = text_.find('\n', start_);
    if (end == std::string_view::npos) end = text_.size();
    std::string_view line = text_.substr(start_, end - start_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start_ = end + 1;
    return line;
  }

 private:
  std::string_view text_;
  std::size_t start_ = 0;
};

// A line that starts with "Stream #" after its indentation.
bool stream_line(std::string_view line) {
  const std::size_t indent = line.find_first_not_of(" \t");
  return indent != std::string_view::npos && line.substr(indent).starts_with("Stream #");
}

// Whether the side data under a stream line turns its picture by a quarter
// turn ("displaymatrix: rotation of -90.00 degrees"): ffmpeg then delivers
// the frames upright, width and height swapped against the stream line.
// ffmpeg transposes only an angle that rounds to a whole 90 or 270 degrees:
// 89.6 does, 89.4 does not, and a printed half (90.50, 89.50) does, the
// stored angle lying on the near side of it. Any other angle (110, 45) it
// turns inside the coded size, so that size stands: swapping where ffmpeg
// does not would cut its frames at the wrong width.
bool quarter_turned(Lines lines) {
  constexpr std::string_view kRotation = "displaymatrix: rotation of ";
  while (const auto line = lines.next()) {
    if (stream_line(*line)) return false;
    const std::size_t at = line->find(kRotation);
    if (at == std::string_view::npos) continue;
    std::string_view number = line->substr(at + kRotation.size());
    number = number.substr(0, number.find(' '));
    double degrees = 0.0;
    const auto [stop, ec] = std::from_chars(number.data(), number.data() + number.size(), degrees);
    if (ec != std::errc() || !std::isfinite(degrees)) return false;
    const double off_quarter = std::abs(std::fmod(std::abs(degrees), 180.0) - 90.0);
    return off_quarter <= 0.5;
  }
  return false;
}

// The first line of ffmpeg's text that holds its "patches welcome" (the file
// uses a feature this ffmpeg does not implement: a codec variant, a pixel
// layout) or says it has no decoder for the stream's codec ("Decoder (codec
// none) not found for input stream #0:0"). Neither is damage nor a fault of
// ours: the file's kind is not supported.
std::optional<std::string> unsupported_line(std::string_view text) {
  Lines lines(text);
  while (const auto line = lines.next()) {
    const bool no_decoder = line->find("Decoder (codec ") != std::string_view::npos &&
                            line->find(") not found") != std::string_view::npos;
    if (no_decoder || line->find("patches welcome") != std::string_view::npos) {
      return std::string(util::trim(*line));
    }
  }
  return std::nullopt;
}

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::string video_kind(std::string_view banner, const fs::path& file) {
  std::string extension = lower_ascii(util::display_path(file.extension()));
  if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
  std::string container;
  std::string codec;
  Lines lines(banner);
  while (const auto line = lines.next()) {
    if (line->starts_with("Output #")) break;
    constexpr std::string_view kInput = "Input #";
    if (container.empty() && line->starts_with(kInput)) {
      // "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'file:...':"
      const std::size_t first = line->find(", ");
      const std::size_t from = line->find(", from ");
      if (first != std::string_view::npos && from != std::string_view::npos && from > first) {
        const std::string_view names = line->substr(first + 2, from - first - 2);
        std::string_view pick = names.substr(0, names.find(','));
        for (std::string_view rest = names; !rest.empty();) {
          const std::string_view name = rest.substr(0, rest.find(','));
          if (!extension.empty() && name == extension) pick = name;
          rest = name.size() < rest.size() ? rest.substr(name.size() + 1) : std::string_view();
        }
        container = upper_ascii(util::trim(pick));
      }
      continue;
    }
    constexpr std::string_view kVideo = "Video: ";
    const std::size_t at = line->find(kVideo);
    if (!codec.empty() || !stream_line(*line) || at == std::string_view::npos) continue;
    // "Video: none (QQZZ / 0x5A5A5151), ..." : ffmpeg's name for the codec,
    // or the file's own tag where ffmpeg has none.
    const std::string_view rest = line->substr(at + kVideo.size());
    const std::string_view name = rest.substr(0, rest.find_first_of(" ,"));
    std::string_view tag;
    if (const std::size_t open = rest.find(" ("); open != std::string_view::npos && open == name.size()) {
      tag = rest.substr(open + 2);
      tag = tag.substr(0, tag.find_first_of(" /)"));
    }
    codec = std::string(name == "none" && !tag.empty() ? tag : name);
  }
  if (container.empty()) container = upper_ascii(extension);
  if (codec.empty()) return container;
  return container.empty() ? "codec " + codec : container + ", codec " + codec;
}

namespace {

i18n::Deferred unsupported_status(std::string_view banner, const fs::path& file) {
  const std::string kind = video_kind(banner, file);
  return kind.empty() ? i18n::deferred(kUnsupportedUnnamedMessage) : i18n::deferred(kUnsupportedVideoMessage, kind);
}

// A decoding run's standard error, drained on a thread of its own so that
// ffmpeg never stalls on a full pipe while the frames wait behind it. The
// first kKeep bytes are kept; the rest is read and dropped. The run's child
// must end (or close its standard error) before finish() returns.
class ErrorText {
 public:
  static constexpr std::size_t kKeep = 16384;

  explicit ErrorText(platform::Process& child)
      : thread_(platform::spawn_named("ffmpeg-errors", [this, &child] {
          std::uint8_t chunk[4096];
          for (;;) {
            auto got = child.read(platform::PipeEnd::Err, chunk);
            if (!got || *got == 0) return;
            const std::size_t keep = std::min(*got, kKeep - std::min(kKeep, text_.size()));
            text_.append(reinterpret_cast<const char*>(chunk), keep);
          }
        })) {}
  // The thread holds `this`: the object stays where it was made.
  ErrorText(const ErrorText&) = delete;
  ErrorText& operator=(const ErrorText&) = delete;

  std::string finish() {
    if (thread_.joinable()) thread_.join();
    return std::move(text_);
  }

 private:
  std::string text_;  // written by the thread until it is joined
  std::jthread thread_;
};

// One frame from ffmpeg's output into `frame`; false when the pipe ends (or
// fails) first. The pipe is read into `bounce`, a piece small enough to stay
// in this core's own cache, and each piece goes on into the frame past the
// caches. Read straight into a frame of several megabytes, the kernel's copy
// would store every byte through the last-level cache that ffmpeg's decoder,
// converter and pipe writer share with us, and push their data out of it:
// ffmpeg itself then runs measurably slower than with a reader that keeps
// nothing. A read also holds the pipe's lock while it copies, and ffmpeg's
// next write waits on that lock: a piece copied into memory already in the
// cache keeps the wait short. The reader waits on the pipe whenever it is
// drained and takes what is there: resting to let ffmpeg's writes pile up
// saves wake-ups but leaves ffmpeg writing into cold pipe pages, which
// costs it more.
//
// With `stop` given, a read that would wait on a drained pipe waits in
// short steps and gives up once `stop` is set: a paced decoder leaves the
// pipe quiet for most of a frame period, and a dropped input's ffmpeg is
// then ended within a few milliseconds instead of after the next frame.
enum class Fill { Whole, Ended, Stopped };

Fill fill_frame(platform::Process& child, std::span<std::uint8_t> frame, std::span<std::uint8_t> bounce,
                const std::atomic<bool>* stop) {
  constexpr auto kStopStep = std::chrono::milliseconds(5);
  std::size_t done = 0;
  bool drained = true;  // whether the last read found less than asked for
  while (done < frame.size()) {
    if (stop != nullptr && drained) {
      for (;;) {
        auto ready = child.wait_readable(platform::PipeEnd::Out, kStopStep);
        if (!ready) return Fill::Ended;
        if (*ready) break;
        if (stop->load()) return Fill::Stopped;
      }
    }
    const std::span<std::uint8_t> piece = bounce.first(std::min(bounce.size(), frame.size() - done));
    auto got = child.read(platform::PipeEnd::Out, piece);
    if (!got || *got == 0) return Fill::Ended;
    copy_to_frame(frame.subspan(done), piece.first(*got));
    done += *got;
    drained = *got < piece.size();
  }
  return Fill::Whole;
}

}  // namespace

std::optional<Probe> probe_from_banner(std::string_view text) {
  std::optional<Probe> input;
  bool output = false;
  Lines lines(text);
  while (const auto line = lines.next()) {
    if (line->starts_with("Output #")) {
      output = true;
      continue;
    }
    // Only a stream line counts: metadata (a title, a comment) comes before
    // the streams and may hold any text, "Video: h264, 16x16" included.
    if (!stream_line(*line) || line->find("Video:") == std::string_view::npos) continue;
    auto size = line_size(*line);
    if (!size) continue;
    if (input && !output) continue;
    if (!within_frame_bound(size->first, size->second)) return std::nullopt;
    if (output) {
      // The frames as ffmpeg hands them over, turned already.
      return Probe{size->first, size->second, input ? input->rate : line_rate(*line)};
    }
    if (quarter_turned(lines)) std::swap(size->first, size->second);
    input = Probe{size->first, size->second, line_rate(*line)};
  }
  return input;
}

std::optional<fs::path> find_ffmpeg_in(const std::optional<fs::path>& exe_dir,
                                       const std::optional<std::string>& path_text,
                                       std::span<const fs::path> fixed) {
  if (exe_dir && !exe_dir->empty()) {
    if (auto here = *exe_dir / kFfmpegName; platform::is_executable_file(here)) return here;
  }
  if (path_text) {
    std::string_view rest = *path_text;
    while (true) {
      const std::size_t sep = rest.find(kPathListSeparator);
      std::string_view entry = rest.substr(0, sep);
      if (platform::kWindows && entry.size() >= 2 && entry.front() == '"' && entry.back() == '"')
        entry = entry.substr(1, entry.size() - 2);
      const fs::path dir(std::string{entry});
      if (!entry.empty() && dir.is_absolute()) {
        if (auto candidate = dir / kFfmpegName; platform::is_executable_file(candidate)) return candidate;
      }
      if (sep == std::string_view::npos) break;
      rest.remove_prefix(sep + 1);
    }
  }
  for (const fs::path& candidate : fixed) {
    if (platform::is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::span<const fs::path> ffmpeg_fixed_places() {
  if constexpr (platform::kWindows) {
    return {};
  } else {
    static const fs::path places[] = {"/opt/homebrew/bin/ffmpeg", "/usr/local/bin/ffmpeg"};
    return places;
  }
}

std::optional<fs::path> find_ffmpeg() {
  std::optional<fs::path> exe_dir;
  if (auto exe = platform::self_exe(); exe && exe->has_parent_path()) exe_dir = exe->parent_path();
  std::optional<std::string> path_text;
  if (const char* path = std::getenv("PATH")) path_text = path;
  return find_ffmpeg_in(exe_dir, path_text, ffmpeg_fixed_places());
}

std::string ffmpeg_input(const fs::path& file) {
  std::error_code ec;
  fs::path absolute = fs::absolute(file, ec);
  if (ec) absolute = file;
  return "file:" + util::display_path(absolute);
}

std::vector<std::string> probe_command(const fs::path& ffmpeg, const std::string& input) {
  // One frame decoded and dropped: ffmpeg then prints its output stream,
  // whose size is the frames' as the decoding run hands them over.
  return {util::display_path(ffmpeg), "-hide_banner", "-i", input, "-an", "-sn", "-dn",
          "-frames:v", "1", "-f", "null", "-"};
}

std::vector<std::string> decode_command(const fs::path& ffmpeg, const std::string& input) {
  return {util::display_path(ffmpeg), "-loglevel", "error", "-re", "-i", input,
          "-f", "rawvideo", "-pix_fmt", "rgba", "-"};
}

RunEnd read_frames(platform::Process& child, const Probe& probe, FrameSlot& slot, std::uint64_t& seq,
                   const std::atomic<bool>& stop, FramePool& pool) {
  const std::size_t frame_bytes = std::size_t{probe.width} * probe.height * 4;
  // Well within a core's own cache, and still eight of ffmpeg's pipe writes
  // (32 KiB each) in one read when it is ahead.
  constexpr std::size_t kBounceBytes = 256 * 1024;
  const auto bounce = std::make_unique_for_overwrite<std::uint8_t[]>(kBounceBytes);
  RunEnd end;
  for (;;) {
    const auto grab_start = std::chrono::steady_clock::now();
    auto buffer = pool.acquire(frame_bytes);
    // A run asked to stop before its first frame still gives that frame.
    const Fill fill = fill_frame(child, *buffer, {bounce.get(), kBounceBytes}, end.frames > 0 ? &stop : nullptr);
    if (fill == Fill::Stopped) {
      end.stopped = true;
      return end;
    }
    if (fill != Fill::Whole) return end;  // the pipe ended (or failed) before a whole frame
    // The wait for the decoder's next frame, its pacing included.
    const float grab_ms =
        std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - grab_start).count();
    slot.publish({share_pixels(buffer), ++seq, probe.width, probe.height, probe.width * 4, probe.rate}, grab_ms);
    ++end.frames;
    if (stop.load()) {
      end.stopped = true;
      return end;
    }
  }
}

void run_file_decoder(const fs::path& file, const std::shared_ptr<FrameSlot>& slot, const StopFlag& stop) {
  DecoderSetup setup;
  setup.ffmpeg = find_ffmpeg();
  run_file_decoder(file, slot, stop, setup);
}

void run_file_decoder(const fs::path& file, const std::shared_ptr<FrameSlot>& slot, const StopFlag& stop,
                      const DecoderSetup& setup) {
  const auto log = util::logger("tarnis::video");
  if (!setup.ffmpeg) {
    slot->set_status(
        i18n::deferred(i18n::key("Cần ffmpeg để phát file video (đặt ffmpeg cạnh app hoặc cài vào PATH)")));
    return;
  }
  const fs::path& ffmpeg = *setup.ffmpeg;
  const std::string input = ffmpeg_input(file);

  std::optional<Probe> probe;
  std::string banner;
  bool delivered = false;  // the probe decoded a frame
  std::optional<std::string> unsupported;
  bool timed_out = false;
  std::error_code ec;
  if (fs::is_regular_file(file, ec)) {
    ProbeRun run = run_probe(ffmpeg, input, setup, *stop, *log);
    if (run.stopped) return;
    timed_out = run.timed_out;
    if (run.text) {
      banner = util::to_valid_utf8(*run.text);
      probe = probe_from_banner(banner);
      delivered = banner.find("\nOutput #") != std::string::npos;
      unsupported = unsupported_line(banner);
    }
  }
  // ffmpeg's own line goes to the log; the user is told the kind of file.
  if (unsupported) log->info("video {}: ffmpeg: {}", util::display_path(file), *unsupported);
  if (timed_out) {
    slot->set_status(i18n::deferred(i18n::key("ffmpeg không trả lời trong {:g} s khi đọc video"),
                                    std::chrono::duration<double>(setup.probe_timeout).count()));
    return;
  }
  if (unsupported && (!probe || !delivered)) {
    slot->set_status(unsupported_status(banner, file));
    return;
  }
  if (!probe) {
    slot->set_status(i18n::deferred(i18n::key("Không đọc được kích thước video")));
    return;
  }
  log->info("video {}: {}x{} at {} fps", util::display_path(file), probe->width, probe->height, probe->rate);
  slot->set_status(
      i18n::deferred(i18n::key("Video {}×{} @ {:.2f} fps"), probe->width, probe->height, probe->rate));

  platform::SpawnOptions options;
  options.out = platform::Stream::Pipe;
  // ffmpeg's own words, for a run that gives no frame.
  options.err = platform::Stream::Pipe;
  options.no_window = true;
  const std::vector<std::string> command = decode_command(ffmpeg, input);
  FramePool pool;
  std::uint64_t seq = 0;
  while (!stop->load()) {
    auto child = platform::spawn(command, options);
    if (!child) {
      slot->set_status(i18n::deferred(i18n::key("Lỗi chạy ffmpeg: {e}"), i18n::arg("e", child.error())));
      return;
    }
    // Fewer trips through the pipe per frame; the system may refuse.
    child->suggest_pipe_buffer(platform::PipeEnd::Out, std::size_t{1} << 20);
    ErrorText errors(*child);
    const RunEnd end = read_frames(*child, *probe, *slot, seq, *stop, pool);
    if (end.stopped) {
      child->kill();
      (void)child->wait();
      return;  // `errors` is joined on the way out: the child is gone
    }
    // A failed read leaves ffmpeg writing into a pipe nobody drains: closing
    // our end lets it end.
    child->close(platform::PipeEnd::Out);
    (void)child->wait();
    const std::string said = errors.finish();
    if (end.frames == 0) {
      if (auto line = unsupported_line(util::to_valid_utf8(said))) {
        log->info("video {}: ffmpeg: {}", util::display_path(file), *line);
        slot->set_status(unsupported_status(banner, file));
      } else {
        slot->set_status(i18n::deferred(i18n::key("ffmpeg không giải mã được file")));
      }
      return;
    }
  }
}

}  // namespace tarnis::video
