#include "util/draw_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tarnis::util {
namespace {

constexpr std::uint32_t kWhite = 0xFFFFFFFF;

struct Canvas {
  std::uint32_t width;
  std::uint32_t height;
  std::vector<std::uint8_t> rgba;
  Canvas(std::uint32_t w, std::uint32_t h) : width(w), height(h), rgba(std::size_t{w} * h * 4, 0) {}
  bool set(std::int64_t x, std::int64_t y) const { return rgba[(y * width + x) * 4 + 3] != 0; }
  // One text row per pixel row: '#' drawn, '.' not.
  std::vector<std::string> rows() const {
    std::vector<std::string> out(height, std::string(width, '.'));
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        if (set(x, y)) out[y][x] = '#';
      }
    }
    return out;
  }
};

struct GlyphCase {
  const char* text;
  std::vector<std::string> rows;  // the font's rows, 1 for a set bit
};

TEST(DrawText, GlyphBitsAtScaleOneAndTwo) {
  const std::vector<GlyphCase> cases = {
      {"0", {"01110", "10001", "10011", "10101", "11001", "10001", "01110"}},
      {"Q", {"01110", "10001", "10001", "10001", "10101", "10010", "01101"}},
      {"q", {"01110", "10001", "10001", "10001", "10101", "10010", "01101"}},  // lower case: the capital's glyph
      {"\u00D7", {"00000", "10001", "01010", "00100", "01010", "10001", "00000"}},
  };
  for (const GlyphCase& c : cases) {
    for (const int scale : {1, 2}) {
      Canvas canvas(6 * scale, 7 * scale);
      draw_text(canvas.rgba, canvas.width, canvas.height, 0, 0, scale, c.text, kWhite);
      std::vector<std::string> expected(canvas.height, std::string(canvas.width, '.'));
      for (int row = 0; row < 7; ++row) {
        for (int col = 0; col < 5; ++col) {
          if (c.rows[row][col] != '1') continue;
          for (int dy = 0; dy < scale; ++dy) {
            for (int dx = 0; dx < scale; ++dx) expected[row * scale + dy][col * scale + dx] = '#';
          }
        }
      }
      EXPECT_EQ(canvas.rows(), expected) << c.text << " at scale " << scale;
    }
  }
}

TEST(DrawText, ColourBytesAreRgbaInMemoryOrder) {
  Canvas canvas(6, 7);
  draw_text(canvas.rgba, 6, 7, 0, 0, 1, "-", 0xFFA0FFFF);  // row 4 is 11111
  const std::size_t at = (3 * 6 + 0) * 4;
  EXPECT_EQ(std::vector<std::uint8_t>(canvas.rgba.begin() + at, canvas.rgba.begin() + at + 4),
            (std::vector<std::uint8_t>{255, 255, 160, 255}));
}

TEST(DrawText, CharactersWithoutGlyphAdvance) {
  // "_", "+", a blank and a CJK letter draw nothing but take a place each;
  // accents fold away, so "Ồ" draws the O glyph.
  Canvas with_gaps(36, 7);
  draw_text(with_gaps.rgba, 36, 7, 0, 0, 1, "_+ 中0\u1ED2", kWhite);
  Canvas reference(36, 7);
  draw_text(reference.rgba, 36, 7, 24, 0, 1, "0O", kWhite);
  EXPECT_EQ(with_gaps.rows(), reference.rows());
  EXPECT_EQ(text_width("_+ 中0\u1ED2", 1), 36);
  EXPECT_EQ(text_width("Màn LED trái", 2), 144);
  EXPECT_EQ(text_width("abc", 0), 0);
}

TEST(DrawText, ClipsAtEveryEdgeAndNegativeCoordinates) {
  // Drawn into a small canvas at (x, y), the text must equal the same text
  // drawn into a large canvas 20 pixels further right and down, seen
  // through the small canvas's window.
  constexpr int kScale = 2;
  const std::string text = "8Q";
  const std::int64_t cases[][2] = {{-3, -4}, {-9, 2}, {3, 5}, {7, -1}, {-20, -13}, {13, 13}, {2, 2}};
  for (const auto& [x, y] : cases) {
    Canvas small(16, 16);
    draw_text(small.rgba, 16, 16, x, y, kScale, text, kWhite);
    Canvas large(60, 60);
    draw_text(large.rgba, 60, 60, x + 20, y + 20, kScale, text, kWhite);
    for (std::int64_t py = 0; py < 16; ++py) {
      for (std::int64_t px = 0; px < 16; ++px) {
        ASSERT_EQ(small.set(px, py), large.set(px + 20, py + 20)) << "text at " << x << "," << y << " pixel " << px
                                                                   << "," << py;
      }
    }
  }
}

TEST(DrawText, DrawsNothingWhereNothingFits) {
  const std::vector<std::uint8_t> blank(16 * 16 * 4, 0);
  struct Case {
    std::int64_t x, y;
    int scale;
  };
  const Case cases[] = {
      {0, 0, 0},
      {0, 0, -3},
      {16, 0, 1},
      {0, 16, 1},
      {-12, 0, 1},  // two glyphs, both left of the canvas
      {0, -7, 1},
      {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(), 40},
      {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min(), 40},
      {std::numeric_limits<std::int64_t>::min(), 0, std::numeric_limits<int>::max()},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> canvas = blank;
    draw_text(canvas, 16, 16, c.x, c.y, c.scale, "00", kWhite);
    EXPECT_EQ(canvas, blank) << c.x << "," << c.y << " scale " << c.scale;
  }
  // A buffer shorter than its stated size is left alone.
  std::vector<std::uint8_t> short_buffer(10, 0);
  draw_text(short_buffer, 16, 16, 0, 0, 1, "0", kWhite);
  EXPECT_EQ(short_buffer, std::vector<std::uint8_t>(10, 0));
}

}  // namespace
}  // namespace tarnis::util
