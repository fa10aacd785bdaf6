#pragma once
// Seeded LED maps with known screens, for checking the map analysis over
// the family of drawings it meets: boxes with outlines of 1 to 5 pixels in
// any colour, panel grids of any step, small light boxes on very wide maps,
// boxes of one colour close together beside a screen of another, on black,
// white and grey grounds, written as they are or through JPEG; and messy
// drawings (gradients, noise, boxes over each other) that only have to
// stay free of overlaps.

#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ledmap/map_drawing.hpp"
#include "picture/decode.hpp"
#include "project/sources.hpp"

namespace tarnis::test {

enum class MapKind { kOutlined, kGrid, kWide, kJoined, kMessy };
inline constexpr std::array<MapKind, 5> kMapKinds{MapKind::kOutlined, MapKind::kGrid, MapKind::kWide,
                                                  MapKind::kJoined, MapKind::kMessy};

inline const char* kind_name(MapKind kind) {
  switch (kind) {
    case MapKind::kOutlined: return "outlined boxes";
    case MapKind::kGrid: return "panel grids";
    case MapKind::kWide: return "wide maps";
    case MapKind::kJoined: return "one colour close by";
    case MapKind::kMessy: return "gradients, noise, overlaps";
  }
  return "?";
}

// x, y, width, height in pixels.
using Box = std::array<int, 4>;

struct GeneratedMap {
  MapDrawing drawing{8, 8};
  std::vector<Box> screens;  // where each screen is drawn, outline included
  bool exact = true;         // false: only no overlaps and no repeats are asked
  bool jpeg = false;         // written as a JPEG and decoded again
  std::string what;          // how it was drawn, for a failure message
};

// Screen colours far apart from each other, from black, white and grey.
inline constexpr std::array<Rgb, 12> kScreenColours{{{220, 30, 30},
                                                     {30, 200, 60},
                                                     {30, 40, 220},
                                                     {240, 220, 20},
                                                     {200, 60, 200},
                                                     {40, 200, 210},
                                                     {250, 140, 20},
                                                     {120, 50, 200},
                                                     {0, 128, 128},
                                                     {150, 230, 50},
                                                     {250, 120, 160},
                                                     {150, 80, 30}}};

class MapGenerator {
 public:
  explicit MapGenerator(std::uint32_t seed) : rng_(seed) {}

  // `big` lets a map be wider than the working copy (up to `max_width`).
  GeneratedMap make(MapKind kind, bool jpeg, int max_width = 4000) {
    GeneratedMap map;
    switch (kind) {
      case MapKind::kOutlined: map = boxes(false, max_width); break;
      case MapKind::kGrid: map = boxes(true, max_width); break;
      case MapKind::kWide: map = wide(max_width); break;
      case MapKind::kJoined: map = joined(); break;
      case MapKind::kMessy: map = messy(); break;
    }
    if (jpeg) {
      const int quality = uniform(75, 95);
      map.drawing = through_jpeg(map.drawing, quality);
      map.jpeg = true;
      map.what += fmt::format(" jpeg q{}", quality);
    }
    return map;
  }

  // The picture as a JPEG of `quality` would give it back.
  static MapDrawing through_jpeg(const MapDrawing& drawing, int quality) {
    const ledmap::Picture& p = drawing.picture();
    std::vector<std::uint8_t> rgb(std::size_t{p.width} * p.height * 3);
    for (std::size_t i = 0; i < std::size_t{p.width} * p.height; ++i) {
      for (int c = 0; c < 3; ++c) rgb[i * 3 + static_cast<std::size_t>(c)] = p.rgba[i * 4 + static_cast<std::size_t>(c)];
    }
    std::vector<std::uint8_t> bytes;
    stbi_write_jpg_to_func(
        [](void* context, void* data, int size) {
          auto* out = static_cast<std::vector<std::uint8_t>*>(context);
          out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
        },
        &bytes, static_cast<int>(p.width), static_cast<int>(p.height), 3, rgb.data(), quality);
    auto decoded = picture::decode(bytes, picture::kPngJpeg, picture::Limits{1U << 16, std::uint64_t{1} << 32});
    ledmap::Picture out;
    if (decoded) {
      out.width = decoded->width;
      out.height = decoded->height;
      out.rgba = std::move(decoded->rgba);
    }
    return MapDrawing(std::move(out));
  }

