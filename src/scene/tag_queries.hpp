#pragma once
// How much geometry a tag or a placed component really has, and where it
// lies: read-only measurements on the stage model in world metres, used to
// judge screen candidates found by name.

#include <glm/vec3.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "scene/build_scene.hpp"
#include "skp/model.hpp"

namespace tarnis::scene {

struct Box3 {
  glm::dvec3 min{0.0};
  glm::dvec3 max{0.0};
};

// Boxes of definitions with everything placed inside them, per definition
// index, kept for one run of queries.
using BoundsCache = std::unordered_map<std::uint32_t, std::optional<Box3>>;

// Where one tag's geometry lies, a flag per definition index.
struct TagReach {
  std::vector<bool> faces;    // the definition's own faces carry the tag
  std::vector<bool> reaches;  // faces or instances carrying it, at any depth below
  // Per definition, the indices (ascending) of its instances that carry one
  // of the tags asked for together or place a definition reaching one:
  // shared by those tags, so a walk skips the placements of everything else.
  std::shared_ptr<const std::vector<std::vector<std::uint32_t>>> placements;
};

// Boxes on one tag that lie close to each other.
struct BoxGroup {
  std::vector<std::uint64_t> ids;  // placing instances (0: the root), first appearance first
  glm::dvec3 min{0.0};
  glm::dvec3 max{0.0};
};

// Total area (m²) of the visible faces on `tag`: faces carrying the tag and
// every visible face below an instance carrying it. Faces smaller than
// `min_face_area` do not count; holes are not subtracted. The walk stops (and
// returns what it has) past depth 40, 400,000 placements or 1,000,000 m².
double tag_face_area(const skp::SkpModel& model, std::uint32_t tag, const std::vector<bool>& tag_hidden,
                     double min_face_area);

// Half the area (m²) of the visible faces below `instance`, placed by its own
// transform only. Stops past depth 32, 50,000 placements or 100,000 m².
double instance_face_area(const skp::SkpModel& model, const skp::SkpInstance& instance,
                          const std::vector<bool>& tag_hidden, double min_face_area);

// The geometry on `tag` as world boxes, joined into groups where boxes lie
// within `gap` metres of each other; sorted by the x of their minimum. An
// instance on the tag counts whole. The walk visits at most
// `placement_budget` placements (a component placing itself more than once
// would otherwise multiply them at every level) and logs a warning when it
// stops there.
std::vector<BoxGroup> tag_boxes(const skp::SkpModel& model, std::uint32_t tag, const std::vector<bool>& tag_hidden,
                                double gap, std::uint64_t placement_budget = kPlacementBudget);
// The same with `reach`, what definitions_reaching_tags found for `tag`:
// a detection asking for many tags reads the model once for all of them,
// and each tag's walk reads only the faces of definitions that carry it.
std::vector<BoxGroup> tag_boxes(const skp::SkpModel& model, std::uint32_t tag, const std::vector<bool>& tag_hidden,
                                double gap, const TagReach& reach, std::uint64_t placement_budget = kPlacementBudget);

// Per tag of `tags`, which definitions carry it on their own faces and which
// hold geometry on it somewhere below them (faces or instances carrying it,
// at any depth): one pass over the model's faces and placements for all tags.
std::vector<TagReach> definitions_reaching_tags(const skp::SkpModel& model, std::span<const std::uint32_t> tags);

// The box, in the definition's own frame (inches), of its vertices and of
// everything placed inside it to 32 levels, hidden or not. Nothing when it
// holds no vertex at all.
std::optional<Box3> instance_bounds(const skp::SkpModel& model, std::uint32_t definition, BoundsCache& cache,
                                    std::uint32_t depth = 0);

}  // namespace tarnis::scene
