/*
 * Turns RGBA frames and optional 16-bit stereo samples into an MP4 with H.264 video and AAC sound.
 * new_ sets up the encoders, the output file and FFmpeg's muxer in one Impl. push_frame converts
 * and encodes a picture, writes it, then encodes the sound up to the same time, so both tracks
 * grow together. The MP4 header waits for the first encoded picture, because the track needs its
 * SPS and PPS. finish encodes the rest of the sound, writes the trailer and closes the file.
 * Frames must come in display order: their count is the video's only clock.
 */
#include "export/video_exporter.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

#include <fmt/format.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
}

#include "export/aac_encoder.hpp"
#include "export/h264.hpp"
#include "platform/file.hpp"
#include "util/log.hpp"
#include "util/read_error.hpp"

namespace tarnis::export_ {

namespace {

constexpr int kIoBufferBytes = 8192;

std::string av_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  // The result can be ignored: for an unknown code av_strerror still fills in a generic text.
  av_strerror(code, text, sizeof text);
  return text;
}

std::string openh264_text(int code) {
  switch (code) {
    case cmInitParaError: return "invalid parameters";
    case cmMallocMemeError: return "out of memory";
    case cmInitExpected: return "the encoder is not initialised";
    case cmUnsupportedData: return "unsupported data";
    default: return fmt::format("error {}", code);
  }
}

// OpenH264 prints nothing at the quiet level; whatever it still says goes
// to the export log, never to standard error.
void openh264_trace(void*, int level, const char* text) {
  std::string line = text != nullptr ? text : "";
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  auto log = util::logger("tarnis::export");
  // Lower levels are more severe, so each test also takes in everything worse than its own level.
  if (level <= WELS_LOG_ERROR) {
    log->error("OpenH264: {}", line);
  } else if (level <= WELS_LOG_WARNING) {
    log->warn("OpenH264: {}", line);
  } else {
    log->debug("OpenH264: {}", line);
  }
}

// The output file as the MP4 writer sees it: written through our own I/O
// context, so the path never reaches FFmpeg's protocol layer.
struct OutputFile {
  std::FILE* file = nullptr;
  int write_errno = 0;  // the first failed write's system error

  static int write(void* opaque, std::uint8_t* data, int size) {
    auto* self = static_cast<OutputFile*>(opaque);
    if (size <= 0) return 0;
    if (std::fwrite(data, 1, static_cast<std::size_t>(size), self->file) != static_cast<std::size_t>(size)) {
      const int code = errno != 0 ? errno : EIO;
      // Only the first error is kept, since later ones may just follow from it. mux_error shows it
      // in place of FFmpeg's text.
      if (self->write_errno == 0) self->write_errno = code;
      return AVERROR(code);
    }
    return size;
  }

  static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<OutputFile*>(opaque);
    // AVSEEK_SIZE asks for the file's size and must not move the position, so it is saved and
    // restored: at 4096 in a file of 10000 bytes this returns 10000 and stays at 4096.
    if (whence & AVSEEK_SIZE) {
      const std::int64_t here = tell(self->file);
      if (here < 0 || seek_to(self->file, 0, SEEK_END) != 0) return AVERROR(errno != 0 ? errno : EIO);
      const std::int64_t size = tell(self->file);
      if (seek_to(self->file, here, SEEK_SET) != 0) return AVERROR(errno != 0 ? errno : EIO);
      return size;
    }
    // AVSEEK_FORCE is a flag added to whence; it has to go before whence is compared with the
    // plain SEEK values.
    whence &= ~AVSEEK_FORCE;
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return AVERROR(EINVAL);
    if (seek_to(self->file, offset, whence) != 0) return AVERROR(errno != 0 ? errno : EIO);
    return tell(self->file);
  }

  static int seek_to(std::FILE* f, std::int64_t offset, int whence) {
    return platform::file_seek(f, offset, whence);
  }
  static std::int64_t tell(std::FILE* f) {
    return platform::file_tell(f);
  }
};

std::FILE* open_for_writing(const std::filesystem::path& path) {
  return platform::open_file(path, "wb");
}

