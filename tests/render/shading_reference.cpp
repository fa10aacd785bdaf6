/*
 * Computes on the CPU the values the tests expect from the shader functions: tone mapping, haze,
 * shadows, lenses, beams and crowd lights. The functions keep no state, so they can be called in
 * any order; what they need from uniforms or textures comes in as a struct or a span. Small pieces
 * feed larger ones: final_plain runs tonemap, which blends aces_hill with a colour scaled by
 * aces_fit_curve, and then srgb_encode, while haze_density samples through noise_at.
 */
#include "shading_reference.hpp"

#include <algorithm>
#include <cmath>

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>

namespace tarnis::render::reference {

// Runs slightly outside 0..1, about -0.0004 at v = 0 and towards 1.0165 for large v, so aces_hill
// and tonemap clamp afterwards.
float aces_fit_curve(float v) {
  return (v * (v + 0.0245786f) - 0.000090537f) / (v * (0.983729f * v + 0.4329510f) + 0.238081f);
}

glm::vec3 aces_hill(glm::vec3 c) {
  // glm takes columns, so each matrix row sums to about 1 (0.59719 + 0.35458 + 0.04823) and a
  // neutral grey stays neutral.
  const glm::mat3 m_in(glm::vec3(0.59719f, 0.07600f, 0.02840f), glm::vec3(0.35458f, 0.90834f, 0.13383f),
                       glm::vec3(0.04823f, 0.01566f, 0.83777f));
  const glm::mat3 m_out(glm::vec3(1.60475f, -0.10208f, -0.00327f), glm::vec3(-0.53108f, 1.10813f, -0.07276f),
                        glm::vec3(-0.07367f, -0.00605f, 1.07602f));
  const glm::vec3 x = m_in * c;
  const glm::vec3 y(aces_fit_curve(x.x), aces_fit_curve(x.y), aces_fit_curve(x.z));
  return glm::clamp(m_out * y, 0.0f, 1.0f);
}

glm::vec3 tonemap(glm::vec3 c_in, float spectrum) {
  const glm::vec3 c = glm::max(c_in, glm::vec3(0.0f)) * 2.0f;
  const glm::vec3 film = aces_hill(c);
  const float m = std::max({c.r, c.g, c.b});
  const float tm = aces_fit_curve(m);
  // Scales the colour so that its largest channel becomes tm and the ratios stay: (0.36, 0.18,
  // 0.036) has tm 0.265 and gives (0.265, 0.133, 0.027). The 1e-5 avoids 0/0 on black.
  const glm::vec3 keep = glm::clamp(c * std::clamp(tm, 0.0f, 1.0f) / std::max(m, 1e-5f), 0.0f, 1.0f);
  return keep + (film - keep) * spectrum;
}

// Solves the curve's equation for v as a quadratic and takes the larger root, the positive one for
// y in 0..1. At y = 0 it returns about 0.0033, where the curve crosses zero. The floor on a
// matters once y nears 1.0165.
float aces_fit_inverse(float y) {
  const float a = 1.0f - 0.983729f * y;
  const float b = 0.0245786f - 0.4329510f * y;
  const float c = -(0.000090537f + 0.238081f * y);
  return (-b + std::sqrt(std::max(b * b - 4.0f * a * c, 0.0f))) / (2.0f * std::max(a, 1e-4f));
}

float sanitize(float x) {
  // NaN needs this explicit test, since std::clamp would pass it through. Magnitudes from 1e5 up
  // become 0, yet 99999 is clamped to 10000.
  if (!std::isfinite(x) || std::fabs(x) >= 1e5f) return 0.0f;
  return std::clamp(x, 0.0f, 1e4f);
}

glm::vec3 lux_ramp(float t_in) {
  static const float stops[7] = {0.0f, 0.3f, 0.5f, 0.66f, 0.78f, 0.9f, 1.0f};
  static const glm::vec3 cols[7] = {{0.02f, 0.02f, 0.08f}, {0.05f, 0.15f, 0.9f}, {0.0f, 0.8f, 0.9f}, {0.1f, 0.9f, 0.2f},
                                    {1.0f, 0.95f, 0.1f},   {1.0f, 0.35f, 0.05f}, {1.0f, 1.0f, 1.0f}};
  const float t = std::clamp(t_in, 0.0f, 1.0f);
  glm::vec3 c = cols[6];
  for (int i = 0; i < 6; ++i) {
    if (t <= stops[i + 1]) {
      // For t = 0.4 the segment 0.3..0.5 is found and its ends are mixed half and half. The power
      // of 2.2 comes after the mix; applying it to the stops first would change the colours in
      // between.
      c = glm::mix(cols[i], cols[i + 1], (t - stops[i]) / (stops[i + 1] - stops[i]));
      break;
    }
  }
  return glm::pow(c, glm::vec3(2.2f));
}

float srgb_encode(float c) { return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f; }

float ign(glm::vec2 px) {
  const float inner = px.x * 0.06711056f + px.y * 0.00583715f;
  const float f = 52.9829189f * (inner - std::floor(inner));
  return f - std::floor(f);
}

namespace {

float noise_at(std::span<const std::uint8_t> noise, glm::vec3 q) {
  constexpr int n = 64;
  // Texel centres lie at half-integers: q.x = 0 gives s = -0.5, so texels -1 and 0 weigh half
  // each, and wrap turns -1 into 63.
  const glm::vec3 s = q * static_cast<float>(n) - 0.5f;
  const glm::vec3 base = glm::floor(s);
  const glm::vec3 f = s - base;
  const auto wrap = [](int i) { return ((i % n) + n) % n; };
  float sum = 0.0f;
  for (int dz = 0; dz < 2; ++dz)
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 2; ++dx) {
        const int x = wrap(static_cast<int>(base.x) + dx), y = wrap(static_cast<int>(base.y) + dy),
                  z = wrap(static_cast<int>(base.z) + dz);
        const float w = (dx ? f.x : 1 - f.x) * (dy ? f.y : 1 - f.y) * (dz ? f.z : 1 - f.z);
        sum += w * static_cast<float>(noise[static_cast<std::size_t>(z * n * n + y * n + x)]) / 255.0f;
      }
  return sum;
}

}  // namespace

