// icon_gen: draws the program's window icon and its top-bar logo.
//   icon_gen OUT_ICON.png OUT_LOGO.png OUT_DIGEST.inc
// Both pictures are the same drawing, a stage seen from the house with one
// light beam in the program's orange on a dark ground, rendered at 256 × 256
// and 96 × 96. The digest file (a C++ string literal naming the pictures'
// hash) is included by the embedding source, so that a compiler cache sees
// new pictures as a new source.

#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Straight-alpha colour, channels 0..1 (sRGB values; the drawing blends in
// sRGB, as an icon editor would).
struct Rgba {
  float r, g, b, a;
};

constexpr Rgba rgb(int r, int g, int b, float a = 1.0f) { return {r / 255.0f, g / 255.0f, b / 255.0f, a}; }

// The program's orange and the interface's fills.
constexpr Rgba kOrange = rgb(214, 98, 10);
constexpr Rgba kGroundTop = rgb(26, 28, 33);
constexpr Rgba kGroundBottom = rgb(12, 13, 16);

// Premultiplied accumulation of the layers at one sample point.
struct Pixel {
  float r = 0, g = 0, b = 0, a = 0;
  void over(Rgba c) {
    const float k = c.a * (1.0f - a);
    r += c.r * k;
    g += c.g * k;
    b += c.b * k;
    a += k;
  }
};

// Layers are painted front to back (`over` puts each under what is there).
// Coordinates: x right, y down, both 0..1 over the picture.
Pixel sample(float x, float y) {
  Pixel p;
  // Fixture: a small orange head hanging from the truss.
  const float fx = 0.5f, fy = 0.235f;
  if (std::hypot((x - fx) / 0.055f, (y - fy) / 0.045f) <= 1.0f) p.over(rgb(240, 140, 60));
  // Truss: a bar across the top with a row of diagonal cut-outs.
  if (y >= 0.155f && y <= 0.19f && x >= 0.13f && x <= 0.87f) {
    const bool lattice = std::fmod(std::fabs((x - 0.13f) - (y - 0.155f)) , 0.07f) < 0.018f;
    p.over(lattice ? rgb(60, 64, 74) : rgb(96, 102, 116));
  }
  // Spot on the stage floor where the beam lands.
  const float sx = 0.5f, sy = 0.715f;
  const float spot = std::hypot((x - sx) / 0.2f, (y - sy) / 0.045f);
  if (spot <= 1.0f) p.over(Rgba{1.0f, 0.62f, 0.30f, 0.95f - 0.35f * spot});
  // Beam: a cone from the fixture to the spot, brightest near its source
  // and along its axis.
  if (y >= fy && y <= sy) {
    const float t = (y - fy) / (sy - fy);
    const float half = 0.03f + t * 0.17f;
    const float across = std::fabs(x - 0.5f) / half;
    if (across <= 1.0f) {
      const float a = (0.78f - 0.45f * t) * (1.0f - 0.55f * across * across);
      p.over(Rgba{kOrange.r, kOrange.g, kOrange.b, a});
    }
  }
  // Stage: the top of the deck in perspective and its front face.
  const float deck_top = 0.67f, deck_front = 0.77f, deck_bottom = 0.84f;
  // Edge light along the deck's front.
  if (std::fabs(y - deck_front) < 0.006f && x >= 0.1f && x <= 0.9f) p.over(Rgba{kOrange.r, kOrange.g, kOrange.b, 0.8f});
  if (y >= deck_top && y <= deck_front) {
    const float t = (y - deck_top) / (deck_front - deck_top);
    const float left = 0.2f - 0.1f * t, right = 0.8f + 0.1f * t;
    if (x >= left && x <= right) p.over(rgb(58, 62, 72));
  }
  if (y > deck_front && y <= deck_bottom && x >= 0.1f && x <= 0.9f) p.over(rgb(36, 39, 46));
  // Ground: a rounded square with a vertical gradient; outside it, nothing.
  const float radius = 0.2f, inset = 0.03f;
  const float qx = std::max(std::fabs(x - 0.5f) - (0.5f - inset - radius), 0.0f);
  const float qy = std::max(std::fabs(y - 0.5f) - (0.5f - inset - radius), 0.0f);
  if (std::hypot(qx, qy) <= radius) {
    const float t = y;
    p.over(Rgba{kGroundTop.r + (kGroundBottom.r - kGroundTop.r) * t, kGroundTop.g + (kGroundBottom.g - kGroundTop.g) * t,
                kGroundTop.b + (kGroundBottom.b - kGroundTop.b) * t, 1.0f});
  }
  return p;
}

// RGBA8, straight alpha, rows top first; 4 × 4 samples a pixel.
std::vector<std::uint8_t> draw(int side) {
  constexpr int kSamples = 4;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(side) * side * 4);
  for (int py = 0; py < side; ++py) {
    for (int px = 0; px < side; ++px) {
      Pixel sum;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const Pixel s = sample((px + (sx + 0.5f) / kSamples) / side, (py + (sy + 0.5f) / kSamples) / side);
          sum.r += s.r;
          sum.g += s.g;
          sum.b += s.b;
          sum.a += s.a;
        }
      }
      const float n = kSamples * kSamples;
      const float a = sum.a / n;
      auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
      std::uint8_t* o = &out[(static_cast<std::size_t>(py) * side + px) * 4];
      o[0] = a > 0 ? byte(sum.r / n / a) : 0;
      o[1] = a > 0 ? byte(sum.g / n / a) : 0;
      o[2] = a > 0 ? byte(sum.b / n / a) : 0;
      o[3] = byte(a);
    }
  }
  return out;
}

void append_png(void* context, void* data, int size) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* p = static_cast<const std::uint8_t*>(data);
  bytes->insert(bytes->end(), p, p + size);
}

std::vector<std::uint8_t> png(int side) {
  const std::vector<std::uint8_t> pixels = draw(side);
  std::vector<std::uint8_t> bytes;
  stbi_write_png_to_func(append_png, &bytes, side, side, 4, pixels.data(), side * 4);
  return bytes;
}

bool write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

// FNV-1a, 64 bits: enough to tell two builds' pictures apart.
std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes, std::uint64_t h) {
  for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: icon_gen OUT_ICON.png OUT_LOGO.png OUT_DIGEST.inc\n";
    return 2;
  }
  const std::vector<std::uint8_t> icon = png(256);
  const std::vector<std::uint8_t> logo = png(96);
  if (icon.empty() || logo.empty()) {
    std::cerr << "icon_gen: PNG encoding failed\n";
    return 1;
  }
  const std::uint64_t digest = fnv1a(logo, fnv1a(icon, 0xcbf29ce484222325ull));
  char text[64];
  std::snprintf(text, sizeof text, "\"%016llx\"\n", static_cast<unsigned long long>(digest));
  if (!write_file(argv[1], std::string(icon.begin(), icon.end())) ||
      !write_file(argv[2], std::string(logo.begin(), logo.end())) || !write_file(argv[3], text)) {
    std::cerr << "icon_gen: cannot write the output files\n";
    return 1;
  }
  return 0;
}