util::Error file_error(const std::filesystem::path& path, int code) {
  return util::Error(util::display_path(path)).caused_by(util::os_error(code).message());
}

// Lets unique_ptr shut the encoder down before destroying it, on every path that drops an Impl,
// including an early return from new_.
struct EncoderFree {
  void operator()(ISVCEncoder* e) const {
    e->Uninitialize();
    WelsDestroySVCEncoder(e);
  }
};

struct AudioTrack {
  std::vector<std::int16_t> samples;  // interleaved stereo
  AacEncoder aac;
  // Counts both channels, so one second at 48 kHz is 96000; halved, it is the timestamp in sample
  // frames.
  std::uint64_t position = 0;  // first interleaved sample not yet encoded
  std::uint64_t aac_frames = 0;
  // Owned by the MP4 context. While it is null, encode_audio_until_video does nothing.
  AVStream* stream = nullptr;
};

}  // namespace

struct VideoExporter::Impl {
  std::filesystem::path path;
  std::uint32_t width = 0, height = 0, fps = 1;
  std::unique_ptr<ISVCEncoder, EncoderFree> encoder;
  SEncParamExt params{};
  bool encoder_ready = false;
  std::vector<std::uint8_t> picture;  // I420, allocated once
  // Views into the encoder's own output buffers, refilled for each picture; collect_nal_units
  // copies the bytes out before the next EncodeFrame can overwrite them.
  std::vector<std::span<const std::uint8_t>> layers;

  OutputFile out;
  AVIOContext* io = nullptr;
  AVFormatContext* mp4 = nullptr;  // none once finished
  AVPacket* packet = nullptr;
  AVStream* video = nullptr;  // present once the first frame's header is written

  std::optional<AudioTrack> audio;
  // Counts pictures that produced no data as well, so that time keeps running.
  std::uint64_t frames = 0;

  ~Impl() { release(); }

  // The context goes first because it refers to io, and the file last because io writes to it. The
  // buffer is freed through io->buffer, as FFmpeg may have replaced the one it was given. Each
  // pointer ends up null, so the destructor can run this again after finish.
  void release() {
    if (mp4 != nullptr) avformat_free_context(mp4);
    mp4 = nullptr;
    if (io != nullptr) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    av_packet_free(&packet);
    if (out.file != nullptr) std::fclose(out.file);
    out.file = nullptr;
  }

  // A container failure: the file's own error when a write failed, else
  // FFmpeg's text.
  util::Error mux_error(int code) const {
    if (out.write_errno != 0) return file_error(path, out.write_errno);
    return mp4_error(av_text(code));
  }

