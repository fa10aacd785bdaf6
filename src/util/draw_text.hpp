#pragma once
// Bitmap text for pictures made on the CPU (the test pattern's labels): a
// built-in 5 × 7 font of digits, letters, a few signs and the multiplication
// sign "×". Text is first put in the normalised-name form (lower case,
// Vietnamese accents folded, so "Màn LED trái" draws as MAN LED TRAI);
// letters draw as capitals. A character without a glyph (space, "_", "+",
// any other script) draws nothing but still takes its place.
//
// Each set bit of a glyph is a square of `scale` × `scale` pixels; glyphs
// are 6 × scale apart. Colours are 32-bit values whose bytes in memory order
// are R, G, B, A: read as a little-endian number, 0xFFFFFFFF is white and
// 0xFFA0FFFF is (255, 255, 160, 255).

#include <cstdint>
#include <span>
#include <string_view>

namespace tarnis::util {

// Draws `text` into an RGBA buffer of `width` × `height` pixels (packed
// rows), the top-left corner of its first glyph at (x, y). Pixels outside
// the buffer are skipped, so text may run off any edge; nothing is drawn for
// a scale below 1 or a buffer shorter than width × height × 4 bytes. Each
// pixel drawn is replaced whole by the colour.
void draw_text(std::span<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, std::int64_t x,
               std::int64_t y, int scale, std::string_view text, std::uint32_t colour);

// The advance of `text` at `scale`: 6 × scale × its number of characters
// once normalised (0 for a scale below 1).
std::int64_t text_width(std::string_view text, int scale);

}  // namespace tarnis::util
