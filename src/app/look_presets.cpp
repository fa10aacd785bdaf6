/*
 * Finds a blade count's place in kGlareShapes by a linear search, and scales values between
 * fractions and percentages.
 */
#include "app/look_presets.hpp"

namespace tarnis::app {

std::optional<std::size_t> glare_shape_index(std::uint32_t blades) {
  for (std::size_t i = 0; i < kGlareShapes.size(); ++i) {
    if (kGlareShapes[i].blades == blades) return i;
  }
  return std::nullopt;
}

float percent_of(float fraction) { return fraction * 100.0f; }

float fraction_of(float percent) { return percent / 100.0f; }

}  // namespace tarnis::app
