#pragma once
// The Audience tab's rules without widgets: how each control's change
// reaches the placed crowd (written only, placed again at once, or placed
// again when its drag ends), the lightstick switch between off and on, the
// one apply per frame, and the status texts made from the built show.
//
// A frame of the tab collects its changes in one CrowdChanges and hands
// the flag to apply_crowd_flag once, so a frame that moves several
// controls still places the crowd only once:
//
//   CrowdChanges changes;
//   changes.note(CrowdControl::Density, slider_moved);
//   changes.note(CrowdControl::HandsUp, moved, released);
//   apply_crowd_flag(changes.any(), scene != nullptr, place_again, ask_build);

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "project/audience.hpp"

namespace tarnis::scene {
struct Scene;
}

namespace tarnis::app {

// How a control's change takes effect.
enum class CrowdChange : std::uint8_t {
  Live,              // written; the per-frame audience drawing reads it
  Rebuild,           // the crowd is placed again in the frame the value changed
  RebuildOnRelease,  // placed again once, when the slider's drag ends
};

// The Audience tab's controls, top to bottom (the lightstick mode has a
// rule of its own: stick_mode_needs_apply).
enum class CrowdControl : std::uint8_t {
  Enabled,
  Density,
  RealPeople,
  RealMax,
  PhoneShare,
  Layout,
  Outside,
  Sit,
  Stands,
  DistanceNear,
  DistanceFar,
  LateralLeft,
  LateralRight,
  FloorAuto,
  FloorZ,
  Seed,
  Mix,
  Clothes,
  Color,
  HandsUp,
  Dance,
  DanceAmount,
  FollowLights,
  StickShare,
  StickBright,
  StickColor,
};

CrowdChange change_kind(CrowdControl control);

// Whether a frame of a control asks for the crowd to be placed again:
// `changed`, its value changed in this frame; `released`, its drag ended
// with an edit in this frame.
bool needs_crowd_apply(CrowdChange kind, bool changed, bool released);

// Lightsticks are part of the placed crowd only while the mode is not Off:
// switching between Off and any mode places the crowd again, switching
// among the other modes is read live.
bool stick_mode_needs_apply(project::StickMode before, project::StickMode after);

// One frame's audience flag.
class CrowdChanges {
 public:
  void note(CrowdControl control, bool changed, bool released = false);
  void note_stick_mode(project::StickMode before, project::StickMode after);
  bool any() const { return flag_; }

 private:
  bool flag_ = false;
};

// What one frame's apply did with one change flag.
enum class CrowdApplied : std::uint8_t { Nothing, Placed, BuildAsked };

// A set flag places the crowd again through `place_again` (once) while a
// show is built; without one it calls `ask_build`, so the shell builds the
// show, audience included, from the model.
CrowdApplied apply_crowd_flag(bool flag, bool show_built, const std::function<void()>& place_again,
                              const std::function<void()>& ask_build);

// ---- texts; `show` is the built show, nullptr before the first build. All
// are translated.

// What the build found of the crowd barriers.
std::string barrier_status(const scene::Scene* show);
// The seats and grandstand places the build found.
std::string seats_status(const scene::Scene* show);
// The measured ground in front of the stage ("{:.2} m"), or the note that
// the floor-height slider is used.
std::string ground_status(const scene::Scene* show);
// The stage deck's height, or that there is none.
std::string deck_status(const scene::Scene* show);
// "{} người · {on_stands} trên khán đài/ghế · {outside} ngoài rào": `placed`
// the installed crowd's people, the other two from the built show's crowd
// (0 without one).
std::string crowd_summary(std::uint32_t placed, const scene::Scene* show);
// "Đang vẽ {n} người thật".
std::string real_people_status(std::uint32_t drawn);

// ---- shown values of stored fields (shown as read, written only on edit)

// The printf format a slider shows `value` with: `format` for a number,
// else the value's own text ("inf", "-inf", "nan") as a literal, so the
// stored value is displayed while the handle rests on a finite stand-in.
std::string slider_format(float value, std::string_view format);
// `value`, or `fallback` when it is not finite: what ImGui gets to draw.
float finite_or(float value, float fallback);
// An RGB colour for a colour button: non-finite channels as 0.
std::array<float, 3> shown_colour(const std::array<float, 3>& colour);

// The Audience tab's own state (audience_tab.cpp); the tab owns it.
struct AudienceTabState {
  // Session::rebuild_crowd calls made by the tab (tests, benchmarks).
  std::uint64_t crowd_placements = 0;
};

}  // namespace tarnis::app
