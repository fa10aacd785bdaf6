#pragma once
// The self-test commands' look-ups and small parsers, kept pure so that the
// rules hold for any bytes a script holds: each takes texts and lists and
// answers a value or none, without touching the App. The commands that use
// them are in autotest_look.cpp and autotest_stage.cpp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/list_helpers.hpp"
#include "project/audience.hpp"
#include "project/camera.hpp"
#include "project/edits.hpp"
#include "project/effects_settings.hpp"
#include "project/lights_config.hpp"
#include "project/outputs.hpp"
#include "project/render_settings.hpp"
#include "project/screen.hpp"
#include "project/timeline.hpp"

namespace tarnis::skp {
struct SkpModel;
}
namespace tarnis::lights::detect {
struct FixtureGroup;
}

namespace tarnis::app {

// ---- numbers

// Word n as a number for a value that is stored as a float or used for a
// camera: 0 when the word is missing, not a number, or not finite (NaN or an
// infinity would reach the renderer and the saved project).
float arg_finite(std::string_view arg, std::size_t n);

// A number clamped to [0, 255] and truncated to 8 bits; NaN gives 0.
std::uint8_t byte_from(float number);

// A whole text as an unsigned decimal of at most `max` (no sign, no blank):
// the 8- and 32-bit integers of `fx` and `rset preset`.
std::optional<std::uint32_t> parse_unsigned(std::string_view text, std::uint32_t max);

// ---- words

// The words of an argument that contain "=" (the settings, owned copies, in
// order) and the others joined with single blanks (the name).
struct NamedSettings {
  std::string name;
  std::vector<std::string> settings;
};
NamedSettings split_settings(std::string_view arg);

// `text` split at ";" into the parts that parse as finite numbers; parts that
// do not are skipped.
std::vector<float> rect_parts(std::string_view text);

// A path's extension in lower case is lower_extension (app/work/jobs_file_kinds.hpp).

// A copy of `text` with every byte `from` replaced by `to`.
std::string replace_byte(std::string_view text, char from, char to);

// Whether two texts are equal ignoring ASCII case.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// ---- look-ups

// The first screen whose trimmed name equals the trimmed `text` ignoring
// ASCII case.
std::optional<std::size_t> screen_named_ignoring_case(std::span<const project::ScreenConfig> screens,
                                                      std::string_view text);
// The first screen at or after `from` whose trimmed name equals `name`
// exactly; "*" matches every screen.
std::optional<std::size_t> next_screen_named(std::span<const project::ScreenConfig> screens, std::string_view name,
                                             std::size_t from);
// The first fixture group whose display name or key equals `text` exactly.
std::optional<std::size_t> fixture_group_named(std::span<const lights::detect::FixtureGroup> groups,
                                               std::string_view text);
// The effect kind / gesture whose variant name equals `text` ignoring ASCII
// case.
std::optional<project::PyroKind> pyro_kind_named(std::string_view text);
std::optional<project::Gesture> gesture_named(std::string_view text);
// The preset number of a preset word ("foh" 0 ... "stage" 7).
std::optional<std::size_t> preset_from_word(std::string_view word);

// ---- the settings of `set`, `fx` and `screen`

// What `set` did with a key of its table.
enum class SetOutcome { Unknown, Set, SitSet };
// `set` key value: one RenderSettings or CrowdSettings field from `value`.
SetOutcome apply_set_key(project::RenderSettings& render, project::CrowdSettings& crowd, std::string_view key,
                         float value);

// `fx` item value: one Effects setting; false for an unknown item.
bool apply_fx_item(project::Effects& fx, std::string_view item, std::string_view value);

// One "key=value" setting of `screen` on `screen`; `comp_sizes` is the
// composition size list (entry `input` gives the size of "rect=full").
void apply_screen_setting(project::ScreenConfig& screen, std::string_view setting,
                          std::span<const CompSize> comp_sizes);

// The NDI output `ndiout` appends from its words (not "clear").
project::NdiOutput ndi_output_from_words(std::string_view arg);

// What `export` asks for: the mode, the path ("render.mp4" without one) and
// the settings of a still or a video, each word's default where it is
// missing or not a number.
struct ExportWords {
  bool still = false;
  std::filesystem::path path;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t samples = 0;
  // A still: its picture format (0 PNG, 1 JPEG, 2 Radiance HDR, 3 OpenEXR,
  // by the path's extension) and its long exposure.
  std::uint8_t still_format = 0;
  bool long_exposure = false;
  float exposure_time = 2.0f;
  // A video.
  std::uint32_t fps = 0;
  float shutter_deg = 180.0f;
  project::ExportFormat format = project::ExportFormat::Mp4;
};
ExportWords export_words(std::string_view arg);

// A viewer address with the value of its "k=" parameter (the access key)
// replaced by "***", so that a log never holds the key.
std::string mask_access_key(std::string_view url);

// ---- camera

// The view camera turned about its eye point by degrees of yaw, pitch (the
// result within ±1.553 rad) and roll; distance and field of view kept.
project::Camera turn_camera(const project::Camera& camera, float dyaw_deg, float dpitch_deg, float droll_deg);

// `cam eye x y z tx ty tz [fov]`: the field of view is word 7 when above 1,
// else 45 degrees.
project::Camera eye_camera(std::string_view arg);

// ---- objfind

// The normalised labels ("{instance name} {definition name}") of every
// instance of a model, per definition, made once per model so that a search
// compares without normalising anything.
class ObjectLabels {
 public:
  explicit ObjectLabels(const skp::SkpModel& model);
  const std::vector<std::string>& of(std::size_t definition) const { return labels_[definition]; }

 private:
  std::vector<std::vector<std::string>> labels_;
};

struct ObjectFind {
  std::optional<project::ObjectPath> path;
  bool stopped = false;        // the budget ran out before the walk ended
  std::uint64_t visited = 0;   // placements compared
};

// The first placement, in the walk's order, whose label holds `query`
// (already normalised): depth first with an explicit stack from the root;
// an entry's placements are compared in order, then the last of them is
// entered first; paths of 31 or more instances are not entered. At most
// `budget` placements are compared; a walk stopped there finds none.
ObjectFind find_object(const skp::SkpModel& model, const ObjectLabels& labels, std::string_view query,
                       std::uint64_t budget);

}  // namespace tarnis::app
