#pragma once
// Singers and dancers on the stage deck. They are crowd figures appended to
// the audience's three figure lists, so the audience's drawing and posing
// serve them too; the singers' positions go back to the show, which aims the
// follow lights at them.

#include <glm/vec3.hpp>

#include <cstdint>
#include <vector>

#include "crowd_layout/looks.hpp"
#include "project/audience.hpp"
#include "project/frames.hpp"

namespace tarnis::performers {

struct StageArea;

// One place of the automatic layout.
struct LayoutPlacement {
  glm::vec3 position{0.0F};  // world, metres: feet on the deck
  std::uint8_t kind = 0;     // 1 singer, 0 dancer
};

// The automatic layout on the deck: singers in front (at most 4), dancers in
// rows behind them (at most 24). Empty when `enabled` is off or the deck has
// no row with room at lateral 0.
std::vector<LayoutPlacement> layout(const project::PerformerSettings& settings, const StageArea& area);

// Appends the performers (the custom list when it is not empty, else the
// automatic layout) to the audience's lists: 0 men, 1 women, 2 women in a
// dress. Skin tones and body sizes follow `seed` (the audience seed); places
// do not. Returns the singers' world positions; nothing when `enabled` is off.
std::vector<glm::vec3> place_performers(crowd_layout::CrowdLists& lists, const project::PerformerSettings& settings,
                                        const StageArea& area, std::uint32_t seed);

// The automatic layout as editable performer records, as if `enabled` were on.
std::vector<project::Performer> positions_for(const project::PerformerSettings& settings, const StageArea& area);

// Layout places as performer records measured in `frame` (lateral `x`,
// distance `d`), with the looks the automatic placing gives them.
std::vector<project::Performer> custom_from_layout(const std::vector<LayoutPlacement>& placements,
                                                   const project::PerformerSettings& settings,
                                                   const project::ScreenFrame& frame);

}  // namespace tarnis::performers
