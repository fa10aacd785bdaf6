#pragma once
// Seeded LED maps with known screens, for checking the map analysis over
// the family of drawings it meets: boxes with outlines of 1 to 5 pixels in
// any colour, panel grids of any step, small light boxes on very wide maps,
// boxes of one colour close together beside a screen of another, on black,
// white and grey grounds, written as they are or through JPEG; and messy
// drawings (gradients, noise, boxes over each other) that only have to
// stay free of overlaps. Beyond those, the drawings users bring: outlined
// walls drawn edge to edge (a floor strip under them, boxes below, pockets
// of ground between), outline strokes of 1 to 8 pixels, boxes drawn as an
// outline only, paper sheets with dark outlines and soft drop shadows,
// maps re-exported at 0.5 to 2 times with a smoothing filter, vector
// exports with antialiased and rounded edges, names inside the screens,
// one-strip maps, boxes 0 to 3 pixels from the picture's edge, and many
// boxes of one colour. An outline stroke of up to three pixels belongs to
// the screen it is drawn round, whatever its colour, unless it is the
// ground's; a wider one, and a box drawn as an outline only, are no screen.

#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ledmap/map_drawing.hpp"
#include "picture/decode.hpp"
#include "picture/resize.hpp"
#include "project/sources.hpp"

namespace tarnis::test {

enum class MapKind {
  kOutlined,
  kGrid,
  kWide,
  kJoined,
  kMessy,
  kTouching,
  kStrokes,
  kOutlineOnly,
  kPaper,
  kPaperShadow,
  kRescaled,
  kVector,
  kNamed,
  kStrip,
  kNearEdge,
  kOneColour,
};
inline constexpr std::array<MapKind, 5> kMapKinds{MapKind::kOutlined, MapKind::kGrid, MapKind::kWide,
                                                  MapKind::kJoined, MapKind::kMessy};
inline constexpr std::array<MapKind, 16> kAllMapKinds{
    MapKind::kOutlined,    MapKind::kGrid,     MapKind::kWide,        MapKind::kJoined,
    MapKind::kMessy,       MapKind::kTouching, MapKind::kStrokes,     MapKind::kOutlineOnly,
    MapKind::kPaper,       MapKind::kPaperShadow, MapKind::kRescaled, MapKind::kVector,
    MapKind::kNamed,       MapKind::kStrip,    MapKind::kNearEdge,    MapKind::kOneColour};

inline const char* kind_name(MapKind kind) {
  switch (kind) {
    case MapKind::kOutlined: return "outlined boxes";
    case MapKind::kGrid: return "panel grids";
    case MapKind::kWide: return "wide maps";
    case MapKind::kJoined: return "one colour close by";
    case MapKind::kMessy: return "gradients, noise, overlaps";
    case MapKind::kTouching: return "outlined walls touching";
    case MapKind::kStrokes: return "outlines 1-8 px";
    case MapKind::kOutlineOnly: return "outline-only boxes";
    case MapKind::kPaper: return "paper sheets";
    case MapKind::kPaperShadow: return "paper sheets with shadows";
    case MapKind::kRescaled: return "re-exported 0.5-2x, smoothed";
    case MapKind::kVector: return "vector, antialiased and rounded";
    case MapKind::kNamed: return "names inside";
    case MapKind::kStrip: return "one-strip maps";
    case MapKind::kNearEdge: return "boxes 0-3 px from the edge";
    case MapKind::kOneColour: return "many boxes of one colour";
  }
  return "?";
}

// x, y, width, height in pixels.
using Box = std::array<int, 4>;

struct GeneratedMap {
  MapDrawing drawing{8, 8};
  std::vector<Box> screens;  // where each screen is drawn, outline included
  std::vector<Box> marks;    // frames drawn that are no screen (hollow, or wider than an outline)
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
  // The widest outline stroke that belongs to the screen it is drawn
  // round; a wider one is a frame apart from it.
  static constexpr double kMaxOutline = 3;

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
      case MapKind::kTouching: map = touching(max_width); break;
      case MapKind::kStrokes: map = boxes(false, max_width, Strokes::kAnyWidth); break;
      case MapKind::kOutlineOnly: map = outline_only(max_width); break;
      case MapKind::kPaper: map = paper(max_width, false); break;
      case MapKind::kPaperShadow: map = paper(max_width, true); break;
      case MapKind::kRescaled: map = rescaled(max_width); break;
      case MapKind::kVector: map = vector(max_width); break;
      case MapKind::kNamed: map = named(max_width); break;
      case MapKind::kStrip: map = strip(); break;
      case MapKind::kNearEdge: map = near_edge(max_width); break;
      case MapKind::kOneColour: map = one_colour(max_width); break;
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
  // `stroke_scale`: the factor the map is scaled by once drawn, which
  // scales its strokes too.
  enum class Strokes { kUpToFive, kAnyWidth };
  GeneratedMap boxes(bool grids, int max_width, Strokes strokes = Strokes::kUpToFive, double stroke_scale = 1.0) {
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
          // A line on the box's last column or row in the ground's own
          // colour draws nothing there: the screen ends a pixel before.
          if (line == g.colour) {
            screen[2] -= (w - 1) % step == 0 ? 1 : 0;
            screen[3] -= (h - 1) % step == 0 ? 1 : 0;
          }
        } else {
          const bool any_width = strokes == Strokes::kAnyWidth;
          int stroke = any_width ? uniform(1, 8) : uniform(0, 5);
          // Once scaled, a stroke between three and four pixels wide is
          // neither clearly an outline nor clearly a frame: none is drawn.
          while (any_width && stroke * stroke_scale > kMaxOutline && stroke * stroke_scale < kMaxOutline + 1) {
            stroke = uniform(1, 8);
          }
          if (stroke > 0 && std::min(w, h) > 2 * stroke + 12 * unit) {
            Rgb colour = outline_colour(fill, g);
            while (any_width && !stands_out(colour, g)) colour = outline_colour(fill, g);
            map.drawing.outline(x, y, w, h, stroke, colour);
            // The stroke is part of the screen up to the width an outline
            // is grown over (three pixels); a wider one is a frame apart,
            // and one of the ground's colour is no stroke at all.
            if (stroke * stroke_scale > kMaxOutline || !stands_out(colour, g)) {
              screen = {x + stroke, y + stroke, w - 2 * stroke, h - 2 * stroke};
              map.marks.push_back({x, y, w, h});
            }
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

  // Boxes placed one to a cell of a `cols` × `rows` grid over the picture,
  // each cell holding one with `percent` chance, at least `min_side` on a
  // side and `gap` clear of the cell's edges together.
  std::vector<Box> place(int width, int height, int cols, int rows, int gap, int min_side, int percent) {
    std::vector<Box> out;
    const int cell_w = width / cols;
    const int cell_h = height / rows;
    if (cell_w - gap < min_side || cell_h - gap < min_side) return out;
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        if (!chance(percent)) continue;
        const int w = uniform(min_side, cell_w - gap);
        const int h = uniform(min_side, cell_h - gap);
        out.push_back({c * cell_w + gap / 2 + uniform(0, cell_w - gap - w), r * cell_h + gap / 2 + uniform(0, cell_h - gap - h),
                       w, h});
      }
    }
    return out;
  }

