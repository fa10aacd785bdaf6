#pragma once
// The view tools' rules, free of ImGui: projecting world points into the
// view, the tape measure's texts, the fixture labels (candidates, texts and
// the four places a label box may take) and the lux legend's ramp and
// ticks. The overlays paint through a Painter, so tests record what they
// drew and the benchmark times them without a window.
//
// Units: world points in metres (z up), the view rectangle and everything
// painted in points; ramp colours straight sRGB, 0..1 per channel before
// they become 0..255 bytes.
//
// The view tools panel (view_tools.hpp) owns the tools' switches and the
// measured points and calls these each frame; the "tool" command of the self-test scripts
// parses its numbers here too.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "app/navigation.hpp"
#include "app/painter.hpp"
#include "lights/detect.hpp"
#include "lights/fixture_types.hpp"
#include "project/camera.hpp"
#include "project/lights_config.hpp"

namespace tarnis::app::tools_ui {

// ---- projection

// The screen point of `world` in view rectangle `rect` under clip matrix
// `view_proj`; none behind the camera (clip w at most 1e-4).
std::optional<glm::vec2> project_point(const glm::mat4& view_proj, const ViewRect& rect, glm::vec3 world);
// The same for every point, with the camera's matrix at the rectangle's
// aspect (width / max(height, 1)).
std::vector<std::optional<glm::vec2>> project_points(const project::Camera& camera, const ViewRect& rect,
                                                     std::span<const glm::vec3> points);

// ---- tape measure

// A length as the measure writes it: 2 decimals below 10 m (judged on the
// unrounded value, so 9.999 reads "10.00 m"), else 1 decimal.
std::string length_text(float metres);
// The measure's caption for the segment from `a` to `b`: the distance, the
// horizontal part and the height, translated.
std::string measure_caption(glm::vec3 a, glm::vec3 b);
// A point of the "measure" log line: "(x, y, z)" with 2 decimals.
std::string point_text(glm::vec3 p);

// The words of `text` that read whole as decimal numbers, in order; other
// words, and those that read as infinite or not a number, are skipped.
std::vector<float> parse_floats(std::string_view text);

// Pixel of fraction `f` along a side of `side` pixels: clamp(f × side, 0,
// side − 1), truncated. None for a side of 0 or a fraction that is not
// finite.
std::optional<std::uint32_t> fraction_pixel(float f, std::uint32_t side);

// The measure overlay: dots at the visible points, with exactly two
// visible the line and its caption, and the hint while the tool is on.
void paint_measure(Painter& paint, const ViewRect& rect, const project::Camera& camera,
                   std::span<const glm::vec3> points, bool measure_on);

// ---- fixture labels

// Labels are drawn for fixtures at most this far from the eye (metres), and
// at most this many per frame.
inline constexpr float kLabelReach = 80.0f;
inline constexpr std::size_t kMaxLabels = 300;

// A fixture that may get a label this frame.
struct FixtureLabel {
  glm::vec2 screen{0.0f};     // points
  std::size_t fixture = 0;    // index in the engine's fixture list
  float distance = 0.0f;      // metres from the eye
  std::uint64_t number = 0;   // 0-based among the fixtures of its group
  std::uint64_t group = 0;    // the fixture's group, kept here for the labels' pass
};

// The DMX patch of one fixture group's fixtures: its matched type (null:
// none), the type's channel count and the group's fixture count. Addresses
// are made per labelled fixture, not as a list per group.
struct LabelPatch {
  const project::TypeConfig* type = nullptr;
  std::uint32_t channels = 1;
  std::uint64_t count = 0;
  // Fixture `number`'s (universe, address); (0, 0) without an entry.
  lights::DmxStart address(std::uint64_t number) const;
};

// One LabelPatch per group, in group order, from the first type of
// `config` whose key equals the group's. The pointers live as long as
// `config.types` is unchanged.
std::vector<LabelPatch> fixture_label_patches(std::span<const lights::detect::FixtureGroup> groups,
                                              const project::LightsConfig& config);

// The group name as a label shows it: cut before its first " (".
std::string_view label_name(std::string_view group_name);
// A label's text: the name, " #", number + 1, a line break, universe, "."
// and the address with at least 3 digits. Written into `out` (its storage
// reused across labels).
void label_text(std::string& out, std::string_view name, std::uint64_t number, lights::DmxStart address);

// The label candidates: fixtures within kLabelReach of `eye` whose centre
// projects in front of the camera into `rect` (edges included), nearest
// first (stable). Numbers count every fixture, seen or not.
std::vector<FixtureLabel> label_candidates(std::span<const lights::detect::DetectedFixture> fixtures,
                                           const glm::mat4& view_proj, glm::vec3 eye, const ViewRect& rect);

// The boxes placed this frame, kept in a coarse grid of cells so that a
// new box is tested only against boxes near it.
class LabelBoxes {
 public:
  // `least`: a size no box asked about later is smaller than on either
  // axis (zero when unknown); the larger it is, the more points are
  // settled at once.
  explicit LabelBoxes(const ViewRect& rect, glm::vec2 least = glm::vec2(0.0f));
  // Whether a box from `min` to `max` lies inside the rectangle (edges
  // included) and keeps a gap of at least 1 point to every placed box.
  bool fits(glm::vec2 min, glm::vec2 max) const;
  // A box that is not finite is not added.
  void add(glm::vec2 min, glm::vec2 max);
  // The first of right-above, right-below, left-above and left-below of
  // point `p` where a `box` (at least `least` on both axes) fits; none
  // when no place fits.
  std::optional<glm::vec2> find_place(glm::vec2 p, glm::vec2 box) const;
  // The same, and the box found is added.
  std::optional<glm::vec2> place(glm::vec2 p, glm::vec2 box);