float haze_density(glm::vec3 p, const Frame& frame, std::span<const std::uint8_t> noise) {
  const float st = frame.atmo.y;
  if (st <= 0.001f) return 1.0f;
  const glm::vec3 q = (p + glm::vec3(frame.wind)) * frame.atmo.x;
  const float a = noise_at(noise, q);
  const float b = noise_at(noise, q * 2.63f + glm::vec3(0.37f, 0.71f, 0.13f));
  const float n = 0.7f * a + 0.3f * b;
  const float low = 0.8f + 0.55f * std::exp(-std::max(p.z - frame.floor.x, 0.0f) / 5.0f);
  // At st = 1, noise 0 removes the haze and noise 1 gives 2.4 times as much; n near 0.417 is
  // neutral. The value of low falls from 1.35 at the floor towards 0.8 above it.
  const float mix1 = 1.0f + (2.4f * n - 1.0f) * st;
  const float mix2 = 1.0f + (low - 1.0f) * 0.7f * st;
  return std::max(mix1 * mix2, 0.0f);
}

float fixture_visible(float fi, glm::vec3 l, const Frame& frame, std::span<const float> atlas, int width, int height) {
  const float len = glm::length(l);
  if (frame.shadow.z < 0.5f || fi < 0.0f || len < 0.6f) return 1.0f;
  const glm::vec3 al = glm::abs(l);
  const int axis = (al.x >= al.y && al.x >= al.z) ? 0 : (al.y >= al.z ? 1 : 2);
  const float comp = l[axis];
  const int face = 2 * axis + (comp < 0.0f ? 1 : 0);
  const glm::vec3 uvm = axis == 0   ? glm::vec3(l.y, l.z, al.x)
                        : axis == 1 ? glm::vec3(l.x, l.z, al.y)
                                    : glm::vec3(l.x, l.y, al.z);
  const int n = static_cast<int>(frame.shadow.x), per_row = static_cast<int>(frame.shadow.y);
  const float fx = (uvm.x / uvm.z + 1.0f) * 0.5f * static_cast<float>(n) - 0.5f;
  const float fy = (uvm.y / uvm.z + 1.0f) * 0.5f * static_cast<float>(n) - 0.5f;
  // The four texels are clamped to the face, so a lookup at its border does not read the
  // neighbouring tile.
  const int x0 = std::clamp(static_cast<int>(std::floor(fx)), 0, n - 1);
  const int y0 = std::clamp(static_cast<int>(std::floor(fy)), 0, n - 1);
  const int x1 = std::min(x0 + 1, n - 1), y1 = std::min(y0 + 1, n - 1);
  const int tile = static_cast<int>(fi) * 6 + face;
  const int ox = (tile % per_row) * n, oy = (tile / per_row) * n;
  const auto at = [&](int x, int y) {
    x = std::clamp(ox + x, 0, width - 1);
    y = std::clamp(oy + y, 0, height - 1);
    return atlas[static_cast<std::size_t>(y * width + x)];
  };
  // The farthest of the four distances decides, so one open texel is enough to let light through.
  // With occ = 5, a len of 5.2 gives about 0.94, 5.6 about 0.28 and 6 gives 0.
  const float occ = std::max({at(x0, y0), at(x1, y0), at(x0, y1), at(x1, y1)});
  const float slack = 0.7f + 0.012f * len;
  return std::clamp((occ + slack - len) / 0.6f, 0.0f, 1.0f);
}

