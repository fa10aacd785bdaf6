#pragma once
// What kind of light a component or tag name describes, from its keywords.
// Kept apart from the rest of fixture detection so that low-level name tests
// (the LED screen test among them) can use it without the model types.

#include <cstdint>
#include <string_view>

namespace tarnis::lights::detect {

// Fixture kind codes, in the declaration order of the saved enumeration.
namespace kind_code {
inline constexpr std::uint8_t kSpot = 0;
inline constexpr std::uint8_t kBeam = 1;
inline constexpr std::uint8_t kWash = 2;
inline constexpr std::uint8_t kPar = 3;
inline constexpr std::uint8_t kBatten = 4;
inline constexpr std::uint8_t kStrobe = 5;
inline constexpr std::uint8_t kBlinder = 6;
inline constexpr std::uint8_t kFollow = 7;
inline constexpr std::uint8_t kMatrix = 8;
inline constexpr std::uint8_t kLaser = 9;
inline constexpr std::uint8_t kNotALight = 255;
// Only from the user's overrides: the overrides say nothing about the name.
inline constexpr std::uint8_t kNoOverride = 254;
}  // namespace kind_code

// The fixture kind code (0 to 9) that the name's keywords name, or 255 when
// the name names no light. Names may be Vietnamese with or without
// diacritics, English, maker and model names, in any case.
std::uint8_t kind_from_name(std::string_view name);

}  // namespace tarnis::lights::detect
