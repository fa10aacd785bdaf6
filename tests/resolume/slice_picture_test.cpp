// Turned slices of a set-up in the server's layout, mapped onto screens: each
// screen must show its region of the composition the way the server's output
// shows it. With TARNIS_RESOLUME_PICTURE naming a PNG path, the test also
// draws the composition, the server's output and the screens side by side,
// to look at.

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "resolume/screen_setup.hpp"
#include "resolume/slice_map.hpp"
#include "support/resolume_setup_writer.hpp"

namespace tarnis::resolume {
namespace {

using test::XmlQuad;
using test::XmlScreen;
using test::XmlSlice;

// A rectangle listed from its top-left and turned by `quarters` quarter
// turns against the clock: the server lists a slice turned by −90° from its
// bottom-left corner, by 180° from its bottom-right.
XmlQuad listed(float x, float y, float w, float h, int quarters) {
  XmlQuad q = test::rect_quad(x, y, w, h);
  std::rotate(q.begin(), q.begin() + ((4 - quarters) % 4), q.end());
  return q;
}

ScreenSetup fixture() {
  XmlScreen screen{.name = "Stage"};
  screen.slices = {
      XmlSlice{.id = 1, .name = "Upright", .input = listed(40, 40, 320, 200, 0), .output = listed(60, 40, 320, 200, 0)},
      XmlSlice{.id = 2, .name = "Minus 90", .input = listed(420, 40, 160, 360, 1),
               .output = listed(420, 60, 160, 360, 1), .orientation = -1.5708F},
      XmlSlice{.id = 3, .name = "Plus 90", .input = listed(640, 40, 160, 360, 3),
               .output = listed(620, 80, 160, 360, 3), .orientation = 1.5708F},
      XmlSlice{.id = 4, .name = "Upside down", .input = listed(40, 300, 320, 200, 2),
               .output = listed(60, 460, 320, 200, 2), .orientation = 3.14159F},
      // A column of the comp sent to a row of the output: the server turns it.
      XmlSlice{.id = 5, .name = "Column to row", .input = listed(880, 40, 120, 400, 1),
               .output = listed(840, 520, 400, 120, 0)},
  };
  auto setup = parse_screen_setup(test::advanced_output_xml({screen}));
  EXPECT_TRUE(setup.ok());
  return setup.ok() ? std::move(setup).value() : ScreenSetup{};
}

using Vec = std::array<float, 2>;

// Where the server takes the output point `at` from: input corner i goes to
// output corner i (the rectangles' edges from corner 0 span them).
Vec server_source(const Slice& s, Vec at) {
  const Quad& o = s.output_quad;
  const Quad& i = s.input_quad;
  const Vec e1{o[1][0] - o[0][0], o[1][1] - o[0][1]};
  const Vec e3{o[3][0] - o[0][0], o[3][1] - o[0][1]};
  const Vec d{at[0] - o[0][0], at[1] - o[0][1]};
  const float a = (d[0] * e1[0] + d[1] * e1[1]) / (e1[0] * e1[0] + e1[1] * e1[1]);
  const float b = (d[0] * e3[0] + d[1] * e3[1]) / (e3[0] * e3[0] + e3[1] * e3[1]);
  return {i[0][0] + a * (i[1][0] - i[0][0]) + b * (i[3][0] - i[0][0]),
          i[0][1] + a * (i[1][1] - i[0][1]) + b * (i[3][1] - i[0][1])};
}

// Where the screen takes its picture point (u, v) from: the corner pin
// inside `rect`, as the renderer reads it.
Vec screen_source(const project::ScreenConfig& screen, Vec uv) {
  const auto q = screen.quad.value_or(std::array<project::RectPoint, 4>{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}});
  Vec p{};
  for (std::size_t k = 0; k < 2; ++k) {
    const float top = q[0][k] + (q[1][k] - q[0][k]) * uv[0];
    const float bottom = q[3][k] + (q[2][k] - q[3][k]) * uv[0];
    p[k] = top + (bottom - top) * uv[1];
  }
  return {screen.rect[0] + p[0] * screen.rect[2], screen.rect[1] + p[1] * screen.rect[3]};
}

// The output region a slice lights, in raster order.
std::array<float, 4> output_box(const Slice& s) {
  std::array<float, 4> box{s.output_quad[0][0], s.output_quad[0][1], s.output_quad[0][0], s.output_quad[0][1]};
  for (const Point& p : s.output_quad) {
    box = {std::min(box[0], p[0]), std::min(box[1], p[1]), std::max(box[2], p[0]), std::max(box[3], p[1])};
  }
  return {box[0], box[1], box[2] - box[0], box[3] - box[1]};
}

using Rgb = std::array<std::uint8_t, 3>;

// The composition: a colour ramp with an "F" every 80 pixels, which shows
// any turn or mirror.
Rgb comp_colour(Vec p) {
  static constexpr std::array<const char*, 7> kF{"11111", "10000", "10000", "11110", "10000", "10000", "10000"};
  const float tx = p[0] - std::floor(p[0] / 80) * 80 - 20;
  const float ty = p[1] - std::floor(p[1] / 80) * 80 - 12;
  if (tx >= 0 && tx < 40 && ty >= 0 && ty < 56) {
    if (kF[static_cast<std::size_t>(ty / 8)][static_cast<std::size_t>(tx / 8)] == '1') return {255, 255, 255};
  }
  return {static_cast<std::uint8_t>(std::clamp(p[0] / 1200 * 220, 0.0F, 220.0F)),
          static_cast<std::uint8_t>(std::clamp(p[1] / 800 * 220, 0.0F, 220.0F)), 70};
}

void write_picture(const char* path, const ScreenSetup& setup, const std::vector<project::ScreenConfig>& screens) {
  constexpr int kPanel = 650;  // each panel: 1300 × 800 pixels at half size
  constexpr int kWidth = kPanel * 3 + 20;
  constexpr int kHeight = 400;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3, 30);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int panel = x / (kPanel + 10);
      const int px = x - panel * (kPanel + 10);
      if (px >= kPanel) continue;
      const Vec at{(static_cast<float>(px) + 0.5F) * 2, (static_cast<float>(y) + 0.5F) * 2};
      Rgb c{30, 30, 30};
      if (panel == 0) {
        if (at[0] < 1200) c = comp_colour(at);
        for (const Slice& s : setup.slices) {  // each slice's comp region outlined
          const auto& b = s.input_bounds;
          const auto within = [&](float margin) {
            return at[0] >= b[0] - margin && at[0] <= b[0] + b[2] + margin && at[1] >= b[1] - margin &&
                   at[1] <= b[1] + b[3] + margin;
          };
          if (within(3) && !within(-1)) c = {255, 200, 0};
        }
      } else {
        for (std::size_t k = 0; k < setup.slices.size(); ++k) {
          const auto box = output_box(setup.slices[k]);
          if (at[0] < box[0] || at[0] > box[0] + box[2] || at[1] < box[1] || at[1] > box[1] + box[3]) continue;
          const Vec uv{(at[0] - box[0]) / box[2], (at[1] - box[1]) / box[3]};
          c = comp_colour(panel == 1 ? server_source(setup.slices[k], at) : screen_source(screens[k], uv));
        }
      }
      std::copy(c.begin(), c.end(), rgb.begin() + (static_cast<std::ptrdiff_t>(y) * kWidth + x) * 3);
    }
  }
  ASSERT_NE(stbi_write_png(path, kWidth, kHeight, 3, rgb.data(), kWidth * 3), 0) << path;
}

