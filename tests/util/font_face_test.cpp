// Font bytes from the machine are checked before a rasteriser sees them.
#include "util/font_face.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace tarnis::util {
namespace {

const std::filesystem::path kNoto = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
const std::filesystem::path kInter = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";

std::vector<std::uint8_t> read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// scripts/setup installs both packages: missing in CI it is a fault.
#define REQUIRE_FONT(path)                                                        \
  do {                                                                            \
    if (!std::filesystem::exists(path)) {                                         \
      if (std::getenv("CI") != nullptr) FAIL() << (path) << " is not installed"; \
      GTEST_SKIP() << (path) << " is not installed";                             \
    }                                                                             \
  } while (false)

TEST(FontFace, AcceptsTheFacesAFileHasAndNothingPast) {
  REQUIRE_FONT(kNoto);
  REQUIRE_FONT(kInter);
  const std::vector<std::uint8_t> noto = read(kNoto);
  const std::vector<std::uint8_t> inter = read(kInter);
  for (int face : {0, 1, 2}) EXPECT_TRUE(font_face_ok(noto, face)) << face;
  // Noto's regular collection holds ten faces (five regions, two kinds).
  EXPECT_FALSE(font_face_ok(noto, 10));
  EXPECT_FALSE(font_face_ok(noto, -1));
  EXPECT_TRUE(font_face_ok(inter, 0));
  EXPECT_FALSE(font_face_ok(inter, 1));  // a single font has one face
}

TEST(FontFace, RefusesBrokenBytes) {
  REQUIRE_FONT(kNoto);
  const std::vector<std::uint8_t> noto = read(kNoto);
  // Copies of exactly the kept length, so the sanitizer sees a read past it.
  for (std::size_t keep : {std::size_t{4}, std::size_t{40}, std::size_t{4096}, noto.size() / 2}) {
    const std::vector<std::uint8_t> cut(noto.begin(), noto.begin() + static_cast<std::ptrdiff_t>(keep));
    for (int face : {0, 1, 2}) EXPECT_FALSE(font_face_ok(cut, face)) << keep << " face " << face;
  }
  EXPECT_FALSE(font_face_ok({}, 0));

  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::uint8_t> bytes(1 + random() % 2048);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
    // Half of them start like a font, so the checks past the tag run too.
    if (round % 2 == 0 && bytes.size() >= 12) {
      const std::uint8_t tag[4] = {0x00, 0x01, 0x00, 0x00};
      std::copy(std::begin(tag), std::end(tag), bytes.begin());
    }
    EXPECT_FALSE(font_face_ok(bytes, 0)) << round;
  }

  // Larger than any font file accepted.
  std::vector<std::uint8_t> huge(kMaxFontFileBytes + 1);
  std::copy(noto.begin(), noto.begin() + 4096, huge.begin());
  EXPECT_FALSE(font_face_ok(huge, 0));
}

}  // namespace
}  // namespace tarnis::util
