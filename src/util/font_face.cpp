/*
 * Decides whether one face of a font file may be opened by stb_truetype. The face number is first
 * resolved to the start of its table directory, through the collection header if there is one; the
 * directory and the extents of its tables are checked next. Only then is the library asked to
 * locate and open the face, because it reads at offsets taken from the bytes themselves.
 */
#include "util/font_face.hpp"

#include <stb_truetype.h>

#include <cstring>

namespace tarnis::util {

namespace {

// Reads big-endian, the byte order of sfnt files, without a bounds check: callers first make sure
// the bytes exist.
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) |
         std::uint32_t(b[at + 3]);
}
std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

bool sfnt_tag(std::span<const std::uint8_t> b, std::size_t at) {
  const std::uint32_t tag = u32(b, at);
  return tag == 0x00010000u || tag == 0x4F54544Fu /* OTTO */ || tag == 0x74727565u /* true */ ||
         tag == 0x74797031u /* typ1 */ || tag == 0x31000000u;
}

// Subtracting after the first test cannot wrap, whereas at + length could. With 100 bytes, at = 96
// and length = 8 fails because only 4 remain.
bool has_room(std::span<const std::uint8_t> b, std::uint64_t at, std::uint64_t length) {
  return at <= b.size() && length <= b.size() - at;
}

// The table directory at `start` and every table it lists inside the bytes,
// with the cmap's encoding records and subtable offsets inside the cmap
// (stb_truetype follows them without a bound).
bool directory_ok(std::span<const std::uint8_t> b, std::size_t start) {
  if (!has_room(b, start, 12) || !sfnt_tag(b, start)) return false;
  const std::uint16_t tables = u16(b, start + 4);
  if (!has_room(b, start + 12, std::uint64_t{16} * tables)) return false;
  for (std::uint16_t i = 0; i < tables; ++i) {
    // Records of 16 bytes follow the 12-byte header. With start 0, record 2 lies at 44, its offset
    // field at 52 and its length field at 56.
    const std::size_t record = start + 12 + std::size_t{16} * i;
    const std::uint32_t at = u32(b, record + 8);
    const std::uint32_t length = u32(b, record + 12);
    if (!has_room(b, at, length)) return false;
    if (std::memcmp(b.data() + record, "cmap", 4) == 0) {
      if (length < 4) return false;
      const std::uint16_t encodings = u16(b, at + 2);
      if (4 + std::uint64_t{8} * encodings > length) return false;
      for (std::uint16_t e = 0; e < encodings; ++e) {
        if (u32(b, at + 4 + std::size_t{8} * e + 4) >= length) return false;
      }
    }
    // Fixed-size tables read at fixed offsets when the font is opened.
    struct Least {
      const char* tag;
      std::uint32_t bytes;
    };
    for (const Least& least : {Least{"head", 54}, Least{"hhea", 36}, Least{"maxp", 6}}) {
      if (std::memcmp(b.data() + record, least.tag, 4) == 0 && length < least.bytes) return false;
    }
  }
  return true;
}

}  // namespace

bool font_face_ok(std::span<const std::uint8_t> bytes, int face) {
  // Twelve bytes cover the tag, version and face count read below, and the upper limit keeps a
  // checked start within int.
  if (face < 0 || bytes.size() < 12 || bytes.size() > kMaxFontFileBytes) return false;
  std::size_t start = 0;
  if (std::memcmp(bytes.data(), "ttcf", 4) == 0) {
    const std::uint32_t version = u32(bytes, 4);
    if (version != 0x00010000u && version != 0x00020000u) return false;
    const std::uint32_t faces = u32(bytes, 8);
    if (static_cast<std::uint32_t>(face) >= faces) return false;
    // Only the offsets up to the wanted face are needed: face 2 takes 12 bytes after the header.
    if (!has_room(bytes, 12, std::uint64_t{4} * (static_cast<std::uint64_t>(face) + 1))) return false;
    start = u32(bytes, 12 + std::size_t{4} * static_cast<std::size_t>(face));
  } else if (face != 0) {
    return false;
  }
  if (!directory_ok(bytes, start)) return false;
  // The library must arrive at the same start, or it would open a directory other than the one
  // just checked.
  if (stbtt_GetFontOffsetForIndex(bytes.data(), face) != static_cast<int>(start)) return false;
  stbtt_fontinfo info;
  return stbtt_InitFont(&info, bytes.data(), static_cast<int>(start)) != 0;
}

}  // namespace tarnis::util