  static int unit_of(int width, int height) { return (std::max(width, height) + 1599) / 1600; }
  static int min_side_of(int width, int height) {
    return std::max(12 * unit_of(width, height), static_cast<int>(std::sqrt(0.004 * width * height)) + 1);
  }

  // A stroke colour that stands out from the ground and the fill: white in
  // `white_percent` of the boxes where white stands out.
  Rgb stroke_colour(const Rgb& fill, const Ground& g, int white_percent) {
    if (stands_out(kWhite, g) && chance(white_percent)) return kWhite;
    for (;;) {
      const Rgb c = outline_colour(fill, g);
      if (stands_out(c, g)) return c;
    }
  }

  // A screen: its fill, and an outline stroke of `stroke` pixels (none
  // for 0) just inside its edges; the stroke is the screen's.
  static void outlined_box(GeneratedMap& map, const Box& b, const Rgb& fill, int stroke, const Rgb& line) {
    map.drawing.fill(b[0], b[1], b[2], b[3], fill);
    if (stroke > 0) map.drawing.outline(b[0], b[1], b[2], b[3], stroke, line);
    map.screens.push_back(b);
  }

  // A name in the middle of box `b`, as large as fits, in `colour`.
  void name_in(GeneratedMap& map, const Box& b, const Rgb& colour, int largest = 4) {
    static constexpr std::array<const char*, 6> kNames{"LED 1", "STAGE L", "CENTRE", "IMAG R", "FLOOR", "SL-03"};
    const std::string_view name = kNames[static_cast<std::size_t>(uniform(0, kNames.size() - 1))];
    int scale = uniform(1, largest);
    while (scale > 1 && (static_cast<int>(util::text_width(name, scale)) > b[2] * 3 / 4 || 9 * scale > b[3] / 2)) --scale;
    const int tw = static_cast<int>(util::text_width(name, scale));
    if (tw > b[2] * 3 / 4 || 9 * scale > b[3] / 2) return;
    map.drawing.label(b[0] + (b[2] - tw) / 2, b[1] + b[3] / 2 - 4 * scale, name, scale, colour);
  }

