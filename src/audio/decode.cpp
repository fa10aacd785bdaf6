#include "audio/decode.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "i18n/i18n.hpp"
#include "platform/file.hpp"
#include "platform/memory.hpp"
#include "util/log.hpp"
#include "util/read_error.hpp"
#include "util/text.hpp"

namespace tarnis::audio {

std::uint64_t DecodeLimits::frames_at(std::uint32_t rate) const {
  if (rate == 0) return max_frames;
  const double by_time = std::floor(max_seconds * static_cast<double>(rate));
  // The frame cap holds for the music as decoded and as the player holds it
  // at the output rate, whichever has more frames.
  const double out = std::max<double>(output_rate, rate);
  const double by_cap = std::floor(static_cast<double>(max_frames) * static_cast<double>(rate) / out);
  const double limit = std::min(by_time, by_cap);
  // Saturating: a negative or NaN time admits nothing, a huge one the cap.
  if (!(limit > 0.0)) return 0;
  if (limit >= static_cast<double>(max_frames)) return max_frames;
  return static_cast<std::uint64_t>(limit);
}

bool playable_rate(std::uint32_t rate) { return rate >= kMinSongRate && rate <= kMaxSongRate; }

std::optional<std::string> extension_hint(const std::filesystem::path& path) {
  const std::u8string name8 = path.filename().u8string();
  const std::string name(name8.begin(), name8.end());
  if (name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string ext = name.substr(dot + 1);
  if (!util::is_valid_utf8(ext)) return std::nullopt;
  return ext;
}

namespace {

// --- The file, read by us and handed to the container reader as bytes ---

using platform::close_fd;
using platform::read_fd;
using platform::seek_fd;
using platform::stat_fd;

class File {
 public:
  explicit File(int fd) : fd_(fd) {}
  ~File() {
    if (fd_ >= 0) close_fd(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

util::Result<std::unique_ptr<File>> open_regular_file(const std::filesystem::path& path) {
  errno = 0;
  const int fd = platform::open_read_fd(path);
  if (fd < 0) return util::os_error(errno != 0 ? errno : EIO);
  auto file = std::make_unique<File>(fd);
  platform::FdStatus st;
  if (stat_fd(file->fd(), st) != 0) return util::os_error(errno != 0 ? errno : EIO);
  // A directory opens for reading on POSIX systems; say what the system says
  // when it is read. Pipes and devices never end or never start: refused.
  if (st.directory) return util::os_error(EISDIR);
  if (!st.regular) return util::os_error(EINVAL);
  return file;
}

int read_packet(void* opaque, std::uint8_t* buf, int size) {
  const int fd = static_cast<File*>(opaque)->fd();
  for (;;) {
    const long long got = read_fd(fd, buf, size);
    if (got > 0) return static_cast<int>(got);
    if (got == 0) return AVERROR_EOF;
    if (errno != EINTR) return AVERROR(errno);
  }
}

std::int64_t seek_file(void* opaque, std::int64_t offset, int whence) {
  const int fd = static_cast<File*>(opaque)->fd();
  if (whence == AVSEEK_SIZE) {
    platform::FdStatus st;
    if (stat_fd(fd, st) != 0) return AVERROR(errno);
    return st.size;
  }
  const long long at = seek_fd(fd, offset, whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : at;
}

// A playlist, concatenation script, image sequence or external reference
// would have the reader open other files or addresses: a song is its own
// bytes only.
// The reader's `opaque` is the flag that says it was refused: such a file
// is a list of other files (ffconcat, a playlist), not music.
int refuse_nested_open(AVFormatContext* format, AVIOContext**, const char*, int, AVDictionary**) {
  util::logger("tarnis::audio")->debug("the music file names another file or address; not opened");
  if (format != nullptr && format->opaque != nullptr) *static_cast<bool*>(format->opaque) = true;
  return AVERROR(EPERM);
}

// A video a song was taken from has no sound; a file with no pictures
// either (subtitles, text shown as a picture) is no music file at all.
bool has_pictures(const AVFormatContext& format) {
  for (unsigned i = 0; i < format.nb_streams; ++i) {
    const AVCodecParameters* codec = format.streams[i]->codecpar;
    if (codec->codec_type == AVMEDIA_TYPE_VIDEO && codec->codec_id != AV_CODEC_ID_ANSI) return true;
  }
  return false;
}

// --- Owners of the library's objects ---

struct AvioFree {
  void operator()(AVIOContext* io) const {
    av_freep(&io->buffer);  // the reader may have replaced the buffer we gave it
    avio_context_free(&io);
  }
};
struct FormatClose {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct SwrFree {
  void operator()(SwrContext* s) const { swr_free(&s); }
};

std::string av_error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// A kind of file the library does not implement (a codec variant, a
// container feature: its "patches welcome"), said without the library's
// English words. decode_file names the kind where it has read it.
constexpr std::string_view kUnsupportedSong = i18n::key("loại file nhạc này chưa được hỗ trợ");
constexpr std::string_view kUnsupportedSongKind = i18n::key("loại file nhạc này chưa được hỗ trợ: {}");

// `tpl` is one of the messages that end in ": {}"; the library's text fills it.
util::Error facility_error(std::string_view tpl, int code) {
  if (code == AVERROR_PATCHWELCOME) return util::Error(i18n::format(kUnsupportedSong));
  return util::Error(i18n::format(tpl, av_error_text(code)));
}

util::Error plain_error(std::string_view text) { return util::Error(i18n::format(text)); }

util::Error rate_error(std::int64_t rate) {
  return util::Error(i18n::format(i18n::key("tần số mẫu {} Hz không phát được (chỉ 8000–384000 Hz)"), rate));
}

constexpr int kReadBufferSize = 65536;
// Frames the reader's declared duration is trusted for: MP4's track
// duration is exact (and the AAC decoder leaves the last block's padding),
// other containers' durations are estimates and never cut.
bool trims_to_declared_duration(const AVFormatContext* format) {
  return std::string_view(format->iformat->name).starts_with("mov,");
}

// Grows `samples` to hold `need` values, doubling. A song is tens to
// hundreds of megabytes and the first touch of each page is most of the cost
// of filling it: the new storage asks for large pages before anything is
// copied into it, which cuts the page faults 512-fold where they exist.
void grow_for(std::vector<float>& samples, std::size_t need) {
  if (need <= samples.capacity()) return;
  const std::size_t capacity = std::max({need, 2 * samples.capacity(), std::size_t{1} << 16});
  std::vector<float> bigger;
  bigger.reserve(capacity);
  platform::advise_large_pages(bigger.data(), capacity * sizeof(float));
  bigger.assign(samples.begin(), samples.end());
  samples.swap(bigger);
}

// Collects decoded blocks into the stereo buffer.
class StereoCollector {
 public:
  StereoCollector(const DecodeLimits& limits, const AVStream* stream, bool trim)
      : limits_(limits), stream_(stream), trim_(trim) {}
  ~StereoCollector() { av_channel_layout_uninit(&swr_layout_); }
  StereoCollector(const StereoCollector&) = delete;
  StereoCollector& operator=(const StereoCollector&) = delete;

  // Appends one decoded block; an error when it cannot be converted or the
  // music grows past the limit.
  util::Result<void> append(const AVFrame* frame) {
    if (frame->nb_samples <= 0) return {};
    if (!started_) {
      start(frame->sample_rate);
      if (!playable_rate(out_.rate)) return rate_error(frame->sample_rate);
    }
    std::uint64_t n = static_cast<std::uint64_t>(frame->nb_samples);
    const std::uint64_t have = out_.samples.size() / 2;
    if (keep_ < have + n) n = keep_ > have ? keep_ - have : 0;
    if (n == 0) return {};
    if (have + n > limit_) return plain_error(i18n::key("file nhạc quá dài"));

    const int c = std::max(frame->ch_layout.nb_channels, 1);
    const std::size_t base = out_.samples.size();
    grow_for(out_.samples, base + 2 * n);
    out_.samples.resize(base + 2 * n);
    float* out = out_.samples.data() + base;
    const auto format = static_cast<AVSampleFormat>(frame->format);
    if (format == AV_SAMPLE_FMT_FLT && frame->ch_layout.nb_channels >= 1) {
      pick(reinterpret_cast<const float*>(frame->extended_data[0]), c, n, out);
    } else if (format == AV_SAMPLE_FMT_FLTP && frame->ch_layout.nb_channels >= 1) {
      const auto* left = reinterpret_cast<const float*>(frame->extended_data[0]);
      const auto* right = reinterpret_cast<const float*>(frame->extended_data[c >= 2 ? 1 : 0]);
      for (std::uint64_t i = 0; i < n; ++i) {
        out[2 * i] = left[i];
        out[2 * i + 1] = right[i];
      }
    } else {
      auto converted = convert(frame, c);
      if (!converted.ok()) {
        out_.samples.resize(base);
        return std::move(converted).error();
      }
      pick(converted.value(), c, n, out);
    }
    return {};
  }

  util::Result<DecodedAudio> finish() && {
    if (out_.rate == 0 || out_.samples.empty()) return plain_error(i18n::key("file nhạc rỗng"));
    return std::move(out_);
  }

 private:
  // The first block fixes the rate; later blocks are appended at theirs.
  void start(int sample_rate) {
    started_ = true;
    out_.rate = sample_rate > 0 ? static_cast<std::uint32_t>(sample_rate) : 0;
    limit_ = limits_.frames_at(out_.rate);
    if (trim_ && out_.rate > 0 && stream_->duration != AV_NOPTS_VALUE && stream_->duration > 0 &&
        stream_->time_base.num > 0 && stream_->time_base.den > 0) {
      keep_ = static_cast<std::uint64_t>(
          av_rescale_q(stream_->duration, stream_->time_base, AVRational{1, static_cast<int>(out_.rate)}));
    }
  }

  // Channel 0 and 1 of each frame; a single channel twice.
  static void pick(const float* in, int c, std::uint64_t n, float* out) {
    if (c == 1) {
      for (std::uint64_t i = 0; i < n; ++i) out[2 * i] = out[2 * i + 1] = in[i];
    } else {
      const auto stride = static_cast<std::uint64_t>(c);
      for (std::uint64_t i = 0; i < n; ++i) {
        out[2 * i] = in[i * stride];
        out[2 * i + 1] = in[i * stride + 1];
      }
    }
  }

  // The block as interleaved f32 at its own rate and channel count, in the
  // reused conversion buffer.
  util::Result<const float*> convert(const AVFrame* frame, int c) {
    AVChannelLayout layout{};
    if (frame->ch_layout.nb_channels >= 1) {
      if (av_channel_layout_copy(&layout, &frame->ch_layout) < 0) {
        return facility_error(i18n::key("lỗi giải mã nhạc: {}"), AVERROR(ENOMEM));
      }
    } else {
      av_channel_layout_default(&layout, 1);
    }
    // Only the sample format changes, so any valid rate will do for a block
    // that names none.
    const int rate = frame->sample_rate > 0 ? frame->sample_rate : 48000;
    if (!swr_ || frame->format != swr_format_ || rate != swr_rate_ ||
        av_channel_layout_compare(&layout, &swr_layout_) != 0) {
      swr_.reset();
      av_channel_layout_uninit(&swr_layout_);
      SwrContext* made = nullptr;
      int r = swr_alloc_set_opts2(&made, &layout, AV_SAMPLE_FMT_FLT, rate, &layout,
                                  static_cast<AVSampleFormat>(frame->format), rate, 0, nullptr);
      if (r >= 0) r = swr_init(made);
      if (r < 0) {
        swr_free(&made);
        av_channel_layout_uninit(&layout);
        return facility_error(i18n::key("lỗi giải mã nhạc: {}"), r);
      }
      swr_.reset(made);
      swr_format_ = frame->format;
      swr_rate_ = rate;
      swr_layout_ = layout;  // takes ownership
    } else {
      av_channel_layout_uninit(&layout);
    }
    const std::size_t need = static_cast<std::size_t>(frame->nb_samples) * static_cast<std::size_t>(c);
    if (buffer_.size() < need) buffer_.resize(need);
    auto* out = reinterpret_cast<std::uint8_t*>(buffer_.data());
    const int made = swr_convert(swr_.get(), &out, frame->nb_samples,
                                 const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
    if (made < 0) return facility_error(i18n::key("lỗi giải mã nhạc: {}"), made);
    // Same rate in and out: no delay, every frame comes out now.
    if (made < frame->nb_samples) {
      std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(made) * c),
                buffer_.begin() + static_cast<std::ptrdiff_t>(need), 0.0f);
    }
    return static_cast<const float*>(buffer_.data());
  }

  const DecodeLimits& limits_;
  const AVStream* stream_;
  bool trim_;
  bool started_ = false;
  std::uint64_t limit_ = 0;
  std::uint64_t keep_ = UINT64_MAX;
  DecodedAudio out_;

  std::unique_ptr<SwrContext, SwrFree> swr_;
  int swr_format_ = -1;
  int swr_rate_ = 0;
  AVChannelLayout swr_layout_{};
  std::vector<float> buffer_;
};

// Hands every block the decoder has ready to the collector.
util::Result<void> drain(AVCodecContext* decoder, AVFrame* frame, StereoCollector& out) {
  for (;;) {
    const int r = avcodec_receive_frame(decoder, frame);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return {};
    if (r == AVERROR_INVALIDDATA) continue;  // a damaged block: skipped
    if (r < 0) return facility_error(i18n::key("lỗi giải mã nhạc: {}"), r);
    auto appended = out.append(frame);
    av_frame_unref(frame);
    if (!appended.ok()) return appended;
  }
}

}  // namespace

util::Result<DecodedAudio> decode_file(const std::filesystem::path& path) { return decode_file(path, DecodeLimits{}); }

namespace {

// The kind of a song's file for the user: the container the reader took
// ("M4A"; of a family such as "mov,mp4,m4a" the member the file's extension
// names) and, once the sound's stream is known, its codec.
std::string song_kind(const AVInputFormat* reader, const AVStream* stream, const std::optional<std::string>& hint) {
  std::string extension = hint.value_or("");
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const std::string_view names =
      reader != nullptr && reader->name != nullptr ? std::string_view(reader->name) : std::string_view();
  std::string_view pick = names.substr(0, names.find(','));
  for (std::string_view rest = names; !rest.empty();) {
    const std::string_view name = rest.substr(0, rest.find(','));
    if (!extension.empty() && name == extension) pick = name;
    rest = name.size() < rest.size() ? rest.substr(name.size() + 1) : std::string_view();
  }
  std::string kind(pick);
  for (char& c : kind)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (stream != nullptr && stream->codecpar->codec_id != AV_CODEC_ID_NONE) {
    kind += (kind.empty() ? "codec " : ", codec ") + std::string(avcodec_get_name(stream->codecpar->codec_id));
  }
  return kind;
}

// The readers whose files list other files or addresses to be read in
// their place (a playlist, a concatenation script, a session description,
// a stream manifest). Told from the bytes alone: such a file is refused
// before its reader starts, since a live playlist's reader would otherwise
// wait for the list to grow before giving up.
const AVInputFormat* reader_by_content(AVIOContext* io) {
  const AVInputFormat* by_content = nullptr;
  // "x": no extension, so only the bytes speak.
  if (av_probe_input_buffer2(io, &by_content, "x", nullptr, 0, 0) < 0) return nullptr;
  return by_content;
}

bool lists_other_files(const AVInputFormat* reader) {
  const std::string_view name = reader != nullptr && reader->name != nullptr ? reader->name : "";
  for (const std::string_view listing : {"hls", "concat", "dash", "sdp", "webm_dash_manifest"}) {
    if (name == listing) return true;
  }
  return false;
}

util::Result<DecodedAudio> decode_song(const std::filesystem::path& path, const DecodeLimits& limits,
                                       std::string& kind);

}  // namespace

util::Result<DecodedAudio> decode_file(const std::filesystem::path& path, const DecodeLimits& limits) {
  std::string kind;
  auto decoded = decode_song(path, limits, kind);
  if (!decoded.ok() && decoded.error().text() == i18n::format(kUnsupportedSong) && !kind.empty()) {
    return util::Error(i18n::format(kUnsupportedSongKind, kind));
  }
  return decoded;
}

namespace {

util::Result<DecodedAudio> decode_song(const std::filesystem::path& path, const DecodeLimits& limits,
                                       std::string& kind) {
  auto opened = open_regular_file(path);
  if (!opened.ok()) return std::move(opened).error();
  const std::unique_ptr<File> file = std::move(opened).value();

  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kReadBufferSize));
  if (buffer == nullptr) return facility_error(i18n::key("không đọc được file nhạc: {}"), AVERROR(ENOMEM));
  std::unique_ptr<AVIOContext, AvioFree> io(
      avio_alloc_context(buffer, kReadBufferSize, 0, file.get(), &read_packet, nullptr, &seek_file));
  if (!io) {
    av_free(buffer);
    return facility_error(i18n::key("không đọc được file nhạc: {}"), AVERROR(ENOMEM));
  }

  std::unique_ptr<AVFormatContext, FormatClose> format(avformat_alloc_context());
  if (!format) return facility_error(i18n::key("không đọc được file nhạc: {}"), AVERROR(ENOMEM));
  format->pb = io.get();
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  format->io_open = &refuse_nested_open;
  bool names_other_files = false;
  format->opaque = &names_other_files;
  // Readers that open their nested inputs through a context of their own
  // inherit the protocol list: an empty one admits no protocol at all.
  av_opt_set(format.get(), "protocol_whitelist", "", 0);

  // The reader sees a made-up name carrying only the extension, so the
  // user's path is never parsed as a protocol or a pattern.
  const std::optional<std::string> hint = extension_hint(path);
  const std::string probe_name = hint ? "x." + *hint : std::string("x");
  const AVInputFormat* by_content = reader_by_content(io.get());
  if (lists_other_files(by_content)) return plain_error(i18n::key("không phải file nhạc, hoặc file bị hỏng"));
  kind = song_kind(by_content, nullptr, hint);
  {
    AVFormatContext* raw = format.release();
    const int r = avformat_open_input(&raw, probe_name.c_str(), nullptr, nullptr);
    format.reset(raw);  // null after a failure: the library freed it
    // No reader recognised the bytes (an empty file, a text renamed .mp3),
    // or the text names other files (refused by us, or as unsafe by the
    // concatenation reader: EPERM).
    if (r == AVERROR_INVALIDDATA || r == AVERROR(EINVAL) || r == AVERROR(EPERM) || names_other_files) {
      return plain_error(i18n::key("không phải file nhạc, hoặc file bị hỏng"));
    }
    if (r < 0) return facility_error(i18n::key("không đọc được file nhạc: {}"), r);
  }
  kind = song_kind(format->iformat, nullptr, hint);
  // Completes the codec parameters of containers that carry them only in
  // the stream (MP3, ADTS); a failure leaves what the header said.
  avformat_find_stream_info(format.get(), nullptr);

  const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0 && !has_pictures(*format)) return plain_error(i18n::key("không phải file nhạc, hoặc file bị hỏng"));
  if (index < 0) return plain_error(i18n::key("file không có tiếng"));
  const AVStream* stream = format->streams[index];
  kind = song_kind(format->iformat, stream, hint);
  if (stream->codecpar->codec_id == AV_CODEC_ID_NONE) return plain_error(i18n::key("không rõ định dạng tiếng"));
  // A rate the header states is refused before anything is decoded.
  if (const int rate = stream->codecpar->sample_rate; rate != 0 && !playable_rate(static_cast<std::uint32_t>(std::max(rate, 0)))) {
    return rate_error(rate);
  }

  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (codec == nullptr) return facility_error(i18n::key("chưa hỗ trợ codec này: {}"), AVERROR_DECODER_NOT_FOUND);
  std::unique_ptr<AVCodecContext, CodecFree> decoder(avcodec_alloc_context3(codec));
  if (!decoder) return facility_error(i18n::key("chưa hỗ trợ codec này: {}"), AVERROR(ENOMEM));
  if (const int r = avcodec_parameters_to_context(decoder.get(), stream->codecpar); r < 0) {
    return facility_error(i18n::key("chưa hỗ trợ codec này: {}"), r);
  }
  decoder->pkt_timebase = stream->time_base;
  decoder->thread_count = 1;  // the song worker is the one thread decoding
  if (const int r = avcodec_open2(decoder.get(), codec, nullptr); r < 0) {
    return facility_error(i18n::key("chưa hỗ trợ codec này: {}"), r);
  }

  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  if (!packet || !frame) return facility_error(i18n::key("lỗi giải mã nhạc: {}"), AVERROR(ENOMEM));

  StereoCollector collected(limits, stream, trims_to_declared_duration(format.get()));
  std::uint64_t damaged = 0;
  for (;;) {
    const int r = av_read_frame(format.get(), packet.get());
    // The end of the data, or a file cut short: what was read is the song.
    if (r == AVERROR_EOF || r == AVERROR(EIO)) break;
    if (r < 0 && names_other_files) return plain_error(i18n::key("không phải file nhạc, hoặc file bị hỏng"));
    if (r < 0) return facility_error(i18n::key("lỗi đọc nhạc: {}"), r);
    if (packet->stream_index != index) {
      av_packet_unref(packet.get());
      continue;
    }
    int sent = avcodec_send_packet(decoder.get(), packet.get());
    if (sent == AVERROR(EAGAIN)) {  // blocks still waiting: take them, then the packet fits
      if (auto drained = drain(decoder.get(), frame.get(), collected); !drained.ok()) {
        return std::move(drained).error();
      }
      sent = avcodec_send_packet(decoder.get(), packet.get());
    }
    av_packet_unref(packet.get());
    if (sent == AVERROR_INVALIDDATA) {
      ++damaged;
      continue;
    }
    if (sent < 0) return facility_error(i18n::key("lỗi giải mã nhạc: {}"), sent);
    if (auto drained = drain(decoder.get(), frame.get(), collected); !drained.ok()) {
      return std::move(drained).error();
    }
  }
  // The decoder's last blocks.
  if (avcodec_send_packet(decoder.get(), nullptr) >= 0) {
    if (auto drained = drain(decoder.get(), frame.get(), collected); !drained.ok()) {
      return std::move(drained).error();
    }
  }
  if (damaged > 0) util::logger("tarnis::audio")->debug("skipped {} damaged packets", damaged);
  return std::move(collected).finish();
}

}  // namespace

}  // namespace tarnis::audio
