// Files of the export: sequence frame names, float stills read back by the
// libraries that read them elsewhere (OpenEXR, stb), the size check, file
// errors, and the half-float conversion of a view's colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <stb_image.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>

#include "export/stills.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::export_ {
namespace {

namespace fs = std::filesystem;

TEST(export_stills, SequenceFramePaths) {
  struct Case {
    const char* chosen;
    std::uint32_t number;
    const char* extension;
    const char* expected;
  };
  const Case cases[] = {
      {"out/show_0001.png", 7, "png", "out/show_00007.png"},
      {"out/take2", 123456, "jpg", "out/take_123456.jpg"},
      {"out/0042.png", 1, "png", "out/_00001.png"},  // nothing left of the stem: used as it is
      {"out/.hidden", 3, "png", "out/.hidden_00003.png"},
      {"clip_.png", 1, "png", "clip_00001.png"},
      {"out/show/", 2, "jpg", "out/show_00002.jpg"},  // a trailing separator names the same file
      {"out/..", 1, "png", "out/.._00001.png"},
      {"", 1, "png", "render_00001.png"},
      {"/", 1, "png", "/render_00001.png"},
      {"out/b\xff.png", 1, "png", "out/b\xef\xbf\xbd_00001.png"},  // an invalid byte is replaced
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sequence_frame_path(c.chosen, c.number, c.extension), fs::path(c.expected)) << c.chosen;
  }
}

// A w x h picture of linear values that no 8-bit or half format keeps:
// negatives, tiny and large values, a gradient.
std::vector<float> float_picture(std::uint32_t w, std::uint32_t h) {
  std::vector<float> rgb(std::size_t{w} * h * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = std::ldexp(static_cast<float>(i % 97) / 7.0f + 0.01f, static_cast<int>(i % 13) - 6);
  rgb[0] = -0.25f;
  rgb[1] = 1e-20f;
  rgb[2] = 70000.0f;
  return rgb;
}

TEST(export_stills, ExrHoldsTheFloatsExactly) {
  test::TempDir dir("still-exr");
  const std::uint32_t w = 7, h = 5;
  const auto rgb = float_picture(w, h);
  const fs::path path = dir / "still.EXR";
  const auto saved = save_float_image(path, w, h, rgb);
  ASSERT_TRUE(saved) << saved.error().text();

  Imf::InputFile file(path.c_str());
  const Imf::Header& header = file.header();
  const Imath::Box2i window = header.dataWindow();
  ASSERT_EQ(window.max.x - window.min.x + 1, static_cast<int>(w));
  ASSERT_EQ(window.max.y - window.min.y + 1, static_cast<int>(h));
  std::vector<std::string> names;
  for (auto it = header.channels().begin(); it != header.channels().end(); ++it) {
    names.emplace_back(it.name());
    EXPECT_EQ(it.channel().type, Imf::FLOAT) << it.name();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"B", "G", "R"}));  // the library lists them sorted

  std::vector<float> back(rgb.size(), std::numeric_limits<float>::quiet_NaN());
  Imf::FrameBuffer frame;
  const char* channels[] = {"R", "G", "B"};
  for (std::size_t c = 0; c < 3; ++c) {
    frame.insert(channels[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(back.data() + c), 3 * sizeof(float),
                                         3 * sizeof(float) * w));
  }
  file.setFrameBuffer(frame);
  file.readPixels(window.min.y, window.max.y);
  EXPECT_EQ(back, rgb);
}

TEST(export_stills, OtherExtensionsWriteRadianceHdr) {
  test::TempDir dir("still-hdr");
  const std::uint32_t w = 6, h = 4;
  auto rgb = float_picture(w, h);
  rgb[0] = 0.0f;  // the format holds no negatives
  for (const char* name : {"still.hdr", "still.tif", "still"}) {
    const fs::path path = dir / name;
    const auto saved = save_float_image(path, w, h, rgb);
    ASSERT_TRUE(saved) << name << ": " << saved.error().text();
    ASSERT_TRUE(stbi_is_hdr(path.c_str())) << name;
    int bw = 0, bh = 0, channels = 0;
    float* back = stbi_loadf(path.c_str(), &bw, &bh, &channels, 3);
    ASSERT_NE(back, nullptr) << name;
    EXPECT_EQ(bw, static_cast<int>(w));
    EXPECT_EQ(bh, static_cast<int>(h));
    // RGBE: 8 bits of mantissa under the pixel's largest channel.
    for (std::size_t p = 0; p < std::size_t{w} * h; ++p) {
      const float largest = std::max({rgb[3 * p], rgb[3 * p + 1], rgb[3 * p + 2]});
      for (std::size_t c = 0; c < 3; ++c) {
        EXPECT_NEAR(back[3 * p + c], rgb[3 * p + c], largest / 128.0f) << name << " pixel " << p << " channel " << c;
      }
    }
    stbi_image_free(back);
  }
}