 private:
  struct Box {
    glm::vec2 min, max;
  };
  static constexpr std::uint32_t kNone = ~std::uint32_t(0);
  int column(float x) const;
  int row(float y) const;
  // A placed box the box from `min` to `max` touches, or kNone; inside
  // the rectangle.
  std::uint32_t refusal(glm::vec2 min, glm::vec2 max) const;
  ViewRect rect_;
  int columns_ = 1, rows_ = 1;
  std::vector<Box> boxes_;
  // Per cell the boxes over it as a list through `links_`: the first link
  // of each cell, and per link its box and the next link (kNone ends).
  struct Link {
    std::uint32_t box, next;
  };
  std::vector<std::uint32_t> cells_;
  std::vector<Link> links_;
  int fine_columns_ = 0, fine_rows_ = 0;
  // Fine cells of points p whose place k (right-above ... left-below) for
  // a `least` box touches a placed box, so that a box at least that large
  // there does too, as bit k; a point whose four bits are set finds no
  // place after one look-up.
  glm::vec2 least_{0.0f};
  std::vector<std::uint8_t> blocked_;
  // The places blocked at point p, bit k for place k.
  std::uint8_t blocked(glm::vec2 p) const;
  // Per place (right-above ... left-below) the box that refused it last:
  // labels of neighbouring fixtures tend to be refused by the same boxes.
  mutable std::array<std::uint32_t, 4> last_refusal_{kNone, kNone, kNone, kNone};
};

// Paints labels for `candidates` (nearest first) until kMaxLabels found a
// place; returns how many were drawn. A candidate that finds no place gets
// nothing drawn, not even its ring.
std::size_t paint_fixture_labels(Painter& paint, const ViewRect& rect, std::span<const FixtureLabel> candidates,
                                 std::span<const lights::detect::FixtureGroup> groups,
                                 std::span<const LabelPatch> patches);

// ---- lux legend

struct LuxTick {
  float lux = 0.0f;
  std::string_view label;
};
inline constexpr std::array<LuxTick, 8> kLuxTicks{{
    {0.0f, "0"},
    {10.0f, "10"},
    {50.0f, "50"},
    {200.0f, "200"},
    {500.0f, "500"},
    {1000.0f, "1k"},
    {2000.0f, "2k"},
    {3000.0f, "3k+"},
}};

struct LuxStop {
  float t = 0.0f;
  glm::vec3 rgb{0.0f};
};
// The ramp the lux view colours surfaces with.
inline constexpr std::array<LuxStop, 7> kLuxStops{{
    {0.0f, {0.02f, 0.02f, 0.08f}},
    {0.3f, {0.05f, 0.15f, 0.9f}},
    {0.5f, {0.0f, 0.8f, 0.9f}},
    {0.66f, {0.1f, 0.9f, 0.2f}},
    {0.78f, {1.0f, 0.95f, 0.1f}},
    {0.9f, {1.0f, 0.35f, 0.05f}},
    {1.0f, {1.0f, 1.0f, 1.0f}},
}};

// Per channel a + u·(b − a).
glm::vec3 lerp_axes(glm::vec3 a, glm::vec3 b, float u);
// Position 0..1 on the ramp of an illuminance: log10(1 + lux) / log10(3001),
// clamped.
float lux_position(float lux);
// The ramp colour at `t` as opaque bytes (each channel × 255, clamped,
// truncated).
Rgba ramp_colour(float t);

// The legend in the bottom-right corner of `rect`: title, bar and ticks.
void paint_lux_legend(Painter& paint, const ViewRect& rect);

}  // namespace tarnis::app::tools_ui
