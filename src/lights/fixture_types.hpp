#pragma once
// Fixture types as the lights use them: the DMX footprint of a type, where
// each of its fixtures starts in DMX, and the type a newly detected group
// gets by its kind.
//
// Addresses: the type's patch gives fixture i its (universe, address) when it
// has an entry i; every other fixture starts right after the one before it,
// or at address 1 of the next universe when it would not fit. Universes run
// from 1 to 63999 and start addresses from 1 to the last one at which the
// whole footprint fits in 512 channels; values outside are pulled in.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "project/fixture_types.hpp"

namespace tarnis::lights {

namespace detect {
struct FixtureGroup;
}

inline constexpr std::uint16_t kLastUniverse = 63999;

// (universe, address), as in TypeConfig::patch.
using DmxStart = std::pair<std::uint16_t, std::uint16_t>;

// The number of channels in the type's channel text; at least 1.
std::uint32_t footprint(const project::TypeConfig& type);

// The last start address at which the footprint fits: 513 - footprint, at
// least 1.
std::uint16_t last_address(const project::TypeConfig& type);

// The type a group gets when the project has none for it: optics, colour and
// channels by the group's kind, power, laser colour and matrix cells from
// its name, DMX universe 1, address 1. A kind code past Laser is taken as
// Spot.
project::TypeConfig default_for_group(const detect::FixtureGroup& group);

// The DMX start of each of fixtures 0 .. count - 1 of the type, in the order
// of the group's fixtures.
std::vector<DmxStart> fixture_addresses(const project::TypeConfig& type, std::size_t count);
// The same for a type whose footprint is already known (`channel_count`,
// at least 1): a long channel text is then not read again.
std::vector<DmxStart> fixture_addresses(const project::TypeConfig& type, std::size_t count,
                                        std::uint32_t channel_count);

// Element `index` of fixture_addresses(type, index + 1), without the list:
// constant time whatever the index.
DmxStart fixture_address(const project::TypeConfig& type, std::uint64_t index);
// The same with the type's footprint counted already, for callers that read
// several addresses of a type whose channel text may be long.
DmxStart fixture_address(const project::TypeConfig& type, std::uint64_t index, std::uint32_t channel_count);

// The optics, white and channel list a type of `kind` starts with.
struct KindDefaults {
  float angle = 0.0F;
  std::array<float, 2> zoom{};
  float flux = 0.0F;
  glm::vec3 color{1.0F};  // sRGB 0..1
  const char* channels = "";
};
KindDefaults kind_defaults(project::FixtureKind kind);

}  // namespace tarnis::lights