  // Walls drawn edge to edge, each with its own fill and a 1-2 pixel
  // outline (mostly white on black), across the top from the picture's
  // corner; a floor strip under them; smaller outlined boxes below, the
  // first touching the floor, so that the ground at the bottom left is a
  // pocket bounded by outlines and the picture's edge.
  GeneratedMap touching(int max_width) {
    GeneratedMap map;
    const int width = uniform(300, std::max(300, std::min(1920, max_width)));
    const int height = width * uniform(45, 65) / 100;
    const Ground g = chance(60) ? Ground{kBlack, "black"} : ground();
    map.drawing = MapDrawing(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), g.colour);
    map.what = fmt::format("touching {}x{} on {}", width, height, g.name);
    const int min_side = min_side_of(width, height);
    const std::vector<Rgb> fills = colours(kScreenColours.size());
    std::size_t next = 0;
    const int white = g.colour == kBlack ? 70 : 30;
    // One in three fills the picture's top and sides with outlined walls
    // and reaches its bottom with boxes: then the ground touches the edge
    // only in the pockets between them.
    const bool pocket = chance(35);
    const int n = uniform(2, 4);
    const int x0 = pocket || chance(50) ? 0 : uniform(1, 3);
    const int y0 = pocket || chance(50) ? 0 : uniform(1, 20);
    const int row_w = width - x0 - (pocket || chance(50) ? 0 : uniform(0, width / 8));
    const int wall_h = std::max(height * uniform(28, 40) / 100, min_side);
    for (int i = 0; i < n; ++i) {
      const int x = x0 + row_w * i / n;
      const Rgb fill = fills[next++ % fills.size()];
      outlined_box(map, {x, y0, x0 + row_w * (i + 1) / n - x, wall_h}, fill, uniform(1, 2), stroke_colour(fill, g, white));
    }
    int y = y0 + wall_h;
    if (chance(70)) {
      const int floor_w = pocket || chance(50) ? row_w : row_w * uniform(50, 90) / 100;
      const int floor_h = std::max(height * uniform(8, 14) / 100, min_side);
      const Rgb fill = fills[next++ % fills.size()];
      outlined_box(map, {x0, y, floor_w, floor_h}, fill, uniform(1, 2), stroke_colour(fill, g, white));
      y += floor_h;
    }
    const int below = height - y;
    const int left = uniform(width / 6, width / 3);
    const int count = uniform(1, 3);
    const int cell = (width - left) / count;
    for (int i = 0; i < count && below >= min_side; ++i) {
      const int bw = chance(40) ? cell : cell * uniform(50, 85) / 100;
      const int bh = pocket ? below : std::clamp(below * uniform(40, 100) / 100, min_side, below);
      if (bw < min_side) continue;
      const int by = i == 0 || pocket ? y : y + uniform(0, below - bh);
      const Rgb fill = fills[next++ % fills.size()];
      outlined_box(map, {left + i * cell, by, bw, bh}, fill, uniform(1, 2), stroke_colour(fill, g, white));
    }
    map.what += fmt::format(" | {} walls from {},{}{}", n, x0, y0, pocket ? ", pockets" : "");
    return map;
  }

