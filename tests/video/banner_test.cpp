/*
 * Checks how probe_from_banner turns the text ffmpeg prints about a file into a frame size and
 * rate, without starting ffmpeg. One test runs a table of banners and compares each result with a
 * fixed expectation, either a Probe or nothing. The other generates short strings and asks only
 * that the parser comes back from each. Neither shares state with the other, so they can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "video/file_decoder.hpp"

namespace tarnis::video {
namespace {

// One table row: a banner, the result it must give, and a label that names the row when it fails.
struct BannerCase {
  const char* what;
  // Owned rather than a pointer, because the long-line row is joined together at run time.
  std::string text;
  // nullopt means no size is accepted. A size without a usable rate still gives a Probe, at 30
  // fps: "640x480, nan fps" wants {640, 480, 30}.
  std::optional<Probe> want;
};

TEST(Banner, SizeAndRateTable) {
  // Must stand before the table, whose long-line row copies it in. That row also lacks a final
  // newline, so it covers a last line that simply ends.
  const std::string long_junk(300000, 'a');
  // Two limits meet in the bound rows: 16384x4096 passes and 16384x4097 fails on area, while
  // 16385x16 fails on its side alone, though its area is small. A size too small (8x8) or too long
  // to parse lets a later stream line be used, but 20000x20000 parses, is chosen, and ends the
  // search with nothing.
  const BannerCase cases[] = {
      {"ffmpeg's own line",
       "  Stream #0:0: Video: h264 (High), yuv420p, 1920x1080 [SAR 1:1 DAR 16:9], 25 fps, 25 tbr\n",
       Probe{1920, 1080, 25.0f}},
      {"codec tag 0x…",
       "  Stream #0:0(und): Video: h264 (avc1 / 0x31637661), yuv420p(tv, bt709), 320x240 [SAR 1:1 DAR 4:3], 25 fps\n",
       Probe{320, 240, 25.0f}},
      {"a tag alone is no size", "Stream #0:0: Video: rawvideo, 0x1234x5678\n", std::nullopt},
      {"8x8 skipped, a later Video line taken",
       "Stream #0:0: Video: rawvideo, 8x8, 10 fps\nStream #0:1: Video: h264, 640x480, 29.97 fps, 30 tbr\n",
       Probe{640, 480, 29.97f}},
      {"no fps piece", "Stream #0:0: Video: mjpeg, yuvj420p, 800x600\n", Probe{800, 600, 30.0f}},
      {"the first fps piece", "Stream #0:0: Video: h264, 320x240, 23.98 fps, 24 fps\n", Probe{320, 240, 23.98f}},
      {"nan fps", "Stream #0:0: Video: h264, 640x480, nan fps\n", Probe{640, 480, 30.0f}},
      {"zero fps", "Stream #0:0: Video: h264, 640x480, 0 fps\n", Probe{640, 480, 30.0f}},
      {"negative fps", "Stream #0:0: Video: h264, 640x480, -25 fps\n", Probe{640, 480, 30.0f}},
      {"inf fps", "Stream #0:0: Video: h264, 640x480, inf fps\n", Probe{640, 480, 30.0f}},
      {"fps text", "Stream #0:0: Video: h264, 640x480, fast fps\n", Probe{640, 480, 30.0f}},
      {"overflowing width", "Stream #0:0: Video: h264, 99999999999x1080, 25 fps\n", std::nullopt},
      {"overflowing width, then a good line", "Stream #0:0: Video: h264, 99999999999x1080\nStream #0:1: Video: vp9, 64x64, 5 fps\n",
       Probe{64, 64, 5.0f}},
      {"negative sizes", "Stream #0:0: Video: h264, -5x-5, 25 fps\n", std::nullopt},
      {"signs", "Stream #0:0: Video: h264, +640x+480, 25 fps\n", std::nullopt},
      {"size without Video:", "Input #0, 1920x1080\nStream #0:1: Video: h264, 640x480, 25 fps\n", Probe{640, 480, 25.0f}},
      {"no blanks after commas", "Stream #0:0: Video: h264,1280x720,30 fps\n", Probe{1280, 720, 30.0f}},
      {"CRLF", "Stream #0:0: Video: h264, 320x240, 25 fps\r\n", Probe{320, 240, 25.0f}},
      {"invalid UTF-8", "Stream #0:0: Video: \xff\xfe\xc0, 640x480, 25 fps, \xff\n", Probe{640, 480, 25.0f}},
      {"long line", "Stream #0:0: Video: " + long_junk + ", 320x240, 12.5 fps", Probe{320, 240, 12.5f}},
      {"a size in the title before the streams",
       "  Metadata:\n    title           : Stream #0:0: Video: h264, 16x16, 1 fps\n"
       "                    : Stream #0:0: Video: h264, 16x16, 1 fps\n"
       "  Stream #0:0(und): Video: h264 (High), yuv420p, 1920x1080, 25 fps, 25 tbr\n",
       Probe{1920, 1080, 25.0f}},
      {"a phone clip turned a quarter turn",
       "  Stream #0:0[0x1](und): Video: h264 (High), yuv420p, 1920x1080, 30 fps, 30 tbr\n"
       "    Side data:\n      displaymatrix: rotation of -90.00 degrees\n",
       Probe{1080, 1920, 30.0f}},
      {"turned upside down", "Stream #0:0: Video: h264, 640x480, 25 fps\n    displaymatrix: rotation of 180.00 degrees\n",
       Probe{640, 480, 25.0f}},
      // ffmpeg transposes only what rounds to a whole quarter turn; any
      // other angle it turns inside the coded size.
      {"110 degrees keeps the coded size", "Stream #0:0: Video: h264, 640x480, 25 fps\n    displaymatrix: rotation of 110.00 degrees\n",
       Probe{640, 480, 25.0f}},
      {"45 degrees keeps the coded size", "Stream #0:0: Video: h264, 640x480, 25 fps\n    displaymatrix: rotation of -45.00 degrees\n",
       Probe{640, 480, 25.0f}},
      {"within half a degree of 90", "Stream #0:0: Video: h264, 640x480, 25 fps\n    displaymatrix: rotation of 89.60 degrees\n",
       Probe{480, 640, 25.0f}},
      {"the half-degree tie", "Stream #0:0: Video: h264, 640x480, 25 fps\n    displaymatrix: rotation of -90.50 degrees\n",
       Probe{480, 640, 25.0f}},
      {"past half a degree", "Stream #0:0: Video: h264, 640x480, 25 fps\n    displaymatrix: rotation of 90.60 degrees\n",
       Probe{640, 480, 25.0f}},
      {"270 degrees", "Stream #0:0: Video: h264, 640x480, 25 fps\n    displaymatrix: rotation of 270.00 degrees\n",
       Probe{480, 640, 25.0f}},
      {"no number", "Stream #0:0: Video: h264, 640x480, 25 fps\n    displaymatrix: rotation of nan degrees\n",
       Probe{640, 480, 25.0f}},
      {"a turn under the next stream is not this one's",
       "Stream #0:0: Video: h264, 640x480, 25 fps\nStream #0:1: Audio: aac\n    displaymatrix: rotation of 90.00 degrees\n",
       Probe{640, 480, 25.0f}},
      {"Video: outside a stream line", "Video: h264, 640x480, 25 fps\n", std::nullopt},
      {"audio only", "Stream #0:0: Audio: aac, 48000 Hz, stereo\n", std::nullopt},
      {"empty", "", std::nullopt},
      {"at the bound", "Stream #0:0: Video: h264, 16384x4096, 25 fps\n", Probe{16384, 4096, 25.0f}},
      {"one row past the bound", "Stream #0:0: Video: h264, 16384x4097, 25 fps\n", std::nullopt},
      {"a side past the bound", "Stream #0:0: Video: h264, 16385x16, 25 fps\n", std::nullopt},
      {"past the bound is chosen, then refused", "Stream #0:0: Video: h264, 20000x20000\nStream #0:1: Video: h264, 640x480, 25 fps\n",
       std::nullopt},
  };
  for (const BannerCase& c : cases) {
    // EXPECT rather than ASSERT, so one failing row does not hide the rows after it.
    EXPECT_EQ(probe_from_banner(c.text), c.want) << c.what;
  }
}

TEST(Banner, AnyBytesAreTaken) {
  // Every short byte string over a small alphabet of the tokens' characters.
  const std::string alphabet = "Video:x1,6 f\n\xff";
  std::string text;
  // The alphabet has 14 characters, so lengths 0 to 4 make 1 + 14 + 196 + 2744 + 38416 = 41371
  // calls. Length 5 alone would add 537824.
  for (int length = 0; length <= 4; ++length) {
    // One alphabet index per position, all starting at the first character.
    std::vector<std::size_t> digits(length, 0);
    // The exit is tested at the bottom so that length 0, which has no digits, still parses the
    // bare prefix once.
    for (;;) {
      text.assign("Video: ");
      for (const std::size_t d : digits) text.push_back(alphabet[d]);
      (void)probe_from_banner(text);
      // Counts up like an odometer with the lowest digit first: {13, 0} wraps to {0, 1}. The size
      // check must come before the increment, or a full wrap would write past the end.
      std::size_t i = 0;
      while (i < digits.size() && ++digits[i] == alphabet.size()) digits[i++] = 0;
      // Reached only when every digit has wrapped to 0, so all strings of this length are done.
      if (i == digits.size()) break;
    }
  }
}

}  // namespace
}  // namespace tarnis::video
