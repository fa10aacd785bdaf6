// The viewer address's QR code: level M at the smallest version, readable
// by an independent decoder (zbarimg), and none for text no version holds.
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "remote/qr_code.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::remote {
namespace {

// Bits 14..10 of the format information next to the top-left finder,
// unmasked: the error-correction level's two bits (M is 00) and the mask.
int format_level_bits(const QrModules& qr) {
  int bits = 0;
  // Row 8, columns 0..5 carry format bits 14..9 (ISO/IEC 18004, 7.9).
  for (int c = 0; c < 2; ++c) bits = (bits << 1) | (qr.dark(8, c) ? 1 : 0);
  return bits ^ 0b10;  // the format mask 101010000010010 starts with 10
}

// Draws the code with 4-pixel modules and a 4-module quiet zone into a PNG.
void write_png(const QrModules& qr, const std::filesystem::path& path) {
  constexpr int kModule = 4;
  constexpr int kQuiet = 4;
  const int side = (qr.size + 2 * kQuiet) * kModule;
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), 255);
  for (int r = 0; r < qr.size; ++r)
    for (int c = 0; c < qr.size; ++c) {
      if (!qr.dark(r, c)) continue;
      for (int y = 0; y < kModule; ++y)
        for (int x = 0; x < kModule; ++x)
          grey[static_cast<std::size_t>((r + kQuiet) * kModule + y) * static_cast<std::size_t>(side) +
               static_cast<std::size_t>((c + kQuiet) * kModule + x)] = 0;
    }
  ASSERT_NE(stbi_write_png(path.string().c_str(), side, side, 1, grey.data(), side), 0);
}

// zbarimg's output for a picture: (exit code, standard output).
std::pair<int, std::string> zbar_read(const std::filesystem::path& png) {
  platform::SpawnOptions options;
  options.out = platform::Stream::Pipe;
  auto child = platform::spawn({"/usr/bin/zbarimg", "--raw", "-q", png.string()}, options);
  if (!child) return {-1, "zbarimg did not start: " + child.error().text()};
  std::string out;
  std::array<std::uint8_t, 4096> chunk{};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    auto readable = child->wait_readable(platform::PipeEnd::Out, std::chrono::milliseconds(100));
    if (!readable) break;
    if (!*readable) continue;
    auto got = child->read(platform::PipeEnd::Out, chunk);
    if (!got || *got == 0) break;
    out.append(reinterpret_cast<const char*>(chunk.data()), *got);
  }
  auto status = child->wait();
  const int code = status && status->kind == platform::ExitStatus::Kind::Exited ? status->value : -1;
  return {code, out};
}

TEST(QrCode, ViewerAddressAtLevelMReadsBack) {
  const std::string url = "http://10.0.0.7:8731/?k=abcdef";
  const std::optional<QrModules> qr = qr_code(url);
  ASSERT_TRUE(qr);
  // Version 3 (29 modules): at level M version 2 holds 26 bytes and
  // version 3 holds 42; the library's own choice would have raised the
  // level to Q here.
  EXPECT_EQ(qr->size, 29);
  ASSERT_EQ(qr->modules.size(), 29u * 29u);
  EXPECT_EQ(format_level_bits(*qr), 0b00) << "not level M";

  test::TempDir dir("tarnis-qr");
  const auto png = dir / "code.png";
  write_png(*qr, png);
  const auto [code, out] = zbar_read(png);
  ASSERT_EQ(code, 0) << out;
  std::string read = out;
  while (!read.empty() && (read.back() == '\n' || read.back() == '\r')) read.pop_back();
  EXPECT_EQ(read, url);
}

TEST(QrCode, SizesAndLimits) {
  struct Case {
    std::string text;
    std::optional<int> size;
  };
  const std::vector<Case> cases{
      {"", 21},                               // nothing still makes the smallest code
      {"http://192.168.1.20:8731/?k=x2y3z4", 29},
      {std::string(3000, 'a'), std::nullopt},  // beyond version 40 at level M
      {std::string("a\0b", 3), 21},           // a zero byte is data, not an end
  };
  for (const Case& c : cases) {
    const auto qr = qr_code(c.text);
    ASSERT_EQ(qr.has_value(), c.size.has_value()) << c.text.size();
    if (qr) {
      EXPECT_EQ(qr->size, *c.size) << c.text.size();
    }
  }
}

}  // namespace
}  // namespace tarnis::remote
