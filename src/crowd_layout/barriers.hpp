#pragma once
// Crowd barriers of a stage model: the steel sections and fences that enclose
// where the audience stands, reduced to plan segments in world metres, with
// the height of the ground they stand on.
//
// The walk starts at the model root with the inches-to-metres scale and goes
// down the placements:
// - a placement is a barrier when its definition, its tag or its own name
//   names one (`is_barrier_name`); everything below a barrier belongs to it;
// - outside barriers, only faces on a barrier tag count, and the walk enters
//   a placement only when something below it can be a barrier;
// - every visible face of a barrier gives the plan edges of its outer loop.
//
//   const BarrierSet set = crowd_layout::find_barriers(model, stage::tag_hidden_flags(project, model));
//   // set.segments feed crowd_layout::barrier_pens; set.bottom is the ground under them
//
// The model comes from a file and may be crafted: the walk is bounded by
// depth, by segments (kMaxSegments) and by work (BarrierLimits). Past a bound
// the result is what was found so far, and one warning goes to the
// "tarnis::crowd_layout" logger.

#include <glm/mat4x4.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "scene/build_scene.hpp"
#include "skp/model.hpp"

namespace tarnis::crowd_layout {

// A model transform in double precision, column-major; elements 12, 13 and 14
// (column 3) are the translation. The product of two is glm's `*`.
using Mat4d = glm::dmat4;

// One straight barrier edge in plan: world metres, x and y.
struct BarrierSegment {
  float x0 = 0.0F;
  float y0 = 0.0F;
  float x1 = 0.0F;
  float y1 = 0.0F;

  bool operator==(const BarrierSegment&) const = default;
};

struct BarrierSet {
  std::vector<BarrierSegment> segments;  // in the order the walk found them
  // World z (metres) of the ground under the barriers: the median of the
  // lowest points of the barrier placements (the upper middle for an even
  // count); none when no barrier was found.
  std::optional<float> bottom;

  bool operator==(const BarrierSet&) const = default;
};

// The walk collects at most this many segments.
inline constexpr std::uint64_t kMaxSegments = 3'000'000;

// Work budgets of one `find_barriers` call. The walk is not memoised (each
// placement has its own transform), so a component placing its child ten
// times per level is 10^40 placements forty levels down; these bounds keep
// such a model to a fraction of a second.
struct BarrierLimits {
  std::uint64_t placements = scene::kPlacementBudget;  // placements walked
  // Placements visited while measuring the lowest points of barriers, over
  // all of them together.
  std::uint64_t lowest_point_visits = 4'000'000;
};

// Whether a definition, tag or instance name names a crowd barrier: one of
// its words (after `util::normalised_name`) is "rao", "barrier(s)",
// "barricade(s)", "fence(s)", "fencing" or "mojo", or the normalised text
// contains "hangrao", "crowd control" or "crowdbarrier".
// "Hàng rào", "Mojo barrier 2m" and "HangRao01" are barriers;
// "CrowdControl_01" and "Barrierless" are not.
bool is_barrier_name(std::string_view name);

// The model's crowd barriers. `tag_hidden` holds one flag per model tag, as
// `stage::tag_hidden_flags` gives them; a tag past the list is shown.
// Hidden placements, placements on hidden tags and hidden faces give nothing;
// a definition placed through the 8000 container is left out.
//
// With TN_DEBUG_BARRIERS set (even empty), writes the spread of the collected
// bottom heights to standard error:
//   barrier bottoms n=5 p0 0.00 p10 0.00 p50 0.10 p90 0.10 p100 0.20
// Never fails; single-threaded; the model is only read.
BarrierSet find_barriers(const skp::SkpModel& model, const std::vector<bool>& tag_hidden,
                         const BarrierLimits& limits = {});

}  // namespace tarnis::crowd_layout
