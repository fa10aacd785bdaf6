/*
 * Describes the saved form of the look and render settings, and changes single settings from short
 * text keys. The descriptors serve the JSON reader and writer, while set_by_key serves text input
 * and has its own key names, such as "led" for led_gain. Its values pass through value_number,
 * value_switch or value_count, which turn unreadable text into a fixed fallback instead of an
 * error. The two paths share nothing but the fields, so a new setting has to be added to each one
 * separately.
 */
#include "project/render_settings.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "project/json_desc.hpp"

namespace tarnis::project {

const json::TypeDesc& json_type(json::Tag<RenderQuality>) {
  // The names are listed in the order of the enumerators, Fast to Ultra; a new quality has to take
  // the same place in both lists.
  static const json::TypeDesc desc =
      json::enumeration<RenderQuality>("RenderQuality", {"Fast", "Balanced", "High", "Ultra"});
  return desc;
}

const json::TypeDesc& json_type(json::Tag<ViewMode>) {
  static const json::TypeDesc desc = json::enumeration<ViewMode>("ViewMode", {"Stage", "SketchUp"});
  return desc;
}

const json::TypeDesc& json_type(json::Tag<GpuMode>) {
  static const json::TypeDesc desc = json::enumeration<GpuMode>("GpuMode", {"Auto", "Always", "Off"});
  return desc;
}

const json::TypeDesc& json_type(json::Tag<RenderSettings>) {
  using R = RenderSettings;
  using json::required;
  using json::with_default;
  // The defaults here equal the member initialisers in the header, so a missing key reads as a new
  // project's value. Keep both in step when changing one, or older documents and new projects will
  // look different.
  static const json::TypeDesc desc = json::record<R>(
      "RenderSettings",
      {
          required<&R::exposure>("exposure"),
          required<&R::bloom>("bloom"),
          required<&R::bloom_threshold>("bloom_threshold"),
          required<&R::ambient>("ambient"),
          required<&R::sky>("sky"),
          required<&R::ground>("ground"),
          required<&R::key_light>("key_light"),
          required<&R::key_color>("key_color"),
          required<&R::key_yaw_deg>("key_yaw_deg"),
          required<&R::key_pitch_deg>("key_pitch_deg"),
          required<&R::spill>("spill"),
          required<&R::fog>("fog"),
          required<&R::fog_color>("fog_color"),
          required<&R::led_gain>("led_gain"),
          required<&R::background>("background"),
          required<&R::vignette>("vignette"),
          required<&R::pixel_grid>("pixel_grid"),
          required<&R::cabinet_gray>("cabinet_gray"),
          required<&R::msaa>("msaa"),
          with_default<&R::render_scale>("render_scale", 1.0f),
          with_default<&R::cull_px>("cull_px", 1.0f),
          with_default<&R::auto_res>("auto_res", true),
          with_default<&R::fps_cap>("fps_cap", std::uint32_t{60}),
          with_default<&R::gpu_mode>("gpu_mode", GpuMode::Auto),
          with_default<&R::gpu_share>("gpu_share", 0.15f),
          with_default<&R::view>("view", ViewMode::Stage),
          with_default<&R::edges>("edges", false),
          with_default<&R::floor>("floor", true),
          with_default<&R::saver_fps>("saver_fps", std::uint32_t{30}),
          with_default<&R::shadows>("shadows", true),
          with_default<&R::animate_fixtures>("animate_fixtures", true),
          with_default<&R::reflections>("reflections", 1.0f),
          with_default<&R::quality>("quality", RenderQuality::Balanced),
          with_default<&R::beam_range>("beam_range", 55.0f),
          with_default<&R::cloud_scale>("cloud_scale", 1.0f),
          with_default<&R::cloud_structure>("cloud_structure", 0.55f),
          with_default<&R::wind_dir_deg>("wind_dir_deg", 30.0f),
          with_default<&R::wind_speed>("wind_speed", 0.35f),
          with_default<&R::gobos>("gobos", true),
          with_default<&R::beam_shadows>("beam_shadows", true),
          with_default<&R::lens_aberration>("lens_aberration", 0.35f),
          with_default<&R::led_haze>("led_haze", 0.6f),
          with_default<&R::ao>("ao", true),
          with_default<&R::ao_radius>("ao_radius", 0.7f),
          with_default<&R::ao_strength>("ao_strength", 0.7f),
          with_default<&R::glare>("glare", true),
          with_default<&R::glare_intensity>("glare_intensity", 0.55f),
          with_default<&R::glare_blades>("glare_blades", std::uint32_t{6}),
          with_default<&R::glare_rotation>("glare_rotation", 15.0f),
          with_default<&R::glare_length>("glare_length", 0.6f),
          with_default<&R::glare_threshold>("glare_threshold", 1.5f),
          with_default<&R::lens_flare>("lens_flare", 0.18f),
          with_default<&R::dirt>("dirt", 0.3f),
          with_default<&R::chromatic>("chromatic", 0.3f),
          with_default<&R::auto_exposure>("auto_exposure", true),
          with_default<&R::color_temp>("color_temp", 6500.0f),
          with_default<&R::spectrum>("spectrum", 0.6f),
          with_default<&R::led_exact>("led_exact", true),
          with_default<&R::laser_intensity>("laser_intensity", 1.0f),
          with_default<&R::laser_divergence>("laser_divergence", 1.0f),
          with_default<&R::laser_fluid>("laser_fluid", 0.5f),
          with_default<&R::indirect>("indirect", 0.5f),
          with_default<&R::atmosphere>("atmosphere", 0.6f),
      });
  return desc;
}

}  // namespace tarnis::project

