// The pixel-map panel's picture: the 4096 cap and the refusal of hostile
// files before any decode.
#include "app/work/map_picture.hpp"

#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <cstdint>
#include <fstream>
#include <vector>

#include "support/temp_dir.hpp"

namespace tarnis::app {
namespace {

void append(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

// Left half red, right half blue, opaque.
std::vector<std::uint8_t> halves(int w, int h) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = x < w / 2 ? 255 : 0;
      p[2] = x < w / 2 ? 0 : 255;
      p[3] = 255;
    }
  }
  return px;
}

std::vector<std::uint8_t> png(int w, int h) {
  std::vector<std::uint8_t> out;
  const auto px = halves(w, h);
  EXPECT_NE(stbi_write_png_to_func(append, &out, w, h, 4, px.data(), w * 4), 0);
  return out;
}

// Writes a PNG header's width and height (IHDR, big-endian; the chunk's CRC
// is left as it was).
void set_png_size(std::vector<std::uint8_t>& bytes, std::uint32_t w, std::uint32_t h) {
  for (int i = 0; i < 4; ++i) {
    bytes[16 + i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
    bytes[20 + i] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
  }
}

TEST(MapPicture, SizeCapsTheLongerSideRoundingDown) {
  struct Case {
    std::uint32_t w, h, out_w, out_h;
  };
  const Case cases[] = {
      {10000, 2000, 4096, 819}, {2000, 10000, 819, 4096}, {4096, 4096, 4096, 4096}, {4097, 1, 4096, 1},
      {16384, 3, 4096, 1},      {640, 480, 640, 480},      {1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    const auto [w, h] = map_picture_size(c.w, c.h);
    EXPECT_EQ(w, c.out_w) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.out_h) << c.w << "x" << c.h;
  }
}

// Three 1080p walls side by side is an everyday map; such ratios once
// aborted the program in the resize.
TEST(MapPicture, LargePictureArrivesScaledWithItsContent) {
  struct Case {
    int w, h;
    std::uint32_t out_w, out_h;
  };
  for (const Case& c : {Case{10000, 2000, 4096, 819}, Case{5760, 1080, 4096, 768}}) {
    const auto picture = decode_map_picture(png(c.w, c.h));
    ASSERT_TRUE(picture) << c.w;
    EXPECT_EQ(picture->width, c.out_w);
    EXPECT_EQ(picture->height, c.out_h);
    ASSERT_EQ(picture->pixels.size(), std::size_t{c.out_w} * c.out_h * 4u);
    const std::uint8_t* left = &picture->pixels[(400u * c.out_w + 100u) * 4u];
    const std::uint8_t* right = &picture->pixels[(400u * c.out_w + 4000u) * 4u];
    EXPECT_EQ(left[0], 255);
    EXPECT_EQ(left[2], 0);
    EXPECT_EQ(right[0], 0);
    EXPECT_EQ(right[2], 255);
    EXPECT_EQ(right[3], 255);
  }
}

TEST(MapPicture, SmallPictureKeepsItsPixels) {
  const auto picture = decode_map_picture(png(6, 2));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 6u);
  EXPECT_EQ(picture->height, 2u);
  EXPECT_EQ(picture->pixels, halves(6, 2));
}

TEST(MapPicture, HostileFilesGiveNothing) {
  auto lying_big = png(4, 4);
  set_png_size(lying_big, 8193, 8193);  // within the side limit, over 64 M pixels
  auto lying_small = png(4, 4);
  set_png_size(lying_small, 8, 8);  // more pixels than the data holds
  auto truncated = png(64, 64);
  truncated.resize(truncated.size() / 2);
  const std::vector<std::uint8_t> text{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'};

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      // Real pictures that would decode: refused by their size alone.
      {"side over 16384", png(16385, 1)},
      {"height over 16384", png(1, 16385)},
      {"over 64 M pixels", lying_big},
      {"header larger than data", lying_small},
      {"truncated", truncated},
      {"not a picture", text},
      {"empty", {}},
  };
  for (const Case& c : cases) EXPECT_FALSE(decode_map_picture(c.bytes)) << c.name;
  // The limit itself is allowed.
  const auto edge = decode_map_picture(png(16384, 1));
  ASSERT_TRUE(edge);
  EXPECT_EQ(edge->width, 4096u);
  EXPECT_EQ(edge->height, 1u);
}

TEST(MapPicture, FileThatCannotBeReadGivesNothing) {
  const test::TempDir dir;
  EXPECT_FALSE(read_map_picture(dir.path() / "missing.png"));
  const auto bytes = png(3, 3);
  std::ofstream(dir.path() / "a.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const auto picture = read_map_picture(dir.path() / "a.png");
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 3u);
}

}  // namespace
}  // namespace tarnis::app
