/*
 * Holds the fixed table of light looks and works out which of them plays at a given beat. A manual
 * program is turned into a look by manual_look, and a held one is taken from the table by number;
 * both are returned as current and previous alike. Otherwise the beat is divided into slots of
 * equal length, the slot number goes through AUTO_LOOK_ORDER to a table index, and the position
 * within the slot sets the crossfade.
 */
#include "lights/show_looks.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "i18n/i18n.hpp"

namespace tarnis::lights::engine {
namespace {

using project::ColorMode;
using project::DimmerMode;
using project::Movement;

constexpr bool yes = true;
constexpr bool no = false;

}  // namespace

// name, size, speed, frost, gobo, prism, beam_prism, movement, dimmer,
// colour, strobes, blinders, lasers
const std::array<ShowLook, 12> SHOW_LOOKS{{
    {i18n::key("Xòe quạt"), 30, 1, 0, 2, 0, 0, Movement::Fan, DimmerMode::Full, ColorMode::Comp, no, no, yes},
    {i18n::key("Quét chéo"), 35, 1, 0, 1, 0, 0, Movement::CrossSweep, DimmerMode::Full, ColorMode::Comp, no, no,
     yes},
    {i18n::key("Sóng lượn"), 28, 1, 0, 6, 3, 0, Movement::Wave, DimmerMode::Chase, ColorMode::Rainbow, no, no, yes},
    {i18n::key("Vòng tròn cầu vồng"), 32, 1, 0, 13, 0, 8, Movement::Circle, DimmerMode::Full, ColorMode::Rainbow, no,
     no, yes},
    {i18n::key("Ballyhoo"), 45, 2, 0, 9, 0, 0, Movement::Random, DimmerMode::Sparkle, ColorMode::White, yes, no, yes},
    {i18n::key("Chase màu"), 0, 1, 0, 0, 0, 0, Movement::Static, DimmerMode::Chase, ColorMode::Rainbow, no, no, yes},
    {i18n::key("Đập theo nhịp"), 22, 1, 0, 0, 0, 8, Movement::Fan, DimmerMode::Pulse, ColorMode::Comp, yes, yes,
     yes},
    {i18n::key("Dịu nhẹ"), 10, 0.35F, 0.6F, 14, 0, 0, Movement::Wave, DimmerMode::Breathe, ColorMode::Comp, no, no,
     no},
    {i18n::key("Quét khán giả"), 35, 0.8F, 0, 12, 0, 3, Movement::Audience, DimmerMode::Full, ColorMode::White, no,
     yes, yes},
    {i18n::key("Tâm sân khấu"), 0, 1, 0, 10, 5, 0, Movement::Converge, DimmerMode::Full, ColorMode::White, no, no,
     no},
    {i18n::key("Chẵn lẻ"), 25, 1, 0, 0, 0, 3, Movement::Alternate, DimmerMode::OddEven, ColorMode::Comp, no, no,
     yes},
    {i18n::key("Theo comp"), 0, 1, 0.25F, 0, 0, 0, Movement::Static, DimmerMode::Comp, ColorMode::Comp, no, no, no},
}};

// A permutation of the table's indices, so each look plays once per round. Entries index
// SHOW_LOOKS unchecked and must stay below 12.
const std::array<std::uint8_t, 12> AUTO_LOOK_ORDER{0, 4, 7, 1, 10, 3, 6, 9, 2, 5, 8, 11};

// Filled by position, so the values must follow the field order of ShowLook; speed is fixed at 1.
ShowLook manual_look(const project::Effects& fx) {
  return {i18n::key("Thủ công"), fx.size,     1.0F,        fx.frost,    fx.gobo,    fx.prism,  fx.beam_prism,
          fx.movement,           fx.dimmer,   fx.color,    fx.strobes,  fx.blinders, fx.lasers};
}

LookBlend current_look(const project::Effects& fx, float beat) {
  if (std::holds_alternative<project::FxManual>(fx.program)) {
    const ShowLook look = manual_look(fx);
    return {look, look, 1.0F};
  }
  if (const auto* held = std::get_if<project::FxLook>(&fx.program)) {
    // The modulo keeps a stored number inside the table: 14 plays look 2.
    const ShowLook& look = SHOW_LOOKS[held->number % SHOW_LOOKS.size()];
    return {look, look, 1.0F};
  }
  // In double: 4 × bars stays exact for every 32-bit count, and the look
  // number of a long show is not rounded into the wrong look.
  const double length = 4.0 * std::max<double>(fx.auto_bars, 1.0);
  // Counts the slots completed. With auto_bars 2 a slot is 8 beats, so beat 17 gives m = 2.
  double m = std::floor(static_cast<double>(beat) / length);
  if (!(m >= 0.0) || !std::isfinite(m)) m = 0.0;  // before the beat, NaN or infinite
  // Reduced before the cast, because converting a double too large for size_t is undefined.
  const auto at = static_cast<std::size_t>(std::fmod(m, 12.0));
  // Half the beats since the slot began: beat 17 with length 8 gives (17 − 16) × 0.5 = 0.5.
  double blend = (static_cast<double>(beat) - length * m) * 0.5;
  // std::clamp would let a NaN through, hence the test before it.
  blend = std::isnan(blend) ? 0.0 : std::clamp(blend, 0.0, 1.0);
  // Adding 11 modulo 12 steps back one place without going below zero, so place 0 is preceded by
  // place 11.
  return {SHOW_LOOKS[AUTO_LOOK_ORDER[at]], SHOW_LOOKS[AUTO_LOOK_ORDER[(at + 11) % 12]], static_cast<float>(blend)};
}

}  // namespace tarnis::lights::engine
