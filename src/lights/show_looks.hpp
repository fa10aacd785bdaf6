#pragma once
// The built-in light show's looks: how the moving heads move, how the
// dimmers pulse, which colours play, which optics are in and whether
// strobes, blinders and lasers join in. Twelve fixed looks, the order the
// automatic program walks them in, the manual look made from the Effects
// block, and which look plays at a beat.
//
// Look names are Vietnamese source texts; the interface translates them
// where it draws them (`i18n::tr(look.name)`).

#include <array>
#include <cstdint>
#include <string_view>

#include "project/lights_config.hpp"

namespace tarnis::lights::engine {

struct ShowLook {
  std::string_view name;  // source text, translated where shown
  float size = 0.0F;      // movement amplitude, degrees; the builders' beam size (at least 15)
  float speed = 1.0F;     // factor on the beat for movements and patterns
  float frost = 0.0F;     // 0..1
  std::uint8_t gobo = 0;        // gobo slot of spots
  std::uint8_t prism = 0;       // prism facets of spots
  std::uint8_t beam_prism = 0;  // prism facets of beams
  project::Movement movement = project::Movement::Static;
  project::DimmerMode dimmer = project::DimmerMode::Full;
  project::ColorMode color = project::ColorMode::Comp;
  bool strobes = false;
  bool blinders = false;
  bool lasers = false;
};

// The built-in looks, by index (`FxLook::number` modulo 12).
extern const std::array<ShowLook, 12> SHOW_LOOKS;

// The indices of SHOW_LOOKS in the order the automatic program plays them.
extern const std::array<std::uint8_t, 12> AUTO_LOOK_ORDER;

// The look made from the Effects block's manual fields ("Thủ công").
ShowLook manual_look(const project::Effects& fx);

// The look that plays at a beat, the one it replaces and how far the
// crossfade between them has got (0: all previous, 1: all current).
struct LookBlend {
  ShowLook current;
  ShowLook previous;
  float blend = 1.0F;
};

// Manual and a held look: the look itself twice, blend 1. Auto: each look
// plays 4 × max(auto_bars, 1) beats, crossfading in from the one before over
// its first 2 beats; a negative or NaN beat plays the first.
LookBlend current_look(const project::Effects& fx, float beat);

}  // namespace tarnis::lights::engine
