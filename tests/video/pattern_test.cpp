#include "video/pattern.hpp"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "util/draw_text.hpp"

namespace tarnis::video::pattern {
namespace {

using Rgba = std::array<int, 4>;

Rgba pixel(const Picture& pic, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = pic.rgba.data() + (std::size_t{y} * pic.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// The card colour by the textbook formula, in double precision.
Rgba card_colour(double u, double v, std::size_t k, bool brightened) {
  const double hue0 = std::fmod(0.52 + 0.137 * static_cast<double>(k), 1.0);
  const double h = std::fmod(u * 0.08 + hue0, 1.0);
  const double s = 0.75;
  const double val = 0.25 + 0.55 * (1.0 - v);
  const double i = std::floor(h * 6.0);
  const double f = h * 6.0 - i;
  const double p = val * (1 - s);
  const double q = val * (1 - s * f);
  const double t = val * (1 - s * (1 - f));
  double rgb[3];
  switch (static_cast<int>(i) % 6) {
    case 0: rgb[0] = val; rgb[1] = t; rgb[2] = p; break;
    case 1: rgb[0] = q; rgb[1] = val; rgb[2] = p; break;
    case 2: rgb[0] = p; rgb[1] = val; rgb[2] = t; break;
    case 3: rgb[0] = p; rgb[1] = q; rgb[2] = val; break;
    case 4: rgb[0] = t; rgb[1] = p; rgb[2] = val; break;
    default: rgb[0] = val; rgb[1] = p; rgb[2] = q; break;
  }
  Rgba out{0, 0, 0, 255};
  for (int c = 0; c < 3; ++c) {
    int byte = static_cast<int>(std::clamp(rgb[c] * 255.0, 0.0, 255.0));
    if (brightened) byte = std::min(byte + 70, 255);
    out[c] = byte;
  }
  return out;
}

void expect_near(const Rgba& got, const Rgba& want, const std::string& where) {
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], 1) << where << " channel " << c;
}

PatternSpec four_screens(const std::string& first_name) {
  PatternSpec spec;
  spec.width = 1920;
  spec.height = 1080;
  spec.outlines = {
      {first_name, {100, 100, 800, 400}},
      {"Ngoài comp", {2500, 100, 300, 300}},  // entirely outside: not drawn
      {"Dải hẹp", {1700, 600, 2, 300}},       // 2 px wide: not drawn
      {"Màn LED phải", {1000, 100, 600, 400}},
  };
  return spec;
}

TEST(Pattern, FourScreensAtFullHd) {
  const Picture pic = draw_pattern(four_screens("Màn LED trái"));
  ASSERT_EQ(pic.width, 1920u);
  ASSERT_EQ(pic.height, 1080u);

  // Written for the developer to look at.
  const std::filesystem::path png = std::filesystem::path(::testing::TempDir()) / "test_pattern_1920x1080.png";
  ASSERT_NE(stbi_write_png(png.string().c_str(), 1920, 1080, 4, pic.rgba.data(), 1920 * 4), 0);

  EXPECT_EQ(pixel(pic, 1, 1), (Rgba{14, 14, 18, 255}));
  EXPECT_EQ(pixel(pic, 0, 0), (Rgba{48, 48, 52, 255}));
  EXPECT_EQ(pixel(pic, 64, 5), (Rgba{48, 48, 52, 255}));
  EXPECT_EQ(pixel(pic, 5, 640), (Rgba{48, 48, 52, 255}));

  // White border, 4 pixels along each edge of the first card.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{100, 200}, {103, 200}, {899, 200}, {896, 200},
                                                             {300, 100}, {300, 103}, {300, 499}, {300, 496}}) {
    EXPECT_EQ(pixel(pic, x, y), (Rgba{255, 255, 255, 255})) << x << "," << y;
  }
  EXPECT_NE(pixel(pic, 104, 200), (Rgba{255, 255, 255, 255}));

