/*
 * Describes how the lighting settings are laid out in JSON. Each json_type overload is selected by
 * its tag type and returns a descriptor that the generic JSON code follows. Apart from the FxLook
 * one, which borrows the descriptor of u8, they are local statics, built on the first call and
 * shared by reference from then on. The strings are the saved format itself, so changing one
 * changes what is written and what older files must match.
 */
#include "project/lights_config.hpp"

#include <type_traits>

#include "project/json_desc.hpp"

namespace tarnis::project {

// The names carry no enumerator values, so their order is the only link to LightSource. Swapping
// two of them would save one source under the name of another.
const json::TypeDesc& json_type(json::Tag<LightSource>) {
  static const json::TypeDesc desc =
      json::enumeration<LightSource>("LightSource", {"Auto", "Dmx", "Builtin", "Off"});
  return desc;
}

// The look number is saved bare ({"Look": 3}): the wrapper is standard-layout
// with the number as its only member, so the u8 descriptor reads and writes
// it in place.
static_assert(std::is_standard_layout_v<FxLook>);
// A pointer to a standard-layout object is also a pointer to its first member, which is what lets
// the u8 code work on an FxLook. The assertion does not count members: a second one could still
// pass it and would not be saved.
const json::TypeDesc& json_type(json::Tag<FxLook>) { return json::type_of<std::uint8_t>(); }

// Names pair with the alternatives by position here too. A Look payload is described by the FxLook
// overload above.
const json::TypeDesc& json_type(json::Tag<FxProgram>) {
  static const json::TypeDesc desc = json::variants<FxProgram>("FxProgram", {"Manual", "Auto", "Look"});
  return desc;
}

// The text holds the name and not the number, so moving an enumerator and its name together leaves
// the output the same.
const json::TypeDesc& json_type(json::Tag<ColorMode>) {
  static const json::TypeDesc desc =
      json::enumeration<ColorMode>("ColorMode", {"Comp", "Single", "Rainbow", "White"});
  return desc;
}

// A name added in the middle shifts all later ones, so the enum must change at the same place.
const json::TypeDesc& json_type(json::Tag<Movement>) {
  static const json::TypeDesc desc = json::enumeration<Movement>(
      "Movement",
      {"Static", "Sweep", "Fan", "Circle", "Random", "CrossSweep", "Wave", "Converge", "Audience", "Alternate"});
  return desc;
}

// Names need to be distinct only within their own list: Comp also appears in ColorMode, but the
// descriptor is chosen by type.
const json::TypeDesc& json_type(json::Tag<DimmerMode>) {
  static const json::TypeDesc desc = json::enumeration<DimmerMode>(
      "DimmerMode", {"Full", "Chase", "Pulse", "Comp", "OddEven", "Sparkle", "Breathe"});
  return desc;
}

// The four *_override fields are in memory only: they have no entry here,
// so they are never written and every read leaves them none.
const json::TypeDesc& json_type(json::Tag<Effects>) {
  // The order of the entries is the order of the keys in the output. A with_default entry carries
  // the value for a missing key, so a file without auto_bars gets 8, while a required entry has
  // nothing to fall back on.
  static const json::TypeDesc desc = json::record<Effects>("Effects", {
      json::with_default<&Effects::program>("program", FxAuto{}),
      json::with_default<&Effects::auto_bars>("auto_bars", 8u),
      json::required<&Effects::color>("color"),
      json::required<&Effects::single>("single"),
      json::required<&Effects::movement>("movement"),
      json::required<&Effects::dimmer>("dimmer"),
      json::required<&Effects::bpm>("bpm"),
      json::required<&Effects::size>("size"),
      json::required<&Effects::strobes>("strobes"),
      json::required<&Effects::blinders>("blinders"),
      json::required<&Effects::follow>("follow"),
      json::required<&Effects::level>("level"),
      json::with_default<&Effects::lasers>("lasers", true),
      json::with_default<&Effects::gobo>("gobo", std::uint8_t{0}),
      json::with_default<&Effects::prism>("prism", std::uint8_t{0}),
      json::with_default<&Effects::beam_prism>("beam_prism", std::uint8_t{0}),
      json::with_default<&Effects::frost>("frost", 0.0f),
  });
  return desc;
}

const json::TypeDesc& json_type(json::Tag<LightsConfig>) {
  // not_lights and forced name no default value of their own, unlike the defaulted fields of
  // Effects.
  static const json::TypeDesc desc = json::record<LightsConfig>("LightsConfig", {
      json::required<&LightsConfig::enabled>("enabled"),
      json::required<&LightsConfig::source>("source"),
      json::required<&LightsConfig::haze>("haze"),
      json::required<&LightsConfig::beam_gain>("beam_gain"),
      json::required<&LightsConfig::surface_gain>("surface_gain"),
      json::required<&LightsConfig::glow_gain>("glow_gain"),
      json::required<&LightsConfig::max_surface>("max_surface"),
      json::required<&LightsConfig::artnet>("artnet"),
      json::required<&LightsConfig::sacn>("sacn"),
      json::required<&LightsConfig::artnet_from_zero>("artnet_from_zero"),
      json::required<&LightsConfig::fx>("fx"),
      json::with_default<&LightsConfig::not_lights>("not_lights"),
      json::with_default<&LightsConfig::forced>("forced"),
      json::required<&LightsConfig::types>("types"),
  });
  return desc;
}

}  // namespace tarnis::project
