#include "lights/detect.hpp"

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "lights/bounds_walk.hpp"
#include "skp/model.hpp"
#include "util/log.hpp"

namespace tarnis::lights::detect {

namespace {

constexpr double kInchToMetre = 0.0254;
constexpr double kSmallLightMaxSide = 3.0;  // metres

// A round face that may be a lens, in the walked definition's frame.
struct Disc {
  glm::dvec3 centre;
  glm::dvec3 normal;  // unit length
  double radius;
};

// A face is round when its outer loop has more than 9 corners, all about as
// far from their centroid (within 12 % of the mean distance).
std::optional<Disc> round_face(const std::vector<glm::dvec3>& corners, const glm::dmat4& transform,
                               const glm::dvec3& normal) {
  if (corners.size() <= 9) return std::nullopt;
  glm::dvec3 centroid(0.0);
  for (const glm::dvec3& p : corners) centroid += p;
  centroid /= static_cast<double>(corners.size());
  double sum = 0.0;
  double lo = std::numeric_limits<double>::infinity();
  double hi = 0.0;
  for (const glm::dvec3& p : corners) {
    const double d = glm::length(p - centroid);
    sum += d;
    lo = std::min(lo, d);
    hi = std::max(hi, d);
  }
  const double mean = sum / static_cast<double>(corners.size());
  if (!(mean > 0.0 && hi - lo < 0.12 * mean)) return std::nullopt;
  const glm::dvec3 n = glm::dvec3(transform * glm::dvec4(normal, 0.0));
  const double length = glm::length(n);
  if (!(length > 1e-9)) return std::nullopt;
  return Disc{centroid, n / length, mean};
}

// The largest disc facing out of the box whose radius suits a lens; the
// first found among equal radii. Radii within a billionth of the box's side
// count as equal: the two caps of one cylinder, their corners listed in
// opposite orders, differ in the last bits of their mean radius.
std::optional<Disc> pick_lens(const std::vector<Disc>& discs, const DefinitionBounds& box) {
  const double side = std::max(box.largest_side(), 1e-6);
  const double same_radius = 1e-9 * side;
  const glm::dvec3 box_centre = (box.min + box.max) * 0.5;
  std::optional<Disc> best;
  for (const Disc& d : discs) {
    if (d.radius < 0.06 * side || d.radius > 0.45 * side) continue;
    if (!(glm::dot(d.centre - box_centre, d.normal) > 0.0)) continue;
    if (!best || d.radius > best->radius + same_radius) best = d;
  }
  return best;
}

}  // namespace

glm::dmat4 child_transform(const glm::dmat4& stored) {
  const double w = stored[3][3];
  return std::abs(w) > 1e-12 ? stored / w : stored;
}

BoundsWalk walk_bounds(const skp::SkpModel& model, std::uint32_t definition, std::uint64_t placement_budget,
                       bool find_lens) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  glm::dvec3 lo{kInf};
  glm::dvec3 hi{-kInf};

  struct Entry {
    glm::dmat4 transform;
    std::uint32_t definition;
    std::uint32_t depth;
  };
  // Children are pushed last to first, so that they are walked in placement
  // order, each with everything inside it before the next: among lens discs
  // of one radius the first in that order wins.
  std::vector<Entry> stack;
  if (definition < model.definitions.size()) stack.push_back({glm::dmat4(1.0), definition, 0});
  BoundsWalk walk;
  std::vector<glm::dvec3> corners;
  std::vector<Disc> discs;

  while (!stack.empty()) {
    if (stack.back().depth > 0) {
      if (walk.placements >= placement_budget) {
        walk.cut_short = true;
        break;
      }
      ++walk.placements;
    }
    const Entry entry = stack.back();
    stack.pop_back();
    const skp::SkpDefinition& def = model.definition(entry.definition);
    if (def.placed_wrapped_8000) continue;

    for (const skp::SkpFace& face : def.faces) {
      if (face.loops.empty()) continue;
      const bool may_be_disc = find_lens && face.loops.size() == 1 && face.loops.front().size() > 9;
      corners.clear();
      for (const skp::SkpLoopUse& use : face.loops.front()) {
        if (use.vertex >= def.vertices.size()) continue;
        const glm::dvec3 p = glm::dvec3(entry.transform * glm::dvec4(def.vertices[use.vertex], 1.0));
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
        if (may_be_disc) corners.push_back(p);
      }
      if (may_be_disc) {
        if (const std::optional<Disc> disc = round_face(corners, entry.transform, face.normal)) discs.push_back(*disc);
      }
    }

    if (entry.depth > kBoundsMaxDepth) continue;
    for (std::size_t i = def.instances.size(); i-- > 0;) {
      const skp::SkpInstance& inst = def.instances[i];
      if (inst.definition >= model.definitions.size()) continue;
      stack.push_back({entry.transform * child_transform(inst.transform), inst.definition, entry.depth + 1});
    }
  }

  if (lo.x <= hi.x) {
    walk.bounds.min = lo;
    walk.bounds.max = hi;
  }
  if (const std::optional<Disc> lens = pick_lens(discs, walk.bounds)) {
    walk.bounds.has_lens = true;
    walk.bounds.lens_centre = lens->centre;
    walk.bounds.lens_normal = lens->normal;
  }
  return walk;
}

double DefinitionBounds::largest_side() const {
  const glm::dvec3 size = max - min;
  return std::max({size.x, size.y, size.z});
}

DefinitionBounds definition_bounds(const skp::SkpModel& model, std::uint32_t definition,
                                   std::uint64_t placement_budget) {
  const BoundsWalk walk = walk_bounds(model, definition, placement_budget, true);
  if (walk.cut_short) {
    util::logger("tarnis::lights")
        ->warn("bounds of definition \"{}\" stopped after {} placements; its box may be too small",
               model.definition(definition).name, placement_budget);
  }
  return walk.bounds;
}

std::vector<bool> small_light_definitions(const skp::SkpModel& model, std::uint64_t walk_budget,
                                          std::uint64_t call_budget) {
  const std::size_t count = model.definitions.size();
  std::vector<bool> small(count, false);
  std::vector<std::uint32_t> queue;

  // Each bounds walk has its own budget, and all of them together share a
  // larger one: many fixtures placing the same runaway component must not
  // add up to a hang. Walks past the shared budget see the definition's own
  // faces only.
  std::uint64_t budget_left = call_budget;
  std::uint64_t cut_short = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const skp::SkpDefinition& def = model.definition(i);
    if (def.placed_wrapped_8000) continue;
    if (kind_from_name(def.name) == kind_code::kNotALight) continue;
    const BoundsWalk walk = walk_bounds(model, i, std::min(walk_budget, budget_left), false);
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
