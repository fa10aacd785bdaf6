#include "performers/stage_area.hpp"

#include <cmath>

namespace tarnis::performers {

bool StageArea::deck_cell(std::int64_t column, std::int64_t row) const {
  if (column < 0 || row < 0 || column >= static_cast<std::int64_t>(cols) || row >= static_cast<std::int64_t>(rows)) {
    return false;
  }
  const std::size_t index = static_cast<std::size_t>(column) + static_cast<std::size_t>(cols) * static_cast<std::size_t>(row);
  return index < cells.size() && cells[index] == 1;
}

bool StageArea::on_deck(float lateral, float distance, float radius) const {
  if (!(cell > 0.0F)) return false;
  const auto deck_at = [&](float lat, float dist) {
    const float c = std::floor((lat - lat0) / cell);
    const float r = std::floor((dist - dist0) / cell);
    // Also rejects NaN and values beyond any grid before converting.
    if (!(c >= 0.0F && c < static_cast<float>(cols) && r >= 0.0F && r < static_cast<float>(rows))) return false;
    return deck_cell(static_cast<std::int64_t>(c), static_cast<std::int64_t>(r));
  };
  return deck_at(lateral, distance) && deck_at(lateral - radius, distance) && deck_at(lateral + radius, distance) &&
         deck_at(lateral, distance - radius) && deck_at(lateral, distance + radius);
}

std::optional<float> StageArea::front_edge(float lateral, float half_span) const {
  std::optional<float> edge;
  for (std::uint32_t c = 0; c < cols; ++c) {
    const float centre = lat0 + (static_cast<float>(c) + 0.5F) * cell;
    if (!(std::abs(centre - lateral) <= half_span)) continue;
    for (std::uint32_t r = 0; r < rows; ++r) {
      if (!deck_cell(c, r)) continue;
      const float far = static_cast<float>(r + 1) * cell + dist0;
      if (!edge || far > *edge) edge = far;
    }
  }
  return edge;
}

}  // namespace tarnis::performers
