#pragma once
// The ground a map is drawn on, measured from the working copy.

#include <cstdint>
#include <vector>

#include "ledmap/map_model.hpp"

namespace tarnis::ledmap::analysis {

// The ground of a packed RGB picture: the commonest of near-white,
// near-black and one unsaturated grey along its outer ring (the grey only
// when it holds half the ring), else the commoner of near-white and
// near-black over the whole picture (screens that fill the picture to its
// edges), dark when that ties too.
Ground ground_of(const std::vector<std::uint8_t>& rgb, std::uint32_t w, std::uint32_t h);

}  // namespace tarnis::ledmap::analysis
