/*
 * Describes the saved form of a screen with its rules, masks and modes, and holds the screen's own
 * small operations. These create a screen, reset its mapping, tell whether its quad is a real
 * distortion, and time the fall of a dropped gauze or kabuki. The fall is computed from
 * drop_started and the time the caller passes in, so nothing here advances a state from frame to
 * frame.
 */
#include "project/screen.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

#include "project/json_desc.hpp"
#include "util/text.hpp"

namespace tarnis::project {

// A rule's value is saved bare ({"Tag": "LED"}): each wrapper is
// standard-layout with the value as its only member, so the value's own
// descriptor reads and writes it in place.
static_assert(std::is_standard_layout_v<TagRule> && std::is_standard_layout_v<MaterialRule> &&
              std::is_standard_layout_v<InstanceRule>);
const json::TypeDesc& json_type(json::Tag<TagRule>) { return json::type_of<std::string>(); }
const json::TypeDesc& json_type(json::Tag<MaterialRule>) { return json::type_of<std::string>(); }
const json::TypeDesc& json_type(json::Tag<InstanceRule>) { return json::type_of<std::uint64_t>(); }

const json::TypeDesc& json_type(json::Tag<ScreenRule>) {
  // The names follow the order of the rule variant's alternatives, so both lists have to change
  // together.
  static const json::TypeDesc desc = json::variants<ScreenRule>("ScreenRule", {"Tag", "Material", "Instance"});
  return desc;
}

const json::TypeDesc& json_type(json::Tag<Projection>) {
  static const json::TypeDesc desc = json::enumeration<Projection>("Projection", {"Planar", "Cylindrical"});
  return desc;
}

const json::TypeDesc& json_type(json::Tag<PictureTurn>) {
  static const json::TypeDesc desc = json::enumeration<PictureTurn>("PictureTurn", {"R0", "R90", "R180", "R270"});
  return desc;
}

const json::TypeDesc& json_type(json::Tag<ScreenKind>) {
  static const json::TypeDesc desc = json::enumeration<ScreenKind>("ScreenKind", {"Led", "Gauze", "Kabuki"});
  return desc;
}

const json::TypeDesc& json_type(json::Tag<FrameMode>) {
  static const json::TypeDesc desc = json::enumeration<FrameMode>("FrameMode", {"Auto", "Upright", "Panel"});
  return desc;
}

const json::TypeDesc& json_type(json::Tag<Mask>) {
  static const json::TypeDesc desc = json::record<Mask>("Mask", {
      json::required<&Mask::contours>("contours"),
      json::required<&Mask::keep_inside>("keep_inside"),
  });
  return desc;
}

const json::TypeDesc& json_type(json::Tag<ScreenConfig>) {
  // drop_started has no entry here: a saved screen records that it is dropped, not when the fall
  // began.
  static const json::TypeDesc desc = json::record<ScreenConfig>("ScreenConfig", {
      json::required<&ScreenConfig::name>("name"),
      json::required<&ScreenConfig::enabled>("enabled"),
      json::required<&ScreenConfig::rules>("rules"),
      json::required<&ScreenConfig::rect>("rect"),
      json::required<&ScreenConfig::projection>("projection"),
      json::with_default<&ScreenConfig::projection_set>("projection_set", false),
      json::required<&ScreenConfig::rotation>("rotation"),
      json::required<&ScreenConfig::flip_x>("flip_x"),
      json::required<&ScreenConfig::flip_y>("flip_y"),
      json::required<&ScreenConfig::front_angle_deg>("front_angle_deg"),
      json::required<&ScreenConfig::flip_facing>("flip_facing"),
      json::required<&ScreenConfig::brightness>("brightness"),
      json::with_default<&ScreenConfig::slice>("slice"),
      json::with_default<&ScreenConfig::kind>("kind", ScreenKind::Led),
      json::with_default<&ScreenConfig::input>("input", 0u),
      json::with_default<&ScreenConfig::opacity>("opacity", 0.25f),
      json::with_default<&ScreenConfig::dropped>("dropped", false),
      json::with_default<&ScreenConfig::turn>("turn", {0.0f, 0.0f, 0.0f}),
      json::omit_if_empty<&ScreenConfig::quad>("quad"),
      json::omit_if_empty<&ScreenConfig::masks>("masks"),
      json::with_default<&ScreenConfig::frame>("frame", FrameMode::Auto),
      json::omit_if_empty<&ScreenConfig::slice_id>("slice_id"),
      json::with_default<&ScreenConfig::slice_out>("slice_out", false),
  });
  return desc;
}

// Starts a screen with one rule and a rectangle over the whole composition: 1920 by 1080 gives {0,
// 0, 1920, 1080}. The other fields keep their initial values.
ScreenConfig ScreenConfig::new_(std::string_view name, ScreenRule rule, std::uint32_t comp_width,
                                std::uint32_t comp_height) {
  ScreenConfig screen;
  screen.name = std::string(util::trim(name));
  screen.rules.push_back(std::move(rule));
  screen.rect = {0.0f, 0.0f, static_cast<float>(comp_width), static_cast<float>(comp_height)};
  return screen;
}

// Drops the link to the slice as well as the warp, while rect stays as it is.
void ScreenConfig::clear_mapping() {
  quad.reset();
  masks.clear();
  slice.reset();
  slice_id.reset();
  slice_out = false;
}

// Unlike clear_mapping, this keeps the slice, its id and slice_out.
void ScreenConfig::clear_warp() {
  quad.reset();
  masks.clear();
}

// Tells whether the quad is more than an upright rectangle; masks play no part. Corners (0,0),
// (100,0), (100,50), (0,50) give false, and moving the third to (100,50.5) gives true.
bool ScreenConfig::has_warp() const {
  if (!quad) return false;
  const auto& [p0, p1, p2, p3] = *quad;
  constexpr float kTol = 0.01f;
  // p0 to p1 runs along x and p0 to p3 along y. The two strict comparisons at the end make a
  // mirrored or zero-size rectangle count as a warp, although its sides are straight.
  const bool plain = std::abs(p0[1] - p1[1]) < kTol && std::abs(p3[1] - p2[1]) < kTol &&
                     std::abs(p0[0] - p3[0]) < kTol && std::abs(p1[0] - p2[0]) < kTol && p0[0] < p1[0] &&
                     p0[1] < p3[1];
  return !plain;
}

namespace {

constexpr double kFallSeconds = 0.8;
// A little past the fall, so the last frame of it is still drawn.
constexpr double kAnimatingSeconds = 0.85;

double seconds_since(ScreenConfig::Clock::time_point start, ScreenConfig::Clock::time_point now) {
  // A time before the start counts as zero, so the fall never runs backwards.
  if (now <= start) return 0.0;
  return std::chrono::duration<double>(now - start).count();
}

}  // namespace

// Gives how far the screen has fallen, from 0 hanging to 1 down.
float ScreenConfig::drop_progress(Clock::time_point now) const {
  if (!dropped || kind == ScreenKind::Led) return 0.0f;
  // A dropped screen without a start time has no fall to play and counts as already down.
  if (!drop_started) return 1.0f;
  const double t = std::min(seconds_since(*drop_started, now) / kFallSeconds, 1.0);
  // Squaring makes the fall speed up like a body under gravity: after 0.4 of the 0.8 seconds t is
  // 0.5 and the progress 0.25.
  return static_cast<float>(t * t);
}

// True while a fall still needs new frames. At 0.82 seconds drop_progress is already 1 but this
// still holds; from 0.85 on it is false.
bool ScreenConfig::drop_animating(Clock::time_point now) const {
  if (!dropped || kind == ScreenKind::Led || !drop_started) return false;
  return seconds_since(*drop_started, now) < kAnimatingSeconds;
}

}  // namespace tarnis::project
