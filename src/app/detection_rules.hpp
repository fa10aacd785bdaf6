#pragma once
// The detection window's rules without widgets: the lines it shows of what
// the last show build recognised, and the hand corrections it carries out.
//
// Clicks in the window's rows only record requests; the window carries them
// out after it is drawn (the screen first, then the name to drop, then the
// name to restore), so no list changes while it is walked. Names come from
// the model and the project file: they are only ever values of the lines,
// never their templates.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "i18n/shown.hpp"
#include "lights/detect.hpp"
#include "project/fixture_types.hpp"
#include "project/lights_config.hpp"
#include "project/screen.hpp"
#include "pyro/pyro.hpp"

namespace tarnis::crowd_layout {
struct BarrierPens;
}
namespace tarnis::venue {
struct VenueInfo;
}
namespace tarnis::occlusion {
class OcclusionGrid;
}
namespace tarnis::scene {
struct Scene;
}

namespace tarnis::app {

// What the window's rows asked for in one frame.
struct DetectionRequests {
  std::optional<std::size_t> open_screen;  // a project screen index
  std::optional<std::string> drop;         // a component name that is no light
  std::optional<std::string> restore;      // a name whose hand corrections go
};

struct DetectionOutcome {
  bool rebuild = false;                // the show must be built again
  std::optional<i18n::Deferred> message;  // the toast
};

// Carries out the name to drop, then the name to restore (the screen to
// open is the application's): a dropped name loses its forced kinds and
// joins `not_lights` once; a restored one leaves both lists. Either asks
// for a rebuild; only a drop has a message. Names compare trimmed, as the
// detection compares them, so a copy written with stray blanks goes too.
DetectionOutcome apply_detection_requests(project::LightsConfig& lights, const DetectionRequests& requests);

// ---- lights

// The program's detection counts lasers apart from the lights.
bool is_laser_group(const lights::detect::FixtureGroup& group);

struct LightTotals {
  std::uint64_t fixtures = 0;  // of the groups that are not lasers
  std::uint64_t types = 0;     // groups that are not lasers
  std::uint64_t lasers = 0;    // fixtures of the laser groups
};
LightTotals light_totals(std::span<const lights::detect::FixtureGroup> groups);

// "💡 Đèn: {} cái, {} loại", with " + {} laser" after the fixtures when there
// are lasers; translated.
std::string lights_title(const LightTotals& totals);
// A type's row, not translated: "<name> ×<count> · <kind>".
std::string detected_type_text(const lights::detect::FixtureGroup& group);
// A forced entry's row, not translated: "💡 <name> → <kind>".
std::string forced_light_text(const std::pair<std::string, project::FixtureKind>& entry);

// ---- screens

// "LED", "Gauze" or "Kabuki" (a value past the list reads as LED).
std::string_view screen_kind_name(project::ScreenKind kind);
// A screen's row, not translated: "<name> · <kind> · <area> m²", the area
// in whole square metres; 0 when the scene has no surface for the screen.
std::string detected_screen_text(const project::ScreenConfig& screen, std::optional<float> area);

// ---- audience and scene, translated

// Pens and their area, the one line in front of the stage when the analysis
// found no pen, or none found without an analysis.
std::string barrier_line(const crowd_layout::BarrierPens* pens);
// Seats and grandstand places, or none found when both are 0 or there is no
// analysis.
std::string seats_line(const venue::VenueInfo* venue);
std::string people_line(std::uint32_t placed, std::uint32_t real_drawn);
// The effect devices and how many of them the model holds.
std::string effects_line(std::span<const pyro::EffectDevice> devices);
std::string blockers_line(const occlusion::OcclusionGrid* grid);
// Objects drawn and millions of triangles.
std::string scene_line(const scene::Scene& built);

}  // namespace tarnis::app
