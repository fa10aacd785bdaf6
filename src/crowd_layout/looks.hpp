#pragma once
// The look of one audience member: which crowd figure draws them, body
// scale, what the arms do (a hand up, both, waving, a lightstick), timing
// against the beat, liveliness, and the colours of top, trousers, skin and
// hair. Everything is drawn from the audience layout's one generator (see
// layout.hpp) in a fixed order, so a seed always dresses the same crowd the
// same way.
//
// Colours are sRGB bytes packed red | green << 8 | blue << 16; a record
// stores them with 255 in the top byte.
//
//   std::uint64_t state = crowd_layout::generator_start(settings.seed);
//   crowd_layout::person_style(lists, state, settings, crowd_layout::uniform_color(settings),
//                              feet, yaw, /*sit=*/false);

#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "project/audience.hpp"
#include "render/records.hpp"

namespace tarnis::crowd_layout {

// The audience's three figure lists: 0 men, 1 and 2 women drawn with two
// different female figures.
using CrowdLists = std::array<std::vector<render::CrowdInstance>, 3>;

// Action codes of `render::CrowdInstance::style.w`. Codes 4 to 11 are the
// performers'.
inline constexpr float kActionPlain = 0.0F;
inline constexpr float kActionOneHand = 1.0F;
inline constexpr float kActionBothHands = 2.0F;
inline constexpr float kActionWave = 3.0F;
inline constexpr float kActionStick = 16.0F;   // added: holds a lightstick (17, 18, 19)
inline constexpr float kActionSeated = 32.0F;  // added: sits

// One colour of a palette; weights are relative.
struct PaletteEntry {
  float weight = 0.0F;
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
};

inline constexpr std::array<PaletteEntry, 14> kTopPalette{{{30, 22, 22, 24},
                                                           {14, 235, 235, 230},
                                                           {8, 120, 120, 125},
                                                           {6, 28, 40, 80},
                                                           {5, 70, 110, 170},
                                                           {5, 190, 30, 40},
                                                           {4, 240, 200, 40},
                                                           {4, 40, 140, 70},
                                                           {4, 235, 120, 170},
                                                           {4, 200, 180, 150},
                                                           {3, 110, 70, 40},
                                                           {3, 130, 60, 170},
                                                           {3, 250, 120, 30},
                                                           {2, 40, 200, 200}}};
inline constexpr std::array<PaletteEntry, 5> kDarkTopPalette{
    {{60, 20, 20, 22}, {15, 45, 45, 50}, {10, 30, 34, 60}, {8, 90, 20, 25}, {7, 200, 200, 200}}};
inline constexpr std::array<PaletteEntry, 6> kTrousersPalette{
    {{35, 40, 60, 100}, {30, 25, 25, 28}, {10, 90, 90, 95}, {10, 190, 170, 135}, {8, 225, 225, 220}, {7, 70, 90, 140}}};
inline constexpr std::array<PaletteEntry, 5> kSkinPalette{
    {{35, 232, 190, 160}, {30, 214, 170, 135}, {18, 190, 145, 110}, {10, 245, 210, 185}, {7, 140, 100, 75}}};
inline constexpr std::array<PaletteEntry, 6> kHairPalette{
    {{60, 18, 14, 12}, {20, 55, 35, 25}, {8, 110, 70, 40}, {5, 200, 160, 90}, {4, 150, 40, 35}, {3, 200, 200, 205}}};

// The `color` setting, each channel clamped to 0..1, times 255, truncated,
// packed.
std::uint32_t uniform_color(const project::CrowdSettings& settings);

// A weighted choice from `palette` (one draw), then a brightness change of
// ±jitter / 2 (a second draw); packed, top byte 0. An empty palette gives
// black after the same two draws.
std::uint32_t pick_color(std::uint64_t& state, std::span<const PaletteEntry> palette, float jitter);

// Appends one person to the list of their figure. `feet` in world metres,
// `yaw` in radians (the figure faces (sin yaw, −cos yaw)); reads the
// settings' `mix`, `hands_up`, `stick_mode`, `stick_share` and `clothes`.
void person_style(CrowdLists& lists, std::uint64_t& state, const project::CrowdSettings& settings,
                  std::uint32_t uniform, glm::vec3 feet, float yaw, bool sit);

}  // namespace tarnis::crowd_layout
