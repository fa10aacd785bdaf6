/*
 * Turns interleaved 16-bit stereo blocks into AAC packets through FFmpeg's send and receive calls.
 * Opening checks the sample rate, sets up the codec context and allocates one frame and one
 * packet, which every later call reuses. Each block is converted into that frame and sent, then
 * all packets that are ready are copied out. Draining sends a null frame instead and collects the
 * rest the same way, so it comes after the last block.
 */
#include "export/aac_encoder.hpp"

#include <fmt/format.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

namespace tarnis::export_ {

namespace {

constexpr std::int64_t kBitRate = 256'000;
// 2048 interleaved samples / 2 channels = 1024 samples per channel.
constexpr int kFrameSamples = static_cast<int>(AacEncoder::kBlockSamples / 2);

util::Error aac_error(const std::string& text) { return util::Error("AAC: " + text); }

util::Error aac_error(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return aac_error(text);
}

// The library call nulls the pointer it is given, here only the parameter's copy; the unique_ptr
// gives up its own.
struct ContextFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

}  // namespace

struct AacEncoder::Impl {
  std::unique_ptr<AVCodecContext, ContextFree> context;
  std::unique_ptr<AVFrame, FrameFree> frame;
  std::unique_ptr<AVPacket, PacketFree> packet;

  // Every packet the encoder has ready.
  util::Result<std::vector<Packet>> receive() {
    std::vector<Packet> out;
    for (;;) {
      // EAGAIN means the encoder wants more input, AVERROR_EOF that it is fully drained; both end
      // the loop normally, perhaps with an empty list.
      const int r = avcodec_receive_packet(context.get(), packet.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return out;
      if (r < 0) return aac_error(r);
      Packet p;
      p.data.assign(packet->data, packet->data + packet->size);
      p.pts = packet->pts;
      p.duration = packet->duration > 0 ? packet->duration : kFrameSamples;
      out.push_back(std::move(p));
      // The bytes were copied above, so the buffer can go before the next turn.
      av_packet_unref(packet.get());
    }
  }
};

AacEncoder::AacEncoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AacEncoder::AacEncoder(AacEncoder&&) noexcept = default;
AacEncoder& AacEncoder::operator=(AacEncoder&&) noexcept = default;
// Defaulted here, where Impl is complete, as unique_ptr needs for deletion. A moved-from encoder
// holds no Impl and may only be assigned to or destroyed.
AacEncoder::~AacEncoder() = default;

util::Result<AacEncoder> AacEncoder::open(std::uint32_t sample_rate) {
  const AVCodec* codec = avcodec_find_encoder_by_name("aac");
  if (codec == nullptr) return aac_error("the encoder \"aac\" is missing");
  bool rate_known = false;
  // A zero ends the list, so a rate of 0 never matches and never becomes the time base's
  // denominator.
  for (const int* r = codec->supported_samplerates; r != nullptr && *r != 0; ++r) {
    rate_known = rate_known || static_cast<std::uint32_t>(*r) == sample_rate;
  }
  // The encoder's own refusal would only say "Invalid argument".
  if (!rate_known) return aac_error(fmt::format("Unsupported sample rate {}", sample_rate));

  auto impl = std::make_unique<Impl>();
  impl->context.reset(avcodec_alloc_context3(codec));
  impl->frame.reset(av_frame_alloc());
  impl->packet.reset(av_packet_alloc());
  if (!impl->context || !impl->frame || !impl->packet) return aac_error(AVERROR(ENOMEM));

  AVCodecContext* c = impl->context.get();
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  c->sample_rate = static_cast<int>(sample_rate);
  c->time_base = AVRational{1, static_cast<int>(sample_rate)};
  c->bit_rate = kBitRate;
  c->profile = FF_PROFILE_AAC_LOW;
  c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;  // the AudioSpecificConfig as extradata
  const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  if (const int r = av_channel_layout_copy(&c->ch_layout, &stereo); r < 0) return aac_error(r);
  if (const int r = avcodec_open2(c, codec, nullptr); r < 0) return aac_error(r);
  // The frame size is known only once the codec is open.
  if (c->frame_size != kFrameSamples) {
    return aac_error(fmt::format("unexpected frame size {}", c->frame_size));
  }

  AVFrame* f = impl->frame.get();
  f->format = AV_SAMPLE_FMT_FLTP;
  f->nb_samples = kFrameSamples;
  f->sample_rate = c->sample_rate;
  if (const int r = av_channel_layout_copy(&f->ch_layout, &stereo); r < 0) return aac_error(r);
  // The buffer's size follows from the format, sample count and layout, so these are set first.
  if (const int r = av_frame_get_buffer(f, 0); r < 0) return aac_error(r);
  return AacEncoder(std::move(impl));
}

util::Result<std::vector<AacEncoder::Packet>> AacEncoder::encode(std::span<const std::int16_t, kBlockSamples> block,
                                                                 std::int64_t first_frame) {
  AVFrame* f = impl_->frame.get();
  // The encoder may still hold the previous block's buffer.
  if (const int r = av_frame_make_writable(f); r < 0) return aac_error(r);
  auto* left = reinterpret_cast<float*>(f->data[0]);
  auto* right = reinterpret_cast<float*>(f->data[1]);
  // Splits the interleaved pairs into two planes: i = 3 reads block[6] and block[7]. Scaling maps
  // -32768 to -1.0 and 16384 to 0.5.
  for (int i = 0; i < kFrameSamples; ++i) {
    left[i] = static_cast<float>(block[2 * static_cast<std::size_t>(i)]) * (1.0f / 32768.0f);
    right[i] = static_cast<float>(block[2 * static_cast<std::size_t>(i) + 1]) * (1.0f / 32768.0f);
  }
  f->pts = first_frame;
  if (const int r = avcodec_send_frame(impl_->context.get(), f); r < 0) return aac_error(r);
  return impl_->receive();
}

util::Result<std::vector<AacEncoder::Packet>> AacEncoder::drain() {
  const int r = avcodec_send_frame(impl_->context.get(), nullptr);
  // AVERROR_EOF means draining had already begun, which is no failure here.
  if (r < 0 && r != AVERROR_EOF) return aac_error(r);
  return impl_->receive();
}

util::Result<void> AacEncoder::copy_parameters(AVCodecParameters* into) const {
  if (const int r = avcodec_parameters_from_context(into, impl_->context.get()); r < 0) return aac_error(r);
  return {};
}

std::uint32_t AacEncoder::sample_rate() const { return static_cast<std::uint32_t>(impl_->context->sample_rate); }

std::int64_t AacEncoder::priming() const { return impl_->context->initial_padding; }

}  // namespace tarnis::export_
