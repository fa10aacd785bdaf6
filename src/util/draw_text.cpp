/*
 * Renders a line of text by stamping a built-in bitmap font into an RGBA byte buffer. The text is
 * normalised and decoded to code points, each code point is looked up in constant glyph tables,
 * and each set bit becomes a filled square clipped to the buffer. Drawing and measuring share the
 * same normalising and decoding and the same step of six units per character, so a measured width
 * agrees with how far the pen moves. Nothing is kept between calls.
 */
#include "util/draw_text.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <vector>

#include "util/names.hpp"
#include "util/text.hpp"

namespace tarnis::util {

namespace {

// Seven rows, top first; bit 4 is the leftmost column.
using Glyph = std::array<std::uint8_t, 7>;

// Indexed by the digit's value, so the order of the entries is part of the lookup.
constexpr Glyph kDigits[10] = {
    {0b01110, 0b10001, 0b10011, 0b10101, 0b11001, 0b10001, 0b01110},  // 0
    {0b00100, 0b01100, 0b00100, 0b00100, 0b00100, 0b00100, 0b01110},  // 1
    {0b01110, 0b10001, 0b00001, 0b00010, 0b00100, 0b01000, 0b11111},  // 2
    {0b11111, 0b00010, 0b00100, 0b00010, 0b00001, 0b10001, 0b01110},  // 3
    {0b00010, 0b00110, 0b01010, 0b10010, 0b11111, 0b00010, 0b00010},  // 4
    {0b11111, 0b10000, 0b11110, 0b00001, 0b00001, 0b10001, 0b01110},  // 5
    {0b00110, 0b01000, 0b10000, 0b11110, 0b10001, 0b10001, 0b01110},  // 6
    {0b11111, 0b00001, 0b00010, 0b00100, 0b01000, 0b01000, 0b01000},  // 7
    {0b01110, 0b10001, 0b10001, 0b01110, 0b10001, 0b10001, 0b01110},  // 8
    {0b01110, 0b10001, 0b10001, 0b01111, 0b00001, 0b00010, 0b01100},  // 9
};

// Indexed by distance from "a" or "A"; both cases share one drawing, so the order must stay
// alphabetical.
constexpr Glyph kLetters[26] = {
    {0b01110, 0b10001, 0b10001, 0b11111, 0b10001, 0b10001, 0b10001},  // A
    {0b11110, 0b10001, 0b10001, 0b11110, 0b10001, 0b10001, 0b11110},  // B
    {0b01110, 0b10001, 0b10000, 0b10000, 0b10000, 0b10001, 0b01110},  // C
    {0b11110, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b11110},  // D
    {0b11111, 0b10000, 0b10000, 0b11110, 0b10000, 0b10000, 0b11111},  // E
    {0b11111, 0b10000, 0b10000, 0b11110, 0b10000, 0b10000, 0b10000},  // F
    {0b01110, 0b10001, 0b10000, 0b10111, 0b10001, 0b10001, 0b01111},  // G
    {0b10001, 0b10001, 0b10001, 0b11111, 0b10001, 0b10001, 0b10001},  // H
    {0b01110, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b01110},  // I
    {0b00111, 0b00010, 0b00010, 0b00010, 0b00010, 0b10010, 0b01100},  // J
    {0b10001, 0b10010, 0b10100, 0b11000, 0b10100, 0b10010, 0b10001},  // K
    {0b10000, 0b10000, 0b10000, 0b10000, 0b10000, 0b10000, 0b11111},  // L
    {0b10001, 0b11011, 0b10101, 0b10101, 0b10001, 0b10001, 0b10001},  // M
    {0b10001, 0b10001, 0b11001, 0b10101, 0b10011, 0b10001, 0b10001},  // N
    {0b01110, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01110},  // O
    {0b11110, 0b10001, 0b10001, 0b11110, 0b10000, 0b10000, 0b10000},  // P
    {0b01110, 0b10001, 0b10001, 0b10001, 0b10101, 0b10010, 0b01101},  // Q
    {0b11110, 0b10001, 0b10001, 0b11110, 0b10100, 0b10010, 0b10001},  // R
    {0b01111, 0b10000, 0b10000, 0b01110, 0b00001, 0b00001, 0b11110},  // S
    {0b11111, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100},  // T
    {0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01110},  // U
    {0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01010, 0b00100},  // V
    {0b10001, 0b10001, 0b10001, 0b10101, 0b10101, 0b10101, 0b01010},  // W
    {0b10001, 0b10001, 0b01010, 0b00100, 0b01010, 0b10001, 0b10001},  // X
    {0b10001, 0b10001, 0b01010, 0b00100, 0b00100, 0b00100, 0b00100},  // Y
    {0b11111, 0b00001, 0b00010, 0b00100, 0b01000, 0b10000, 0b11111},  // Z
};

constexpr Glyph kHash = {0b01010, 0b01010, 0b11111, 0b01010, 0b11111, 0b01010, 0b01010};
constexpr Glyph kMinus = {0b00000, 0b00000, 0b00000, 0b11111, 0b00000, 0b00000, 0b00000};
constexpr Glyph kDot = {0b00000, 0b00000, 0b00000, 0b00000, 0b00000, 0b01100, 0b01100};
constexpr Glyph kSlash = {0b00001, 0b00001, 0b00010, 0b00100, 0b01000, 0b10000, 0b10000};
constexpr Glyph kColon = {0b00000, 0b01100, 0b01100, 0b00000, 0b01100, 0b01100, 0b00000};
constexpr Glyph kTimes = {0b00000, 0b10001, 0b01010, 0b00100, 0b01010, 0b10001, 0b00000};

// The result points into the constant tables and stays valid; null tells the caller to move on
// without drawing.
const Glyph* glyph_of(char32_t c) {
  if (c >= U'0' && c <= U'9') return &kDigits[c - U'0'];
  if (c >= U'a' && c <= U'z') return &kLetters[c - U'a'];
  if (c >= U'A' && c <= U'Z') return &kLetters[c - U'A'];
  switch (c) {
    case U'#': return &kHash;
    case U'-': return &kMinus;
    case U'.': return &kDot;
    case U'/': return &kSlash;
    case U':': return &kColon;
    case U'\u00D7': return &kTimes;
    default: return nullptr;
  }
}

// Each character takes five columns plus one blank one. At scale 2 the step is 12, so three
// characters give 36.
std::int64_t advance_of(std::size_t characters, int scale) {
  if (scale < 1) return 0;
  const std::int64_t step = 6 * static_cast<std::int64_t>(scale);
  // Dividing the maximum by the step detects an overflow before the multiplication could cause it;
  // such a width is capped at the largest value.
  if (characters > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max() / step)) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return step * static_cast<std::int64_t>(characters);
}

}  // namespace