  // Adds the tracks and writes the MP4 header. Tracks cannot be added after the header, so the
  // sound track is set up here too, although no sound has been encoded yet.
  util::Result<void> start_container(std::span<const std::uint8_t> sps, std::span<const std::uint8_t> pps) {
    auto avcc = avc_configuration(sps, pps);
    if (!avcc) return std::move(avcc).error();
    if (mp4 == nullptr) return util::Error("closed");

    AVStream* v = avformat_new_stream(mp4, nullptr);
    if (v == nullptr) return mp4_error(av_text(AVERROR(ENOMEM)));
    AVCodecParameters* par = v->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_H264;
    par->width = static_cast<int>(width);
    par->height = static_cast<int>(height);
    par->format = AV_PIX_FMT_YUV420P;
    // Limited range with BT.601 coefficients, to match what rgba_to_i420 produces; other tags
    // would make players show shifted colours.
    par->color_range = AVCOL_RANGE_MPEG;
    par->color_space = AVCOL_SPC_SMPTE170M;
    par->bit_rate = params.iTargetBitrate;
    // FFmpeg frees this itself, so it must come from av_malloc's family, and its parsers may read
    // past the end, hence the zeroed padding. extradata_size leaves the padding out.
    par->extradata = static_cast<std::uint8_t*>(av_mallocz(avcc->size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (par->extradata == nullptr) return mp4_error(av_text(AVERROR(ENOMEM)));
    std::memcpy(par->extradata, avcc->data(), avcc->size());
    par->extradata_size = static_cast<int>(avcc->size());
    v->time_base = AVRational{1, static_cast<int>(video_timescale(fps))};
    v->avg_frame_rate = AVRational{static_cast<int>(fps), 1};

    if (audio) {
      AVStream* a = avformat_new_stream(mp4, nullptr);
      if (a == nullptr) return mp4_error(av_text(AVERROR(ENOMEM)));
      if (auto copied = audio->aac.copy_parameters(a->codecpar); !copied) return std::move(copied).error();
      a->time_base = AVRational{1, static_cast<int>(audio->aac.sample_rate())};
      audio->stream = a;
    }

    AVDictionary* options = nullptr;
    // The stream's time base is only a hint and the muxer may choose a finer scale; the option
    // pins it to fps × 1000, so at 30 fps a frame lasts 1000 of 30000 ticks.
    av_dict_set(&options, "video_track_timescale", std::to_string(video_timescale(fps)).c_str(), 0);
    const int r = avformat_write_header(mp4, &options);
    av_dict_free(&options);
    if (r < 0) {
      // Without a header no packet may be written; clearing the stream keeps the sound out, and
      // video stays null for the same reason.
      if (audio) audio->stream = nullptr;
      return mux_error(r);
    }
    // Set only after the header is written: finish takes a non-null video to mean that there is a
    // container to complete.
    video = v;
    return {};
  }

  // Copies data into a packet and hands it to the muxer. pts and duration come in units of
  // time_base and are rescaled to the stream's own base, which avformat_write_header may have
  // changed.
  util::Result<void> write_packet(AVStream* stream, std::span<const std::uint8_t> data, std::int64_t pts,
                                  std::int64_t duration, AVRational time_base, bool key) {
    if (mp4 == nullptr) return util::Error("closed");
    if (const int r = av_new_packet(packet, static_cast<int>(data.size())); r < 0) return mp4_error(av_text(r));
    std::memcpy(packet->data, data.data(), data.size());
    packet->pts = pts;
    // OpenH264 makes no B-frames, so decoding order equals display order and one timestamp serves
    // for both.
    packet->dts = pts;
    packet->duration = duration;
    packet->stream_index = stream->index;
    packet->flags = key ? AV_PKT_FLAG_KEY : 0;
    av_packet_rescale_ts(packet, time_base, stream->time_base);
    // The writer takes the packet's contents, also on failure.
    const int r = av_interleaved_write_frame(mp4, packet);
    if (r < 0) return mux_error(r);
    return {};
  }

  // Writes the packets that start before the video's end (in sample frames).
  util::Result<void> write_audio(const std::vector<AacEncoder::Packet>& packets, std::int64_t video_end) {
    const AVRational time_base{1, static_cast<int>(audio->aac.sample_rate())};
    for (const AacEncoder::Packet& p : packets) {
      // At 48 kHz, 50 frames of 25 fps end at sample frame 96000: a packet starting at 95232 is
      // written whole, one starting at 96000 is dropped.
      if (p.pts >= video_end) continue;
      if (auto w = write_packet(audio->stream, p.data, p.pts, p.duration, time_base, true); !w) return w;
      ++audio->aac_frames;
    }
    return {};
  }

  // Encodes the sound up to the end time of the frames pushed so far; at
  // the end (`last`) also the rest of the song within the video, padded to a
  // whole block, and what the encoder still holds.
  util::Result<void> encode_audio_until_video(bool last) {
    // No sound is lost by returning before the container has started: position stays put, and the
    // next call catches up.
    if (!audio || mp4 == nullptr || audio->stream == nullptr) return {};
    const std::uint32_t rate = audio->aac.sample_rate();
    // end stops at the last sample there is, while video_end ignores the song's length, so the
    // final packets of a short song are still measured against the picture. One frame of 30 fps at
    // 44.1 kHz gives 2940 interleaved samples, or 1470 sample frames.
    const std::uint64_t end = audio_end(rate, frames, fps, audio->samples.size());
    const std::uint64_t video_end_interleaved = audio_end(rate, frames, fps, ~std::uint64_t{0});
    const auto video_end = static_cast<std::int64_t>(std::min<std::uint64_t>(video_end_interleaved / 2, INT64_MAX));
    constexpr std::uint64_t kBlock = AacEncoder::kBlockSamples;
    // Only whole blocks are encoded; a shorter remainder waits for the next frame or for the
    // padding below.
    while (audio->position + kBlock <= end) {
      const std::span<const std::int16_t, kBlock> block(audio->samples.data() + audio->position, kBlock);
      auto packets = audio->aac.encode(block, static_cast<std::int64_t>(audio->position / 2));
      if (!packets) return std::move(packets).error();
      audio->position += kBlock;
      if (auto w = write_audio(*packets, video_end); !w) return w;
    }
    if (!last) return {};
    // The loop above left less than one block, so the copy fits and the rest of the zeroed array
    // is silence. position is set to end rather than a block further, which keeps it within the
    // samples.
    if (audio->position < end) {
      std::array<std::int16_t, kBlock> block{};
      std::copy(audio->samples.begin() + static_cast<std::ptrdiff_t>(audio->position),
                audio->samples.begin() + static_cast<std::ptrdiff_t>(end), block.begin());
      auto packets = audio->aac.encode(block, static_cast<std::int64_t>(audio->position / 2));
      if (!packets) return std::move(packets).error();
      audio->position = end;
      if (auto w = write_audio(*packets, video_end); !w) return w;
    }
    auto rest = audio->aac.drain();
    if (!rest) return std::move(rest).error();
    return write_audio(*rest, video_end);
  }

  util::Result<void> init_encoder() {
    if (const int r = encoder->InitializeExt(&params); r != cmResultSuccess) return h264_error(openh264_text(r));
    int format = videoFormatI420;
    if (const int r = encoder->SetOption(ENCODER_OPTION_DATAFORMAT, &format); r != cmResultSuccess) {
      return h264_error(openh264_text(r));
    }
    encoder_ready = true;
    return {};
  }

  util::Result<void> push_frame(std::uint32_t source_width, std::span<const std::uint8_t> rgba) {
    if (mp4 == nullptr) return util::Error("closed");
    // Rows may be wider than the encoded picture, and height is the even, encoded one. A 1281 ×
    // 721 source is encoded as 1280 × 720 and needs 1281 × 720 × 4 = 3689280 bytes.
    const std::uint64_t needed = std::uint64_t{source_width} * height * 4;
    if (source_width < width || rgba.size() < needed) return util::Error("bad picture size");
    // Initialised with the first frame, so a bad parameter set is reported by push_frame. After a
    // failure the flag stays false and the next frame tries again.
    if (!encoder_ready) {
      if (auto r = init_encoder(); !r) return r;
    }

    rgba_to_i420_parallel(rgba.data(), std::size_t{source_width} * 4, width, height, picture.data());

    SSourcePicture source{};
    source.iColorFormat = videoFormatI420;
    source.iPicWidth = static_cast<int>(width);
    source.iPicHeight = static_cast<int>(height);
    source.iStride[0] = static_cast<int>(width);
    source.iStride[1] = source.iStride[2] = static_cast<int>(width / 2);
    source.pData[0] = picture.data();
    // The planes follow one another without gaps: at 1280 × 720, U starts at byte 921600 and V at
    // 1152000, in a buffer of 1382400.
    source.pData[1] = picture.data() + std::size_t{width} * height;
    source.pData[2] = source.pData[1] + std::size_t{width / 2} * (height / 2);
    source.uiTimeStamp = 0;
    SFrameBSInfo info{};
    if (const int r = encoder->EncodeFrame(&source, &info); r != cmResultSuccess) return h264_error(openh264_text(r));

    layers.clear();
    for (int l = 0; l < info.iLayerNum; ++l) {
      const SLayerBSInfo& layer = info.sLayerInfo[l];
      std::size_t size = 0;
      // A layer's NAL units lie back to back in pBsBuf, so the sum of their lengths is the size of
      // the layer.
      for (int n = 0; n < layer.iNalCount; ++n) size += static_cast<std::size_t>(layer.pNalLengthInByte[n]);
      if (size > 0) layers.emplace_back(layer.pBsBuf, size);
    }
    const bool sync = info.eFrameType == videoFrameTypeIDR || info.eFrameType == videoFrameTypeI;
    const std::vector<std::vector<std::uint8_t>> units = collect_nal_units(layers);

    if (video == nullptr && !units.empty()) {
      const auto sps = std::find_if(units.begin(), units.end(), [](const auto& u) { return nal_type(u) == 7; });
      const auto pps = std::find_if(units.begin(), units.end(), [](const auto& u) { return nal_type(u) == 8; });
      // The avcC record cannot be built without both, and length_prefixed_sample leaves them out
      // of the samples, so they must be taken here.
      if (sps == units.end() || pps == units.end()) return h264_error("the first frame has no SPS/PPS");
      if (auto started = start_container(*sps, *pps); !started) return started;
    }

    const std::vector<std::uint8_t> sample = length_prefixed_sample(units);
    // A picture without coded data still takes up its time, so later frames keep their place; its
    // sound is encoded with the next written frame. Empty units always end here, which is why
    // video cannot be null below.
    if (sample.empty()) {
      ++frames;
      return {};
    }
    const AVRational time_base{1, static_cast<int>(video_timescale(fps))};
    // Frame 45 at 30 fps starts at tick 45000 of 30000 per second, 1.5 s in.
    const auto start = static_cast<std::int64_t>(frames * 1000);
    if (auto w = write_packet(video, sample, start, 1000, time_base, sync); !w) return w;
    // Counted before the sound is encoded, because the end time computed there has to include this
    // frame.
    ++frames;
    return encode_audio_until_video(false);
  }

  util::Result<std::filesystem::path> finish() {
    // A failure of the sound's end still lets the container be closed, so
    // the picture written so far stays playable; it is then the result.
    util::Result<void> sound = encode_audio_until_video(true);
    if (mp4 == nullptr) {
      if (!sound) return std::move(sound).error();
      return path;
    }
    if (video == nullptr) {
      // Closes the file first, since Windows does not remove an open one.
      release();
      // Nothing was written to it: an empty file named like a video would
      // only mislead.
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
      return util::Error("no frames");
    }
    // Writes the index of all samples, without which an MP4 cannot be played.
    const int trailer = av_write_trailer(mp4);
    std::optional<util::Error> failure;
    if (trailer < 0) failure = mux_error(trailer);
    if (!failure) {
      // The last bytes may still sit in the I/O context's buffer. avio_flush returns nothing, so a
      // failed write shows only in io->error.
      avio_flush(io);
      if (io->error < 0) failure = mux_error(io->error);
    }
    avformat_free_context(mp4);
    mp4 = nullptr;
    std::FILE* file = out.file;
    // Taken out of the struct so that release does not close it a second time; closing it here
    // allows the result to be checked.
    out.file = nullptr;
    if (!failure && std::fflush(file) != 0) failure = file_error(path, errno != 0 ? errno : EIO);
    // fclose stands first in the condition so that it runs after a failure too, while the earlier
    // failure remains the one reported.
    if (std::fclose(file) != 0 && !failure) failure = file_error(path, errno != 0 ? errno : EIO);
    release();
    if (failure) return std::move(*failure);
    if (!sound) return std::move(sound).error();
    return path;
  }
};

VideoExporter::VideoExporter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is complete, because destroying the unique_ptr's object needs the
// full type.
VideoExporter::VideoExporter(VideoExporter&&) noexcept = default;
VideoExporter& VideoExporter::operator=(VideoExporter&&) noexcept = default;
VideoExporter::~VideoExporter() = default;

util::Result<VideoExporter> VideoExporter::new_(const std::filesystem::path& path, std::uint32_t width,
                                                std::uint32_t height, std::uint32_t fps, float mbps,
                                                std::optional<AudioInput> audio) {
  // The settings are checked and the encoder is created before the file is opened, because opening
  // with "wb" empties a file already at that path.
  if (auto size = check_video_size(width, height); !size) return std::move(size).error();
  // A rate of 0 becomes 1, since fps ends up as a divisor and in the track's time base.
  fps = std::max(fps, 1u);
  if (fps > kMaxFps) return h264_error(fmt::format("frame rate {} is above {}", fps, kMaxFps));
  const std::uint32_t bitrate = target_bitrate(mbps);

  auto impl = std::make_unique<Impl>();
  impl->path = path;
  // 4:2:0 chroma covers 2 × 2 blocks, so an odd last column or row is cut off: 1281 becomes 1280.
  impl->width = width / 2 * 2;
  impl->height = height / 2 * 2;
  impl->fps = fps;

  ISVCEncoder* encoder = nullptr;
  if (const int r = WelsCreateSVCEncoder(&encoder); r != 0 || encoder == nullptr) {
    return h264_error(fmt::format("the encoder could not be created ({})", r));
  }
  // Owned from here on, so that every return below also destroys the encoder.
  impl->encoder.reset(encoder);
  WelsTraceCallback trace = &openh264_trace;
  encoder->SetOption(ENCODER_OPTION_TRACE_CALLBACK, &trace);
  int level = WELS_LOG_QUIET;
  encoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &level);

  impl->out.file = open_for_writing(path);
  if (impl->out.file == nullptr) return file_error(path, errno != 0 ? errno : EIO);

  if (const int r = avformat_alloc_output_context2(&impl->mp4, nullptr, "mp4", nullptr); r < 0) {
    return mp4_error(av_text(r));
  }
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
  if (buffer == nullptr) return mp4_error(av_text(AVERROR(ENOMEM)));
  // The callbacks get the address of impl->out. It stays valid when the exporter is moved, because
  // Impl lives on the heap and only the pointer to it moves. On success the buffer belongs to the
  // context; on failure it is still ours to free.
  impl->io = avio_alloc_context(buffer, kIoBufferBytes, 1, &impl->out, nullptr, &OutputFile::write, &OutputFile::seek);
  if (impl->io == nullptr) {
    av_free(buffer);
    return mp4_error(av_text(AVERROR(ENOMEM)));
  }
  impl->mp4->pb = impl->io;
  // Tells FFmpeg that pb is the caller's, so it is not closed along with the context; release
  // frees it.
  impl->mp4->flags |= AVFMT_FLAG_CUSTOM_IO;
  impl->packet = av_packet_alloc();
  if (impl->packet == nullptr) return mp4_error(av_text(AVERROR(ENOMEM)));

  // An empty sample list counts as no sound: the MP4 then gets no audio track.
  if (audio && !audio->samples.empty()) {
    auto aac = AacEncoder::open(audio->sample_rate);
    if (!aac) return std::move(aac).error();
    impl->audio.emplace(AudioTrack{std::move(audio->samples), std::move(aac).value()});
  }

  impl->picture.assign(std::size_t{impl->width} * impl->height * 3 / 2, 0);
  SEncParamExt defaults{};
  encoder->GetDefaultParams(&defaults);
  impl->params = encoder_params(defaults, impl->width, impl->height, fps, bitrate);
  return VideoExporter(std::move(impl));
}

util::Result<void> VideoExporter::push_frame(std::uint32_t source_width, std::span<const std::uint8_t> rgba) {
  return impl_->push_frame(source_width, rgba);
}

// Consumes the exporter: dropping Impl also destroys the encoder, whether or not finishing
// succeeded.
util::Result<std::filesystem::path> VideoExporter::finish() && {
  auto result = impl_->finish();
  impl_.reset();
  return result;
}

// These accessors read through impl_, so they may be called only before finish and not on a
// moved-from exporter.
std::uint32_t VideoExporter::width() const { return impl_->width; }
std::uint32_t VideoExporter::height() const { return impl_->height; }
std::uint32_t VideoExporter::fps() const { return impl_->fps; }
std::uint64_t VideoExporter::frames() const { return impl_->frames; }
// In interleaved samples, both channels counted; 0 when there is no sound track.
std::uint64_t VideoExporter::audio_position() const { return impl_->audio ? impl_->audio->position : 0; }

}  // namespace tarnis::export_
