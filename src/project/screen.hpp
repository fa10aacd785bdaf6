#pragma once
// One video surface of the show: an LED screen, a gauze or a kabuki. Which
// model faces form it, which region of which composition it shows, how the
// picture lies on the faces, and how bright, opaque and dropped it is.
//
// Picture coordinates: a composition is measured in pixels, origin top-left,
// x right, y down. `rect` is in the pixels of the composition the screen
// receives; the corners of `quad` and the points of every mask contour are
// relative to `rect` ((0, 0) its top-left, (1, 1) its bottom-right corner)
// and may lie outside 0 ... 1.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "project/json_fwd.hpp"

namespace tarnis::project {

// The rules that pick a screen's faces from the model; a face belongs to the
// screen when any of its rules matches it. Saved as {"Tag": "..."},
// {"Material": "..."} or {"Instance": 123}.
struct TagRule {
  std::string name;  // faces on the model tag of that name
  bool operator==(const TagRule&) const = default;
};
struct MaterialRule {
  std::string name;  // faces painted with the material of that name
  bool operator==(const MaterialRule&) const = default;
};
struct InstanceRule {
  std::uint64_t id = 0;  // faces of the group or component instance with that identifier
  bool operator==(const InstanceRule&) const = default;
};
using ScreenRule = std::variant<TagRule, MaterialRule, InstanceRule>;

// How the picture is spread over the faces.
enum class Projection {
  Planar,       // flat, or chosen by the scene build unless `projection_set`
  Cylindrical,  // always wrapped around a cylinder fitted to the faces
};

// Quarter turn of the picture on the faces.
enum class PictureTurn { R0, R90, R180, R270 };

// What the surface is made of; the codes are the saved ones.
enum class ScreenKind : std::uint8_t {
  Led = 0,     // LED pixels that emit the picture
  Gauze = 1,   // thin fabric, the projected picture lights its threads
  Kabuki = 2,  // opaque fabric with the picture projected on it
};

// How the picture's upright direction is chosen on the faces.
enum class FrameMode {
  Auto,     // upright when the region is laid out as the audience sees it, else along the panel
  Upright,  // always upright
  Panel,    // tilts and runs along the LED panel
};

// A point relative to a screen's `rect`.
using RectPoint = std::array<float, 2>;

// A mask polygon cut into a screen's picture.
struct Mask {
  std::vector<std::vector<RectPoint>> contours;
  bool keep_inside = false;  // true keeps the picture inside; false cuts the outlines out

  bool operator==(const Mask&) const = default;
};

struct ScreenConfig {
  using Clock = std::chrono::steady_clock;

  std::string name;
  bool enabled = true;
  std::vector<ScreenRule> rules;
  std::array<float, 4> rect{};  // x, y, w, h in composition pixels
  Projection projection = Projection::Planar;
  bool projection_set = false;  // `projection` was chosen by the user
  PictureTurn rotation = PictureTurn::R0;
  bool flip_x = false;
  bool flip_y = false;
  float front_angle_deg = 50.0f;  // faces within this angle of the main direction show the picture
  bool flip_facing = false;
  float brightness = 1.0f;
  std::optional<std::string> slice;  // linked slice: "<screen> / <slice>"
  ScreenKind kind = ScreenKind::Led;
  std::uint32_t input = 0;  // 0 the main composition, n the n-th extra one
  float opacity = 0.25f;    // fabric density of a gauze
  bool dropped = false;
  // Never saved: when the current drop began. Loaded and new screens have
  // none, so a dropped fabric starts down.
  std::optional<Clock::time_point> drop_started;
  std::array<float, 3> turn{};  // degrees about x, y, z
  // Corner pin: top-left, top-right, bottom-right, bottom-left, relative to
  // `rect`. None stands for the corners of `rect` itself.
  std::optional<std::array<RectPoint, 4>> quad;
  std::vector<Mask> masks;
  FrameMode frame = FrameMode::Auto;
  std::optional<std::uint64_t> slice_id;  // none when unlinked or the slice has no identifier
  bool slice_out = false;  // the linked picture is the Resolume screen's own output

  // A new enabled screen showing the whole main composition with one rule.
  // The name is trimmed of white space at both ends.
  static ScreenConfig new_(std::string_view name, ScreenRule rule, std::uint32_t comp_width,
                           std::uint32_t comp_height);

  // Unlinks the slice and removes the warp; `rect`, `input` and the rest stay.
  void clear_mapping();
  // Removes the corner pin and the masks; the slice link stays.
  void clear_warp();
  // Whether the corner pin is a real warp and not an axis-aligned
  // sub-rectangle in the normal corner order.
  bool has_warp() const;

  // How far the fabric has fallen at `now`, 0 ... 1. LED screens never
  // drop; a fabric dropped without a start time is fully down.
  float drop_progress(Clock::time_point now) const;
  // Whether the fall is still moving at `now`.
  bool drop_animating(Clock::time_point now) const;

  bool operator==(const ScreenConfig&) const = default;
};

const json::TypeDesc& json_type(json::Tag<ScreenRule>);
const json::TypeDesc& json_type(json::Tag<Projection>);
const json::TypeDesc& json_type(json::Tag<PictureTurn>);
const json::TypeDesc& json_type(json::Tag<ScreenKind>);
const json::TypeDesc& json_type(json::Tag<FrameMode>);
const json::TypeDesc& json_type(json::Tag<Mask>);
const json::TypeDesc& json_type(json::Tag<ScreenConfig>);

}  // namespace tarnis::project
