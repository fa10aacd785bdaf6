#include <gtest/gtest.h>

#include <stb_image_write.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "picture/decode.hpp"
#include "picture/resize.hpp"

namespace tarnis::picture {
namespace {

using Bytes = std::vector<std::uint8_t>;

void append(void* context, void* data, int size) {
  auto* out = static_cast<Bytes*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

// A picture whose every pixel differs from its neighbours.
Bytes pattern(std::uint32_t w, std::uint32_t h) {
  Bytes px(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>((i * 37 + i / 4 * 11) & 0xff);
  for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  return px;
}

Bytes encode(Format format, std::uint32_t w, std::uint32_t h, const Bytes& rgba) {
  Bytes out;
  const int iw = static_cast<int>(w);
  const int ih = static_cast<int>(h);
  switch (format) {
    case Format::kPng: stbi_write_png_to_func(append, &out, iw, ih, 4, rgba.data(), iw * 4); break;
    case Format::kBmp: stbi_write_bmp_to_func(append, &out, iw, ih, 4, rgba.data()); break;
    case Format::kTga:
      stbi_write_tga_with_rle = 1;
      stbi_write_tga_to_func(append, &out, iw, ih, 4, rgba.data());
      break;
    default: {
      tjhandle tj = tjInitCompress();
      unsigned char* jpeg = nullptr;
      unsigned long size = 0;
      tjCompress2(tj, rgba.data(), iw, 0, ih, TJPF_RGBA, &jpeg, &size, TJSAMP_444, 95, 0);
      out.assign(jpeg, jpeg + size);
      tjFree(jpeg);
      tjDestroy(tj);
    }
  }
  return out;
}

std::string message_of(const Result<Decoded>& r) { return r.ok() ? "(decoded)" : r.error().shown(); }

TEST(PictureDecode, EachFormatGivesItsPixels) {
  const Bytes px = pattern(37, 21);
  for (const Format format : {Format::kPng, Format::kBmp, Format::kTga, Format::kJpeg}) {
    SCOPED_TRACE(std::string(format_name(format)));
    const Bytes file = encode(format, 37, 21, px);
    EXPECT_EQ(sniff_format(file), format);
    const auto header = read_header(file, kAllFormats);
    ASSERT_TRUE(header.ok()) << header.error().shown();
    EXPECT_EQ(header->width, 37u);
    EXPECT_EQ(header->height, 21u);
    const auto r = decode(file, kAllFormats, Limits{});
    ASSERT_TRUE(r.ok()) << message_of(r);
    EXPECT_EQ(r->format, format);
    ASSERT_EQ(r->rgba.size(), px.size());
    // Lossless formats give the bytes back; JPEG comes near them.
    int worst = 0;
    for (std::size_t i = 0; i < px.size(); ++i) worst = std::max(worst, std::abs(int{r->rgba[i]} - int{px[i]}));
    EXPECT_LE(worst, format == Format::kJpeg ? 40 : 0);
  }
}

TEST(PictureDecode, RefusedFormatsAndSizesSayWhy) {
  const Bytes png = encode(Format::kPng, 64, 32, pattern(64, 32));
  const Bytes bmp = encode(Format::kBmp, 8, 8, pattern(8, 8));
  const std::string gif = "GIF89a\x08\0\x08\0\0\0\0;";
  const std::string text = "just some text, no picture";
  EXPECT_EQ(message_of(decode(bmp, kPngJpeg, Limits{})), "định dạng ảnh không được hỗ trợ");
  EXPECT_EQ(message_of(decode(Bytes(gif.begin(), gif.end()), kAllFormats, Limits{})), "định dạng ảnh không được hỗ trợ");
  EXPECT_EQ(message_of(decode(Bytes(text.begin(), text.end()), kAllFormats, Limits{})), "định dạng ảnh không được hỗ trợ");
  EXPECT_EQ(message_of(decode({}, kAllFormats, Limits{})), "định dạng ảnh không được hỗ trợ");
  // The bounds are checked on the header, before the pixels are decoded.
  EXPECT_EQ(message_of(decode(png, kAllFormats, Limits{63, 1 << 20})), "kích thước 64×32 vượt quá giới hạn");
  EXPECT_EQ(message_of(decode(png, kAllFormats, Limits{64, 64 * 32 - 1})), "kích thước 64×32 vượt quá giới hạn");
  EXPECT_TRUE(decode(png, kAllFormats, Limits{64, 64 * 32}).ok());
  // A PNG cut short names its format.
  const Bytes cut(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
  EXPECT_TRUE(message_of(decode(cut, kAllFormats, Limits{})).starts_with("ảnh PNG bị hỏng: ")) << message_of(decode(cut, kAllFormats, Limits{}));
  // BMP depths and codings the decoder lacks are named as kinds not taken,
  // not as damage, and without the decoder library's English words.
  for (const auto& [what, at, value] : {std::tuple{"JPEG inside", 30, 4}, std::tuple{"PNG inside", 30, 5},
                                        std::tuple{"alpha bit fields", 30, 6}, std::tuple{"2 bits", 28, 2},
                                        std::tuple{"48 bits", 28, 48}}) {
    SCOPED_TRACE(what);
    Bytes variant = bmp;
    variant[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(value);
    EXPECT_EQ(message_of(decode(variant, kAllFormats, Limits{})), "loại ảnh chưa được hỗ trợ (BMP)");
    ASSERT_FALSE(read_header(variant, kAllFormats).ok());
  }
}

// A JPEG cut short decodes as far as its data goes and says so; the whole
// file, and every other format decoded, does not.
TEST(PictureDecode, JpegCutShortIsMarkedIncomplete) {
  const Bytes whole = encode(Format::kJpeg, 160, 120, pattern(160, 120));
  const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 6 / 10));
  const auto complete = decode(whole, kAllFormats, Limits{});
  ASSERT_TRUE(complete.ok()) << message_of(complete);
  EXPECT_FALSE(complete->incomplete);
  const auto partial = decode(cut, kAllFormats, Limits{});
  ASSERT_TRUE(partial.ok()) << message_of(partial);
  EXPECT_TRUE(partial->incomplete);
  EXPECT_EQ(partial->rgba.size(), std::size_t{160} * 120 * 4);
  // The rows read are the file's own.
  EXPECT_EQ(std::vector<std::uint8_t>(partial->rgba.begin(), partial->rgba.begin() + 160 * 4 * 8),
            std::vector<std::uint8_t>(complete->rgba.begin(), complete->rgba.begin() + 160 * 4 * 8));
  const auto png = decode(encode(Format::kPng, 16, 16, pattern(16, 16)), kAllFormats, Limits{});
  ASSERT_TRUE(png.ok());
  EXPECT_FALSE(png->incomplete);
}

// A baseline 8 × 8 grey JPEG built by hand, with the DC table given: the
// two damaged files that overran stb_image's tables come from it.
Bytes hand_made_jpeg(const Bytes& dc_counts, const Bytes& dc_symbols) {
  Bytes j = {0xff, 0xd8};
  // Quantisation table 0: all ones.
  j.insert(j.end(), {0xff, 0xdb, 0x00, 0x43, 0x00});
  j.insert(j.end(), 64, 1);
  // Frame: 8 bits, 8 × 8, one component, sampling 1 × 1, table 0.
  j.insert(j.end(), {0xff, 0xc0, 0x00, 0x0b, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00});
  const auto table = [&](std::uint8_t id, const Bytes& counts, const Bytes& symbols) {
    const std::size_t length = 2 + 1 + 16 + symbols.size();
    j.insert(j.end(), {0xff, 0xc4, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xff), id});
    j.insert(j.end(), counts.begin(), counts.end());
    j.insert(j.end(), symbols.begin(), symbols.end());
  };
  table(0x00, dc_counts, dc_symbols);
  Bytes ac_counts(16, 0);
  ac_counts[0] = 1;
  table(0x10, ac_counts, {0x00});  // one code: end of block
  j.insert(j.end(), {0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3f, 0x00});
  j.insert(j.end(), {0x00, 0x00, 0x00, 0x00, 0x00, 0x00});  // entropy-coded bits
  j.insert(j.end(), {0xff, 0xd9});
  return j;
}

TEST(PictureDecode, DamagedJpegsAreRefusedAsJpeg) {
  Bytes one_code(16, 0);
  one_code[0] = 1;
  // A sound file of the same build decodes.
  const auto sound = decode(hand_made_jpeg(one_code, {0x00}), kAllFormats, Limits{});
  ASSERT_TRUE(sound.ok()) << message_of(sound);
  EXPECT_EQ(sound->width, 8u);
  // Counts summing past 256 codes (stb wrote past its table of 257), and a
  // DC category of 34 (stb shifted by 34).
  Bytes too_many(16, 0);
  too_many[15] = 255;
  too_many[14] = 2;
  const Bytes past_table = hand_made_jpeg(too_many, Bytes(257, 0));
  const Bytes shift_34 = hand_made_jpeg(one_code, {34});
  for (const Bytes* file : {&past_table, &shift_34}) {
    EXPECT_EQ(sniff_format(*file), Format::kJpeg);
    const std::string message = message_of(decode(*file, kAllFormats, Limits{}));
    EXPECT_TRUE(message.starts_with("ảnh JPEG bị hỏng: ")) << message;
  }
}

// An 8 × 8 JPEG of one flat value per component, built by hand so that
// each field of the kinds libjpeg-turbo does not decode can be set: all
// components sampled 1 × 1, quantisation by ones, every block its DC alone.
struct FlatJpeg {
  std::uint8_t frame = 0xc0;  // SOF marker
  std::uint8_t precision = 8;
  Bytes values{128};  // one per component
  std::optional<std::uint8_t> adobe_transform;
  Bytes before_frame;  // inserted between the tables and the frame header
  bool hierarchy = false;  // a DHP marker first
};

Bytes flat_jpeg(const FlatJpeg& f) {
  const auto n = static_cast<std::uint8_t>(f.values.size());
  Bytes j = {0xff, 0xd8};
  if (f.adobe_transform) {
    j.insert(j.end(), {0xff, 0xee, 0x00, 0x0e, 'A', 'd', 'o', 'b', 'e', 0x00, 0x64, 0, 0, 0, 0, *f.adobe_transform});
  }
  j.insert(j.end(), {0xff, 0xdb, 0x00, 0x43, 0x00});
  j.insert(j.end(), 64, 1);
  // DC: categories 0 to 11, four bits each; AC: end of block alone.
  j.insert(j.end(), {0xff, 0xc4, 0x00, 0x1f, 0x00, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  for (std::uint8_t s = 0; s < 12; ++s) j.push_back(s);
  j.insert(j.end(), {0xff, 0xc4, 0x00, 0x14, 0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00});
  j.insert(j.end(), f.before_frame.begin(), f.before_frame.end());
  const auto frame_header = [&](std::uint8_t marker) {
    j.insert(j.end(), {0xff, marker, 0x00, static_cast<std::uint8_t>(8 + 3 * n), f.precision, 0, 8, 0, 8, n});
    for (std::uint8_t c = 1; c <= n; ++c) j.insert(j.end(), {c, 0x11, 0x00});
  };
  if (f.hierarchy) frame_header(0xde);
  frame_header(f.frame);
  j.insert(j.end(), {0xff, 0xda, 0x00, static_cast<std::uint8_t>(6 + 2 * n), n});
  for (std::uint8_t c = 1; c <= n; ++c) j.insert(j.end(), {c, 0x00});
  j.insert(j.end(), {0x00, 0x3f, 0x00});
  std::uint32_t acc = 0;
  int bits = 0;
  const auto put = [&](std::uint32_t value, int count) {
    for (int b = count - 1; b >= 0; --b) {
      acc = acc << 1 | ((value >> b) & 1);
      if (++bits == 8) {
        j.push_back(static_cast<std::uint8_t>(acc));
        if ((acc & 0xff) == 0xff) j.push_back(0);
        acc = 0;
        bits = 0;
      }
    }
  };
  for (const std::uint8_t v : f.values) {
    const int dc = 8 * (int{v} - 128);  // a flat block's DC under the ones table
    int size = 0;
    while ((std::abs(dc) >> size) != 0) ++size;
    put(static_cast<std::uint32_t>(size), 4);
    put(static_cast<std::uint32_t>(dc >= 0 ? dc : dc + (1 << size) - 1), size);
    put(0, 1);  // end of block
  }
  while (bits != 0) put(1, 1);
  j.insert(j.end(), {0xff, 0xd9});
  return j;
}

// A file's first pixel, as decoded.
std::array<int, 4> first_pixel(const Result<Decoded>& r) {
  if (!r.ok() || r->rgba.size() < 4) return {-1, -1, -1, -1};
  return {r->rgba[0], r->rgba[1], r->rgba[2], r->rgba[3]};
}

TEST(PictureDecode, SoundJpegsOfEveryKindDecodeOrAreNamed) {
  // libjpeg-turbo's own encoder writes CMYK as YCCK, inks inverted.
  const auto ycck = [](std::array<std::uint8_t, 4> cmyk) {
    Bytes px(8 * 8 * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = cmyk[i % 4];
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, px.data(), 8, 0, 8, TJPF_CMYK, &jpeg, &size, TJSAMP_444, 95, 0);
    Bytes out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
  };
  struct Case {
    const char* what;
    Bytes file;
    std::array<int, 4> pixel;  // the colour expected, or:
    const char* refusal;       // the start of the message expected
  };
  const std::array<int, 4> none{};
  const Case cases[] = {
      {"grey", flat_jpeg({}), {128, 128, 128, 255}, nullptr},
      {"stray bytes before a marker", flat_jpeg({.values = {90}, .before_frame = {0x12, 0x34, 0x56}}),
       {90, 90, 90, 255}, nullptr},
      {"CMYK, Adobe's inverted inks", flat_jpeg({.values = {200, 30, 90, 255}, .adobe_transform = 0}),
       {200, 30, 90, 255}, nullptr},
      {"CMYK, plain inks", flat_jpeg({.values = {55, 225, 165, 0}}), {200, 30, 90, 255}, nullptr},
      {"CMYK, half black", flat_jpeg({.values = {255, 255, 255, 128}, .adobe_transform = 0}),
       {128, 128, 128, 255}, nullptr},
      {"YCCK", ycck({200, 30, 90, 255}), {200, 30, 90, 255}, nullptr},
      {"12 bits", flat_jpeg({.frame = 0xc1, .precision = 12}), none, "loại ảnh chưa được hỗ trợ (JPEG 12 bit): "},
      {"lossless", flat_jpeg({.frame = 0xc3}), none, "loại ảnh chưa được hỗ trợ (JPEG không tổn hao): "},
      {"lossless, arithmetic", flat_jpeg({.frame = 0xcb}), none, "loại ảnh chưa được hỗ trợ (JPEG không tổn hao): "},
      {"hierarchical", flat_jpeg({.frame = 0xc5}), none, "loại ảnh chưa được hỗ trợ (JPEG phân cấp): "},
      {"hierarchical, DHP first", flat_jpeg({.hierarchy = true}), none, "loại ảnh chưa được hỗ trợ (JPEG phân cấp): "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto header = read_header(c.file, kAllFormats);
    const auto r = decode(c.file, kAllFormats, Limits{});
    if (c.refusal != nullptr) {
      // Named the same by both readers, libjpeg-turbo's reason after ours.
      EXPECT_TRUE(message_of(r).starts_with(c.refusal)) << message_of(r);
      EXPECT_GT(message_of(r).size(), std::string_view(c.refusal).size()) << message_of(r);
      ASSERT_FALSE(header.ok());
      EXPECT_EQ(header.error().shown(), message_of(r));
      continue;
    }
    ASSERT_TRUE(header.ok()) << header.error().shown();
    EXPECT_EQ(header->width, 8u);
    ASSERT_TRUE(r.ok()) << message_of(r);
    const std::array<int, 4> got = first_pixel(r);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.pixel[k], 3) << k;
    // Flat: the last pixel is the first.
    EXPECT_TRUE(std::equal(r->rgba.end() - 4, r->rgba.end(), r->rgba.begin()));
  }
}

// A PNG of `width` × `height` 8-bit grey pixels whose IDAT holds
// `compressed` (zlib), or the zlib stream of all-zero rows at level 9.
Bytes grey_png(std::uint32_t width, std::uint32_t height, std::optional<Bytes> compressed = std::nullopt) {
  if (!compressed) {
    const Bytes rows(std::size_t{height} * (width + 1), 0);
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    compressed.emplace(size);
    compress2(compressed->data(), &size, rows.data(), static_cast<uLong>(rows.size()), 9);
    compressed->resize(size);
  }
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  const auto chunk = [&](const char* type, const Bytes& data) {
    const auto n = static_cast<std::uint32_t>(data.size());
    const std::size_t start = png.size() + 4;
    png.insert(png.end(), {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                           static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    const auto crc = static_cast<std::uint32_t>(crc32(0, png.data() + start, static_cast<uInt>(4 + data.size())));
    png.insert(png.end(), {static_cast<std::uint8_t>(crc >> 24), static_cast<std::uint8_t>(crc >> 16),
                           static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)});
  };
  const auto be = [](std::uint32_t v) {
    return Bytes{static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                 static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  };
  Bytes ihdr = be(width);
  const Bytes h = be(height);
  ihdr.insert(ihdr.end(), h.begin(), h.end());
  ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
  chunk("IHDR", ihdr);
  chunk("IDAT", *compressed);
  chunk("IEND", {});
  return png;
}

TEST(PictureDecode, PngTooSmallForItsSizeIsRefusedUnlessDeflateCouldHoldIt) {
  // 87 bytes claiming 16384 × 4096, within the pixel bounds: its IDAT is a
  // few bytes of deflate, which no stream of that length can expand to
  // 64 MiB. Refused as damaged before the pixels are decoded.
  const Bytes tiny = grey_png(16384, 4096, Bytes{0x78, 0x9c, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01});
  EXPECT_LT(tiny.size(), 100u);
  const std::string message = message_of(decode(tiny, kAllFormats, Limits{}));
  EXPECT_TRUE(message.starts_with("ảnh PNG bị hỏng: ")) << message;
  EXPECT_NE(message.find("16384×4096"), std::string::npos) << message;
  // zlib's best, on a flat picture (1029 to one), decodes.
  const Bytes flat = grey_png(4096, 2048);
  const auto r = decode(flat, kAllFormats, Limits{});
  ASSERT_TRUE(r.ok()) << message_of(r);
  EXPECT_EQ(r->rgba.size(), 4096u * 2048 * 4);
  EXPECT_GT(4096.0 * 2048 / static_cast<double>(flat.size()), 1000.0);
}

// Sizes at which stb_image_resize 0.96 aborted on an assertion, shrunk to a
// 4096 longer side as the pixel-map panel does, and to the analysis copy.
TEST(PictureResize, OrdinaryMapSizesResizeToAnyRatio) {
  const std::array<std::array<std::uint32_t, 2>, 6> sizes{
      {{5760, 1080}, {4800, 1080}, {5760, 2160}, {5000, 1000}, {6000, 1000}, {1080, 5760}}};
  for (const auto& [w, h] : sizes) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    // A flat colour stays that colour whatever the filter's footprint.
    Bytes flat(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < flat.size(); i += 4) {
      flat[i] = 200;
      flat[i + 1] = 30;
      flat[i + 2] = 90;
      flat[i + 3] = 255;
    }
    const std::uint32_t longer = std::max(w, h);
    const std::uint32_t ow = static_cast<std::uint32_t>(std::uint64_t{w} * 4096 / longer);
    const std::uint32_t oh = static_cast<std::uint32_t>(std::uint64_t{h} * 4096 / longer);
    for (const Light light : {Light::kBytes, Light::kSrgbAlpha}) {
      const Bytes out = resize(flat, w, h, ow, oh, light);
      ASSERT_EQ(out.size(), std::size_t{ow} * oh * 4);
      for (std::size_t i = 0; i < out.size(); i += 4 * 997) {
        ASSERT_NEAR(out[i], 200, 1) << i;
        ASSERT_NEAR(out[i + 1], 30, 1) << i;
        ASSERT_NEAR(out[i + 2], 90, 1) << i;
        ASSERT_EQ(out[i + 3], 255) << i;
      }
    }
    const Bytes rgb = resize(flat, w, h, 1600 * w / longer, 1600 * h / longer, Light::kBytes, 3);
    EXPECT_EQ(rgb.size(), std::size_t{1600 * w / longer} * (1600 * h / longer) * 3);
    EXPECT_EQ(rgb[0], 200);
    EXPECT_EQ(rgb[rgb.size() - 1], 90);
  }
}

TEST(PictureResize, ReductionFollowsTheSource) {
  // A horizontal ramp stays a ramp; a vertical black/white split keeps its edge.
  const std::uint32_t w = 3000;
  const std::uint32_t h = 4;
  Bytes ramp(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = ramp.data() + (std::size_t{y} * w + x) * 4;
      p[0] = static_cast<std::uint8_t>(x * 255 / (w - 1));
      p[1] = x < w / 2 ? 0 : 255;
      p[2] = 7;
      p[3] = 255;
    }
  }
  const Bytes out = resize(ramp, w, h, 2048, 3, Light::kBytes);
  ASSERT_EQ(out.size(), 2048U * 3 * 4);
  for (std::uint32_t x = 0; x < 2048; ++x) {
    const double expected = ((x + 0.5) * w / 2048.0 - 0.5) * 255.0 / (w - 1);
    EXPECT_NEAR(out[x * 4], expected, 1.5) << x;
    EXPECT_EQ(out[x * 4 + 2], 7);
    EXPECT_EQ(out[x * 4 + 3], 255);
  }
  EXPECT_EQ(out[0 * 4 + 1], 0);
  EXPECT_EQ(out[2047 * 4 + 1], 255);
  EXPECT_GT(out[1024 * 4 + 1], 0);  // the edge is blended, not cut
  EXPECT_LT(out[1023 * 4 + 1], 255);
}

TEST(PictureResize, ClearPixelsDoNotDarkenInLinearLight) {
  // White opaque beside black fully clear: the blend stays white where any
  // of it is seen.
  Bytes px(4 * 4 * 4, 0);
  for (std::size_t i = 0; i < px.size(); i += 8) px[i] = px[i + 1] = px[i + 2] = px[i + 3] = 255;
  const Bytes out = resize(px, 4, 4, 2, 2, Light::kSrgbAlpha);
  for (std::size_t i = 0; i < out.size(); i += 4) {
    EXPECT_EQ(out[i], 255);
    EXPECT_NEAR(out[i + 3], 128, 40);  // half seen, give or take the tent's lean
  }
}

}  // namespace
}  // namespace tarnis::picture
