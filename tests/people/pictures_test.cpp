/*
 * Tests how PNG bytes become chains of ever smaller square pictures, and how the people thread
 * publishes them. The decode_picture cases take picture bytes at a given side and check level
 * sizes and texels, down to comparing the chain's halving with stb's resampler and with
 * plain_halve. One test runs start_thread, await_textures and upload_view in that order and checks
 * that the view points into the shared pack and texture storage.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "i18n/i18n.hpp"
#include "people/pack.hpp"
#include "people/small_pack.hpp"
#include "people/textures.hpp"
#include "picture/resize.hpp"

#include <stb_image_resize.h>

namespace tarnis::people {
namespace {

// Also checks that each level holds side x side RGBA texels, 64 bytes for a side of 4. EXPECT is
// used because a failing ASSERT returns without a value, which does not compile in a function that
// has one.
std::vector<std::uint32_t> sides(const render::MipChain& c) {
  std::vector<std::uint32_t> out;
  for (const auto& l : c.levels) {
    EXPECT_EQ(l.rgba.size(), std::size_t{l.side} * l.side * 4);
    out.push_back(l.side);
  }
  return out;
}

const std::vector<std::uint32_t> kColourSides = {512, 256, 128, 64, 32, 16, 8, 4};
const std::vector<std::uint32_t> kHairSides = {256, 128, 64, 32, 16, 8, 4};

// The index modulo 4 picks the channel, as texels are packed RGBA. A chain without levels passes,
// so callers check the sides as well.
bool all_texels(const render::MipChain& c, std::array<std::uint8_t, 4> rgba, int tolerance = 0) {
  for (const auto& l : c.levels) {
    for (std::size_t i = 0; i < l.rgba.size(); ++i) {
      if (std::abs(int{l.rgba[i]} - int{rgba[i % 4]}) > tolerance) return false;
    }
  }
  return true;
}

TEST(DecodePicture, ResizesAndChainsDownToFour) {
  // The picture is neither square nor a power of two and must still be stretched to a square. One
  // colour all over should survive the filter, apart from a rounding step of 1.
  const auto chain = decode_picture(testing::png(300, 200, {10, 200, 30, 255}), kColourSide);
  EXPECT_EQ(sides(chain), kColourSides);
  EXPECT_TRUE(all_texels(chain, {10, 200, 30, 255}, 1));
  EXPECT_EQ(sides(decode_picture(testing::png(256, 256), kHairSide)), kHairSides);
  EXPECT_EQ(sides(decode_picture(testing::png(8, 8, {0, 0, 0, 0}), kHairSide)), kHairSides);
}

TEST(DecodePicture, FiltersInSrgb) {
  // Black and white columns average to the sRGB value of half the light
  // (188), not to the byte halfway (128).
  std::vector<std::uint8_t> px(64 * 64 * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    // The width is even, so the parity of the texel number is also the parity of its column.
    const std::uint8_t v = (i / 4) % 2 == 0 ? 0 : 255;
    px[i] = px[i + 1] = px[i + 2] = v;
    px[i + 3] = 255;
  }
  std::vector<std::uint8_t> file;
  // stb may hand over the file in pieces, so the callback appends to the vector.
  stbi_write_png_to_func([](void* ctx, void* d, int n) {
    auto* o = static_cast<std::vector<std::uint8_t>*>(ctx);
    o->insert(o->end(), static_cast<std::uint8_t*>(d), static_cast<std::uint8_t*>(d) + n);
  }, &file, 64, 64, 4, px.data(), 64 * 4);
  // A side equal to the file's keeps the first level as it is, so level 1 shows a single halving.
  const auto chain = decode_picture(file, 64);
  const auto& level = chain.levels[1];
  // Texel 17 of the first row blends columns 33 to 36 with weights 1/8, 3/8, 3/8, 1/8; the white
  // ones, 33 and 35, add up to one half. At the left edge clamping would repeat a column and tip
  // the balance.
  EXPECT_NEAR(level.rgba[4 * 17], 188, 3);
}

TEST(DecodePicture, BrokenOrHugePicturesGiveClearGrey) {
  auto huge = testing::png(8, 8);
  // Rewrite the PNG header's size to 5000 x 5000: refused before decoding.
  for (std::size_t at : {16u, 20u}) {
    // Width sits at byte 16 and height at byte 20, both big-endian: 0x1388 is 19 x 256 + 136 =
    // 5000.
    huge[at] = 0;
    huge[at + 1] = 0;
    huge[at + 2] = 0x13;
    huge[at + 3] = 0x88;
  }
  const std::vector<std::vector<std::uint8_t>> bad = {{}, {1, 2, 3}, huge, std::vector<std::uint8_t>(100, 0xFF)};
  for (const auto& bytes : bad) {
    const auto chain = decode_picture(bytes, kHairSide);
    EXPECT_EQ(sides(chain), kHairSides);
    // A failed picture still yields a full chain of the usual sides, so code that uses the result
    // needs no special case for it.
    EXPECT_TRUE(all_texels(chain, {128, 128, 128, 0}));
  }
}

// The "people" thread is process-wide: this is the one test that starts it.
TEST(PeopleThread, PublishesOnceAndLogsItsLine) {
  // Language and capture have to be in place before the thread starts, because its line is logged
  // once and is matched in Vietnamese.
  i18n::set_language("vi");
  testing::LogCapture log;
  const PeoplePack* p = pack();
  ASSERT_NE(p, nullptr);
  // Until the pictures exist there is nothing to upload; asking starts the thread.
  if (textures() == nullptr) {
    EXPECT_FALSE(upload_view());
  }
  start_thread();
  // The second call must change nothing: the count of exactly one log line below would catch a
  // second run.
  start_thread();
  const PeopleTextures* t = await_textures();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(textures(), t);
  // Two chains per person here and one per person for hair: 42 and 21 with the built-in cast.
  ASSERT_EQ(t->body_head.size(), 2 * p->persons.size());
  ASSERT_EQ(t->hair.size(), p->persons.size());
  for (const auto& c : t->body_head) EXPECT_EQ(sides(c), kColourSides);
  for (const auto& c : t->hair) EXPECT_EQ(sides(c), kHairSides);

  const auto lines = log.lines();
  ASSERT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("người thật có sẵn: 21 (") != std::string::npos; }), 1)
      << (lines.empty() ? "" : lines.back());

  const auto view = upload_view();
  ASSERT_TRUE(view);
  ASSERT_EQ(view->avatars.size(), p->persons.size());
  // Equal addresses show that the view borrows the chains, and below the meshes, rather than
  // copying them, so their storage must outlive it.
  EXPECT_EQ(view->colour.data(), t->body_head.data());
  EXPECT_EQ(view->hair.size(), t->hair.size());
  for (std::size_t i = 0; i < p->persons.size(); ++i) {
    ASSERT_EQ(view->avatars[i].parts, 3u);
    for (std::size_t m = 0; m < 3; ++m) {
      EXPECT_EQ(view->avatars[i].vertices[m].data(), p->persons[i].meshes[m].vertices.data());
      EXPECT_EQ(view->avatars[i].indices[m].size(), p->persons[i].meshes[m].indices.size());
    }
  }
}

}  // namespace
}  // namespace tarnis::people

namespace tarnis::people {
namespace {

TEST(DecodePicture, HalvesLikeStbsTriangleFilter) {
  // Noise with varied alpha: every level after the first is made by the
  // chain's own halving, which must agree with stb's resampler.
  std::vector<std::uint8_t> px(128 * 128 * 4);
  std::uint32_t x = 12345;
  for (auto& b : px) {
    // A xorshift generator, which needs a start value other than 0 or it would yield 0 for ever.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  // A step of 64 bytes clears the alpha of one texel in sixteen, so weighting by alpha matters to
  // the result.
  for (std::size_t i = 3; i < px.size(); i += 64) px[i] = 0;  // some clear texels
  std::vector<std::uint8_t> file;
  stbi_write_png_to_func([](void* ctx, void* d, int n) {
    auto* o = static_cast<std::vector<std::uint8_t>*>(ctx);
    o->insert(o->end(), static_cast<std::uint8_t*>(d), static_cast<std::uint8_t*>(d) + n);
  }, &file, 128, 128, 4, px.data(), 128 * 4);
  for (std::uint32_t side : {128u, 64u}) {
    const auto chain = decode_picture(file, side);
    ASSERT_GE(chain.levels.size(), 2u);
    // 128 -> 64, from the first level (side 128) or from the file (side 64).
    const auto& from = side == 128 ? chain.levels[0].rgba : px;
    std::vector<std::uint8_t> expected(64 * 64 * 4);
    // The 4, 3 and 0 mean four channels, alpha in channel 3 and no flags, which makes stb weight
    // the colours by alpha while it filters.
    ASSERT_TRUE(stbir_resize_uint8_generic(from.data(), 128, 128, 128 * 4, expected.data(), 64, 64, 64 * 4, 4, 3, 0,
                                           STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_SRGB, nullptr));
    const auto& got = side == 128 ? chain.levels[1].rgba : chain.levels[0].rgba;
    int worst = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) worst = std::max(worst, std::abs(int{got[i]} - int{expected[i]}));
    // One step of difference is allowed, because the two may round differently.
    EXPECT_LE(worst, 1) << side;
  }
}

}  // namespace
}  // namespace tarnis::people

namespace tarnis::people {
namespace {

// The chains' halving written plainly, texel by texel through the picture
// module's own curves: decode_picture's faster halving must give the same
// bytes.
std::vector<std::uint8_t> plain_halve(const std::vector<std::uint8_t>& in, int n) {
  const int h = n / 2;
  // This 2^-40, added to alpha, keeps the colour of fully clear texels: where all sixteen are
  // clear the division still gives their average and not 0 / 0. Next to a visible texel it is too
  // small to matter.
  constexpr float kEpsilon = 1.0f / (1 << 20) / (1 << 20);
  // A triangle filter stretched to twice its width; the weights sum to 1. Output x = 3 reads input
  // columns 5 to 8, and x = 0 reads -1 to 2, where -1 is clamped to 0.
  constexpr float kTaps[4] = {0.125f, 0.375f, 0.375f, 0.125f};
  const auto texel = [&](int x, int y, int c) {
    const std::uint8_t* p = &in[(static_cast<std::size_t>(std::clamp(y, 0, n - 1)) * n + std::clamp(x, 0, n - 1)) * 4];
    const float a = static_cast<float>(p[3]) / 255.0f + kEpsilon;
    return c == 3 ? a : picture::srgb_to_linear(p[c]) * a;
  };
  std::vector<std::uint8_t> out(static_cast<std::size_t>(h) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < h; ++x) {
      float sum[4] = {0, 0, 0, 0};
      for (int c = 0; c < 4; ++c) {
        // Each row is summed across first and then weighted into the total. Float sums depend on
        // grouping, so another order could change a byte and break the exact comparison.
        for (int ky = 0; ky < 4; ++ky) {
          float across = 0.0f;
          for (int kx = 0; kx < 4; ++kx) across += kTaps[kx] * texel(2 * x - 1 + kx, 2 * y - 1 + ky, c);
          sum[c] += kTaps[ky] * across;
        }
      }
      const float inv = sum[3] > 0.0f ? 1.0f / sum[3] : 0.0f;
      std::uint8_t* d = &out[(static_cast<std::size_t>(y) * h + x) * 4];
      for (int c = 0; c < 3; ++c) d[c] = picture::linear_to_srgb(sum[c] * inv);
      // Alpha is stored linearly, so it is only scaled and rounded, while the colours go through
      // the sRGB curve after the division by alpha.
      d[3] = static_cast<std::uint8_t>(std::clamp(std::lround(sum[3] * 255.0f), 0L, 255L));
    }
  }
  return out;
}

TEST(DecodePicture, ChainsMatchPlainHalvingByteForByte) {
  // Seeded noise with clear, opaque and half-clear patches, on even and odd
  // sides, from the file's own size or from twice the side.
  struct Case {
    int file;
    std::uint32_t side;
  };
  // Sides halve rounding down until one falls below 5: 100, 50, 25, 12, 6, 3, and for the file of
  // 22 it is 11, 5, 2.
  const Case cases[] = {{64, 64}, {128, 64}, {100, 100}, {37, 37}, {22, 11}, {6, 6}};
  std::uint32_t x = 2024;
  // The state runs on across cases and rounds, so the four rounds of a case see different noise;
  // seed only counts them.
  const auto next = [&] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  for (const Case& c : cases) {
    for (int seed = 0; seed < 4; ++seed) {
      std::vector<std::uint8_t> px(static_cast<std::size_t>(c.file) * c.file * 4);
      for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(next() >> 24);
      for (std::size_t i = 3; i < px.size(); i += 4) {
        const std::size_t patch = (i / 4 / 5) % 4;  // runs of five texels
        if (patch == 0) px[i] = 0;
        if (patch == 1) px[i] = 255;
      }
      std::vector<std::uint8_t> file;
      stbi_write_png_to_func([](void* ctx, void* d, int n) {
        auto* o = static_cast<std::vector<std::uint8_t>*>(ctx);
        o->insert(o->end(), static_cast<std::uint8_t*>(d), static_cast<std::uint8_t*>(d) + n);
      }, &file, c.file, c.file, 4, px.data(), c.file * 4);
      const auto chain = decode_picture(file, c.side);
      // With equal sides the first level must be the file's own bytes, untouched by any filter.
      std::vector<std::uint8_t> expected = c.file == static_cast<int>(c.side) ? px : plain_halve(px, c.file);
      int n = static_cast<int>(c.side);
      for (std::size_t level = 0; level < chain.levels.size(); ++level) {
        ASSERT_EQ(chain.levels[level].side, static_cast<std::uint32_t>(n)) << c.file << " " << level;
        ASSERT_TRUE(chain.levels[level].rgba == expected) << "file " << c.file << ", side " << c.side << ", level " << level;
        if (n < 5) break;
        // The next expectation comes from the plain result, which equals the chain's level once
        // the assertion above has held.
        expected = plain_halve(expected, n);
        n /= 2;
      }
      EXPECT_LT(n, 5);
    }
  }
}

}  // namespace
}  // namespace tarnis::people