 private:
  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(int percent) { return uniform(1, 100) <= percent; }

  struct Ground {
    Rgb colour;
    const char* name;
  };
  Ground ground() {
    switch (uniform(0, 2)) {
      case 0: return {kBlack, "black"};
      case 1: return {kWhite, "white"};
      default: {
        const auto g = static_cast<std::uint8_t>(uniform(110, 200));
        return {{g, g, g}, "grey"};
      }
    }
  }

  // Whether an outline of `colour` stands out from the ground as the
  // analysis sees the ground: near black on black, near white on white,
  // close to the grey on grey.
  static bool stands_out(const Rgb& colour, const Ground& g) {
    const int top = std::max({colour[0], colour[1], colour[2]});
    const int low = std::min({colour[0], colour[1], colour[2]});
    if (g.colour == kBlack) return top >= 70;
    if (g.colour == kWhite) return low <= 236;
    int d = 0;
    for (int c = 0; c < 3; ++c) d += (colour[static_cast<std::size_t>(c)] - g.colour[0]) * (colour[static_cast<std::size_t>(c)] - g.colour[0]);
    return d >= 1600;
  }

  // Any colour for an outline: white, greys, yellow, black or a screen
  // colour, never one too close to the fill it surrounds or (borderline for
  // any reader) to the ground, unless it is the ground's own.
  Rgb outline_colour(const Rgb& fill, const Ground& g) {
    for (;;) {
      Rgb c;
      switch (uniform(0, 5)) {
        case 0: c = kWhite; break;
        case 1: {
          // Greys clear of the near-black limit (70) either way.
          constexpr std::array<std::uint8_t, 5> kGreys{20, 95, 120, 170, 220};
          const std::uint8_t v = kGreys[static_cast<std::size_t>(uniform(0, 4))];
          c = {v, v, v};
          break;
        }
        case 2: c = {250, 230, 0}; break;
        case 3: c = kBlack; break;
        default: c = kScreenColours[static_cast<std::size_t>(uniform(0, kScreenColours.size() - 1))]; break;
      }
      int d_fill = 0;
      int d_ground = 0;
      for (std::size_t k = 0; k < 3; ++k) {
        d_fill += (c[k] - fill[k]) * (c[k] - fill[k]);
        d_ground += (c[k] - g.colour[k]) * (c[k] - g.colour[k]);
      }
      if (d_fill < 6400) continue;
      if (d_ground != 0 && d_ground < 6400) continue;
      return c;
    }
  }

  std::vector<Rgb> colours(std::size_t n) {
    std::vector<Rgb> all(kScreenColours.begin(), kScreenColours.end());
    std::shuffle(all.begin(), all.end(), rng_);
    all.resize(std::min(n, all.size()));
    return all;
  }

