// The computed textures: gobo shapes and their mip chains, value noise, the
// tiling haze volume and the dirty lens; identical on every run and for
// any number of threads.

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "render/textures.hpp"

namespace tarnis::render::textures {
namespace {

// Calls the texture generators directly and compares their plain values and bytes, with no fixture
// and no renderer. The tests go from single samples of the noise and the gobo shapes to whole
// images, mip chains, the haze volume and the lens picture. The last one runs the three image
// generators again under differently sized task arenas and wants the same bytes. Each test makes
// its own data, so their order does not matter.
TEST(ProceduralTextures, ValueNoiseStaysInRange) {
  float lo = 1.0f, hi = 0.0f;
  for (int i = -200; i <= 200; ++i) {
    for (int j = -50; j <= 50; ++j) {
      // The seed i + j runs from -250 to 250; the cast wraps the negative ones to large unsigned
      // seeds, which is well defined.
      const float v = value_noise(static_cast<float>(i) * 0.173f, static_cast<float>(j) * 0.311f - 7.0f,
                                  static_cast<std::uint32_t>(i + j));
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  EXPECT_GE(lo, 0.0f);
  EXPECT_LE(hi, 1.0f);
  EXPECT_LT(lo, 0.3f);  // it does vary
  EXPECT_GT(hi, 0.7f);
  // Far outside the int range the lattice saturates instead of overflowing.
  const float far = value_noise(3.0e12f, -3.0e12f, 1);
  // Both comparisons are false for NaN, so this also fails if the huge input turns into one.
  EXPECT_TRUE(far >= 0.0f && far <= 1.0f);
}

TEST(ProceduralTextures, GoboShapes) {
  for (std::uint32_t type = 0; type < 20; ++type) {
    SCOPED_TRACE(type);
    // (0.7, 0.7) lies at radius 0.99, just past the rim at 0.985.
    EXPECT_EQ(gobo_shape(type, 0.7f, 0.7f), 0.0f) << "outside the rim";
    EXPECT_EQ(gobo_shape(type, 0.0f, 0.99f), 0.0f);
    for (float x = -0.9f; x <= 0.9f; x += 0.07f) {
      for (float y = -0.9f; y <= 0.9f; y += 0.05f) {
        const float v = gobo_shape(type, x, y);
        // Type 14 has grey levels from 0.25 up; the second half of the condition lets points past
        // the rim be 0.
        if (type == 14) {
          EXPECT_TRUE((v >= 0.25f && v <= 1.0f) || std::hypot(x, y) > 0.985f) << x << "," << y;
        } else {
          EXPECT_TRUE(v == 0.0f || v == 1.0f) << x << "," << y;
        }
        if (type >= 16) {
          EXPECT_EQ(v, gobo_shape(15, x, y));
        }
      }
    }
  }
  EXPECT_EQ(gobo_shape(0, 0.0f, 0.0f), 1.0f);
  EXPECT_EQ(gobo_shape(1, 0.6f, 0.0f), 1.0f);    // one of the six dots
  EXPECT_EQ(gobo_shape(1, 0.38f, 0.0f), 0.0f);   // between centre and dot
  EXPECT_EQ(gobo_shape(3, 0.0f, -0.85f), 1.0f);  // a star point at -90 degrees
  EXPECT_EQ(gobo_shape(3, 0.0f, 0.85f), 0.0f);
  EXPECT_EQ(gobo_shape(4, 0.0f, 0.5f), 1.0f);    // dot at 90 degrees
  EXPECT_EQ(gobo_shape(7, 0.095f, 0.0f), 0.0f);  // the ring inside the flower
  EXPECT_EQ(gobo_shape(8, 0.6f, 0.0f), 1.0f);
  EXPECT_EQ(gobo_shape(8, 0.4f, 0.0f), 0.0f);
  EXPECT_EQ(gobo_shape(11, 0.05f, 0.8f), 1.0f);
  EXPECT_EQ(gobo_shape(11, 0.5f, 0.5f), 0.0f);
  EXPECT_EQ(gobo_shape(12, 0.0f, 0.0f), 1.0f);  // a dot on the centre row
}

TEST(ProceduralTextures, GoboImagesAndMipChains) {
  // The type range is half open: 5 to 5 holds nothing, 0 to 1 holds type 0 alone.
  EXPECT_TRUE(gobo_images(256, 3, 5, 5).empty());
  const std::vector<MipChain> open = gobo_images(256, 3, 0, 1);
  ASSERT_EQ(open.size(), 1u);
  ASSERT_EQ(open[0].size(), 9u);
  // Each level halves the side: 256 >> 8 is 1, hence nine levels.
  for (std::size_t k = 0; k < 9; ++k) EXPECT_EQ(open[0][k].size(), (256u >> k) * (256u >> k));
  const std::vector<std::uint8_t>& open0 = open[0][0];
  EXPECT_EQ(open0[128 * 256 + 128], 255);
  EXPECT_EQ(open0[0], 0);
  EXPECT_EQ(open0[255 * 256 + 255], 0);
  // Pixels whose nine samples straddle the rim get values in between, and
  // only those.
  std::size_t between = 0;
  for (std::size_t r = 0; r < 256; ++r) {
    for (std::size_t c = 0; c < 256; ++c) {
      const std::uint8_t v = open0[r * 256 + c];
      if (v == 0 || v == 255) continue;
      ++between;
      // Maps the pixel's centre to -1..1. A pixel is 1/128 wide, so its corners lie at most 0.0055
      // from the centre, well within the tolerance of 0.01.
      const float radius =
          std::hypot((static_cast<float>(c) + 0.5f) / 128.0f - 1.0f, (static_cast<float>(r) + 0.5f) / 128.0f - 1.0f);
      EXPECT_NEAR(radius, 0.985f, 0.01f);
    }
  }
  EXPECT_GT(between, 100u);
  // Types past the table give the grid.
  EXPECT_EQ(gobo_images(32, 3, 16, 17)[0], gobo_images(32, 3, 15, 16)[0]);

  EXPECT_EQ(gobo_mips(std::vector<std::uint8_t>{7}, 1), (MipChain{{7}}));
  const MipChain three = gobo_mips(std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}, 3);
  ASSERT_EQ(three.size(), 2u);
  // A side of 3 halves to 1, so the last row and column drop out. The four left sum to 8; with 2
  // added for rounding, 10 >> 2 gives 2.
  EXPECT_EQ(three[1], std::vector<std::uint8_t>{(0 + 1 + 3 + 4 + 2) >> 2});
  const MipChain two = gobo_mips(std::vector<std::uint8_t>{1, 1, 0, 0}, 2);
  EXPECT_EQ(two[1], std::vector<std::uint8_t>{1});  // (2 + 2) >> 2: rounded, not truncated
}

TEST(ProceduralTextures, HazeVolumeTilesInAllThreeDirections) {
  const std::vector<std::uint8_t> v = haze_noise();
  ASSERT_EQ(v.size(), 262144u);
  EXPECT_EQ(*std::min_element(v.begin(), v.end()), 0);
  EXPECT_EQ(*std::max_element(v.begin(), v.end()), 255);
  const auto at = [&](int x, int y, int z) {
    // x runs fastest, then y, then z: 4096 is one slice of 64 x 64.
    return static_cast<int>(v[static_cast<std::size_t>(z * 4096 + y * 64 + x)]);
  };
  // Stepping across a face of the volume is like stepping anywhere inside.
  for (int axis = 0; axis < 3; ++axis) {
    SCOPED_TRACE(axis);
    double seam = 0.0, inside = 0.0;
    int seam_max = 0, inside_max = 0;
    for (int a = 0; a < 64; ++a) {
      for (int b = 0; b < 64; ++b) {
        const auto step = [&](int i) {
          // i = 63 wraps to 0, which makes step(63) the step across the face.
          const int j = (i + 1) % 64;
          if (axis == 0) return std::abs(at(i, a, b) - at(j, a, b));
          if (axis == 1) return std::abs(at(a, i, b) - at(a, j, b));
          return std::abs(at(a, b, i) - at(a, b, j));
        };
        seam += step(63);
        seam_max = std::max(seam_max, step(63));
        for (int i = 0; i < 63; ++i) {
          // Dividing by the 63 inner steps gives their mean, comparable with the single seam step
          // of the same line.
          inside += step(i) / 63.0;
          inside_max = std::max(inside_max, step(i));
        }
      }
    }
    EXPECT_LE(seam_max, inside_max);
    EXPECT_LT(seam, inside * 1.5);
    // The lower bound matters too: a last layer that merely repeated the first would give a seam
    // near 0.
    EXPECT_GT(seam, inside * 0.5);
  }
}

TEST(ProceduralTextures, LensDirtIsGreyAndStartsWithTheFirstBlob) {
  const std::vector<std::uint8_t> dirt = lens_dirt();
  ASSERT_EQ(dirt.size(), 512u * 512u * 4u);
  for (std::size_t i = 0; i < dirt.size(); i += 4) {
    ASSERT_EQ(dirt[i], dirt[i + 1]);
    ASSERT_EQ(dirt[i], dirt[i + 2]);
    ASSERT_EQ(dirt[i + 3], 255);
  }
  // The first blob comes from the first four xorshift steps after 0x12345678.
  std::uint32_t s = 0x12345678u;
  const auto next = [&] {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    // The low 24 bits fit a float exactly, so the result stays below 1 and the centre below 512.
    return static_cast<float>(s & 0xFFFFFFu) / 16777216.0f;
  };
  // Declarators are evaluated from left to right, so the four draws keep their order.
  const float u1 = next(), u2 = next(), u3 = next(), u4 = next();
  const int cx = static_cast<int>(u1 * 512), cy = static_cast<int>(u2 * 512);
  const float radius = (u3 * 0.16f + 0.05f) * 512.0f, weight = u4 * 0.22f + 0.08f;
  // At least, not equal, since other blobs may cover the same pixel.
  EXPECT_GE(dirt[(static_cast<std::size_t>(cy) * 512 + static_cast<std::size_t>(cx)) * 4],
            std::min(255, static_cast<int>(weight * 255.0f)));
  // The smallest possible radius is 0.05 * 512 = 25.6.
  EXPECT_GT(radius, 25.0f);
  std::size_t dark = 0;
  for (std::size_t i = 0; i < dirt.size(); i += 4) dark += dirt[i] < 8 ? 1 : 0;
  EXPECT_GT(dark, 0u) << "a lens is not dirty everywhere";
}

TEST(ProceduralTextures, IdenticalOnEveryRunAndForAnyThreadCount) {
  const auto all = [] { return std::make_tuple(gobo_images(64, 3, 0, 16), haze_noise(), lens_dirt()); };
  const auto first = all();
  EXPECT_EQ(all(), first);
  // Parallel work started inside the arena is held to its one slot, which gives the serial result.
  tbb::task_arena one_thread(1);
  const auto serial = one_thread.execute(all);
  // Compared one by one, so that a failure tells which generator differs.
  EXPECT_TRUE(std::get<0>(serial) == std::get<0>(first));
  EXPECT_TRUE(std::get<1>(serial) == std::get<1>(first));
  EXPECT_TRUE(std::get<2>(serial) == std::get<2>(first));
  tbb::task_arena three_threads(3);
  EXPECT_TRUE(three_threads.execute(all) == first);
}

}  // namespace
}  // namespace tarnis::render::textures
