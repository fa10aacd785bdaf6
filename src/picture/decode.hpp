#pragma once
// Pictures that come from outside (textures inside a SketchUp model, picture
// sources, LED map drawings, the people pack's pictures), decoded into 8-bit
// RGBA by maintained decoders: PNG by libspng, JPEG by libjpeg-turbo, BMP and
// TGA by libavcodec. Each reader names the formats it takes; any other
// picture is refused as an unsupported format.
//
// Every file is hostile until read: its size comes from its header first and
// a picture beyond the caller's bounds is refused before any pixel buffer is
// allocated, as is a PNG whose compressed pixels are too few for its size.
// Only what cannot be decoded is refused: stray bytes between JPEG markers
// and data cut short are warnings, and CMYK and YCCK JPEGs are converted.
// Errors are the user's, kept in the source language and translated where
// shown (a status read long after a language switch), the decoder's own text
// after ours:
//   "định dạng ảnh không được hỗ trợ"      not one of the formats asked for
//   "ảnh {} bị hỏng: {}"                    the real format; the reason
//   "loại ảnh chưa được hỗ trợ ({}): {}"    a sound file of a kind not decoded
//                                           (12-bit, lossless, hierarchical
//                                           JPEG; a BMP or TGA variant)
//   "ảnh {} có quá nhiều dữ liệu phụ: {}"   text or profile chunks past bounds
//   "kích thước {w}×{h} vượt quá giới hạn"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "i18n/shown.hpp"
#include "util/result.hpp"

namespace tarnis::picture {

enum class Format : std::uint8_t { kUnknown = 0, kPng = 1, kJpeg = 2, kBmp = 4, kTga = 8 };

// A set of formats.
using Formats = std::uint8_t;
constexpr Formats operator|(Format a, Format b) { return static_cast<Formats>(static_cast<Formats>(a) | static_cast<Formats>(b)); }
constexpr Formats operator|(Formats a, Format b) { return static_cast<Formats>(a | static_cast<Formats>(b)); }
inline constexpr Formats kPngJpeg = Format::kPng | Format::kJpeg;
inline constexpr Formats kAllFormats = Format::kPng | Format::kJpeg | Format::kBmp | Format::kTga;

// "PNG", "JPEG", "BMP", "TGA"; "?" for an unknown one.
std::string_view format_name(Format format);

// The format by the file's first bytes (PNG, JPEG and BMP by their
// signatures; TGA, which has none, by a header whose fields all make sense).
Format sniff_format(std::span<const std::uint8_t> bytes);

// A result whose failure is a message translated where shown.
template <typename T>
using Result = util::Result<T, i18n::Deferred>;

struct Limits {
  std::uint32_t max_side = 16384;
  std::uint64_t max_pixels = std::uint64_t{1} << 26;
};

struct Header {
  Format format = Format::kUnknown;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct Decoded {
  Format format = Format::kUnknown;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool has_alpha = false;  // the file's own pixels carry transparency
  // The pixel data is cut short or damaged (a JPEG that was not fully
  // written or copied): the picture holds what could be read and grey below
  // it. Stray bytes between a JPEG's markers, a missing end marker or bytes
  // after it, with every pixel there, are not. A caller that keeps a
  // picture for later use asks the user first.
  bool incomplete = false;
  std::vector<std::uint8_t> rgba;
};

// The format and size from the header alone, within `formats`.
Result<Header> read_header(std::span<const std::uint8_t> bytes, Formats formats);

// The whole picture, refused beyond `limits` before its pixels are decoded.
Result<Decoded> decode(std::span<const std::uint8_t> bytes, Formats formats, const Limits& limits);

}  // namespace tarnis::picture