  // Boxes drawn as an outline of 1-3 pixels only, their inside the
  // ground's; alone, or two drawn edge to edge. A frame with the ground
  // inside is hollow: it is no screen, and no region may come of it.
  GeneratedMap outline_only(int max_width) {
    GeneratedMap map;
    const int width = uniform(200, std::max(200, std::min(1600, max_width)));
    const int height = width * uniform(40, 80) / 100;
    const Ground g = ground();
    map.drawing = MapDrawing(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), g.colour);
    map.what = fmt::format("outline only {}x{} on {}", width, height, g.name);
    const int unit = unit_of(width, height);
    for (const Box& b : place(width, height, uniform(1, 3), uniform(1, 2), 20 * unit + 6, 2 * min_side_of(width, height), 80)) {
      const int stroke = uniform(1, 3);
      const Rgb colour = stroke_colour(kScreenColours[static_cast<std::size_t>(uniform(0, kScreenColours.size() - 1))], g, 40);
      if (chance(40)) {
        const int half = b[2] / 2;
        map.drawing.outline(b[0], b[1], half, b[3], stroke, colour);
        map.drawing.outline(b[0] + half, b[1], b[2] - half, b[3], stroke, colour);
        map.marks.push_back(b);
        map.what += fmt::format(" | pair stroke {}", stroke);
      } else {
        map.drawing.outline(b[0], b[1], b[2], b[3], stroke, colour);
        map.marks.push_back(b);
        map.what += fmt::format(" | stroke {}", stroke);
      }
    }
    return map;
  }

  // A sheet of paper (white or light grey) with screens outlined in
  // 1-3 pixels of black or dark grey, names inside, and with `shadows`
  // soft drop shadows offset a few pixels below and beside them.
  GeneratedMap paper(int max_width, bool shadows) {
    GeneratedMap map;
    const int width = uniform(300, std::max(300, std::min(1600, max_width)));
    const int height = width * uniform(50, 80) / 100;
    const std::uint8_t level = chance(60) ? std::uint8_t{255} : static_cast<std::uint8_t>(uniform(215, 240));
    const Rgb paper_colour{level, level, level};
    map.drawing = MapDrawing(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), paper_colour);
    map.what = fmt::format("paper {}x{} level {}", width, height, level);
    const int unit = unit_of(width, height);
    const std::vector<Rgb> fills = colours(kScreenColours.size());
    std::size_t next = 0;
    for (const Box& b : place(width, height, uniform(1, 4), uniform(1, 3), 20 * unit + 24, min_side_of(width, height), 80)) {
      if (shadows && chance(85)) {
        const int dx = uniform(-2, 6);
        const int dy = uniform(2, 6);
        const int blur = uniform(2, 6);
        const int depth = uniform(30, 90);
        map.drawing.shadow(b[0], b[1], b[2], b[3], dx, dy, blur, depth);
        map.what += fmt::format(" | shadow {},{} blur {} depth {}", dx, dy, blur, depth);
      }
      const Rgb fill = fills[next++ % fills.size()];
      const auto dark = static_cast<std::uint8_t>(chance(50) ? 0 : uniform(30, 90));
      outlined_box(map, b, fill, uniform(1, 3), {dark, dark, dark});
      if (chance(70)) name_in(map, b, chance(50) ? kBlack : kWhite, 3);
    }
    return map;
  }

  // Outlined boxes or panel grids drawn, then scaled by 0.5 to 2 with a
  // smoothing filter, as a re-export or a resize to the composition does.
  GeneratedMap rescaled(int max_width) {
    static constexpr std::array<double, 5> kScales{0.5, 0.75, 1.25, 1.5, 2.0};
    const double scale = kScales[static_cast<std::size_t>(uniform(0, kScales.size() - 1))];
    const int base_width = std::max(200, static_cast<int>(std::min(1600, max_width) / scale));
    GeneratedMap map = chance(70) ? boxes(true, base_width) : boxes(false, base_width, Strokes::kAnyWidth, scale);
    const ledmap::Picture& p = map.drawing.picture();
    const auto out_w = static_cast<std::uint32_t>(std::lround(p.width * scale));
    const auto out_h = static_cast<std::uint32_t>(std::lround(p.height * scale));
    const double sx = static_cast<double>(out_w) / p.width;
    const double sy = static_cast<double>(out_h) / p.height;
    ledmap::Picture out;
    out.width = out_w;
    out.height = out_h;
    out.rgba = picture::resize(p.rgba, p.width, p.height, out_w, out_h, picture::Light::kBytes, 4);
    for (Box& b : map.marks) {
      const auto x = static_cast<int>(std::lround(b[0] * sx));
      const auto y = static_cast<int>(std::lround(b[1] * sy));
      b = {x, y, static_cast<int>(std::lround((b[0] + b[2]) * sx)) - x, static_cast<int>(std::lround((b[1] + b[3]) * sy)) - y};
    }
    for (Box& b : map.screens) {
      const auto x = static_cast<int>(std::lround(b[0] * sx));
      const auto y = static_cast<int>(std::lround(b[1] * sy));
      b = {x, y, static_cast<int>(std::lround((b[0] + b[2]) * sx)) - x, static_cast<int>(std::lround((b[1] + b[3]) * sy)) - y};
    }
    map.drawing = MapDrawing(std::move(out));
    map.what = fmt::format("rescaled x{} to {}x{}: {}", scale, out_w, out_h, map.what);
    return map;
  }

  // Boxes at fractional places with antialiased edges, corners rounded
  // or not, some with an antialiased outline stroke.
  GeneratedMap vector(int max_width) {
    GeneratedMap map;
    const int width = uniform(200, std::max(200, std::min(1600, max_width)));
    const int height = width * uniform(40, 80) / 100;
    const Ground g = ground();
    map.drawing = MapDrawing(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), g.colour);
    map.what = fmt::format("vector {}x{} on {}", width, height, g.name);
    const int unit = unit_of(width, height);
    const std::vector<Rgb> fills = colours(kScreenColours.size());
    std::size_t next = 0;
    for (const Box& b : place(width, height, uniform(1, 4), uniform(1, 3), 20 * unit + 8, min_side_of(width, height), 80)) {
      const double x = b[0] + uniform(0, 99) / 100.0;
      const double y = b[1] + uniform(0, 99) / 100.0;
      const double w = b[2] - 1 + uniform(0, 99) / 100.0;
      const double h = b[3] - 1 + uniform(0, 99) / 100.0;
      const double radius = chance(50) ? 0.0 : std::min<double>(uniform(2, 12), std::min(w, h) / 4);
      const Rgb fill = fills[next++ % fills.size()];
      // The screen's outer edges: the stroke's, or the fill's inside a
      // stroke wider than an outline (half a pixel of coverage either way
      // is ambiguous, and none is drawn there).
      double inset = 0;
      if (chance(50)) {
        double stroke = uniform(1, 3) + uniform(0, 99) / 100.0;
        while (std::abs(stroke - (kMaxOutline + 0.5)) < 0.25) stroke = uniform(1, 3) + uniform(0, 99) / 100.0;
        map.drawing.fill_smooth(x, y, w, h, radius, stroke_colour(fill, g, 40));
        map.drawing.fill_smooth(x + stroke, y + stroke, w - 2 * stroke, h - 2 * stroke, std::max(radius - stroke, 0.0), fill);
        map.what += fmt::format(" | stroke {:.2f} radius {:.1f}", stroke, radius);
        if (stroke > kMaxOutline + 0.5) {
          inset = stroke;
          map.marks.push_back({static_cast<int>(x), static_cast<int>(y), static_cast<int>(std::ceil(w)) + 1,
                               static_cast<int>(std::ceil(h)) + 1});
        }
      } else {
        map.drawing.fill_smooth(x, y, w, h, radius, fill);
        map.what += fmt::format(" | radius {:.1f}", radius);
      }
      const auto left = static_cast<int>(std::lround(x + inset));
      const auto top = static_cast<int>(std::lround(y + inset));
      map.screens.push_back({left, top, static_cast<int>(std::lround(x + w - inset)) - left,
                             static_cast<int>(std::lround(y + h - inset)) - top});
    }
    return map;
  }

  // Screens with names inside them, of any size and colour: white, black,
  // another screen's colour or a dark shade of the fill.
  GeneratedMap named(int max_width) {
    GeneratedMap map;
    const int width = uniform(200, std::max(200, std::min(1600, max_width)));
    const int height = width * uniform(40, 80) / 100;
    const Ground g = ground();
    map.drawing = MapDrawing(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), g.colour);
    map.what = fmt::format("named {}x{} on {}", width, height, g.name);
    const int unit = unit_of(width, height);
    const std::vector<Rgb> fills = colours(kScreenColours.size());
    std::size_t next = 0;
    for (const Box& b : place(width, height, uniform(1, 3), uniform(1, 3), 20 * unit + 6, min_side_of(width, height), 85)) {
      const Rgb fill = fills[next++ % fills.size()];
      outlined_box(map, b, fill, chance(30) ? uniform(1, 2) : 0, stroke_colour(fill, g, 40));
      Rgb ink = kWhite;
      switch (uniform(0, 3)) {
        case 0: ink = kWhite; break;
        case 1: ink = kBlack; break;
        case 2: ink = fills[next % fills.size()]; break;
        default: ink = {static_cast<std::uint8_t>(fill[0] / 3), static_cast<std::uint8_t>(fill[1] / 3),
                        static_cast<std::uint8_t>(fill[2] / 3)};
      }
      name_in(map, b, ink, 6);
    }
    return map;
  }

  // One LED strip: a picture 8-16 pixels across and thousands long, the
  // strip (or two or three strips apart) across its whole width.
  GeneratedMap strip() {
    GeneratedMap map;
    const bool upright = chance(50);
    const int across = uniform(8, 16);
    const int along = uniform(1000, 5000);
    const Ground g = chance(50) ? Ground{kBlack, "black"} : Ground{kWhite, "white"};
    const int width = upright ? across : along;
    const int height = upright ? along : across;
    map.drawing = MapDrawing(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), g.colour);
    const int count = chance(70) ? 1 : uniform(2, 3);
    map.what = fmt::format("strip {}x{} on {}, {} strips", width, height, g.name, count);
    const int unit = unit_of(width, height);
    const int gap = 20 * unit + 6;
    const int margin = chance(40) ? 0 : uniform(1, 40);
    const int length = (along - 2 * margin - (count - 1) * gap) / count;
    const std::vector<Rgb> fills = colours(3);
    for (int i = 0; i < count; ++i) {
      const int start = margin + i * (length + gap);
      const Box b = upright ? Box{0, start, across, length} : Box{start, 0, length, across};
      outlined_box(map, b, fills[static_cast<std::size_t>(i)], 0, kBlack);
    }
    return map;
  }

  // A box in each corner (or some), 0 to 3 pixels from the picture's
  // edges, some with a 1-2 pixel outline.
  GeneratedMap near_edge(int max_width) {
    GeneratedMap map;
    const int width = chance(70) ? uniform(150, std::max(150, std::min(1600, max_width)))
                                 : uniform(150, std::max(150, std::min(4000, max_width)));
    const int height = width * uniform(40, 90) / 100;
    const Ground g = ground();
    map.drawing = MapDrawing(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), g.colour);
    map.what = fmt::format("near edge {}x{} on {}", width, height, g.name);
    const int unit = unit_of(width, height);
    const int min_side = min_side_of(width, height);
    const int gap = 20 * unit + 6;
    const int half_w = width / 2 - gap / 2;
    const int half_h = height / 2 - gap / 2;
    if (half_w < min_side || half_h < min_side) return map;
    const std::vector<Rgb> fills = colours(4);
    for (int corner = 0; corner < 4; ++corner) {
      if (corner > 0 && !chance(70)) continue;
      const int w = uniform(min_side, half_w);
      const int h = uniform(min_side, half_h);
      const int dx = uniform(0, 3);
      const int dy = uniform(0, 3);
      const int x = corner % 2 == 0 ? dx : width - w - dx;
      const int y = corner / 2 == 0 ? dy : height - h - dy;
      const Rgb fill = fills[static_cast<std::size_t>(corner)];
      const int stroke = chance(40) ? uniform(1, 2) : 0;
      outlined_box(map, {x, y, w, h}, fill, stroke, stroke_colour(fill, g, 40));
      map.what += fmt::format(" | {} off {},{} stroke {}", corner, dx, dy, stroke);
    }
    return map;
  }

  // Many boxes of one colour, apart by more than the joining reach, with a
  // box of another colour among them now and then.
  GeneratedMap one_colour(int max_width) {
    GeneratedMap map;
    const int width = chance(70) ? uniform(300, std::max(300, std::min(1600, max_width)))
                                 : uniform(300, std::max(300, std::min(4000, max_width)));
    const int height = width * uniform(40, 80) / 100;
    const Ground g = ground();
    map.drawing = MapDrawing(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), g.colour);
    map.what = fmt::format("one colour {}x{} on {}", width, height, g.name);
    const int unit = unit_of(width, height);
    const std::vector<Rgb> fills = colours(2);
    for (const Box& b : place(width, height, uniform(2, 5), uniform(1, 4), 20 * unit + 6, min_side_of(width, height), 85)) {
      const Rgb fill = chance(85) ? fills[0] : fills[1];
      outlined_box(map, b, fill, chance(30) ? uniform(1, 2) : 0, stroke_colour(fill, g, 40));
      if (chance(40)) name_in(map, b, kWhite, 2);
    }
    return map;
  }

  std::mt19937 rng_;
};

// What is wrong with `found` for `map` (empty when nothing is): two regions
// that overlap or repeat each other, and for an exactly known map a screen
// found not once or not within `within` pixels on every edge, or a region
// that is no screen: on a screen, on a frame that is none, or over ground.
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
    if (!is_screen) {
      const bool on_a_screen = std::any_of(map.screens.begin(), map.screens.end(), [&](const Box& b) {
        return r[0] < static_cast<float>(b[0] + b[2]) && static_cast<float>(b[0]) < r[0] + r[2] &&
               r[1] < static_cast<float>(b[1] + b[3]) && static_cast<float>(b[1]) < r[1] + r[3];
      });
      const bool on_a_mark = std::any_of(map.marks.begin(), map.marks.end(), [&](const Box& b) {
        return r[0] < static_cast<float>(b[0] + b[2]) && static_cast<float>(b[0]) < r[0] + r[2] &&
               r[1] < static_cast<float>(b[1] + b[3]) && static_cast<float>(b[1]) < r[1] + r[3];
      });
      out += fmt::format(" region {} {};", rect_text(r),
                         on_a_screen ? "is no screen" : on_a_mark ? "is a frame's, no screen" : "over ground");
    }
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
