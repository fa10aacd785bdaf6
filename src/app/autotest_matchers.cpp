/*
 * Turns the words of a script line into numbers, settings, look-up results and cameras for the
 * self-test's commands. The functions work only on their arguments: they return a value or write
 * into the settings passed by reference, and leave it to the calling command to store the result,
 * rebuild or log. Bad input ends in a fallback value, an empty result or an unchanged setting,
 * depending on the function. The object search takes two steps: an ObjectLabels is built from a
 * model once, and find_object then walks that same model with it.
 */
#include "app/autotest_matchers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include <glm/trigonometric.hpp>

#include "app/autotest_args.hpp"
#include "app/work/jobs_file_kinds.hpp"
#include "lights/detect.hpp"
#include "skp/model.hpp"
#include "util/names.hpp"
#include "util/text.hpp"

namespace tarnis::app {

namespace {

// Changes only A to Z. The bytes of a UTF-8 letter beyond ASCII stay as they are and must match
// exactly.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The value of `names` (in the enumeration's order) equal to `text`
// ignoring ASCII case.
template <typename E, std::size_t N>
std::optional<E> named(const std::array<std::string_view, N>& names, std::string_view text) {
  // The position in the table becomes the enumeration's value, so a name inserted or moved in a
  // table without the same change in the enumeration would select the wrong value.
  for (std::size_t i = 0; i < N; ++i) {
    if (equal_ignoring_ascii_case(names[i], text)) return static_cast<E>(i);
  }
  return std::nullopt;
}

// The unit view direction with Z up, angles in radians: yaw 0 looks along +Y, a quarter turn looks
// along +X, and a positive pitch looks up.
glm::vec3 forward(float yaw, float pitch) {
  return {std::sin(yaw) * std::cos(pitch), std::cos(yaw) * std::cos(pitch), std::sin(pitch)};
}

// In radians, about 89 degrees: just short of straight up or down, where the yaw would no longer
// show in the view direction.
constexpr float kPitchLimit = 1.553f;

}  // namespace

// ---- numbers

float arg_finite(std::string_view arg, std::size_t n) {
  // Text such as `nan` or `inf` can be read as a number; turning it into 0 here keeps it out of
  // cameras and settings.
  const float value = arg_number(arg, n);
  return std::isfinite(value) ? value : 0.0f;
}

std::uint8_t byte_from(float number) {
  // Written as a negated test so that NaN, which fails every comparison, also ends here.
  // Converting NaN or a negative number such as -5 to a byte would be undefined.
  if (!(number > 0.0f)) return 0;
  // The bound comes before the cast for the same reason. 300 gives 255, and 12.9 gives 12 because
  // the cast cuts the fraction.
  return static_cast<std::uint8_t>(std::min(number, 255.0f));
}

std::optional<std::uint32_t> parse_unsigned(std::string_view text, std::uint32_t max) {
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to be a number: `12x` fails because reading stops at the x, and `-1` and
  // `+1` fail at the sign. A value above `max` is refused, not clamped, so `300` with a limit of
  // 255 gives none.
  if (ec != std::errc{} || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

// ---- words

NamedSettings split_settings(std::string_view arg) {
  // Words with a `=` are settings, the rest form the name, wherever they stand: `Main wall
  // kind=gauze opacity=0.5` gives the name `Main wall` and two settings. The settings keep their
  // order, which apply_screen_setting depends on.
  NamedSettings out;
  for (const std::string_view word : split_words(arg)) {
    if (word.find('=') != std::string_view::npos) {
      out.settings.emplace_back(word);
    } else {
      if (!out.name.empty()) out.name.push_back(' ');
      out.name.append(word);
    }
  }
  return out;
}

std::vector<float> rect_parts(std::string_view text) {
  std::vector<float> parts;
  std::size_t start = 0;
  // The test includes the end of the text so that the part after the last `;` is read too, even an
  // empty one. The step past the end then finishes the loop.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(';', start), text.size());
    // A part that is no finite number is left out, not replaced by 0: `0;x;100;50` gives three
    // numbers, and a caller that asks for four can tell that the text was bad.
    if (const std::optional<float> n = parse_number(util::trim(text.substr(start, end - start)));
        n && std::isfinite(*n)) {
      parts.push_back(*n);
    }
    start = end + 1;
  }
  return parts;
}

std::string replace_byte(std::string_view text, char from, char to) {
  std::string out(text);
  std::replace(out.begin(), out.end(), from, to);
  return out;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters of `b` as `a` has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// ---- look-ups

std::optional<std::size_t> screen_named_ignoring_case(std::span<const project::ScreenConfig> screens,
                                                      std::string_view text) {
  // Blanks around either name do not count. When several screens share a name, the first is
  // returned.
  const std::string_view wanted = util::trim(text);
  for (std::size_t i = 0; i < screens.size(); ++i) {
    if (equal_ignoring_ascii_case(util::trim(screens[i].name), wanted)) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> next_screen_named(std::span<const project::ScreenConfig> screens, std::string_view name,
                                             std::size_t from) {
  // Going on from one match to the next means calling again with its index plus 1; a `from` past
  // the end gives none. Only the screen's name is trimmed here, so `name` has to come trimmed.
  // Case counts, unlike in the look-up above.
  for (std::size_t i = from; i < screens.size(); ++i) {
    if (name == "*" || util::trim(screens[i].name) == name) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> fixture_group_named(std::span<const lights::detect::FixtureGroup> groups,
                                               std::string_view text) {
  for (std::size_t i = 0; i < groups.size(); ++i) {
    // Either the name or the key will do, with exact case. The first group that fits wins when
    // names repeat.
    if (groups[i].name == text || groups[i].key == text) return i;
  }
  return std::nullopt;
}

std::optional<project::PyroKind> pyro_kind_named(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kNames{"Spark", "Co2", "Flame", "Confetti", "Waterfall", "Firework"};
  return named<project::PyroKind>(kNames, text);
}

std::optional<project::Gesture> gesture_named(std::string_view text) {
  static constexpr std::array<std::string_view, 8> kNames{"Sing",   "Dance", "Wave", "Clap",
                                                          "ArmsUp", "Point", "Idle", "Jump"};
  return named<project::Gesture>(kNames, text);
}

std::optional<std::size_t> preset_from_word(std::string_view word) {
  // The position is the preset's number for stage::stage_preset, and autotest_camera uses 0 and 3
  // of the same order directly, so a new word belongs where its preset stands.
  static constexpr std::array<std::string_view, 8> kWords{"foh", "front", "back", "overview",
                                                          "top", "left",  "right", "stage"};
  const auto* found = std::find(kWords.begin(), kWords.end(), word);
  if (found == kWords.end()) return std::nullopt;
  return static_cast<std::size_t>(found - kWords.begin());
}

// ---- settings

SetOutcome apply_set_key(project::RenderSettings& render, project::CrowdSettings& crowd, std::string_view key,
                         float value) {
  // Ties a key to the float member it writes. A further plain float setting needs only a row; a
  // count, a flag or a crowd value needs a branch below.
  struct RenderNumber {
    std::string_view key;
    float project::RenderSettings::* field;
  };
  static constexpr std::array kNumbers{
      RenderNumber{"exposure", &project::RenderSettings::exposure},
      RenderNumber{"bloom", &project::RenderSettings::bloom},
      RenderNumber{"ambient", &project::RenderSettings::ambient},
      RenderNumber{"spill", &project::RenderSettings::spill},
      RenderNumber{"fog", &project::RenderSettings::fog},
      RenderNumber{"led_gain", &project::RenderSettings::led_gain},
      RenderNumber{"pixel_grid", &project::RenderSettings::pixel_grid},
      RenderNumber{"render_scale", &project::RenderSettings::render_scale},
      RenderNumber{"reflections", &project::RenderSettings::reflections},
  };
  for (const RenderNumber& n : kNumbers) {
    if (n.key == key) {
      // Stored as given: no range is applied here.
      render.*n.field = value;
      return SetOutcome::Set;
    }
  }
  if (key == "msaa") {
    render.msaa = count_from(value);
  } else if (key == "auto_res") {
    render.auto_res = flag_from_number(value);
  } else if (key == "led_exact") {
    render.led_exact = flag_from_number(value);
  } else if (key == "phones") {
    crowd.phone_share = value;
  } else if (key == "realmax") {
    crowd.real_max = count_from(value);
  } else if (key == "realpeople") {
    crowd.real_people = flag_from_number(value);
  } else if (key == "sit") {
    crowd.sit = flag_from_number(value);
    // Reported apart from Set because the caller has to rebuild the crowd after this key; the
    // other crowd keys return Set and cause no rebuild.
    return SetOutcome::SitSet;
  } else {
    return SetOutcome::Unknown;
  }
  return SetOutcome::Set;
}

bool apply_fx_item(project::Effects& fx, std::string_view item, std::string_view value) {
  // A number above 255 counts as unreadable and gives 0, not 255: `gobo 300` stores 0.
  auto byte_or_zero = [&] { return static_cast<std::uint8_t>(parse_unsigned(value, 255).value_or(0)); };
  if (item == "program") {
    if (value == "auto") {
      fx.program = project::FxAuto{};
    } else if (value == "manual") {
      fx.program = project::FxManual{};
    } else if (const auto look = parse_unsigned(value, 255)) {
      // Only a whole number from 0 to 255 selects a look; with any other text the program stays as
      // it was.
      fx.program = project::FxLook{static_cast<std::uint8_t>(*look)};
    }
  } else if (item == "bars") {
    // Text that is no whole number sets 8, so here, unlike for the program, a bad value does
    // change the setting.
    fx.auto_bars = parse_unsigned(value, UINT32_MAX).value_or(8);
  } else if (item == "move") {
    using M = project::Movement;
    // A word that matches none of these lines leaves the movement as it is; the dimmer and colour
    // words below work the same way.
    if (value == "static") fx.movement = M::Static;
    if (value == "sweep") fx.movement = M::Sweep;
    if (value == "fan") fx.movement = M::Fan;
    if (value == "circle") fx.movement = M::Circle;
    if (value == "random") fx.movement = M::Random;
  } else if (item == "dim") {
    using D = project::DimmerMode;
    if (value == "full") fx.dimmer = D::Full;
    if (value == "chase") fx.dimmer = D::Chase;
    if (value == "pulse") fx.dimmer = D::Pulse;
    if (value == "comp") fx.dimmer = D::Comp;
  } else if (item == "color") {
    using C = project::ColorMode;
    if (value == "comp") fx.color = C::Comp;
    if (value == "single") fx.color = C::Single;
    if (value == "rainbow") fx.color = C::Rainbow;
    if (value == "white") fx.color = C::White;
  } else if (item == "gobo") {
    fx.gobo = byte_or_zero();
  } else if (item == "prism") {
    fx.prism = byte_or_zero();
  } else if (item == "bprism") {
    fx.beam_prism = byte_or_zero();
  } else if (item == "frost") {
    const std::optional<float> n = parse_number(value);
    fx.frost = n && std::isfinite(*n) ? *n : 0.0f;
  } else if (item == "strobes") {
    fx.strobes = on_word(value);
  } else if (item == "blinders") {
    fx.blinders = on_word(value);
  } else if (item == "lasers") {
    if (value == "auto") {
      // Without an override the lasers are not forced either way; any value but `auto` sets one,
      // and only the exact word `on` forces them on.
      fx.lasers_override.reset();
    } else {
      fx.lasers_override = value == "on";
    }
  } else {
    // False means that the item is unknown. A known item with a bad value still returns true.
    return false;
  }
  return true;
}

void apply_screen_setting(project::ScreenConfig& screen, std::string_view setting,
                          std::span<const CompSize> comp_sizes) {
  const std::size_t eq = setting.find('=');
  // Text without a `=` is ignored. The split is at the first one, so a value may contain more of
  // them.
  if (eq == std::string_view::npos) return;
  const std::string_view key = setting.substr(0, eq);
  const std::string_view value = setting.substr(eq + 1);
  if (key == "kind") {
    // Any value but the two named ones, an empty one included, makes it an LED screen.
    screen.kind = value == "gauze"    ? project::ScreenKind::Gauze
                  : value == "kabuki" ? project::ScreenKind::Kabuki
                                      : project::ScreenKind::Led;
  } else if (key == "rect") {
    if (value == "full") {
      // Uses the input the screen has at this moment, so on a line with both settings `input=2`
      // must stand before `rect=full` to count. An input without a known size is taken as 1920 by
      // 1080.
      const CompSize size = screen.input < comp_sizes.size() ? comp_sizes[screen.input] : CompSize{1920, 1080};
      screen.rect = {0.0f, 0.0f, static_cast<float>(size[0]), static_cast<float>(size[1])};
    } else if (const std::vector<float> parts = rect_parts(value); parts.size() == 4) {
      screen.rect = {parts[0], parts[1], parts[2], parts[3]};
    }
  } else if (key == "opacity") {
    if (const std::optional<float> n = parse_number(value); n && std::isfinite(*n)) screen.opacity = *n;
  } else if (key == "input") {
    const std::optional<std::uint64_t> n = parse_u64(value);
    // A bad input number resets the input to 0, whereas a bad opacity above leaves the old value.
    // The bound is tested before the cast, which would otherwise wrap 4294967296 to 0 and
    // 4294967297 to 1.
    screen.input = n && *n <= UINT32_MAX ? static_cast<std::uint32_t>(*n) : 0;
  }
}

// The words are source, name, width, height and rate, each with a default: `comp My_Out 1920 1080
// 25` sends the composition as `My Out` at 1920 by 1080 and 25 frames a second.
project::NdiOutput ndi_output_from_words(std::string_view arg) {
  const std::vector<std::string_view> words = split_words(arg);
  auto word = [&](std::size_t n) { return n < words.size() ? words[n] : std::string_view{}; };
  auto count_or = [&](std::size_t n, std::uint32_t fallback) {
    const std::optional<float> v = parse_number(word(n));
    return v ? count_from(*v) : fallback;
  };
  project::NdiOutput out;
  out.enabled = true;
  const std::string_view what = word(0);
  if (what == "comp") {
    out.what = std::uint32_t{0};
  } else if (what.starts_with("cam")) {
    const std::optional<float> n = parse_number(what.substr(3));
    // The composition above is stored as a 32-bit number and a camera as a 64-bit one, so the
    // integer types have to stay as written. `cam` without a readable number behind it counts as
    // 0.
    out.what = std::uint64_t{index_from(n.value_or(0.0f))};
  } else {
    out.what = project::NdiView{};
  }
  // Words are split at blanks, so a script writes a blank inside the name as an underscore.
  out.name = words.size() > 1 ? replace_byte(words[1], '_', ' ') : std::string("Velmora Stage Test");
  out.width = count_or(2, 1280);
  out.height = count_or(3, 720);
  const std::optional<float> fps = parse_number(word(4));
  out.fps = fps && std::isfinite(*fps) ? *fps : 30.0f;
  return out;
}

// The words count by position, and a still and a video differ from word 4 on. `video a.mp4 1920
// 1080 60 8 90` means 60 frames a second, 8 samples and a shutter of 90 degrees; `still a.png 1920
// 1080 16 3` means 16 samples and an exposure of 3. To give a late word, a script must give all
// those before it.
ExportWords export_words(std::string_view arg) {
  const std::vector<std::string_view> words = split_words(arg);
  auto number = [&](std::size_t n) -> std::optional<float> {
    if (n >= words.size()) return std::nullopt;
    const std::optional<float> v = parse_number(words[n]);
    return v && std::isfinite(*v) ? v : std::nullopt;
  };
  auto count_or = [&](std::size_t n, std::uint32_t fallback) {
    if (n >= words.size()) return fallback;
    const std::optional<float> v = parse_number(words[n]);
    return v ? count_from(*v) : fallback;
  };
  ExportWords out;
  // Any first word but `still`, and an empty argument, means a video.
  out.still = !words.empty() && words[0] == "still";
  out.path = std::filesystem::path(words.size() > 1 ? std::string(words[1]) : std::string("render.mp4"));
  if (out.still) {
    out.width = count_or(2, 1920);
    out.height = count_or(3, 1080);
    out.samples = count_or(4, 8);
    // The mere presence of word 5 turns the long exposure on; when it is no finite number, the
    // time falls back to 2.
    out.long_exposure = words.size() >= 6;
    out.exposure_time = number(5).value_or(2.0f);
    const std::string ext = lower_extension(out.path);
    // The format follows the file's extension, with 0 for any not listed. export_ casts this
    // number to Outputs::StillFormat, so the order matters.
    out.still_format = ext == "jpg" || ext == "jpeg" ? 1 : ext == "hdr" ? 2 : ext == "exr" ? 3 : 0;
  } else {
    out.width = count_or(2, 1280);
    out.height = count_or(3, 720);
    out.fps = count_or(4, 30);
    out.samples = count_or(5, 4);
    out.shutter_deg = number(6).value_or(180.0f);
    // For a video the format comes from word 7 alone; the extension of the path is not looked at.
    const std::string_view format = words.size() > 7 ? words[7] : std::string_view{};
    out.format = format == "png"   ? project::ExportFormat::PngSequence
                 : format == "jpg" ? project::ExportFormat::JpgSequence
                                   : project::ExportFormat::Mp4;
  }
  return out;
}

// Replaces the value of each `k` parameter: `/view?k=abc&x=1` becomes `/view?k=***&x=1`.
// Everything else is copied unchanged.
std::string mask_access_key(std::string_view url) {
  std::string out;
  std::size_t at = 0;
  while (at < url.size()) {
    const std::size_t found = url.find("k=", at);
    // The two characters count as the parameter only right after `?` or `&`. In `/?tok=abc` an `o`
    // stands before them, so the text is copied through the `=` and the search goes on behind it.
    const bool parameter = found != std::string_view::npos && found > 0 && (url[found - 1] == '?' || url[found - 1] == '&');
    if (found == std::string_view::npos) break;
    out.append(url.substr(at, found + 2 - at));
    at = found + 2;
    if (!parameter) continue;
    const std::size_t end = std::min(url.find_first_of("&#", at), url.size());
    out.append("***");
    // Resumes at the `&` or `#` itself, so the separator is copied and a further `k` parameter is
    // still recognised by it.
    at = end;
  }
  if (at < url.size()) out.append(url.substr(at));
  return out;
}

// ---- camera

project::Camera turn_camera(const project::Camera& camera, float dyaw_deg, float dpitch_deg, float droll_deg) {
  // The camera is stored as a target, angles and a distance, so the eye has to be worked out
  // before the angles change. The target is then moved to keep the eye in place: with the target
  // at (0, 10, 0), distance 10 and no yaw or pitch, the eye is the origin, and a yaw of 90 degrees
  // moves the target to (10, 0, 0).
  const glm::vec3 eye = camera.target - camera.distance * forward(camera.yaw, camera.pitch);
  project::Camera out = camera;
  out.yaw = camera.yaw + glm::radians(dyaw_deg);
  out.pitch = std::clamp(camera.pitch + glm::radians(dpitch_deg), -kPitchLimit, kPitchLimit);
  out.roll = camera.roll + glm::radians(droll_deg);
  out.target = eye + camera.distance * forward(out.yaw, out.pitch);
  return out;
}

// Word 0 is the command's own `eye`. Words 1 to 3 are the eye, 4 to 6 the target and 7 the field
// of view in degrees.
project::Camera eye_camera(std::string_view arg) {
  const glm::vec3 eye{arg_finite(arg, 1), arg_finite(arg, 2), arg_finite(arg, 3)};
  const glm::vec3 target{arg_finite(arg, 4), arg_finite(arg, 5), arg_finite(arg, 6)};
  const float fov = arg_finite(arg, 7);
  // A missing field of view reads as 0 and so becomes 45, as does any value up to 1.
  return project::Camera::look_at(eye, target, fov > 1.0f ? fov : 45.0f);
}

// ---- objfind

ObjectLabels::ObjectLabels(const skp::SkpModel& model) {
  std::vector<std::string> definition_names;
  definition_names.reserve(model.definitions.size());
  for (const auto& definition : model.definitions) {
    // A null definition still adds an empty name, because instances refer to definitions by index
    // and the positions have to match the model's.
    definition_names.push_back(definition ? util::normalised_name(definition->name) : std::string());
  }
  labels_.resize(model.definitions.size());
  for (std::size_t d = 0; d < model.definitions.size(); ++d) {
    if (!model.definitions[d]) continue;
    for (const skp::SkpInstance& instance : model.definitions[d]->instances) {
      const std::string& of_definition =
          instance.definition < definition_names.size() ? definition_names[instance.definition] : std::string();
      // One label per instance, in the order of the instances, since find_object uses the same
      // index for both. An instance `door` of the definition `frame` gets `door frame`, so a query
      // can match either name or run across the two.
      labels_[d].push_back(util::normalised_name(instance.name) + " " + of_definition);
    }
  }
}

// Walks the tree of placements depth first, with its own stack instead of recursion. All
// placements of a definition are compared before any of them is entered, so a match directly below
// wins over a deeper one. A definition placed several times is walked once per placement, which is
// why `budget` limits the comparisons. The labels must come from the same model, and `query` must
// be normalised as they are.
ObjectFind find_object(const skp::SkpModel& model, const ObjectLabels& labels, std::string_view query,
                       std::uint64_t budget) {
  // Paths of this many instances are not entered (the build's depth too).
  constexpr std::size_t kMaxDepth = 31;
  ObjectFind out;
  if (model.root >= model.definitions.size()) return out;

  struct Entry {
    std::uint32_t definition;
    std::size_t next;  // placements of the definition still to enter, last first
  };
  std::vector<Entry> stack;
  // Holds the instance ids that lead to the definition on top of the stack. The root has no id, so
  // the path is always one shorter than the stack once the root has been entered.
  project::ObjectPath path;
  path.reserve(kMaxDepth + 1);

  // Compares the placements of `definition` under `path` in order; true
  // when the walk ends (found or out of budget).
  auto compare = [&](std::uint32_t definition) {
    const auto& def = model.definitions[definition];
    const std::vector<std::string>& of = labels.of(definition);
    for (std::size_t i = 0; i < def->instances.size(); ++i) {
      // Tested before the count, so exactly `budget` placements are compared. `stopped` is set
      // only when one more was waiting: a walk that ends right at the limit counts as complete.
      if (out.visited == budget) {
        out.stopped = true;
        return true;
      }
      ++out.visited;
      if (of[i].find(query) != std::string::npos) {
        out.path = path;
        out.path->push_back(def->instances[i].id);
        return true;
      }
    }
    return false;
  };
  auto enter = [&](std::uint32_t definition) {
    // A definition that contains itself would otherwise be entered for ever; the depth limit ends
    // such a chain at 31 instances.
    const bool open = path.size() < kMaxDepth && definition < model.definitions.size() &&
                      model.definitions[definition] != nullptr;
    if (open && compare(definition)) return true;
    // A definition that cannot be entered is pushed too, with nothing left to do. The loop then
    // removes it together with its id, which keeps the path and the stack in step.
    stack.push_back({definition, open ? model.definitions[definition]->instances.size() : 0});
    return false;
  };

  if (enter(model.root)) return out;
  while (!stack.empty()) {
    Entry& top = stack.back();
    if (top.next == 0) {
      stack.pop_back();
      // The root is the one entry without an id, so the path is already empty when it is removed.
      if (!path.empty()) path.pop_back();
      continue;
    }
    --top.next;
    // Refers into the model, not into the stack. `top` must not be used after enter, whose push
    // may move the stack's entries.
    const skp::SkpInstance& instance = model.definitions[top.definition]->instances[top.next];
    path.push_back(instance.id);
    if (enter(instance.definition)) break;
  }
  if (out.stopped) out.path.reset();
  return out;
}

}  // namespace tarnis::app