// The inner loops write without checking single pixels. They rely on the buffer test at the top
// and on rows being clipped to 0..h and columns to 0..w.
void draw_text(std::span<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, std::int64_t x,
               std::int64_t y, int scale, std::string_view text, std::uint32_t colour) {
  // Compares whole pixels in 64 bits: the product of two 32-bit sizes fits, whereas multiplying it
  // by 4 as well might not.
  if (scale < 1 || rgba.size() / 4 < std::uint64_t{width} * height) return;
  // Signed 64-bit copies keep the arithmetic right when x or y is negative.
  const std::int64_t s = scale;
  const std::int64_t w = width;
  const std::int64_t h = height;
  // At scale 2 a glyph is 14 pixels tall, so y = -14 draws nothing while y = -13 still shows one
  // line of pixels.
  if (y >= h || y + 7 * s <= 0) return;  // no row of any glyph is inside
  // Splitting by shifts puts the low byte first on every host, whatever its own byte order.
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                                 static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 24)};
  std::int64_t pen = x;
  // The decoded vector owns its code points, so the loop does not depend on the temporary
  // normalised string.
  for (const char32_t c : decode_utf8(normalised_name(text))) {
    if (pen >= w) break;  // everything further lies right of the buffer
    const Glyph* glyph = glyph_of(c);
    // A glyph wholly left of the buffer is skipped, but the loop goes on because later ones may be
    // inside. At scale 2, pen = -10 shows nothing and pen = -9 shows one pixel column.
    if (glyph != nullptr && pen + 5 * s > 0) {
      for (int row = 0; row < 7; ++row) {
        // Clips the row of squares to the buffer. With y = -3 and scale 2, row 1 covers -1 to 1
        // and is cut to 0 to 1.
        const std::int64_t top = std::max<std::int64_t>(y + row * s, 0);
        const std::int64_t bottom = std::min<std::int64_t>(y + (row + 1) * s, h);
        if (top >= bottom) continue;
        for (int col = 0; col < 5; ++col) {
          if (((*glyph)[row] & (0b10000 >> col)) == 0) continue;
          const std::int64_t left = std::max<std::int64_t>(pen + col * s, 0);
          // A square outside the buffer leaves left at or beyond right, and the pixel loop then
          // writes nothing.
          const std::int64_t right = std::min<std::int64_t>(pen + (col + 1) * s, w);
          for (std::int64_t py = top; py < bottom; ++py) {
            std::uint8_t* p = rgba.data() + (py * w + left) * 4;
            for (std::int64_t px = left; px < right; ++px, p += 4) std::copy(bytes, bytes + 4, p);
          }
        }
      }
    }
    // Runs for characters without a glyph too, which is how a space gets its width.
    pen += 6 * s;
  }
}

// Counts code points after normalising, not bytes: "Đèn" becomes "den", three characters, and
// gives 36 at scale 2.
std::int64_t text_width(std::string_view text, int scale) {
  return advance_of(decode_utf8(normalised_name(text)).size(), scale);
}

}  // namespace tarnis::util