  // Boxes in cells of a grid (one per cell at most, so that they never
  // overlap), each with an outline of 0 to 5 pixels or a panel grid.
  GeneratedMap boxes(bool grids, int max_width) {
    GeneratedMap map;
    // Mostly within the working copy; one in seven wider, where there is room.
    const int width = max_width <= 1600 || chance(85) ? uniform(100, std::min(1600, max_width))
                                                      : uniform(1601, max_width);
    const int height = std::clamp(width * uniform(30, 90) / 100, 80, 4000);
    const Ground g = ground();
    map.drawing = MapDrawing(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), g.colour);
    map.what = fmt::format("{} {}x{} on {}", grids ? "grid" : "outlined", width, height, g.name);
    // One working-copy pixel in full-size pixels, rounded up.
    const int unit = (std::max(width, height) + 1599) / 1600;
    // Apart by more than the joining reach, and large enough to stay above
    // the smallest group kept.
    const int gap = 20 * unit + 6;
    const int min_side = std::max(12 * unit, static_cast<int>(std::sqrt(0.004 * width * height)) + 1);
    const int cols = uniform(1, 4);
    const int rows = uniform(1, 3);
    const int cell_w = width / cols;
    const int cell_h = height / rows;
    if (cell_w - gap < min_side || cell_h - gap < min_side) {
      map.screens.clear();
      return map;
    }
    const std::vector<Rgb> fills = colours(static_cast<std::size_t>(cols * rows));
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        if (!chance(75)) continue;
        const Rgb fill = fills[static_cast<std::size_t>(r * cols + c)];
        const int w = uniform(min_side, cell_w - gap);
        const int h = uniform(min_side, cell_h - gap);
        const int x = c * cell_w + gap / 2 + uniform(0, cell_w - gap - w);
        const int y = r * cell_h + gap / 2 + uniform(0, cell_h - gap - h);
        map.drawing.fill(x, y, w, h, fill);
        Box screen{x, y, w, h};
        if (grids) {
          const int step = uniform(5, std::max(6, std::min(w, h) / 2));
          Rgb line = kBlack;
          switch (uniform(0, 2)) {
            case 0: line = kBlack; break;
            case 1: line = kWhite; break;
            default: line = {static_cast<std::uint8_t>(fill[0] / 3), static_cast<std::uint8_t>(fill[1] / 3),
                             static_cast<std::uint8_t>(fill[2] / 3)};
          }
          map.drawing.grid(x, y, w, h, step, line);
          map.what += fmt::format(" | grid {}", step);
        } else {
          const int stroke = uniform(0, 5);
          if (stroke > 0 && std::min(w, h) > 2 * stroke + 12 * unit) {
            const Rgb colour = outline_colour(fill, g);
            map.drawing.outline(x, y, w, h, stroke, colour);
            // The stroke is part of the screen up to the width an outline
            // is grown over; a wider one is a frame apart, and one of the
            // ground's colour is no stroke at all.
            if (stroke > 3 || !stands_out(colour, g)) screen = {x + stroke, y + stroke, w - 2 * stroke, h - 2 * stroke};
            map.what += fmt::format(" | stroke {} ({},{},{})", stroke, colour[0], colour[1], colour[2]);
          }
        }
        if (chance(40) && screen[2] > 40 && screen[3] > 20) {
          map.drawing.label(screen[0] + screen[2] / 4, screen[1] + screen[3] / 2 - 3, "LED", 1, kWhite);
        }
        map.screens.push_back(screen);
      }
    }
    return map;
  }

  // Small light boxes on a map far wider than the working copy.
  GeneratedMap wide(int max_width) {
    GeneratedMap map;
    const int width = uniform(1601, std::max(1601, max_width));
    const int height = std::clamp(width / uniform(4, 30), 100, std::min(2000, 20'000'000 / width));
    map.drawing = MapDrawing(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), kBlack);
    map.what = fmt::format("wide {}x{}", width, height);
    const double scale = width / 1600.0;
    const int n = uniform(2, 6);
    const int cell = width / n;
    static constexpr std::array<Rgb, 4> kLight{{{250, 250, 120}, {200, 200, 200}, {250, 200, 200}, {180, 250, 250}}};
    for (int i = 0; i < n; ++i) {
      // 12 to 30 working pixels high, 40 to 90 wide and at least twice the
      // smallest group kept (0.12 % of the working copy).
      const int h = std::min(static_cast<int>(uniform(12, 30) * scale), height - 20);
      const double min_w = 2 * 0.0012 * 1600.0 * (height / scale) / (h / scale) * scale;
      const int w = std::min(std::max(static_cast<int>(uniform(40, 90) * scale), static_cast<int>(min_w) + 1),
                             cell - static_cast<int>(30 * scale));
      if (w < 20 || h < 12) continue;
      const int x = i * cell + uniform(static_cast<int>(10 * scale), cell - w - static_cast<int>(10 * scale));
      const int y = uniform(5, height - h - 5);
      map.drawing.fill(x, y, w, h, kLight[static_cast<std::size_t>(i) % kLight.size()]);
      map.screens.push_back({x, y, w, h});
    }
    return map;
  }

  // Two boxes of one colour a few pixels apart at a corner, and a box of
  // another colour in the corner their joined rectangle would cover.
  GeneratedMap joined() {
    GeneratedMap map;
    const int width = uniform(300, 1200);
    const int height = width * 3 / 4;
    const Ground g = ground();
    map.drawing = MapDrawing(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), g.colour);
    map.what = fmt::format("joined {}x{} on {}", width, height, g.name);
    const std::vector<Rgb> fill = colours(2);
    const int gap = uniform(2, 10);
    const int a = width / 4;
    const int x0 = uniform(10, 40);
    const int y0 = uniform(10, 40);
    // A: top left, B: below A and reaching right beyond A, C: right of A.
    const Box box_a{x0, y0, a, a / 2};
    const Box box_b{x0, y0 + a / 2 + gap, 2 * a + 20 + gap, a / 2};
    const Box box_c{x0 + a + 20 + gap, y0, a, a / 2 - 20};
    map.drawing.fill(box_a[0], box_a[1], box_a[2], box_a[3], fill[0]);
    map.drawing.fill(box_b[0], box_b[1], box_b[2], box_b[3], fill[0]);
    map.drawing.fill(box_c[0], box_c[1], box_c[2], box_c[3], fill[1]);
    map.screens = {box_a, box_b, box_c};
    return map;
  }

  // A gradient ground with noise and boxes drawn over each other.
  GeneratedMap messy() {
    GeneratedMap map;
    const int width = uniform(100, 900);
    const int height = uniform(80, 700);
    map.drawing = MapDrawing(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), kBlack);
    map.what = fmt::format("messy {}x{}", width, height);
    const int top = uniform(0, 255);
    for (int x = 0; x < width; ++x) {
      const auto v = static_cast<std::uint8_t>(top * x / width);
      map.drawing.fill(x, 0, 1, height, {v, static_cast<std::uint8_t>(v / 2), static_cast<std::uint8_t>(255 - v)});
    }
    const int boxes_drawn = uniform(2, 10);
    for (int i = 0; i < boxes_drawn; ++i) {
      const int w = uniform(8, width / 2);
      const int h = uniform(8, height / 2);
      map.drawing.fill(uniform(0, width - w), uniform(0, height - h), w, h,
                       kScreenColours[static_cast<std::size_t>(uniform(0, kScreenColours.size() - 1))]);
    }
    const int dots = width * height / uniform(5, 50);
    for (int i = 0; i < dots; ++i) {
      const auto v = static_cast<std::uint8_t>(uniform(0, 255));
      map.drawing.fill(uniform(0, width - 1), uniform(0, height - 1), uniform(1, 3), 1, {v, v, v});
    }
    map.exact = false;
    return map;
  }

  std::mt19937 rng_;
};

