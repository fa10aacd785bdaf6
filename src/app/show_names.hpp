#pragma once
// Display names of the built-in light show's settings, translated, and the
// combo entry each saved value stands on.
//
// A project file may hold any number where these settings expect a short
// list (a gobo 17, a prism of 4 facets, look 200, an enumeration value cast
// in past its end): every function here maps such a value onto an existing
// entry, so a name or an item index never reads past its table.
//   gobo        value % 16
//   prism       0, 3, 5 as they are; anything else the 8-facet prism
//   look        number % 12
//   enumeration past its end: the first value (Static, Full, Comp)

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "project/lights_config.hpp"

namespace tarnis::app {

inline constexpr std::size_t kMovementCount = 10;
inline constexpr std::size_t kDimmerCount = 7;
inline constexpr std::size_t kColorCount = 4;
inline constexpr std::size_t kGoboCount = 16;
inline constexpr std::size_t kLookCount = 12;
// The prism facets the combos offer, in item order.
inline constexpr std::array<std::uint8_t, 4> kPrismFacets{0, 3, 5, 8};

// Item index of a saved value in its combo.
std::size_t movement_item(project::Movement movement);
std::size_t dimmer_item(project::DimmerMode dimmer);
std::size_t color_item(project::ColorMode color);
std::size_t gobo_item(std::uint8_t gobo);
std::size_t prism_item(std::uint8_t facets);

std::string_view movement_pattern_name(project::Movement movement);
std::string_view dimmer_name(project::DimmerMode dimmer);
// "Theo comp Resolume" reads the same in every language.
std::string_view color_name(project::ColorMode color);
std::string_view gobo_name(std::uint8_t gobo);
std::string_view prism_name(std::uint8_t facets);
// The name of the built-in look `number` % 12.
std::string_view look_name(std::uint8_t number);
std::string_view manual_program_name();
std::string_view auto_program_name();
// The program combo's closed text.
std::string_view program_name(const project::FxProgram& program);

}  // namespace tarnis::app