TEST(export_stills, SizeIsCheckedBeforeAnythingIsMade) {
  test::TempDir dir("still-size");
  const std::vector<float> values(13, 0.5f);
  struct Case {
    std::uint32_t w, h;
    std::size_t count;
    bool ok;
  };
  const Case cases[] = {
      {2, 2, 11, false},
      {2, 2, 12, true},
      {2, 2, 13, true},  // extra values are ignored
      {4294967295u, 4294967295u, 13, false},  // overflows 64 bits: nothing is allocated
      {4294967295u, 1, 13, false},
      {0, 4, 13, false},
      {4, 0, 13, false},
  };
  for (const char* ext : {".exr", ".hdr"}) {
    for (const Case& c : cases) {
      const fs::path path = dir / fmt::format("s{}x{}{}", c.w, c.h, ext);
      const auto saved = save_float_image(path, c.w, c.h, std::span(values).first(c.count));
      EXPECT_EQ(bool(saved), c.ok) << path;
      if (!saved) {
        EXPECT_EQ(saved.error().text(), "bad picture size") << path;
      }
      EXPECT_EQ(fs::exists(path), c.ok) << path;
    }
  }
}

TEST(export_stills, FileErrorsNameThePath) {
  test::TempDir dir("still-missing");
  const std::vector<float> rgb(12, 1.0f);
  for (const char* name : {"still.exr", "still.hdr"}) {
    const fs::path path = dir / "no-such-folder" / name;
    const auto saved = save_float_image(path, 2, 2, rgb);
    ASSERT_FALSE(saved) << name;
    EXPECT_EQ(saved.error().message(), path.string());
    ASSERT_EQ(saved.error().causes().size(), 1u);
    EXPECT_EQ(saved.error().causes()[0], std::error_code(ENOENT, std::generic_category()).message());
  }
  // A folder in the file's place: the library's or the system's refusal,
  // and the folder left alone.
  fs::create_directory(dir / "taken.exr");
  EXPECT_FALSE(save_float_image(dir / "taken.exr", 2, 2, rgb));
  EXPECT_TRUE(fs::is_directory(dir / "taken.exr"));
}

std::vector<std::uint8_t> texels(std::initializer_list<std::uint16_t> halves) {
  std::vector<std::uint8_t> bytes(halves.size() * 2);
  std::memcpy(bytes.data(), std::data(halves), bytes.size());
  return bytes;
}

TEST(export_stills, HalfFloatsToLinearRgb) {
  // R, G, B, A per texel: alpha dropped, negatives and NaN to 0, the rest
  // exact (subnormals and infinity too); a torn last texel is ignored.
  auto bytes = texels({0xB800, 0x7E00, 0x4000, 0x3C00,    // -0.5, NaN, 2.0
                       0x3555, 0x0001, 0x7BFF, 0x0000,    // 0.33325, 2^-24, 65504
                       0x7C00, 0x8001, 0xFC00, 0x7C01});  // inf, -2^-24, -inf, a NaN in alpha
  bytes.push_back(0x3C);
  const std::vector<float> want = {0.0f, 0.0f, 2.0f, 0.333251953125f, std::ldexp(1.0f, -24), 65504.0f,
                                   std::numeric_limits<float>::infinity(), 0.0f, 0.0f};
  EXPECT_EQ(rgb_from_half_rgba(bytes), want);
  EXPECT_TRUE(rgb_from_half_rgba({}).empty());
}

}  // namespace
}  // namespace tarnis::export_
