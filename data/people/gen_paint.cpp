// The figures' pictures, painted texel by texel from the look: clothes on
// the body picture, the face on the head picture, hair with alpha on the
// hair picture. Patterns are smooth (no per-texel noise) so that the JPEGs
// and PNGs stay small.

#include <algorithm>
#include <cmath>
#include <numbers>

#include <stb_image_write.h>

#include "gen.hpp"

namespace tarnis::people_gen {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr int kSide = 512;

struct Rgb {
  float r = 0, g = 0, b = 0;
};

Rgb rgb(std::uint32_t c) {
  return {static_cast<float>((c >> 16) & 0xff), static_cast<float>((c >> 8) & 0xff), static_cast<float>(c & 0xff)};
}
Rgb mix(Rgb a, Rgb b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
Rgb shade(Rgb a, float f) { return {a.r * f, a.g * f, a.b * f}; }
float smooth(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}
// 1 inside an ellipse, falling to 0 over `soft` (in the ellipse's units).
float blob(float x, float y, float rx, float ry, float soft = 0.15f) {
  const float d = std::sqrt((x * x) / (rx * rx) + (y * y) / (ry * ry));
  return 1.0f - smooth(1.0f - soft, 1.0f + soft, d);
}

class Picture {
 public:
  explicit Picture(int side, int channels) : side_(side), channels_(channels), px_(static_cast<std::size_t>(side * side * channels), 0) {}
  void set(int x, int y, Rgb c, float alpha = 1.0f) {
    std::uint8_t* p = &px_[static_cast<std::size_t>((y * side_ + x) * channels_)];
    p[0] = static_cast<std::uint8_t>(std::clamp(std::lround(c.r), 0L, 255L));
    p[1] = static_cast<std::uint8_t>(std::clamp(std::lround(c.g), 0L, 255L));
    p[2] = static_cast<std::uint8_t>(std::clamp(std::lround(c.b), 0L, 255L));
    if (channels_ == 4) p[3] = static_cast<std::uint8_t>(std::clamp(std::lround(alpha * 255.0f), 0L, 255L));
  }
  // Calls paint(u, v) for every texel of the rectangle, u and v in [0, 1].
  template <typename F>
  void fill(Rect r, F&& paint) {
    for (int y = r.y0; y < r.y1; ++y) {
      const float v = (static_cast<float>(y - r.y0) + 0.5f) / static_cast<float>(r.y1 - r.y0);
      for (int x = r.x0; x < r.x1; ++x) {
        const float u = (static_cast<float>(x - r.x0) + 0.5f) / static_cast<float>(r.x1 - r.x0);
        paint(x, y, u, v);
      }
    }
  }
  std::vector<std::uint8_t> jpeg(int quality) const {
    std::vector<std::uint8_t> out;
    stbi_write_jpg_to_func(append, &out, side_, side_, channels_, px_.data(), quality);
    return out;
  }
  std::vector<std::uint8_t> png() const {
    std::vector<std::uint8_t> out;
    stbi_write_png_to_func(append, &out, side_, side_, channels_, px_.data(), side_ * channels_);
    return out;
  }

 private:
  static void append(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
  }
  int side_, channels_;
  std::vector<std::uint8_t> px_;
};

// How much of a side of a part faces front (1), sideways (0) or back (-1),
// from u (front at 0.5).
float facing(float u) { return std::cos(2.0f * kPi * (u - 0.5f)); }

// Fabric: soft folds across, a little lighter on top.
Rgb cloth(Rgb c, float u, float v, float folds) {
  const float f = 1.0f + 0.035f * std::sin(v * folds * 2.0f * kPi + 2.0f * std::sin(u * 6.0f * kPi));
  return shade(c, f);
}

// Sequins: a regular grid of bright dots.
Rgb sequins(Rgb c, float x, float y) {
  const float gx = std::fmod(x, 6.0f) - 3.0f, gy = std::fmod(y + 3.0f * std::floor(x / 6.0f), 6.0f) - 3.0f;
  const float dot = blob(gx, gy, 1.8f, 1.8f, 0.4f);
  return mix(shade(c, 0.8f), mix(c, Rgb{255, 240, 220}, 0.45f), dot);
}

Rgb top_paint(const Look& look, float u, float v, float x, float y) {
  Rgb c = cloth(rgb(look.top_colour), u, v, 5.0f);
  switch (look.print) {
    case 1: {
      const float stripe = 0.5f + 0.5f * std::sin(v * 2.0f * kPi * 14.0f);
      c = mix(c, mix(rgb(look.top_colour), Rgb{245, 245, 240}, 0.7f), smooth(0.35f, 0.65f, stripe));
      break;
    }
    case 3: c = sequins(c, x, y); break;
    default: break;
  }
  return c;
}

}  // namespace

std::vector<std::uint8_t> paint_body(const Look& look) {
  Picture pic(kSide, 3);
  const Rgb skin = rgb(look.skin);
  const Rgb bottom = rgb(look.bottom_colour);
  const Rgb shoe = rgb(look.shoe_colour);
  const bool dress = look.top == Top::Dress;
  const bool sleeveless = look.top == Top::Tank || dress;
  // Everything outside the parts: the mean of the clothes, for the mips.
  pic.fill({0, 0, kSide, kSide}, [&](int x, int y, float, float) { pic.set(x, y, mix(rgb(look.top_colour), bottom, 0.5f)); });

  pic.fill(part_rect(Part::Torso), [&](int x, int y, float u, float v) {
    const float z = kTorsoTop - v * (kTorsoTop - kTorsoBottom);
    const float front = facing(u);
    Rgb c = top_paint(look, u, v, static_cast<float>(x), static_cast<float>(y));
    if (!dress && z < 0.595f) c = cloth(bottom, u, v, 3.0f);
    if (!dress && look.bottom != Bottom::Skirt && z > 0.578f && z < 0.595f) c = shade(bottom, 0.6f);  // belt
    if (look.print == 2) {
      const float bx = (u - 0.56f) * 8.0f, by = (z - 0.755f) * 28.0f;
      c = mix(c, mix(rgb(look.top_colour), Rgb{240, 240, 240}, 0.75f), blob(bx, by, 0.5f, 0.5f));
    }
    // Necklines: round for shirts, deep for tanks and dresses.
    const float neck = sleeveless ? 0.80f - 0.03f * std::max(front, 0.0f) : 0.838f - 0.018f * std::max(front, 0.0f);
    float bare = smooth(neck - 0.004f, neck + 0.004f, z);
    if (sleeveless) bare = std::max(bare, smooth(0.55f, 0.75f, std::abs(std::sin(2.0f * kPi * (u - 0.5f)))) * smooth(0.76f, 0.80f, z));
    pic.set(x, y, mix(c, skin, bare));
  });

  for (Part arm : {Part::ArmR, Part::ArmL}) {
    pic.fill(part_rect(arm), [&](int x, int y, float u, float v) {
      const float sleeve = sleeveless ? 0.0f : look.top == Top::Tee ? 0.24f : 0.74f;
      Rgb c = skin;
      if (v < sleeve) {
        c = top_paint(look, u, v * 0.5f, static_cast<float>(x), static_cast<float>(y));
        if (v > sleeve - 0.02f) c = shade(c, 0.82f);  // cuff
      }
      if (v > kArmWrist + 0.17f) c = shade(skin, 0.93f);  // fingers
      pic.set(x, y, c);
    });
  }
  for (Part leg : {Part::LegR, Part::LegL}) {
    pic.fill(part_rect(leg), [&](int x, int y, float u, float v) {
      const float z = kLegTop + v * (kLegBottom - kLegTop);
      Rgb c = skin;
      switch (look.bottom) {
        case Bottom::Trousers: c = cloth(bottom, u, v, 6.0f); break;
        case Bottom::Jeans: {
          c = cloth(bottom, u, v, 8.0f);
          const float seam = std::abs(std::sin(2.0f * kPi * (u - 0.5f)));
          c = mix(c, shade(bottom, 1.25f), smooth(0.97f, 1.0f, seam));
          c = mix(c, shade(bottom, 1.15f), 0.5f * blob(u - 0.5f, z - 0.33f, 0.12f, 0.05f, 0.6f));  // worn knee
          break;
        }
        case Bottom::Shorts:
          if (z > 0.40f) c = cloth(bottom, u, v, 4.0f);
          if (z > 0.40f && z < 0.41f) c = shade(bottom, 0.8f);
          break;
        case Bottom::Skirt:
        case Bottom::Dress:
          // Under the skirt the legs wear its colour, in case they show through.
          if (z > skirt_hem(look) + 0.02f) c = look.bottom == Bottom::Dress ? rgb(look.top_colour) : bottom;
          break;
      }
      if (z < 0.075f) c = shade(shoe, 0.9f);  // the shoe's collar
      pic.set(x, y, c);
    });
  }
  for (Part foot : {Part::FootR, Part::FootL}) {
    pic.fill(part_rect(foot), [&](int x, int y, float u, float v) {
      const float up = facing(u);
      Rgb c = shoe;
      if (up < -0.55f) c = Rgb{225, 222, 215};  // sole
      if (up > 0.85f && v > 0.25f && v < 0.6f && std::sin(v * 60.0f) > 0.3f) c = mix(shoe, Rgb{250, 250, 250}, 0.6f);  // laces
      pic.set(x, y, c);
    });
  }
  pic.fill(part_rect(Part::Neck), [&](int x, int y, float, float) { pic.set(x, y, skin); });
  pic.fill(part_rect(Part::Skirt), [&](int x, int y, float u, float v) {
    Rgb c = dress ? top_paint(look, u, v, static_cast<float>(x), static_cast<float>(y)) : bottom;
    c = shade(c, 1.0f + 0.06f * std::sin(u * 2.0f * kPi * 13.0f) * v);  // pleats open toward the hem
    if (v > 0.94f) c = shade(c, 0.8f);
    pic.set(x, y, c);
  });
  return pic.jpeg(85);
}

std::vector<std::uint8_t> paint_head(const Look& look) {
  Picture pic(kSide, 3);
  const float H = look.height;
  const Rgb skin = rgb(look.skin);
  const Rgb hair = rgb(look.hair_colour);
  const bool woman = look.kind == 1;
  const float top_z = (kHeadCentre + kHeadRadius * kHeadTopS) * H;
  const float bottom_z = (kHeadCentre + kHeadRadius * kHeadBottomS) * H;
  const float eye_z = 0.937f * H, lips_z = 0.92f * H - 0.06f;
  const float face_r = 0.05f * H;
  pic.fill(part_rect(Part::Head), [&](int x, int y, float u, float v) {
    const float z = top_z + v * (bottom_z - top_z);
    const float fx = 2.0f * kPi * (u - 0.5f) * face_r;  // metres across the face, + to the figure's right
    const float ez = z - eye_z;
    Rgb c = skin;
    // Cheeks and the shade under the jaw.
    c = mix(c, mix(skin, Rgb{220, 120, 110}, 0.5f), 0.25f * blob(std::abs(fx) - 0.036f, z - lips_z - 0.025f, 0.02f, 0.015f, 0.8f));
    c = shade(c, 1.0f - 0.12f * smooth(lips_z - 0.03f, lips_z - 0.06f, z));
    // Scalp under the hair, so that gaps between the shells read as hair.
    if (look.hair != Hair::Bald) {
      const float side = std::abs(std::sin(2.0f * kPi * (u - 0.5f)));
      const float back = std::max(0.0f, -facing(u));
      const float line = eye_z + 0.055f - 0.05f * side - 0.09f * back;
      c = mix(c, shade(hair, 0.85f), smooth(line - 0.004f, line + 0.006f, z));
    }
    // Ears.
    const float ear = 0.5f * kPi * face_r;
    c = mix(c, shade(skin, 0.85f), 0.6f * blob(std::abs(fx) - ear, ez + 0.01f, 0.012f, 0.03f, 0.4f));
    // The features below sit on the front half; the back is skin or scalp.
    if (std::abs(fx) > 0.095f || z > eye_z + 0.04f) {
      pic.set(x, y, c);
      return;
    }
    // Eyes: white, iris, pupil, lid line; brows above.
    for (float side : {-1.0f, 1.0f}) {
      const float ex = fx - side * 0.031f;
      const float white = blob(ex, ez, 0.0125f, 0.0058f, 0.2f);
      c = mix(c, Rgb{240, 238, 232}, white);
      c = mix(c, Rgb{70, 48, 30}, blob(ex, ez, 0.0052f, 0.0052f, 0.25f) * white);
      c = mix(c, Rgb{12, 10, 10}, blob(ex, ez, 0.0022f, 0.0022f, 0.3f) * white);
      c = mix(c, Rgb{40, 28, 24}, blob(ex, ez - 0.0055f, 0.0135f, 0.0016f, 0.5f) * (woman ? 1.0f : 0.6f));
      const float brow_z = 0.019f - 0.004f * (ex / 0.016f) * (ex / 0.016f);
      c = mix(c, shade(hair, 0.9f), blob(ex, ez - brow_z, 0.016f, 0.0028f, 0.4f));
    }
    // Nose: shade along its sides, nostrils below.
    c = shade(c, 1.0f - 0.1f * blob(std::abs(fx) - 0.012f, ez + 0.025f, 0.004f, 0.022f, 0.8f));
    for (float side : {-1.0f, 1.0f}) c = mix(c, shade(skin, 0.55f), 0.7f * blob(fx - side * 0.008f, ez + 0.046f, 0.004f, 0.0025f, 0.4f));
    // Lips and the mouth line.
    const Rgb lip = woman ? mix(skin, Rgb{190, 40, 60}, 0.65f) : mix(skin, Rgb{170, 80, 80}, 0.35f);
    c = mix(c, lip, blob(fx, z - lips_z, 0.022f, 0.0075f, 0.25f));
    c = mix(c, shade(lip, 0.55f), blob(fx, z - lips_z, 0.021f, 0.0012f, 0.5f));
    pic.set(x, y, c);
  });
  return pic.jpeg(85);
}

std::vector<std::uint8_t> paint_hair(const Look& look) {
  if (look.hair == Hair::Bald) return Picture(8, 4).png();
  Picture pic(kSide, 4);
  const float H = look.height;
  const Rgb hair = rgb(look.hair_colour);
  const bool long_hair = look.hair == Hair::Long;
  const float top_z = (kHeadCentre + kHeadRadius * kHeadTopS) * H;
  const float bottom_z = long_hair ? kLongHairBottom * H : (kHeadCentre + kHeadRadius * kShortHairBottomS) * H;
  const float eye_z = 0.937f * H;
  pic.fill(part_rect(Part::Hair), [&](int x, int y, float u, float v) {
    const float z = top_z + v * (bottom_z - top_z);
    const float front = facing(u);
    const float side = std::abs(std::sin(2.0f * kPi * (u - 0.5f)));
    const float back = std::max(0.0f, -front);
    // The hair line: the forehead in front, over or behind the ears at the
    // sides, the nape (or below the shoulders) at the back.
    float line = 0.0f;
    switch (look.hair) {
      case Hair::Short: line = eye_z + 0.05f - 0.045f * side - 0.07f * back; break;
      case Hair::Medium:
      case Hair::Bun: line = eye_z + 0.035f - 0.09f * side - 0.05f * back; break;
      case Hair::Long: line = std::max(0.0f, front) > 0.6f ? eye_z + 0.035f : -1.0f; break;
      case Hair::Bald: break;
    }
    if (long_hair && front > 0.35f && front <= 0.6f) line = eye_z + 0.035f - 0.25f * (0.6f - front) / 0.25f;
    const float alpha = smooth(line - 0.003f, line + 0.003f, z);
    // Strands run down the picture, so that rows repeat and the PNG stays small.
    const float strands = 0.85f + 0.1f * std::sin(u * 2.0f * kPi * 47.0f) + 0.05f * std::sin(u * 2.0f * kPi * 113.0f);
    const float sheen = 1.0f + 0.25f * blob(0.0f, v - 0.22f, 1.0f, 0.06f, 0.9f);
    pic.set(x, y, shade(hair, strands * sheen), alpha);
  });
  return pic.png();
}

}  // namespace tarnis::people_gen
