#include "lights/detect.hpp"

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "skp/model.hpp"
#include "util/log.hpp"

namespace tarnis::lights::detect {

namespace {

constexpr double kInchToMetre = 0.0254;
constexpr double kSmallLightMaxSide = 3.0;  // metres

// An instance's stored transform as a child-to-parent matrix: divided by its
// homogeneous weight unless that weight is nearly 0.
glm::dmat4 child_transform(const glm::dmat4& stored) {
  const double w = stored[3][3];
  return std::abs(w) > 1e-12 ? stored / w : stored;
}

struct BoundsWalk {
  DefinitionBounds bounds;
  std::uint64_t placements = 0;  // placements walked
  bool cut_short = false;        // the budget ended the walk
};

BoundsWalk walk_bounds(const skp::SkpModel& model, std::uint32_t definition, std::uint64_t placement_budget) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  glm::dvec3 lo{kInf};
  glm::dvec3 hi{-kInf};

  struct Entry {
    glm::dmat4 transform;
    std::uint32_t definition;
    std::uint32_t depth;
  };
  std::vector<Entry> stack;
  if (definition < model.definitions.size()) stack.push_back({glm::dmat4(1.0), definition, 0});
  BoundsWalk walk;

  while (!stack.empty() && !walk.cut_short) {
    const Entry entry = stack.back();
    stack.pop_back();
    const skp::SkpDefinition& def = model.definition(entry.definition);
    if (def.placed_wrapped_8000) continue;

    for (const skp::SkpFace& face : def.faces) {
      if (face.loops.empty()) continue;
      for (const skp::SkpLoopUse& use : face.loops.front()) {
        if (use.vertex >= def.vertices.size()) continue;
        const glm::dvec3 p = glm::dvec3(entry.transform * glm::dvec4(def.vertices[use.vertex], 1.0));
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
      }
    }

    if (entry.depth > kBoundsMaxDepth) continue;
    for (const skp::SkpInstance& inst : def.instances) {
      if (inst.definition >= model.definitions.size()) continue;
      if (walk.placements >= placement_budget) {
        walk.cut_short = true;
        break;
      }
      ++walk.placements;
      stack.push_back({entry.transform * child_transform(inst.transform), inst.definition, entry.depth + 1});
    }
  }

  if (lo.x <= hi.x) {
    walk.bounds.min = lo;
    walk.bounds.max = hi;
  }
  return walk;
}

}  // namespace

double DefinitionBounds::largest_side() const {
  const glm::dvec3 size = max - min;
  return std::max({size.x, size.y, size.z});
}

DefinitionBounds definition_bounds(const skp::SkpModel& model, std::uint32_t definition,
                                   std::uint64_t placement_budget) {
  const BoundsWalk walk = walk_bounds(model, definition, placement_budget);
  if (walk.cut_short) {
    util::logger("tarnis::lights")
        ->warn("bounds of definition \"{}\" stopped after {} placements; its box may be too small",
               model.definition(definition).name, placement_budget);
  }
  return walk.bounds;
}

std::vector<bool> small_light_definitions(const skp::SkpModel& model) {
  const std::size_t count = model.definitions.size();
  std::vector<bool> small(count, false);
  std::vector<std::uint32_t> queue;

  // Each bounds walk has its own budget, and all of them together share a
  // larger one: many fixtures placing the same runaway component must not
  // add up to a hang. Walks past the shared budget see the definition's own
  // faces only.
  std::uint64_t budget_left = kSmallLightsPlacementBudget;
  std::uint64_t cut_short = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const skp::SkpDefinition& def = model.definition(i);
    if (def.placed_wrapped_8000) continue;
    if (kind_from_name(def.name) == kind_code::kNotALight) continue;
    const BoundsWalk walk = walk_bounds(model, i, std::min(kBoundsPlacementBudget, budget_left));
    budget_left -= walk.placements;
    cut_short += walk.cut_short ? 1 : 0;
    const double side = walk.bounds.largest_side() * kInchToMetre;
    if (side > 0.0 && side < kSmallLightMaxSide) {
      small[i] = true;
      queue.push_back(i);
    }
  }
  if (cut_short > 0) {
    util::logger("tarnis::lights")
        ->warn("{} light definitions were measured only in part: the model places its components within each "
               "other too many times",
               cut_short);
  }

  // Everything placed inside a fixture is part of it. Each definition enters
  // the queue once, so a definition that places itself cannot loop.
  while (!queue.empty()) {
    const std::uint32_t index = queue.back();
    queue.pop_back();
    for (const skp::SkpInstance& inst : model.definition(index).instances) {
      if (inst.definition >= count || small[inst.definition]) continue;
      small[inst.definition] = true;
      queue.push_back(inst.definition);
    }
  }
  return small;
}

}  // namespace tarnis::lights::detect
