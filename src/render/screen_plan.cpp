/*
 * Turns screen settings, surface geometry and the composition's slot list into plain numbers for
 * the GPU. screen_lanes does the main work: for each lane it finds the screen's slot, maps the
 * picture frame into the composition texture, and asks fit_screen_picture how that frame lies on
 * the face. It then adds the drop flags and the lights. The light colours are an input there,
 * averaged beforehand from a frame by screen_light_colors. Apart from one constant sRGB table
 * nothing is kept between calls, so results depend on the arguments alone.
 */
#include "render/screen_plan.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/mask_plan.hpp"

namespace tarnis::render {

namespace {

constexpr double kPi = std::numbers::pi;

// Angular distance between two angles, 0..pi.
double angle_between(double a, double b) {
  // Whole turns are removed first, then anything past half a turn is measured the other way round:
  // 3.0 and -3.0 differ by 6.0, which becomes about 0.28.
  double d = std::fmod(std::abs(a - b), 2.0 * kPi);
  if (d > kPi) d = 2.0 * kPi - d;
  return d;
}

std::uint32_t turn_code(project::PictureTurn t) { return static_cast<std::uint32_t>(t); }

bool fabric(const project::ScreenConfig& s) { return s.kind != project::ScreenKind::Led; }

// An LED screen never counts as fallen, whatever its drop progress says.
bool fallen(const project::ScreenConfig& s, project::ScreenConfig::Clock::time_point now) {
  return fabric(s) && s.drop_progress(now) >= 1.0f;
}

float radians(float degrees) { return degrees * static_cast<float>(kPi / 180.0); }

// The sRGB decoding of every byte value.
std::array<float, 256> srgb_table() {
  std::array<float, 256> t{};
  for (std::size_t i = 0; i < t.size(); ++i) {
    const double c = static_cast<double>(i) / 255.0;
    t[i] = static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
  }
  return t;
}

// A pixel bound of a rectangle, clamped as a float before it becomes an
// integer.
std::uint32_t pixel_at(float v, std::uint32_t hi) {
  // The callers pass sums such as rx + rw, which can overflow to infinity even when both parts are
  // finite; the clamp turns that into a bound. NaN has to be ruled out before.
  return static_cast<std::uint32_t>(std::clamp(v, 0.0f, static_cast<float>(hi)));
}

}  // namespace

PictureFit fit_screen_picture(project::FrameMode mode, const SurfaceFrameInfo& surface, float width, float height,
                              float angle) {
  // The small floors keep the divisions and logarithms below defined for a zero extent or picture
  // size.
  const double fw = std::max(double{surface.size.x}, 1e-4), fh = std::max(double{surface.size.y}, 1e-4);
  const double face_aspect = fw / fh;
  const double picture = std::max(std::max(double{width}, 1e-4) / std::max(double{height}, 1e-4), 1e-4);
  // The logarithm makes twice too wide cost as much as twice too narrow (0.69 each); every quarter
  // turn away from the wanted angle adds 0.35.
  const auto cost = [&](double theta, double aspect) {
    return std::abs(std::log(aspect / picture)) + 0.35 * angle_between(theta, angle) / (kPi / 2.0);
  };
  PictureFit fit;
  fit.aspect = static_cast<float>(face_aspect);

  if (mode == project::FrameMode::Auto && surface.curved) {
    const double keep = cost(0.0, face_aspect);
    // Turning costs a flat 0.6 instead of the angle term. A 2:1 face with a 1:2 picture at angle 0
    // has keep = ln 4 = 1.39 against turned = 0.6, so it turns.
    const double turned = std::abs(std::log((fh / fw) / picture)) + 0.6;
    if (keep > turned) {
      // Either way t = 0 lands on the higher end of the curve; an end_rise of zero is treated like
      // a higher right end.
      if (surface.end_rise >= 0.0f) {  // s = v, t = 1 - u
        fit.fs = glm::vec3(0.0f, 1.0f, 0.0f);
        fit.ft = glm::vec3(-1.0f, 0.0f, 1.0f);
      } else {  // s = 1 - v, t = u
        fit.fs = glm::vec3(0.0f, -1.0f, 1.0f);
        fit.ft = glm::vec3(1.0f, 0.0f, 0.0f);
      }
      fit.aspect = static_cast<float>(fh / fw);
    }
    return fit;
  }
  // The negated comparisons also send NaN sizes to the plain face coordinates.
  if (mode == project::FrameMode::Upright || !surface.rect || !(surface.rect->width > 1e-4f) ||
      !(surface.rect->height > 1e-4f)) {
    return fit;
  }

  const scene::OrientedRect& r = *surface.rect;
  std::optional<double> best;
  // In Auto the plain face coordinates set the cost to beat. In the other mode that gets here best
  // starts empty, so the first quarter turn is always taken.
  if (mode == project::FrameMode::Auto) best = cost(0.0, face_aspect) - 1e-4;
  for (int k = 0; k < 4; ++k) {
    const double theta = double{r.angle} + k * (kPi / 2.0);
    // Odd quarter turns exchange the rectangle's width and height.
    const double wk = k % 2 == 0 ? r.width : r.height, hk = k % 2 == 0 ? r.height : r.width;
    const double c = cost(theta, wk / hk);
    if (best && !(*best > c)) continue;
    // The stored cost is lowered a little so that a later turn must win by more than rounding; on
    // a tie the earlier one stays.
    best = c - 1e-4;
    const double cs = std::cos(theta), sn = std::sin(theta), rx = r.centre.x, ry = r.centre.y;
    // u and v become metres, the offset from the rectangle's centre is projected on the turned
    // axes, and 0.5 puts that centre at s = t = 0.5. A 4 x 2 face whose rectangle fills it, centre
    // (2, 1) and angle 0, gives s = u and t = v.
    fit.fs = glm::vec3(static_cast<float>(cs * fw / wk), static_cast<float>(sn * fh / wk),
                       static_cast<float>(0.5 - (cs * rx + sn * ry) / wk));
    fit.ft = glm::vec3(static_cast<float>(-sn * fw / hk), static_cast<float>(cs * fh / hk),
                       static_cast<float>(0.5 - (cs * ry - sn * rx) / hk));
    fit.aspect = static_cast<float>(wk / hk);
  }
  return fit;
}

std::vector<std::array<bool, 2>> screen_drop_states(std::span<const project::ScreenConfig> screens,
                                                    project::ScreenConfig::Clock::time_point now) {
  std::vector<std::array<bool, 2>> out;
  out.reserve(screens.size());
  for (const project::ScreenConfig& s : screens) out.push_back({s.kind == project::ScreenKind::Gauze, fallen(s, now)});
  return out;
}

std::vector<std::array<float, 3>> screen_light_colors(std::uint32_t w, std::uint32_t h, std::size_t stride,
                                                      std::span<const std::uint8_t> rgba,
                                                      std::span<const project::ScreenConfig> screens) {
  std::vector<std::array<float, 3>> out(screens.size(), {0.0f, 0.0f, 0.0f});
  if (w == 0 || h == 0) return out;
  // Samples are decoded before they are summed, since averaging the encoded bytes would give a
  // different, non-linear colour.
  static const std::array<float, 256> table = srgb_table();
  const std::size_t length = rgba.size();
  for (std::size_t i = 0; i < screens.size(); ++i) {
    const auto [rx, ry, rw, rh] = screens[i].rect;
    if (!std::isfinite(rx) || !std::isfinite(ry) || !std::isfinite(rw) || !std::isfinite(rh)) continue;
    // The start is held to the last pixel, so that the one-pixel minimum below stays inside the
    // frame. A rectangle wholly left of the frame samples column 0.
    const std::uint32_t x0 = pixel_at(rx, w - 1), y0 = pixel_at(ry, h - 1);
    std::uint32_t x1 = pixel_at(rx + rw, w), y1 = pixel_at(ry + rh, h);
    if (x1 <= x0) x1 = x0 + 1;
    if (y1 <= y0) y1 = y0 + 1;
    // A width of 1920 gives a step of 80 and 24 columns; widths under 48 are read column by
    // column.
    const std::uint32_t sx = std::max((x1 - x0) / 24, 1u), sy = std::max((y1 - y0) / 24, 1u);
    double r = 0.0, g = 0.0, b = 0.0;
    std::uint64_t count = 0;
    for (std::uint64_t y = y0; y < y1; y += sy) {
      // Rows past the buffer are skipped before the offset could wrap.
      if (stride != 0 && y > length / stride) break;
      for (std::uint64_t x = x0; x < x1; x += sx) {
        const std::uint64_t o = y * stride + 4 * x;
        // Only the three colour bytes have to be present; alpha is not read.
        if (!(o + 2 < length)) continue;
        r += table[rgba[o]];
        g += table[rgba[o + 1]];
        b += table[rgba[o + 2]];
        ++count;
      }
    }
    if (count > 0) {
      const auto n = static_cast<double>(count);
      out[i] = {static_cast<float>(r / n), static_cast<float>(g / n), static_cast<float>(b / n)};
    }
  }
  return out;
}

ScreenLanes screen_lanes(const ScreenLaneInputs& in) {
  ScreenLanes out;
  ScreenParams& p = out.params;
  // Lanes without a screen.
  for (std::size_t j = 0; j < MAX_SCREENS; ++j) {
    p.turns[j] = glm::vec4(0.0f, 1.0f, 1.0f, 1.0f);
    p.fs[j] = glm::vec4(1.0f, 0.0f, 0.0f, 0.0f);
    p.ft[j] = glm::vec4(0.0f, 1.0f, 0.0f, 0.0f);
    p.cx[j] = glm::vec4(1.0f, 0.0f, 0.0f, 0.0f);
    p.cy[j] = glm::vec4(0.0f, 1.0f, 0.0f, 0.0f);
    p.src[j] = glm::vec4(0.0f, 0.0f, 1.0f, 1.0f);
  }
  const float cw = static_cast<float>(std::max(in.comp_width, 1u)), ch = static_cast<float>(std::max(in.comp_height, 1u));
  const std::size_t lanes = std::min<std::size_t>(in.screens.size(), MAX_SCREENS);
  for (std::size_t j = 0; j < lanes; ++j) {
    const project::ScreenConfig& s = in.screens[j];
    float ox = 0.0f, oy = 0.0f, kx = 1.0f, ky = 1.0f, signal = 0.0f;
    // Without a live slot the offsets stay 0, the scales 1 and the signal 0, and src keeps
    // covering the whole texture.
    if (s.input < in.slots.size() && in.slots[s.input].live != 0) {
      const CompSlot& slot = in.slots[s.input];
      const auto x = static_cast<float>(slot.x), y = static_cast<float>(slot.y);
      const auto w = static_cast<float>(slot.w), h = static_cast<float>(slot.h);
      ox = x / cw;
      oy = y / ch;
      // Corners are in the input's nominal pixels. An input of nominal width 1920 placed 960 wide
      // gives kx = 0.5, so a corner at x = 960 lands 480 pixels into the slot.
      kx = w / static_cast<float>(std::max(slot.nominal_w, 1u));
      ky = h / static_cast<float>(std::max(slot.nominal_h, 1u));
      signal = 1.0f;
      p.src[j] = glm::vec4(x / cw, y / ch, (x + w) / cw, (y + h) / ch);
    }
    const std::array<glm::vec2, 4> corners = picture_frame_corners(s);
    // Corner 0 is the frame's origin, corner 1 ends the s edge and corner 3 the t edge; corner 2
    // is not read, so the frame is taken as a parallelogram.
    const glm::vec2 p0 = corners[0], e1 = corners[1] - p0, e3 = corners[3] - p0;
    // Texture x is cx · (s, t, 1), and y likewise with cy.
    p.cx[j] = glm::vec4(kx * e1.x / cw, kx * e3.x / cw, ox + kx * p0.x / cw, 0.0f);
    p.cy[j] = glm::vec4(ky * e1.y / ch, ky * e3.y / ch, oy + ky * p0.y / ch, 0.0f);

    const float len1 = std::hypot(e1.x, e1.y), len3 = std::hypot(e3.x, e3.y);
    const std::uint32_t code = turn_code(s.rotation);
    PictureFit fit;
    // A missing or tiny surface keeps the default fit, s = u and t = v with aspect 1.
    if (j < in.surfaces.size() && in.surfaces[j].size.x > 0.01f && in.surfaces[j].size.y > 0.01f) {
      // An odd code swaps the edge lengths, matching the quarter turns subtracted from the angle
      // of e1.
      const bool quarter = code % 2 == 1;
      fit = fit_screen_picture(s.frame, SurfaceFrameInfo::of(in.surfaces[j]), quarter ? len3 : len1,
                               quarter ? len1 : len3,
                               std::atan2(e1.y, e1.x) - static_cast<float>(code) * static_cast<float>(kPi / 2.0));
    }
    // The fourth component is half a composition pixel measured in s: an edge of 1000 at kx = 0.5
    // covers 500 pixels, giving 0.001. The floor and the cap keep it finite and at most half the
    // frame.
    p.fs[j] = glm::vec4(fit.fs, std::min(0.5f / std::max(len1 * kx, 0.001f), 0.5f));
    p.ft[j] = glm::vec4(fit.ft, std::min(0.5f / std::max(len3 * ky, 0.001f), 0.5f));
    p.params[j] = glm::vec4(static_cast<float>(s.kind), s.opacity, s.drop_progress(in.now), signal);
    p.xforms[j] = glm::vec4(static_cast<float>(code), s.flip_x ? 1.0f : 0.0f, s.flip_y ? 1.0f : 0.0f, s.brightness);
    p.turns[j] = glm::vec4(radians(s.turn[2]), std::cos(radians(s.turn[0])), std::cos(radians(s.turn[1])), fit.aspect);
  }
  p.comp = glm::vec4(cw, ch, in.frame_arrived ? 1.0f : 0.0f, in.cabinet_gray);

  out.drops = screen_drop_states(in.screens, in.now);

  const std::size_t lit = std::min(in.screens.size(), in.surfaces.size());
  // Skipped screens use up no light, so later screens can still fill the list to MAX_LIGHTS.
  for (std::size_t j = 0; j < lit && out.lights.size() < MAX_LIGHTS; ++j) {
    const project::ScreenConfig& s = in.screens[j];
    const scene::ScreenSurface& surface = in.surfaces[j];
    if (!s.enabled || !(surface.area > 0.0f) || fallen(s, in.now)) continue;
    glm::vec3 colour(0.0f);
    if (j < in.colours.size()) colour = glm::vec3(in.colours[j][0], in.colours[j][1], in.colours[j][2]);
    // Every kind but LED lights the set with a quarter of its picture's colour.
    if (fabric(s)) colour *= 0.25f;
    ScreenLight light;
    light.pos_area = glm::vec4(surface.centre, surface.area);
    light.normal = glm::vec4(surface.front, 0.0f);
    light.color = glm::vec4(colour, s.brightness * in.led_gain);
    light.right = glm::vec4(surface.side, surface.size.x / 2.0f);
    light.up = glm::vec4(surface.up, surface.size.y / 2.0f);
    out.lights.push_back(light);
  }
  return out;
}

}  // namespace tarnis::render