// What is wrong with `found` for `map` (empty when nothing is): two regions
// that overlap or repeat each other, and for an exactly known map a screen
// found not once or not within `within` pixels on every edge, or a region
// that is no screen.
inline std::string map_faults(const GeneratedMap& map, const std::vector<project::MapRegion>& found,
                              bool exact = true, float within = 1) {
  std::string out;
  auto rect_text = [](const std::array<float, 4>& r) {
    return fmt::format("({},{} {}x{})", r[0], r[1], r[2], r[3]);
  };
  for (std::size_t i = 0; i < found.size(); ++i) {
    for (std::size_t j = i + 1; j < found.size(); ++j) {
      const auto& a = found[i].rect;
      const auto& b = found[j].rect;
      if (a[0] < b[0] + b[2] && b[0] < a[0] + a[2] && a[1] < b[1] + b[3] && b[1] < a[1] + a[3]) {
        out += fmt::format(" overlap {} {};", rect_text(a), rect_text(b));
      }
    }
  }
  if (!map.exact || !exact) return out;
  std::vector<int> matched(map.screens.size(), 0);
  for (const auto& region : found) {
    const auto& r = region.rect;
    bool is_screen = false;
    for (std::size_t s = 0; s < map.screens.size(); ++s) {
      const Box& b = map.screens[s];
      const bool near = std::abs(r[0] - static_cast<float>(b[0])) <= within &&
                        std::abs(r[1] - static_cast<float>(b[1])) <= within &&
                        std::abs(r[0] + r[2] - static_cast<float>(b[0] + b[2])) <= within &&
                        std::abs(r[1] + r[3] - static_cast<float>(b[1] + b[3])) <= within;
      if (near) {
        ++matched[s];
        is_screen = true;
      }
    }
    if (!is_screen) out += fmt::format(" region {} is no screen;", rect_text(r));
  }
  for (std::size_t s = 0; s < map.screens.size(); ++s) {
    if (matched[s] != 1) {
      const Box& b = map.screens[s];
      out += fmt::format(" screen ({},{} {}x{}) found {} times;", b[0], b[1], b[2], b[3], matched[s]);
    }
  }
  return out;
}

}  // namespace tarnis::test
