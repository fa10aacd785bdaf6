#include "picture/decode.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}
#include <spng.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "i18n/shown.hpp"
#include "picture/jpeg_layout.hpp"

namespace tarnis::picture {

namespace {

std::uint32_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8;
}
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return le16(b, at) | le16(b, at + 2) << 16;
}

i18n::Deferred unsupported() { return i18n::deferred(i18n::key("định dạng ảnh không được hỗ trợ")); }

i18n::Deferred damaged(Format format, std::string_view reason) {
  return i18n::deferred(i18n::key("ảnh {} bị hỏng: {}"), format_name(format), reason);
}

// A sound file of a kind the decoders do not take (a 12-bit JPEG, a BMP
// compression FFmpeg lacks): `kind` is a key or a format's name, `reason`
// the decoder's own text.
i18n::Deferred unsupported_kind(std::string_view kind, std::string_view reason) {
  return i18n::deferred_keys(i18n::key("loại ảnh chưa được hỗ trợ ({}): {}"), kind, reason);
}
// The same where the decoder's text would add nothing but its English.
i18n::Deferred unsupported_kind(std::string_view kind) {
  return i18n::deferred_keys(i18n::key("loại ảnh chưa được hỗ trợ ({})"), kind);
}

i18n::Deferred too_large(std::uint64_t width, std::uint64_t height) {
  return i18n::deferred(i18n::key("kích thước {w}×{h} vượt quá giới hạn"), i18n::arg("w", width),
                        i18n::arg("h", height));
}

bool within(const Limits& limits, std::uint64_t width, std::uint64_t height) {
  return width >= 1 && height >= 1 && width <= limits.max_side && height <= limits.max_side &&
         width * height <= limits.max_pixels;
}

// --- PNG -------------------------------------------------------------------

struct SpngFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Spng = std::unique_ptr<spng_ctx, SpngFree>;

i18n::Deferred png_failure(int err) {
  // Past the bounds set on text and profile chunks: too much beside the
  // pixels, not damage.
  if (err == SPNG_ECHUNK_LIMITS) {
    return i18n::deferred(i18n::key("ảnh {} có quá nhiều dữ liệu phụ: {}"), format_name(Format::kPng),
                          spng_strerror(err));
  }
  return damaged(Format::kPng, spng_strerror(err));
}

// A context reading `bytes`, with the chunk bounds set; its header read.
Result<Spng> open_png(std::span<const std::uint8_t> bytes, spng_ihdr& ihdr) {
  Spng ctx(spng_ctx_new(0));
  if (!ctx) return damaged(Format::kPng, "out of memory");
  // Ancillary chunks (text, profiles) are never large in a real picture.
  spng_set_chunk_limits(ctx.get(), std::uint32_t{1} << 24, std::uint32_t{1} << 26);
  int err = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
  if (err == 0) err = spng_get_ihdr(ctx.get(), &ihdr);
  if (err != 0) return png_failure(err);
  return ctx;
}

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// The bytes of compressed pixels the file holds: its IDAT chunks' data, as
// far as the file goes.
std::uint64_t png_compressed_bytes(std::span<const std::uint8_t> bytes) {
  std::uint64_t total = 0;
  std::size_t at = 8;  // past the signature
  while (bytes.size() - std::min(bytes.size(), at) >= 8) {
    const std::uint64_t length = be32(bytes, at);
    const std::span<const std::uint8_t> type = bytes.subspan(at + 4, 4);
    const std::uint64_t present = std::min<std::uint64_t>(length, bytes.size() - at - 8);
    if (std::memcmp(type.data(), "IDAT", 4) == 0) total += present;
    if (std::memcmp(type.data(), "IEND", 4) == 0 || present < length) break;
    at += static_cast<std::size_t>(length) + 12;
  }
  return total;
}

// Deflate gives at most 1032 bytes for one byte of its stream (a 258-byte
// match in two one-bit codes); zlib's best on flat pixels is 1029. Pixels
// that need more than that many times the file's compressed bytes cannot
// all be there: the picture is refused before its buffer is made.
constexpr std::uint64_t kDeflateMaxRatio = 1032;

bool pixels_fit_compressed(const spng_ihdr& ihdr, std::uint64_t compressed) {
  std::uint64_t channels = 1;
  switch (ihdr.color_type) {
    case SPNG_COLOR_TYPE_TRUECOLOR: channels = 3; break;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: channels = 2; break;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA: channels = 4; break;
    default: break;
  }
  // The pixels' bits alone, without filter bytes or row padding: fewer
  // than the stream holds whether the picture is interlaced or not.
  const std::uint64_t pixel_bytes = std::uint64_t{ihdr.width} * ihdr.height * channels * ihdr.bit_depth / 8;
  return pixel_bytes <= kDeflateMaxRatio * compressed + 4096;
}