TEST(SlicePicture, ScreensShowWhatTheServerOutputShows) {
  const ScreenSetup setup = fixture();
  ASSERT_EQ(setup.slices.size(), 5U);
  std::vector<project::ScreenConfig> screens(setup.slices.size());
  for (std::size_t k = 0; k < setup.slices.size(); ++k) {
    const Slice& s = setup.slices[k];
    slice_uv_quad(screens[k], s, false);
    ASSERT_TRUE(screens[k].slice.has_value()) << s.name;
    // Shown upright by the server: a plain region of the comp.
    EXPECT_EQ(screens[k].quad.has_value(), s.name == "Column to row") << s.name;
    const auto box = output_box(s);
    for (int j = 0; j <= 4; ++j) {
      for (int i = 0; i <= 4; ++i) {
        const Vec uv{0.1F + 0.2F * static_cast<float>(i), 0.1F + 0.2F * static_cast<float>(j)};
        const Vec server = server_source(s, {box[0] + uv[0] * box[2], box[1] + uv[1] * box[3]});
        const Vec screen = screen_source(screens[k], uv);
        EXPECT_NEAR(server[0], screen[0], 0.5F) << s.name << " at " << uv[0] << ", " << uv[1];
        EXPECT_NEAR(server[1], screen[1], 0.5F) << s.name << " at " << uv[0] << ", " << uv[1];
      }
    }
  }
  if (const char* path = std::getenv("TARNIS_RESOLUME_PICTURE")) write_picture(path, setup, screens);
}

}  // namespace
}  // namespace tarnis::resolume