glm::vec3 final_plain(glm::vec3 hdr, float alpha, const FxFrame& fx, glm::vec2 uv) {
  glm::vec3 c = hdr * fx.post2.z * glm::vec3(fx.post3);
  glm::vec3 o = tonemap(c, fx.post3.w * std::clamp(alpha, 0.0f, 1.0f));
  const glm::vec2 cd = uv - 0.5f;
  o *= std::clamp(1.0f - fx.post2.y * glm::dot(cd, cd) * 1.6f, 0.0f, 1.0f);
  return glm::vec3(srgb_encode(o.r), srgb_encode(o.g), srgb_encode(o.b)) * 255.0f;
}

namespace {

float smoothstep(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

float fract(float x) { return x - std::floor(x); }

}  // namespace

// The centres form two rectangular lattices with cells of s by 1.732 s, the second shifted by half
// a cell, and the nearer of the two candidates wins. s must not be zero.
float hex_dist(glm::vec2 p, float s) {
  const glm::vec2 r = glm::vec2(1.0f, 1.7320508f) * s;
  const glm::vec2 a = p - r * glm::floor(p / r + 0.5f);
  const glm::vec2 q = p - 0.5f * r;
  const glm::vec2 b = q - r * glm::floor(q / r + 0.5f);
  return std::min(glm::length(a), glm::length(b));
}

// The style is a whole number held in a float, hence the tests at halves; 6 and above fall through
// to the last pattern.
float lens_emit(glm::vec2 uv, float style, float size, float cells) {
  const float rr = glm::length(uv);
  if (style < 0.5f) return rr > size ? 0.0f : 0.75f + 0.25f * (1.0f - rr / size);
  if (style < 1.5f) {
    if (rr > size) return 0.0f;
    const float rings = cells < 10.0f ? 1.0f : 2.0f;
    // 2 * rings + 1 cells span the diameter: for size 0.9, s is 0.6 with one ring and 0.36 with
    // two.
    const float s = 2.0f * size / (2.0f * rings + 1.0f);
    const float d = hex_dist(uv, s);
    return 0.04f + 0.96f * (1.0f - smoothstep(0.30f * s, 0.42f * s, d));
  }
  if (style < 2.5f) {
    if (rr > size) return 0.02f * (1.0f - smoothstep(size, 1.0f, rr));
    return 0.35f + 0.65f * (1.0f - smoothstep(0.0f, size, rr));
  }
  if (style < 3.5f) {
    const float f = fract((0.5f * uv.x + 0.5f) * cells);
    const float on = smoothstep(0.08f, 0.18f, f) * (1.0f - smoothstep(0.82f, 0.92f, f));
    return 0.03f + 0.97f * on * (1.0f - smoothstep(0.6f, 1.0f, std::abs(uv.y)));
  }
  if (style < 4.5f) return 0.15f + 0.85f * std::exp(-6.0f * uv.y * uv.y);
  if (style < 5.5f) {
    const float d = glm::length(glm::abs(uv) - glm::vec2(0.5f));
    return 0.02f + 0.98f * (1.0f - smoothstep(0.30f, 0.42f, d)) * (0.6f + 0.4f * (1.0f - d / 0.42f));
  }
  const glm::vec2 g(fract((0.5f * uv.x + 0.5f) * cells), fract((0.5f * uv.y + 0.5f) * cells));
  const float on = smoothstep(0.06f, 0.14f, g.x) * (1.0f - smoothstep(0.86f, 0.94f, g.x)) *
                   smoothstep(0.06f, 0.14f, g.y) * (1.0f - smoothstep(0.86f, 0.94f, g.y));
  return 0.03f + 0.97f * on * (1.0f - smoothstep(0.25f, 0.4f, glm::length(g - 0.5f)));
}

// Narrows [t0, t1] by the end planes, then the cone, then the surface. d and w must be unit
// vectors, since the quadratic leaves out their lengths; tanh is the tangent of the half-angle.
glm::vec4 beam_segment(glm::dvec3 d, glm::dvec3 co, glm::dvec3 w, double tanh, double s_near, double s_far,
                       double surface) {
  double t0 = 0.0, t1 = 1e6;
  const double dw = glm::dot(d, w), cow = glm::dot(co, w);
  const double cos2 = 1.0 / (1.0 + tanh * tanh);
  if (std::abs(dw) > 1e-6) {
    const double ta = (s_near - cow) / dw, tb = (s_far - cow) / dw;
    t0 = std::max(t0, std::min(ta, tb));
    t1 = std::min(t1, std::max(ta, tb));
  } else if (cow < s_near || cow > s_far) {
    return glm::vec4(0.0f);
  }
  // The quadratic is non-negative inside the double cone, on both sides of the apex.
  const double qa = dw * dw - cos2;
  const double qb = 2.0 * (dw * cow - cos2 * glm::dot(d, co));
  const double qc = cow * cow - cos2 * glm::dot(co, co);
  if (std::abs(qa) < 1e-7) {
    if (std::abs(qb) > 1e-9) {
      const double r = -qc / qb;
      if (qb > 0.0) {
        t0 = std::max(t0, r);
      } else {
        t1 = std::min(t1, r);
      }
    } else if (qc < 0.0) {
      return glm::vec4(0.0f);
    }
  } else {
    const double disc = qb * qb - 4.0 * qa * qc;
    if (qa < 0.0) {
      if (disc < 0.0) return glm::vec4(0.0f);
      const double r1 = (-qb - std::sqrt(disc)) / (2.0 * qa), r2 = (-qb + std::sqrt(disc)) / (2.0 * qa);
      t0 = std::max(t0, std::min(r1, r2));
      t1 = std::min(t1, std::max(r1, r2));
    } else if (disc > 0.0) {
      const double ra = (-qb - std::sqrt(disc)) / (2.0 * qa), rb = (-qb + std::sqrt(disc)) / (2.0 * qa);
      // With qa > 0 the ray is inside before ra and after rb, and the longer overlap with the slab
      // is kept. For ra = 1.43, rb = 2.63 and a slab of 2.5..12, the first has length -1.07 and
      // the second 9.37, so t0 becomes 2.63.
      if (std::min(t1, ra) - t0 >= t1 - std::max(t0, rb)) {
        t1 = std::min(t1, ra);
      } else {
        t0 = std::max(t0, rb);
      }
    }
  }
  t1 = std::min(t1, surface);
  if (!(t1 > t0)) return glm::vec4(0.0f);
  // s is linear in t, so the integral of 1/s² is exactly length / (s0 * s1): from s = 1 to 4 along
  // the axis it is 3 / 4.
  const double s0 = std::max(cow + dw * t0, s_near * 0.5), s1 = std::max(cow + dw * t1, s_near * 0.5);
  return {static_cast<float>(t0), static_cast<float>(t1), static_cast<float>(std::max((t1 - t0) / (s0 * s1), 0.0)),
          1.0f};
}

float hash21(glm::vec2 p) {
  const float s = std::sin(p.x * 12.9898f + p.y * 78.233f) * 43758.5453f;
  return s - std::floor(s);
}

glm::vec3 stick_light(const CrowdParams& crowd, glm::vec2 at, float blink_hash) {
  const glm::vec2 d = at - glm::vec2(crowd.place);
  const float lateral = glm::dot(d, glm::vec2(crowd.place.z, crowd.place.w));
  const float dist = glm::dot(d, glm::vec2(crowd.place2));
  const float u = std::clamp((lateral - crowd.range.x) / std::max(crowd.range.y - crowd.range.x, 0.1f), 0.0f, 1.0f);
  const float w = std::clamp((dist - crowd.range.z) / std::max(crowd.range.w - crowd.range.z, 0.1f), 0.0f, 1.0f);
  const auto fract = [](float x) { return x - std::floor(x); };
  glm::vec3 c(crowd.stick_col);
  float k = 1.0f;
  const float beat = crowd.anim.y;
  const float mode = crowd.stick.x;
  if (mode < 1.5f) {
    const bool on = blink_hash < 0.5f;
    k = on ? 1.0f - 0.3f * fract(beat * 2.0f) : 0.05f;
  } else if (mode < 2.5f) {
    // The crest sits at x = 0.5 and moves towards larger u, one period every 8 beats.
    const float x = fract(u * 1.2f + w * 0.15f - beat * 0.125f);
    const float t = 1.0f - std::min(std::abs(x - 0.5f) * 2.0f, 1.0f);
    k = 0.06f + 0.94f * t * t;
  } else if (mode < 3.5f) {
    // u = 1 would give column 32, so the last of the 32 columns takes the upper edge, as the last
    // of the 18 rows does.
    const int column = static_cast<int>(std::min(std::floor(u * 32.0f), 31.0f));
    const int row = static_cast<int>(std::min(std::floor(w * 18.0f), 17.0f));
    const glm::vec3 p(crowd.grid[static_cast<std::size_t>(row * 32 + column)]);
    const float m = std::max({p.r, p.g, p.b});
    c = p / std::max(m, 0.001f);
    k = std::min(std::sqrt(std::max(m, 0.0f)) * 1.2f, 1.0f);
  }
  return c * k * crowd.stick.y;
}

}  // namespace tarnis::render::reference
