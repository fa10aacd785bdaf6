#pragma once
// The ground a map is drawn on, measured from the working copy.

#include <cstdint>
#include <vector>

#include "ledmap/map_model.hpp"
#include "ledmap/picture.hpp"

namespace tarnis::ledmap::analysis {

// The ground of a packed RGB picture: of near-white, near-black and the
// commonest unsaturated grey along its edge, the one the edge reaches most
// pixels of through pixels of its own; where the edge reaches none (screens
// that fill the picture to its edges), the commoner of near-white and
// near-black over the whole picture, dark when that ties too. Its noise is
// measured on its pixels along the picture's edge.
// `full`, the picture the working copy was shrunk from: a thin ground
// between a screen and the picture's edge (a strip's ends) shows in the
// working copy's edge only blended with the screen, as a light tint; the
// full-size picture's edge shows what was drawn there, and its colour
// decides the ground's where the two disagree.
Ground ground_of(const std::vector<std::uint8_t>& rgb, std::uint32_t w, std::uint32_t h,
                 const Picture* full = nullptr);

}  // namespace tarnis::ledmap::analysis