namespace tarnis::project {

namespace {

// A whole decimal number (optional sign), 0 otherwise; values the float
// cannot hold, NaN and infinity count as unparsable.
float value_number(std::string_view text) {
  // std::from_chars accepts a leading minus but no plus, so one plus is taken off here: "+0.5"
  // reads as 0.5.
  if (text.starts_with('+')) text.remove_prefix(1);
  // Empty text, a lone "+" and a doubled sign such as "++5" end here as 0.
  if (text.empty() || text.front() == '+') return 0.0f;
  float value = 0.0f;
  // The general format takes both "1.5" and "2e3". from_chars ignores the locale, so the decimal
  // separator is a point on every machine, and it skips no leading spaces, so " 5" gives 0.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // The end check refuses trailing text: "12px" parses as 12 but stops before "px", so the result
  // is 0. The isfinite test is needed because from_chars also accepts the words "inf" and "nan"
  // without an error.
  if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) return 0.0f;
  return value;
}

// Case counts, and any other text means off, so "True" and "2" both switch a setting off.
bool value_switch(std::string_view text) { return text == "1" || text == "on" || text == "yes" || text == "true"; }

// Turns a number into a count by cutting off the fraction: 59.9 gives 59 and 0.5 gives 0.
std::uint32_t value_count(float number) {
  // The negated comparison sends NaN here as well as zero and negative numbers; a plain number <=
  // 0 would let NaN through to the cast.
  if (!(number > 0.0f)) return 0;
  // The limit is 2 to the power 32, one past the largest std::uint32_t. Casting a float that large
  // would be undefined behaviour, and the largest float below it, 4294967040, still fits.
  if (number >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(number);
}

}  // namespace

// Looks the key up among the float settings, then the switches, then the four keys that need their
// own treatment. Keys must match exactly, case included. A known key returns true even when its
// value is unreadable, so the result tells whether the key exists, not whether the value made
// sense.
bool RenderSettings::set_by_key(std::string_view key, std::string_view value) {
  using R = RenderSettings;
  // The pointer to member lets one loop write any float field, so a new number key takes just one
  // row in the table.
  struct NumberKey {
    std::string_view key;
    float R::* field;
  };
  struct SwitchKey {
    std::string_view key;
    bool R::* field;
  };
  // The tables are built at compile time, and std::array deduces its length from the rows. Fields
  // without a row or a branch below, such as msaa, cannot be set by key.
  static constexpr std::array kNumbers{
      NumberKey{"exposure", &R::exposure},
      NumberKey{"fog", &R::fog},
      NumberKey{"spectrum", &R::spectrum},
      NumberKey{"led", &R::led_gain},
      NumberKey{"atmo", &R::atmosphere},
      NumberKey{"dirt", &R::dirt},
      NumberKey{"bloomthr", &R::bloom_threshold},
      NumberKey{"temp", &R::color_temp},
      NumberKey{"vignette", &R::vignette},
      NumberKey{"wind", &R::wind_speed},
      NumberKey{"indirect", &R::indirect},
      NumberKey{"aoradius", &R::ao_radius},
      NumberKey{"flare", &R::lens_flare},
      NumberKey{"glareint", &R::glare_intensity},
      NumberKey{"glarelen", &R::glare_length},
      NumberKey{"range", &R::beam_range},
      NumberKey{"glarethr", &R::glare_threshold},
      NumberKey{"bloom", &R::bloom},
      NumberKey{"glarerot", &R::glare_rotation},
      NumberKey{"laser", &R::laser_intensity},
      NumberKey{"structure", &R::cloud_structure},
      NumberKey{"fluid", &R::laser_fluid},
      NumberKey{"aostrength", &R::ao_strength},
      NumberKey{"spill", &R::spill},
      NumberKey{"aberration", &R::lens_aberration},
      NumberKey{"divergence", &R::laser_divergence},
      NumberKey{"reflections", &R::reflections},
      NumberKey{"chroma", &R::chromatic},
      NumberKey{"ambient", &R::ambient},
      NumberKey{"clouds", &R::cloud_scale},
      NumberKey{"ledhaze", &R::led_haze},
      NumberKey{"winddir", &R::wind_dir_deg},
  };
  static constexpr std::array kSwitches{
      SwitchKey{"ao", &R::ao},         SwitchKey{"ledexact", &R::led_exact}, SwitchKey{"bshadows", &R::beam_shadows},
      SwitchKey{"glare", &R::glare},   SwitchKey{"gobos", &R::gobos},        SwitchKey{"autoexp", &R::auto_exposure},
      SwitchKey{"autores", &R::auto_res},
  };
  for (const NumberKey& k : kNumbers) {
    if (k.key == key) {
      // The number is stored without a range check, so a negative value reaches the field as
      // given.
      this->*k.field = value_number(value);
      return true;
    }
  }
  for (const SwitchKey& k : kSwitches) {
    if (k.key == key) {
      this->*k.field = value_switch(value);
      return true;
    }
  }
  if (key == "scale") {
    // The clamp also covers unreadable text: value_number gives 0, which becomes 0.1, so the scale
    // never reaches zero by this route. A value of "5" becomes 2.
    render_scale = std::clamp(value_number(value), 0.1f, 2.0f);
  } else if (key == "blades") {
    // Going through value_count keeps the conversion defined for any number: "-3" gives 0 blades
    // and "6.7" gives 6.
    glare_blades = value_count(value_number(value));
  } else if (key == "fpscap") {
    fps_cap = value_count(value_number(value));
  } else if (key == "quality") {
    // Any other text, including "balanced" itself, a misspelling or "High" with a capital, selects
    // Balanced.
    quality = value == "fast"    ? RenderQuality::Fast
              : value == "high"  ? RenderQuality::High
              : value == "ultra" ? RenderQuality::Ultra
                                 : RenderQuality::Balanced;
  } else {
    // No branch has written a field by this point, so an unknown key leaves the settings as they
    // were.
    return false;
  }
  return true;
}

}  // namespace tarnis::project
