#pragma once
// Drawing LED pixel maps for the map reader's tests and benchmark: flat
// rectangles on a background, 1-pixel panel grid lines, outline strokes and
// text labels, as map drawings are made; written as PNG when a test needs a
// file.

#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ledmap/picture.hpp"
#include "util/draw_text.hpp"

namespace tarnis::test {

using Rgb = std::array<std::uint8_t, 3>;

inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kWhite{255, 255, 255};

class MapDrawing {
 public:
  MapDrawing(std::uint32_t width, std::uint32_t height, Rgb background = kBlack) {
    picture_.width = width;
    picture_.height = height;
    picture_.rgba.resize(std::size_t{width} * height * 4);
    fill(0, 0, static_cast<int>(width), static_cast<int>(height), background);
  }

  // Drawing over an existing picture.
  explicit MapDrawing(ledmap::Picture picture) : picture_(std::move(picture)) {}

  // A filled rectangle (clipped to the picture).
  MapDrawing& fill(int x, int y, int w, int h, Rgb colour) {
    const int x0 = std::max(x, 0);
    const int y0 = std::max(y, 0);
    const int x1 = std::min<int>(x + w, static_cast<int>(picture_.width));
    const int y1 = std::min<int>(y + h, static_cast<int>(picture_.height));
    for (int yy = y0; yy < y1; ++yy) {
      for (int xx = x0; xx < x1; ++xx) {
        std::uint8_t* p = &picture_.rgba[(static_cast<std::size_t>(yy) * picture_.width + static_cast<std::size_t>(xx)) * 4];
        p[0] = colour[0];
        p[1] = colour[1];
        p[2] = colour[2];
        p[3] = 255;
      }
    }
    return *this;
  }

  // Panel grid lines every `step` pixels inside the rectangle, 1 pixel wide.
  MapDrawing& grid(int x, int y, int w, int h, int step, Rgb colour = kBlack) {
    for (int gx = x + step; gx < x + w; gx += step) fill(gx, y, 1, h, colour);
    for (int gy = y + step; gy < y + h; gy += step) fill(x, gy, w, 1, colour);
    return *this;
  }

  // A frame of `thickness` pixels just inside the rectangle's edges.
  MapDrawing& outline(int x, int y, int w, int h, int thickness, Rgb colour) {
    fill(x, y, w, thickness, colour);
    fill(x, y + h - thickness, w, thickness, colour);
    fill(x, y, thickness, h, colour);
    fill(x + w - thickness, y, thickness, h, colour);
    return *this;
  }

  // A rectangle at fractional coordinates with corners rounded by
  // `radius`, each pixel blended with the colour by how much of it the
  // shape covers (4 × 4 samples a pixel), as a vector drawing exports it.
  MapDrawing& fill_smooth(double x, double y, double w, double h, double radius, Rgb colour) {
    auto inside = [&](double px, double py) {
      const double r = std::min(radius, std::min(w, h) / 2);
      const double cx = std::clamp(px, x + r, x + w - r);
      const double cy = std::clamp(py, y + r, y + h - r);
      if (px < x || py < y || px >= x + w || py >= y + h) return false;
      return r <= 0 || (px - cx) * (px - cx) + (py - cy) * (py - cy) <= r * r;
    };
    const int x0 = std::max(static_cast<int>(std::floor(x)), 0);
    const int y0 = std::max(static_cast<int>(std::floor(y)), 0);
    const int x1 = std::min(static_cast<int>(std::ceil(x + w)), static_cast<int>(picture_.width));
    const int y1 = std::min(static_cast<int>(std::ceil(y + h)), static_cast<int>(picture_.height));
    for (int py = y0; py < y1; ++py) {
      for (int px = x0; px < x1; ++px) {
        int hits = 0;
        for (int sy = 0; sy < 4; ++sy) {
          for (int sx = 0; sx < 4; ++sx) hits += inside(px + (sx + 0.5) / 4, py + (sy + 0.5) / 4) ? 1 : 0;
        }
        blend(px, py, colour, hits / 16.0);
      }
    }
    return *this;
  }

