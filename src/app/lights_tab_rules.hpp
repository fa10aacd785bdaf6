#pragma once
// The Lights tab's rules without widgets: the status line, the automatic
// rig's notice and the actions the tab defers to the end of its frame.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/light_type_rules.hpp"
#include "i18n/shown.hpp"
#include "lights/detect.hpp"
#include "project/lights_config.hpp"

namespace tarnis::app {

// What the user asked of the Lights tab in one frame; carried out after
// the fixture-type list so that the list is never changed while drawn.
struct LightTabRequests {
  bool repatch = false;
  bool export_csv = false;
  bool import_csv = false;
  std::optional<std::string> not_light;  // a component name, up to its first "#"
};

// ---- status line

// How long ago a wanted universe may have been written for the tab to say
// the lights follow the console, seconds.
inline constexpr float kFollowingDmxSeconds = 2.5f;

enum class LightStatus { Off, Following, Waiting, Builtin };

struct LightStatusLine {
  LightStatus status = LightStatus::Off;
  std::string_view text;                // the Vietnamese source text; translate where drawn
  std::array<std::uint8_t, 3> rgb{};    // sRGB 0..255
};

// The status of the lights: off when disabled or the source is Off; else
// following the console while a wanted universe arrived recently
// (`recent_dmx`, Auto and Dmx only); else waiting under Dmx; else the
// built-in show.
LightStatusLine light_status_line(bool enabled, project::LightSource source, bool recent_dmx);

// ---- automatic rig

// The fixtures the automatic rig hung: those whose group's key begins with
// the rig's prefix. Fixtures naming a group past the list are not counted.
std::uint64_t auto_rig_fixture_count(std::span<const lights::detect::FixtureGroup> groups,
                                     std::span<const lights::detect::DetectedFixture> fixtures);

// ---- deferred actions

struct LightTabOutcome {
  bool rebuild = false;                 // the show must be built again
  std::optional<i18n::Deferred> message;  // the one toast of the frame
};

// Carries out a frame's not-a-light and re-patch requests, in that order:
// a name that is no longer a light loses its forced kinds, joins
// `not_lights` once and asks for a rebuild; a re-patch needs the light
// engine's groups (none: nothing happens) and its message replaces the
// not-a-light one. The dialog requests are the tab's.
LightTabOutcome apply_light_tab_requests(project::LightsConfig& config,
                                         std::optional<std::span<const lights::detect::FixtureGroup>> groups,
                                         const LightTabRequests& requests);

// The keys of the overlapping fixture types (lights::patch_overlaps),
// worked out again only when a type's patch, channel count or key, or a
// group's key or size changed. Working them out reads every channel text
// and every fixture's address, milliseconds on a large rig; checking for a
// change compares the stored inputs, the channel texts by the counts the
// caller made of them this frame (ChannelCounts::of_all), so a long text
// is not read a second time.
class OverlapMemo {
 public:
  // `channel_counts[i]` is lights::footprint of `config.types[i]`; a list
  // of another length is not trusted and the keys are worked out afresh.
  const std::vector<std::string>& keys(const project::LightsConfig& config,
                                       std::span<const lights::detect::FixtureGroup> groups,
                                       std::span<const std::uint32_t> channel_counts);
  // How often the keys were worked out (tests, benchmarks).
  std::uint64_t computed() const { return computed_; }

 private:
  struct TypeInput {
    std::string key;
    std::uint32_t channel_count = 0;
    std::uint16_t universe = 0;
    std::uint16_t address = 0;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> patch;
  };
  struct GroupInput {
    std::string key;
    std::uint64_t count = 0;
  };
  bool same_inputs(const project::LightsConfig& config, std::span<const lights::detect::FixtureGroup> groups,
                   std::span<const std::uint32_t> channel_counts) const;

  bool valid_ = false;
  std::vector<TypeInput> types_;
  std::vector<GroupInput> groups_;
  std::vector<std::string> keys_;
  std::uint64_t computed_ = 0;
};

// The Lights tab's own state (lights_tab.cpp, light_type_list.cpp); the App
// owns one.
struct LightsTabState {
  // The overlapping fixture types, kept until their patch changes.
  OverlapMemo overlaps;
  // Every type's channel count, by the type's position, kept between
  // frames and looked up once a frame.
  ChannelCounts type_channel_counts;
  // Each engine group's type, kept while the keys stay.
  GroupTypeIndex group_types;
};

}  // namespace tarnis::app