  // Plain card pixels, on the grid and on the diagonal (brightened by 70).
  // The fourth card has hue0 of k = 3: the two skipped outlines still count.
  expect_near(pixel(pic, 130, 130), card_colour(30.0 / 800, 30.0 / 400, 0, false), "card 0 plain");
  expect_near(pixel(pic, 200, 130), card_colour(100.0 / 800, 30.0 / 400, 0, true), "card 0 grid column");
  expect_near(pixel(pic, 260, 180), card_colour(160.0 / 800, 80.0 / 400, 0, true), "card 0 diagonal");
  expect_near(pixel(pic, 1030, 130), card_colour(30.0 / 600, 30.0 / 400, 3, false), "card 3 plain");
  expect_near(pixel(pic, 1030, 150), card_colour(30.0 / 600, 50.0 / 400, 3, true), "card 3 grid row");

  // Ring of radius 0.42 × 400 around the first card's centre (500, 300).
  EXPECT_EQ(pixel(pic, 668, 300), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(pixel(pic, 500, 132), (Rgba{255, 255, 255, 255}));

  // Size line "800X400  @100,100" at scale 4, centred on x = 500 at y = 328:
  // the top row of its "8" (01110) starts at x = 296 + 4.
  EXPECT_EQ(pixel(pic, 301, 329), (Rgba{255, 255, 160, 255}));
}

TEST(Pattern, LabelIsTheFoldedNameAtItsScaleAndPlace) {
  // Twelve blanks give the same scale and place as "Màn LED trái" and draw
  // nothing; drawing MAN LED TRAI on that picture at scale 8, x = 500 − 288,
  // y = 300 − (16 + 28) must give the labelled picture exactly.
  const Picture labelled = draw_pattern(four_screens("Màn LED trái"));
  Picture expected = draw_pattern(four_screens("            "));
  util::draw_text(expected.rgba, expected.width, expected.height, 212, 256, 8, "MAN LED TRAI", 0xFFFFFFFF);
  EXPECT_TRUE(labelled.rgba == expected.rgba);
}

TEST(Pattern, HeaderNamesTheDrawingSize) {
  const Picture pic = draw_pattern(four_screens("A"));
  // The top 64 rows hold only the background and the header.
  const std::uint32_t w = 1920;
  std::vector<std::uint8_t> expected(std::size_t{w} * 64 * 4);
  for (std::uint32_t y = 0; y < 64; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const bool grid = x % 64 == 0 || y % 64 == 0;
      const std::uint8_t px[4] = {static_cast<std::uint8_t>(grid ? 48 : 14), static_cast<std::uint8_t>(grid ? 48 : 14),
                                  static_cast<std::uint8_t>(grid ? 52 : 18), 255};
      std::copy(px, px + 4, expected.begin() + (y * w + x) * 4);
    }
  }
  util::draw_text(expected, w, 64, 10, 10, 6, "COMP 1920X1080", 0xFFC8C8C8);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), pic.rgba.begin()));
}

