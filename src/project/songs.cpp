/*
 * Tells the JSON layer how the play list is saved. The descriptors nest as the types do, from the
 * list to its songs, their sections and cues, and a cue's action. Each composite descriptor is a
 * function-local static, built on the first call and handed out by reference, so the references
 * stay valid while the program runs.
 */
#include "project/songs.hpp"

#include <type_traits>

#include "project/json_desc.hpp"

namespace tarnis::project {

namespace cue {

// An action's value is saved bare ({"Look": 3}): each wrapper is
// standard-layout with the value as its only member, so the value's own
// descriptor reads and writes it in place.
static_assert(std::is_standard_layout_v<Look> && std::is_standard_layout_v<Color> &&
              std::is_standard_layout_v<Strobes> && std::is_standard_layout_v<Blinders> &&
              std::is_standard_layout_v<Lasers> && std::is_standard_layout_v<Level> &&
              std::is_standard_layout_v<Haze> && std::is_standard_layout_v<Pyro>);
const json::TypeDesc& json_type(json::Tag<Look>) { return json::type_of<std::uint8_t>(); }
const json::TypeDesc& json_type(json::Tag<Color>) { return json::type_of<ColorMode>(); }
const json::TypeDesc& json_type(json::Tag<Strobes>) { return json::type_of<bool>(); }
const json::TypeDesc& json_type(json::Tag<Blinders>) { return json::type_of<bool>(); }
const json::TypeDesc& json_type(json::Tag<Lasers>) { return json::type_of<bool>(); }
const json::TypeDesc& json_type(json::Tag<Level>) { return json::type_of<float>(); }
const json::TypeDesc& json_type(json::Tag<Haze>) { return json::type_of<float>(); }
const json::TypeDesc& json_type(json::Tag<Pyro>) { return json::type_of<std::optional<PyroKind>>(); }

// The names pair with the alternatives of CueAction by position, Look being second in both lists.
// A new action needs its name at the same place here, or later actions would be saved under a
// neighbour's name.
const json::TypeDesc& json_type(json::Tag<CueAction>) {
  static const json::TypeDesc desc = json::variants<CueAction>(
      "CueAction",
      {"AutoLooks", "Look", "Color", "Strobes", "Blinders", "Lasers", "Level", "Haze", "Pyro", "Fabric"});
  return desc;
}

}  // namespace cue

const json::TypeDesc& json_type(json::Tag<Cue>) {
  static const json::TypeDesc desc = json::record<Cue>("Cue", {
      json::required<&Cue::t>("t"),
      json::required<&Cue::action>("action"),
  });
  return desc;
}

const json::TypeDesc& json_type(json::Tag<Section>) {
  static const json::TypeDesc desc = json::record<Section>("Section", {
      json::required<&Section::start>("start"),
      json::required<&Section::end>("end"),
      json::required<&Section::level>("level"),
  });
  return desc;
}

// Sections, energy, cues and the analyzed flag have fallbacks, so a song that was never analysed
// or given cues can be read without them.
const json::TypeDesc& json_type(json::Tag<SongShow>) {
  using S = SongShow;
  static const json::TypeDesc desc = json::record<S>("SongShow", {
      json::required<&S::path>("path"),
      json::required<&S::title>("title"),
      json::required<&S::duration>("duration"),
      json::required<&S::bpm>("bpm"),
      json::required<&S::offset>("offset"),
      json::with_default<&S::sections>("sections"),
      json::with_default<&S::energy>("energy"),
      json::with_default<&S::cues>("cues"),
      json::with_default<&S::analyzed>("analyzed", false),
  });
  return desc;
}

// The fallbacks repeat the member initialisers of SongList, such as 0.8 for the volume and true
// for follow. Change both together, or a new list and a loaded one would differ.
const json::TypeDesc& json_type(json::Tag<SongList>) {
  using L = SongList;
  static const json::TypeDesc desc = json::record<L>("SongList", {
      json::with_default<&L::items>("items"),
      json::with_default<&L::current>("current", std::uint64_t{0}),
      json::with_default<&L::volume>("volume", 0.8f),
      json::with_default<&L::auto_next>("auto_next", false),
      json::with_default<&L::follow>("follow", true),
  });
  return desc;
}

}  // namespace tarnis::project
