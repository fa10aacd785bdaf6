#pragma once
// The play list of a show: the music files in order, each file's analysis
// (tempo, first downbeat, sections, energy curve) and the timed cues that
// turn a song into a light show. Times are seconds.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "project/effects_settings.hpp"
#include "project/json_fwd.hpp"
#include "project/lights_config.hpp"

namespace tarnis::project {

// The actions a cue can take. Each one that carries a value holds it as
// its only member.
namespace cue {

// The built-in light show picks its looks by itself again.
struct AutoLooks {
  bool operator==(const AutoLooks&) const = default;
};
// Holds one look of the built-in show.
struct Look {
  std::uint8_t number = 0;
  bool operator==(const Look&) const = default;
};
// Colour mode of the light show.
struct Color {
  ColorMode mode = ColorMode::Comp;
  bool operator==(const Color&) const = default;
};
struct Strobes {
  bool on = false;
  bool operator==(const Strobes&) const = default;
};
struct Blinders {
  bool on = false;
  bool operator==(const Blinders&) const = default;
};
struct Lasers {
  bool on = false;
  bool operator==(const Lasers&) const = default;
};
// Factor on the show's master level.
struct Level {
  float factor = 1.0f;
  bool operator==(const Level&) const = default;
};
// Haze amount, in place of the haze setting.
struct Haze {
  float amount = 0.0f;
  bool operator==(const Haze&) const = default;
};
// Fires every effect device of that kind; none fires every device.
struct Pyro {
  std::optional<PyroKind> kind;
  bool operator==(const Pyro&) const = default;
};
// Toggles the curtain drop of the drop screens.
struct Fabric {
  bool operator==(const Fabric&) const = default;
};

}  // namespace cue

// What a cue does. AutoLooks up to Haze set a state (the last cue of each
// kind up to the play position wins; AutoLooks and Look share one); Pyro
// and Fabric are events that fire once when the play position passes them.
// Saved as "AutoLooks", {"Look": 3}, {"Pyro": null} ...
using CueAction = std::variant<cue::AutoLooks, cue::Look, cue::Color, cue::Strobes, cue::Blinders, cue::Lasers,
                               cue::Level, cue::Haze, cue::Pyro, cue::Fabric>;

struct Cue {
  float t = 0.0f;  // from the start of the song
  CueAction action;

  bool operator==(const Cue&) const = default;
};

// One part of a song, from the analysis.
struct Section {
  float start = 0.0f;
  float end = 0.0f;
  float level = 0.0f;  // energy level of the part

  bool operator==(const Section&) const = default;
};

struct SongShow {
  std::filesystem::path path;  // the music file
  std::string title;
  float duration = 0.0f;
  float bpm = 120.0f;
  float offset = 0.0f;  // time of the first downbeat
  std::vector<Section> sections;
  std::vector<float> energy;
  std::vector<Cue> cues;
  bool analyzed = false;

  bool operator==(const SongShow&) const = default;
};

struct SongList {
  std::vector<SongShow> items;
  std::uint64_t current = 0;  // index into `items` of the song in the player
  float volume = 0.8f;        // the player takes it within 0..1.5
  bool auto_next = false;
  bool follow = true;  // the current song's cues act on the show

  bool operator==(const SongList&) const = default;
};

namespace cue {
// Beside the actions, where lookup by argument finds it.
const json::TypeDesc& json_type(json::Tag<CueAction>);
}  // namespace cue
const json::TypeDesc& json_type(json::Tag<Cue>);
const json::TypeDesc& json_type(json::Tag<Section>);
const json::TypeDesc& json_type(json::Tag<SongShow>);
const json::TypeDesc& json_type(json::Tag<SongList>);

}  // namespace tarnis::project