TEST(Pattern, EdgeCasesOfTheSpec) {
  // 0 × 0 is drawn as 16 × 16, header "COMP 16X16" included.
  PatternSpec empty;
  PatternSpec sixteen;
  sixteen.width = 16;
  sixteen.height = 16;
  const Picture tiny = draw_pattern(empty);
  EXPECT_EQ(tiny.width, 16u);
  EXPECT_EQ(tiny.height, 16u);
  EXPECT_TRUE(tiny.rgba == draw_pattern(sixteen).rgba);
  EXPECT_EQ(pixel(tiny, 11, 10), (Rgba{200, 200, 200, 255}));  // top row of the header's C

  // No outlines: one card "COMPOSITION" over the whole comp.
  PatternSpec bare;
  bare.width = 200;
  bare.height = 120;
  PatternSpec explicit_card = bare;
  explicit_card.outlines = {{"COMPOSITION", {0, 0, 200, 120}}};
  EXPECT_TRUE(draw_pattern(bare).rgba == draw_pattern(explicit_card).rgba);
  EXPECT_EQ(pixel(draw_pattern(bare), 0, 60), (Rgba{255, 255, 255, 255}));

  // A rectangle reaching out of the comp is clipped to it.
  PatternSpec clipped = bare;
  clipped.outlines = {{"X", {-50, -50, 200, 150}}};
  const Picture c = draw_pattern(clipped);
  EXPECT_EQ(pixel(c, 149, 50), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(pixel(c, 150, 50), (Rgba{14, 14, 18, 255}));
  EXPECT_EQ(pixel(c, 60, 99), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(pixel(c, 60, 100), (Rgba{14, 14, 18, 255}));
}

TEST(Pattern, SizeIsClampedToTheFrameBound) {
  struct Case {
    std::uint32_t w, h, want_w, want_h;
  };
  const Case cases[] = {
      {0, 0, 16, 16},
      {1920, 1080, 1920, 1080},
      {100000, 100000, 16384, 4096},
      {16, 1000000000, 16, 16384},
      {5000, 20000, 5000, 13421},
      {20000, 16, 16384, 16},
  };
  for (const Case& c : cases) {
    PatternSpec spec;
    spec.width = c.w;
    spec.height = c.h;
    EXPECT_EQ(drawing_size(spec), std::make_pair(c.want_w, c.want_h)) << c.w << "x" << c.h;
  }

  PatternSpec huge;
  huge.width = 100000;
  huge.height = 100000;
  const Picture pic = draw_pattern(huge);
  EXPECT_EQ(pic.width, 16384u);
  EXPECT_EQ(pic.height, 4096u);
  EXPECT_EQ(pic.rgba.size(), std::size_t{16384} * 4096 * 4);
  EXPECT_EQ(pixel(pic, 16383, 2000), (Rgba{255, 255, 255, 255}));  // the card's right edge
}

TEST(Pattern, HostileOutlinesDrawWithoutHarm) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  PatternSpec spec;
  spec.width = 64;
  spec.height = 64;
  spec.outlines = {
      {"nan", {nan, nan, nan, nan}},       {"inf", {-inf, -inf, inf, inf}}, {"neg", {10, 10, -30, -30}},
      {"far", {1e30f, 1e30f, 1e30f, 1e30f}}, {std::string(100000, 'W'), {0, 0, 64, 64}},
      {"\xff\xfe\xc0", {4, 4, 40, 40}},
  };
  const Picture pic = draw_pattern(spec);
  EXPECT_EQ(pic.rgba.size(), 64u * 64u * 4u);
}

TEST(LiveFrame, BandWidthFollowsTheCompWidth) {
  struct Case {
    std::uint32_t width;
    std::uint32_t from, to;  // white columns at t = 2 s, half way through the sweep
  };
  const Case cases[] = {{100, 48, 52}, {3840, 1872, 1968}};
  for (const Case& c : cases) {
    PatternSpec spec;
    spec.width = c.width;
    spec.height = 64;
    const Picture base = draw_pattern(spec);
    FrameBytes out(base.rgba.size());
    draw_live_frame(base, spec, 2.0f, out);
    const Picture live{out, base.width, base.height};
    for (std::uint32_t y = 0; y < 64; ++y) {
      for (std::uint32_t x = c.from; x < c.to; ++x) {
        ASSERT_EQ(pixel(live, x, y), (Rgba{255, 255, 255, pixel(base, x, y)[3]})) << x << "," << y;
      }
      EXPECT_EQ(pixel(live, c.from - 1, y), pixel(base, c.from - 1, y));
      EXPECT_EQ(pixel(live, c.to, y), pixel(base, c.to, y));
    }
  }
}

TEST(LiveFrame, CornerSquaresNeedRoomOnEachSide) {
  // At t = 0 the squares are (127, 128, 255).
  const Rgba square{127, 128, 255, 255};
  struct Case {
    std::uint32_t w, h;
    std::uint32_t square_w, square_h;
    bool bottom;  // bottom squares drawn
  };
  const Case cases[] = {{30, 100, 30, 40, true}, {100, 30, 40, 30, false}, {100, 100, 40, 40, true}};
  for (const Case& c : cases) {
    PatternSpec spec;
    spec.width = c.w;
    spec.height = c.h;
    const Picture base = draw_pattern(spec);
    FrameBytes out(base.rgba.size());
    draw_live_frame(base, spec, 0.0f, out);
    const Picture live{out, base.width, base.height};
    for (std::uint32_t y = 0; y < c.h; ++y) {
      for (std::uint32_t x = 0; x < c.w; ++x) {
        const bool left = x < c.square_w;
        const bool right = c.w >= 40 && x >= c.w - c.square_w;
        const bool top = y < c.square_h;
        const bool bottom = c.bottom && y >= c.h - c.square_h;
        const bool in_square = (left || right) && (top || bottom);
        ASSERT_EQ(pixel(live, x, y), in_square ? square : pixel(base, x, y))
            << c.w << "x" << c.h << " at " << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace tarnis::video::pattern