  // A soft drop shadow: the rectangle offset by (dx, dy), darkened by
  // `depth` levels at its core and fading out over `blur` pixels.
  MapDrawing& shadow(int x, int y, int w, int h, int dx, int dy, int blur, int depth) {
    const int sx0 = x + dx;
    const int sy0 = y + dy;
    for (int py = std::max(sy0 - blur, 0); py < std::min(sy0 + h + blur, static_cast<int>(picture_.height)); ++py) {
      for (int px = std::max(sx0 - blur, 0); px < std::min(sx0 + w + blur, static_cast<int>(picture_.width)); ++px) {
        const int ox = std::max({sx0 - px, px - (sx0 + w - 1), 0});
        const int oy = std::max({sy0 - py, py - (sy0 + h - 1), 0});
        const double d = std::sqrt(static_cast<double>(ox * ox + oy * oy));
        const double k = blur > 0 ? std::clamp(1.0 - d / blur, 0.0, 1.0) : (d == 0 ? 1.0 : 0.0);
        std::uint8_t* p = pixel(px, py);
        for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(std::max(0.0, p[c] - depth * k));
      }
    }
    return *this;
  }

  // A text label in the 5 × 7 bitmap font, each dot `scale` pixels.
  MapDrawing& label(int x, int y, std::string_view text, int scale, Rgb colour) {
    const std::uint32_t packed = colour[0] | (colour[1] << 8) | (colour[2] << 16) | 0xFF000000U;
    util::draw_text(picture_.rgba, picture_.width, picture_.height, x, y, scale, text, packed);
    return *this;
  }

  // A screen as map drawings show one: the fill, panel grid lines and a
  // white name in the middle.
  MapDrawing& screen(int x, int y, int w, int h, Rgb colour, std::string_view name, int panel = 0) {
    fill(x, y, w, h, colour);
    if (panel > 0) grid(x, y, w, h, panel);
    const int scale = std::max(1, std::min(w, h) / 40);
    label(x + w / 2 - static_cast<int>(util::text_width(name, scale)) / 2, y + h / 2 - 3 * scale, name, scale, kWhite);
    return *this;
  }

  const ledmap::Picture& picture() const { return picture_; }

  bool write_png(const std::filesystem::path& path) const {
    return stbi_write_png(path.c_str(), static_cast<int>(picture_.width), static_cast<int>(picture_.height), 4,
                          picture_.rgba.data(), static_cast<int>(picture_.width * 4)) != 0;
  }

 private:
  std::uint8_t* pixel(int x, int y) {
    return &picture_.rgba[(static_cast<std::size_t>(y) * picture_.width + static_cast<std::size_t>(x)) * 4];
  }
  void blend(int x, int y, Rgb colour, double k) {
    std::uint8_t* p = pixel(x, y);
    for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(std::lround(p[c] * (1 - k) + colour[static_cast<std::size_t>(c)] * k));
    p[3] = 255;
  }

  ledmap::Picture picture_;
};

// The screens of `screens_map`: in rows of eight cells, each a whole
// number of 24-pixel panels (as LED screens are), sizes varying a little.
inline std::vector<std::array<int, 4>> screens_map_rects(std::uint32_t width, std::uint32_t height, int count) {
  constexpr int kColumns = 8;
  constexpr int kPanel = 24;
  const int rows = (count + kColumns - 1) / kColumns;
  const int cell_w = static_cast<int>(width) / kColumns;
  const int cell_h = static_cast<int>(height) / rows;
  std::vector<std::array<int, 4>> rects;
  for (int i = 0; i < count; ++i) {
    const int w = (cell_w * 3 / 4 / kPanel - i % 3) * kPanel;
    const int h = (cell_h * 2 / 3 / kPanel + i % 2) * kPanel;
    rects.push_back({(i % kColumns) * cell_w + cell_w / 8, (i / kColumns) * cell_h + cell_h / 8, w, h});
  }
  return rects;
}

// A generated map on black: `count` screens of six colours with 1-pixel
// panel grid lines and white labels (the benchmark's and the large tests'
// map).
inline MapDrawing screens_map(std::uint32_t width, std::uint32_t height, int count) {
  constexpr std::array<Rgb, 6> kColours{{{220, 40, 40}, {40, 200, 60}, {50, 90, 230}, {230, 200, 40},
                                         {200, 60, 200}, {40, 200, 210}}};
  MapDrawing drawing(width, height);
  const auto rects = screens_map_rects(width, height, count);
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const auto& r = rects[i];
    drawing.screen(r[0], r[1], r[2], r[3], kColours[i % kColours.size()], "LED " + std::to_string(i + 1), 24);
  }
  return drawing;
}

}  // namespace tarnis::test