Result<Decoded> decode_png(std::span<const std::uint8_t> bytes, const Limits& limits) {
  spng_ihdr ihdr{};
  auto ctx = open_png(bytes, ihdr);
  if (!ctx) return std::move(ctx).error();
  if (!within(limits, ihdr.width, ihdr.height)) return too_large(ihdr.width, ihdr.height);
  if (const std::uint64_t compressed = png_compressed_bytes(bytes); !pixels_fit_compressed(ihdr, compressed)) {
    return damaged(Format::kPng, fmt::format("{} bytes of compressed pixels cannot hold {}×{}", compressed,
                                             ihdr.width, ihdr.height));
  }
  std::size_t size = 0;
  int err = spng_decoded_image_size(ctx->get(), SPNG_FMT_RGBA8, &size);
  if (err != 0) return png_failure(err);
  if (size != std::size_t{ihdr.width} * ihdr.height * 4) return damaged(Format::kPng, "unexpected decoded size");
  Decoded out;
  out.format = Format::kPng;
  out.width = ihdr.width;
  out.height = ihdr.height;
  out.rgba.resize(size);
  err = spng_decode_image(ctx->get(), out.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
  if (err != 0) return png_failure(err);
  spng_trns trns{};
  out.has_alpha = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                  ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA || spng_get_trns(ctx->get(), &trns) == 0;
  return out;
}

// --- JPEG ------------------------------------------------------------------

struct TjFree {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using Tj = std::unique_ptr<void, TjFree>;

// What the markers before the first scan say of a JPEG file, read by us
// so that a kind libjpeg-turbo does not decode is named as such, and so
// that CMYK is known to be stored inverted, as Adobe's programs write it.
struct JpegMarkers {
  std::uint8_t frame = 0;      // the first frame header's marker (0xc0 to 0xcf), 0 when none was met
  std::uint8_t precision = 0;  // that frame's bits per sample
  bool hierarchical = false;   // a DHP marker: frames of several resolutions
  bool adobe = false;          // an Adobe APP14 marker
};

JpegMarkers read_jpeg_markers(std::span<const std::uint8_t> b) {
  JpegMarkers out;
  std::size_t at = 2;  // past SOI
  while (at + 4 <= b.size()) {
    // Stray bytes and fill bytes before a marker are passed over, as the
    // decoder does.
    if (b[at] != 0xff || b[at + 1] == 0xff || b[at + 1] == 0x00) {
      ++at;
      continue;
    }
    const std::uint8_t marker = b[at + 1];
    at += 2;
    if ((marker >= 0xd0 && marker <= 0xd8) || marker == 0x01) continue;  // no length
    if (marker == 0xd9 || marker == 0xda) break;                         // the end, or the first scan
    const std::size_t length = std::size_t{b[at]} << 8 | b[at + 1];
    if (length < 2 || at + length > b.size()) break;
    const std::span<const std::uint8_t> payload = b.subspan(at + 2, length - 2);
    const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
    if (frame && out.frame == 0 && !payload.empty()) {
      out.frame = marker;
      out.precision = payload[0];
    } else if (marker == 0xde) {
      out.hierarchical = true;
    } else if (marker == 0xee && payload.size() >= 12 && std::memcmp(payload.data(), "Adobe", 5) == 0) {
      out.adobe = true;
    }
    at += length;
  }
  return out;
}

// The kind of a JPEG that libjpeg-turbo (8-bit samples; Huffman or
// arithmetic coding; baseline, extended or progressive) does not decode;
// empty for every other file.
std::string_view unsupported_jpeg_kind(const JpegMarkers& m) {
  // The frame marker is 0xc0 plus the process: 0 to 2 and 9, 10 decode;
  // 3 and 11 are lossless; 5 to 7 and 13 to 15 the differential frames of
  // a hierarchical file.
  const int process = m.frame & 0x0f;
  if (m.frame != 0 && (process == 3 || process == 11)) return i18n::key("JPEG không tổn hao");
  if (m.hierarchical || (m.frame != 0 && (process & 3) != 0 && process != 1 && process != 2 && process != 9 &&
                         process != 10)) {
    return i18n::key("JPEG phân cấp");
  }
  if (m.frame != 0 && m.precision == 12) return i18n::key("JPEG 12 bit");
  return {};
}

i18n::Deferred jpeg_failure(std::span<const std::uint8_t> bytes, void* tj) {
  const std::string_view kind = unsupported_jpeg_kind(read_jpeg_markers(bytes));
  if (!kind.empty()) return unsupported_kind(kind, tjGetErrorStr2(tj));
  return damaged(Format::kJpeg, tjGetErrorStr2(tj));
}

// CMYK pixels to RGBA in place. Adobe's programs, and libjpeg-turbo's own
// tools, store the inks inverted (255 is no ink); a file without Adobe's
// marker holds them as they are.
void cmyk_to_rgba(std::span<std::uint8_t> px, bool inverted) {
  for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
    std::uint32_t c = px[i];
    std::uint32_t m = px[i + 1];
    std::uint32_t y = px[i + 2];
    std::uint32_t k = px[i + 3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    px[i] = static_cast<std::uint8_t>((c * k + 127) / 255);
    px[i + 1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    px[i + 2] = static_cast<std::uint8_t>((y * k + 127) / 255);
    px[i + 3] = 255;
  }
}

Result<Decoded> decode_jpeg(std::span<const std::uint8_t> bytes, const Limits& limits, bool header_only) {
  Tj tj(tjInitDecompress());
  if (!tj) return damaged(Format::kJpeg, tjGetErrorStr2(nullptr));
  int w = 0;
  int h = 0;
  int subsampling = 0;
  int colourspace = -1;
  // The header read fails on a warning too (stray bytes between markers)
  // and on a subsampling TurboJPEG cannot name, after it has the size: a
  // size read stands, and the decode below judges the pixels.
  if (tjDecompressHeader3(tj.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), &w, &h, &subsampling,
                          &colourspace) != 0 &&
      (w <= 0 || h <= 0)) {
    return jpeg_failure(bytes, tj.get());
  }
  if (w <= 0 || h <= 0) return damaged(Format::kJpeg, "no frame header");
  if (!within(limits, static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h))) {
    return too_large(static_cast<std::uint64_t>(std::max(w, 0)), static_cast<std::uint64_t>(std::max(h, 0)));
  }
  Decoded out;
  out.format = Format::kJpeg;
  out.width = static_cast<std::uint32_t>(w);
  out.height = static_cast<std::uint32_t>(h);
  if (header_only) return out;
  out.rgba.resize(std::size_t{out.width} * out.height * 4);
  // libjpeg-turbo gives CMYK and YCCK files only as CMYK: four bytes a
  // pixel, converted in place.
  const bool cmyk = colourspace == TJCS_CMYK || colourspace == TJCS_YCCK;
  // A progressive file of thousands of scans would take minutes: more than
  // 500 are refused. A warning still gives the picture, as far as it goes.
  const auto decompress = [&](std::span<const std::uint8_t> file) {
    return tjDecompress2(tj.get(), file.data(), static_cast<unsigned long>(file.size()), out.rgba.data(), w, 0, h,
                         cmyk ? TJPF_CMYK : TJPF_RGBA, TJFLAG_LIMITSCANS);
  };
  if (decompress(bytes) != 0) {
    if (tjGetErrorCode(tj.get()) != TJERR_WARNING) return jpeg_failure(bytes, tj.get());
    // The warning may be about bytes that do no harm: stray bytes between
    // marker segments, a missing end marker, bytes after it. Without them
    // (and with the end marker) the file decodes to the same pixels, and
    // without a warning only when all of its pixel data is there; scans
    // missing from a progressive file's end raise no warning at all.
    const JpegLayout layout = read_jpeg_layout(bytes);
    out.incomplete = true;
    if (!layout.cut_in_segment && layout.scans_complete && layout.tidied) {
      const int again = decompress(layout.tidy);
      if (again != 0 && tjGetErrorCode(tj.get()) != TJERR_WARNING) return jpeg_failure(bytes, tj.get());
      out.incomplete = again != 0;
    }
  }
  if (cmyk) cmyk_to_rgba(out.rgba, read_jpeg_markers(bytes).adobe);
  return out;
}

// --- BMP and TGA -----------------------------------------------------------

Result<Header> bmp_or_tga_header(std::span<const std::uint8_t> bytes, Format format) {
  Header header;
  header.format = format;
  if (format == Format::kBmp) {
    if (bytes.size() < 26) return damaged(format, "header cut short");
    const std::uint32_t info = le32(bytes, 14);
    if (info == 12) {
      header.width = le16(bytes, 18);
      header.height = le16(bytes, 20);
    } else {
      // Depths and codings FFmpeg lacks (2 or 48 bits a pixel, a JPEG or a
      // PNG inside, the alpha bit fields) are kinds it does not take, not
      // damage, though it calls them "invalid data".
      if (info >= 40 && bytes.size() >= 34) {
        const std::uint32_t depth = le16(bytes, 28);
        const std::uint32_t coding = le32(bytes, 30);
        const bool depth_taken = depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
        if (!depth_taken || coding > 3) return unsupported_kind(format_name(format));
      }
      const auto w = static_cast<std::int32_t>(le32(bytes, 18));
      const auto h = static_cast<std::int32_t>(le32(bytes, 22));
      // A negative height marks rows stored top first.
      header.width = static_cast<std::uint32_t>(std::max(w, 0));
      header.height = h == INT32_MIN ? 0U : static_cast<std::uint32_t>(h < 0 ? -h : h);
    }
  } else {
    header.width = le16(bytes, 12);
    header.height = le16(bytes, 14);
  }
  if (header.width == 0 || header.height == 0) return damaged(format, "no pixels");
  return header;
}

struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

std::string av_reason(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// FFmpeg's "patches welcome" marks a variant of the format it does not
// decode (a BMP compression, a TGA layout), not damage.
i18n::Deferred av_failure(Format format, int code) {
  if (code == AVERROR_PATCHWELCOME) return unsupported_kind(format_name(format));
  return damaged(format, av_reason(code));
}

// The decoded frame's pixels as RGBA, whatever RGB, grey or palette format
// the decoder chose.
bool frame_to_rgba(const AVFrame& frame, Decoded& out) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
  if (desc == nullptr || (desc->flags & AV_PIX_FMT_FLAG_HWACCEL) != 0) return false;
  const auto w = static_cast<int>(out.width);
  out.rgba.resize(std::size_t{out.width} * out.height * 4);
  if ((desc->flags & AV_PIX_FMT_FLAG_PAL) != 0) {
    for (int y = 0; y < static_cast<int>(out.height); ++y) {
      const std::uint8_t* index = frame.data[0] + static_cast<std::ptrdiff_t>(y) * frame.linesize[0];
      std::uint8_t* dst = out.rgba.data() + std::size_t{out.width} * 4 * static_cast<std::size_t>(y);
      for (int x = 0; x < w; ++x, dst += 4) {
        std::uint32_t argb = 0;
        std::memcpy(&argb, frame.data[1] + 4 * std::size_t{index[x]}, 4);
        dst[0] = static_cast<std::uint8_t>(argb >> 16);
        dst[1] = static_cast<std::uint8_t>(argb >> 8);
        dst[2] = static_cast<std::uint8_t>(argb);
        dst[3] = static_cast<std::uint8_t>(argb >> 24);
      }
    }
    out.has_alpha = true;
    return true;
  }
  const bool rgb = (desc->flags & AV_PIX_FMT_FLAG_RGB) != 0;
  const bool alpha = (desc->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
  const int colours = rgb ? 3 : 1;
  if (desc->nb_components != colours + (alpha ? 1 : 0) || desc->log2_chroma_w != 0 || desc->log2_chroma_h != 0) {
    return false;
  }
  const bool inverted = static_cast<AVPixelFormat>(frame.format) == AV_PIX_FMT_MONOWHITE;
  std::vector<std::uint16_t> line(out.width);
  const std::uint8_t* planes[4] = {frame.data[0], frame.data[1], frame.data[2], frame.data[3]};
  for (int c = 0; c < desc->nb_components; ++c) {
    const std::uint32_t top = (1U << desc->comp[c].depth) - 1;
    if (top == 0) return false;
    for (int y = 0; y < static_cast<int>(out.height); ++y) {
      av_read_image_line2(line.data(), planes, frame.linesize, desc, 0, y, c, w, 0, 2);
      std::uint8_t* dst = out.rgba.data() + std::size_t{out.width} * 4 * static_cast<std::size_t>(y);
      for (int x = 0; x < w; ++x, dst += 4) {
        std::uint32_t v = (std::uint32_t{line[static_cast<std::size_t>(x)]} * 255 + top / 2) / top;
        if (inverted) v = 255 - v;
        const auto byte = static_cast<std::uint8_t>(std::min<std::uint32_t>(v, 255));
        if (c == colours) {
          dst[3] = byte;
        } else if (rgb) {
          dst[c] = byte;
        } else {
          dst[0] = dst[1] = dst[2] = byte;
        }
        if (!alpha && c == 0) dst[3] = 255;
      }
    }
  }
  out.has_alpha = alpha;
  return true;
}

Result<Decoded> decode_av(std::span<const std::uint8_t> bytes, const Header& header, const Limits& limits) {
  const AVCodec* codec = avcodec_find_decoder(header.format == Format::kBmp ? AV_CODEC_ID_BMP : AV_CODEC_ID_TARGA);
  if (codec == nullptr) return unsupported();
  std::unique_ptr<AVCodecContext, CodecFree> ctx(avcodec_alloc_context3(codec));
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  if (!ctx || !frame || !packet || bytes.size() > static_cast<std::size_t>(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE) {
    return damaged(header.format, "out of memory");
  }
  // The decoder reads the header again: it may allocate no more than the
  // bounds allow (its own check counts some padding, so the header's exact
  // size would refuse sound files).
  ctx->max_pixels = static_cast<std::int64_t>(std::min<std::uint64_t>(limits.max_pixels, INT64_MAX));
  ctx->thread_count = 1;
  int err = avcodec_open2(ctx.get(), codec, nullptr);
  if (err >= 0) err = av_new_packet(packet.get(), static_cast<int>(bytes.size()));
  if (err < 0) return av_failure(header.format, err);
  std::memcpy(packet->data, bytes.data(), bytes.size());
  err = avcodec_send_packet(ctx.get(), packet.get());
  if (err >= 0) err = avcodec_send_packet(ctx.get(), nullptr);
  if (err >= 0) err = avcodec_receive_frame(ctx.get(), frame.get());
  if (err < 0) return av_failure(header.format, err);
  if (static_cast<std::uint32_t>(frame->width) != header.width ||
      static_cast<std::uint32_t>(frame->height) != header.height) {
    return damaged(header.format, "the decoded size differs from the header");
  }
  Decoded out;
  out.format = header.format;
  out.width = header.width;
  out.height = header.height;
  if (!frame_to_rgba(*frame, out)) return unsupported_kind(format_name(header.format), "unexpected pixel format");
  return out;
}

bool tga_header_makes_sense(std::span<const std::uint8_t> b) {
  if (b.size() < 18) return false;
  const std::uint8_t map_type = b[1];
  const std::uint8_t type = b[2];
  const std::uint8_t depth = b[16];
  const bool paletted = type == 1 || type == 9;
  const bool known = paletted || type == 2 || type == 3 || type == 10 || type == 11;
  if (!known || map_type > 1 || (paletted && map_type != 1)) return false;
  if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32) return false;
  return le16(b, 12) > 0 && le16(b, 14) > 0;
}

}  // namespace

std::string_view format_name(Format format) {
  switch (format) {
    case Format::kPng: return "PNG";
    case Format::kJpeg: return "JPEG";
    case Format::kBmp: return "BMP";
    case Format::kTga: return "TGA";
    case Format::kUnknown: break;
  }
  return "?";
}

Format sniff_format(std::span<const std::uint8_t> b) {
  static constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (b.size() >= 8 && std::memcmp(b.data(), kPngSignature, 8) == 0) return Format::kPng;
  // Start of image; stray bytes may follow it before the first marker.
  if (b.size() >= 3 && b[0] == 0xff && b[1] == 0xd8) return Format::kJpeg;
  if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') return Format::kBmp;
  if (tga_header_makes_sense(b)) return Format::kTga;
  return Format::kUnknown;
}

Result<Header> read_header(std::span<const std::uint8_t> bytes, Formats formats) {
  const Format format = sniff_format(bytes);
  if (format == Format::kUnknown || (formats & static_cast<Formats>(format)) == 0) return unsupported();
  switch (format) {
    case Format::kPng: {
      spng_ihdr ihdr{};
      auto ctx = open_png(bytes, ihdr);
      if (!ctx) return std::move(ctx).error();
      return Header{format, ihdr.width, ihdr.height};
    }
    case Format::kJpeg: {
      auto jpeg = decode_jpeg(bytes, Limits{~0U, ~std::uint64_t{0}}, true);
      if (!jpeg) return std::move(jpeg).error();
      return Header{format, jpeg->width, jpeg->height};
    }
    default: return bmp_or_tga_header(bytes, format);
  }
}

Result<Decoded> decode(std::span<const std::uint8_t> bytes, Formats formats, const Limits& limits) {
  const Format format = sniff_format(bytes);
  if (format == Format::kUnknown || (formats & static_cast<Formats>(format)) == 0) return unsupported();
  if (format == Format::kPng) return decode_png(bytes, limits);
  if (format == Format::kJpeg) return decode_jpeg(bytes, limits, false);
  auto header = bmp_or_tga_header(bytes, format);
  if (!header) return std::move(header).error();
  if (!within(limits, header->width, header->height)) return too_large(header->width, header->height);
  return decode_av(bytes, *header, limits);
}

}  // namespace tarnis::picture
