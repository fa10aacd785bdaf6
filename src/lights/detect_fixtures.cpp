// The fixture walk: which placements are lights, their groups, and their
// world position, size, axes and lens.

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "lights/bounds_walk.hpp"
#include "lights/detect.hpp"
#include "project/lights_config.hpp"
#include "skp/model.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace tarnis::lights::detect {

namespace {

constexpr double kInchToMetre = 0.0254;
// A rig carries parts longer than this and shorter than kRigPartMax (metres);
// the tag rule takes components of the same size range.
constexpr double kRigPartMin = 0.05;
constexpr double kRigPartMax = 1.6;
constexpr double kRigBodyMin = 2.5;  // metres

// Kind cache entries not yet set.
constexpr std::uint8_t kUnset = kind_code::kNoOverride;

// The column as a unit vector, or `fallback` when it is (nearly) zero or not
// finite. Long columns are scaled down first so that their squared length
// cannot overflow.
glm::vec3 unit_or(const glm::dvec3& v, const glm::vec3& fallback) {
  if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return fallback;
  const double length2 = glm::dot(v, v);
  if (length2 <= 1e-12) return fallback;
  if (std::isfinite(length2)) return glm::vec3(v / std::sqrt(length2));
  const double largest = std::max({std::abs(v.x), std::abs(v.y), std::abs(v.z)});
  return glm::vec3(glm::normalize(v / largest));
}

// Whether each component fits a 32-bit float; the conversion of one that does
// not is undefined.
bool fits_float(double v) { return std::abs(v) <= std::numeric_limits<float>::max(); }
bool fits_float(const glm::dvec3& v) { return fits_float(v.x) && fits_float(v.y) && fits_float(v.z); }

glm::dvec3 apply(const glm::dmat4& m, const glm::dvec3& p) { return glm::dvec3(m * glm::dvec4(p, 1.0)); }

// The name shown for a group: without the "3D_" and "3D " prefixes that
// model libraries put in front of names.
std::string display_name(std::string_view trimmed) {
  std::string_view rest = trimmed;
  while (rest.starts_with("3D_")) rest.remove_prefix(3);
  while (rest.starts_with("3D ")) rest.remove_prefix(3);
  rest = util::trim(rest);
  return std::string(rest.empty() ? trimmed : rest);
}

// Sort key: by group, then left to right, high to low, front to back, in
// 10 cm steps. Rounded as floating values: a cast of a far position to an
// integer would be undefined.
struct Order {
  std::uint64_t group;
  float x;
  float z;
  float y;
};

bool before(const Order& a, const Order& b) {
  if (a.group != b.group) return a.group < b.group;
  if (a.x != b.x) return a.x < b.x;
  if (a.z != b.z) return a.z > b.z;
  return a.y < b.y;
}

// Everything one call keeps per definition and per tag, and the result as it
// grows.
class Walker {
 public:
  Walker(const skp::SkpModel& model, const std::vector<bool>& tag_hidden, const project::LightsConfig& overrides)
      : model_(model),
        tag_hidden_(tag_hidden),
        codes_(classify_definitions(model.definitions, overrides)),
        user_excluded_(excluded_definitions(model.definitions, overrides)),
        places_(model.definitions.size()),
        nested_(model.definitions.size()),
        bounds_(model.definitions.size()),
        kind_cache_(model.definitions.size(), kUnset),
        rig_part_(model.definitions.size()),
        tag_kinds_(model.tags.size(), kUnset),
        part_counts_(model.definitions.size(), 0),
        group_of_(model.definitions.size()) {
    for (std::size_t d = 0; d < places_.size(); ++d) places_[d] = !model.definitions[d]->instances.empty();
  }

  // Steps through the model from its root, adding each light found to the
  // result. Stops after `budget` placements or kMaxFixtures lights.
  void walk(std::uint64_t budget);
  // The result, its fixtures sorted.
  DetectionResult finish();

 private:
  bool tag_is_hidden(const std::optional<std::uint32_t>& tag) const {
    return tag && *tag < tag_hidden_.size() && tag_hidden_[*tag];
  }
  const DefinitionBounds& bounds(std::uint32_t definition);
  double side_m(std::uint32_t definition) { return bounds(definition).largest_side() * kInchToMetre; }
  std::uint8_t tag_kind(std::uint32_t tag);
  std::optional<std::uint32_t> rig_part(std::uint32_t definition);
  void add_light(const project::ObjectPath& parent_path, std::uint64_t id, const glm::dmat4& transform,
                 std::uint32_t definition, std::uint8_t kind);

  const skp::SkpModel& model_;
  const std::vector<bool>& tag_hidden_;
  std::vector<std::uint8_t> codes_;
  std::vector<bool> user_excluded_;
  std::vector<bool> places_;  // the definition places anything
  NestedLightMemo nested_;
  std::vector<std::optional<DefinitionBounds>> bounds_;
  std::uint64_t bounds_budget_left_ = kFixtureBoundsPlacementBudget;
  std::uint64_t bounds_cut_short_ = 0;
  std::vector<std::uint8_t> kind_cache_;  // filled by the rig rule
  // Per definition: not yet asked, or the repeated part that makes it a rig
  // (none when it is not one).
  std::vector<std::optional<std::optional<std::uint32_t>>> rig_part_;
  std::vector<std::uint8_t> tag_kinds_;
  std::vector<std::uint32_t> part_counts_;  // scratch of rig_part, all 0 between calls

  DetectionResult result_;
  std::vector<Order> order_;  // one per fixture
  std::vector<std::optional<std::uint64_t>> group_of_;
  std::unordered_set<std::string> keys_;
  std::uint64_t found_ = 0;
  std::uint64_t not_finite_ = 0;
};

const DefinitionBounds& Walker::bounds(std::uint32_t definition) {
  std::optional<DefinitionBounds>& slot = bounds_[definition];
  if (!slot) {
    const BoundsWalk walk =
        walk_bounds(model_, definition, std::min(kBoundsPlacementBudget, bounds_budget_left_), true);
    bounds_budget_left_ -= walk.placements;
    bounds_cut_short_ += walk.cut_short ? 1 : 0;
    slot = walk.bounds;
  }
  return *slot;
}

std::uint8_t Walker::tag_kind(std::uint32_t tag) {
  if (tag_kinds_[tag] == kUnset) tag_kinds_[tag] = kind_from_name(model_.tags[tag].name);
  return tag_kinds_[tag];
}

// A long body carrying several copies of one small part is a rig of lights:
// the part placed most often (the first placed among equals) when it is
// placed at least twice, is 5 cm to 1.6 m long, the body is longer than
// 2.5 m and 3 parts, and the user has not declared the part not a light.
std::optional<std::uint32_t> Walker::rig_part(std::uint32_t definition) {
  std::optional<std::optional<std::uint32_t>>& slot = rig_part_[definition];
  if (slot) return *slot;
  slot.emplace();

  std::vector<std::uint32_t> first_placed;
  for (const skp::SkpInstance& inst : model_.definition(definition).instances) {
    if (inst.definition >= model_.definitions.size()) continue;
    if (model_.definition(inst.definition).placed_wrapped_8000) continue;
    if (part_counts_[inst.definition]++ == 0) first_placed.push_back(inst.definition);
  }
  std::uint32_t best = 0;
  std::uint32_t best_count = 0;
  for (const std::uint32_t part : first_placed) {
    if (part_counts_[part] > best_count) {
      best = part;
      best_count = part_counts_[part];
    }
  }
  for (const std::uint32_t part : first_placed) part_counts_[part] = 0;
  if (best_count < 2) return std::nullopt;

  const double part_side = side_m(best);
  if (!(part_side > kRigPartMin && part_side < kRigPartMax)) return std::nullopt;
  const double body_side = side_m(definition);
  if (!(body_side > kRigBodyMin && body_side > 3.0 * part_side)) return std::nullopt;
  if (user_excluded_[best]) return std::nullopt;
  *slot = best;
  return best;
}

void Walker::walk(std::uint64_t budget) {
  if (model_.root >= model_.definitions.size()) return;

  // The path of an entry is the path of the entry it was pushed from plus
  // its own instance; the stack is last in, first out, so when an entry is
  // taken, `path` still holds its parents' part.
  struct Entry {
    glm::dmat4 transform;
    std::uint32_t definition;
    std::uint32_t path_length;
    std::uint64_t id;  // of the entry's own instance; none for the root
  };
  glm::dmat4 root(1.0);
  root[0][0] = root[1][1] = root[2][2] = kInchToMetre;
  std::vector<Entry> stack{{root, model_.root, 0, 0}};
  project::ObjectPath path;
  std::uint64_t placements = 0;

  while (!stack.empty()) {
    const Entry entry = stack.back();
    stack.pop_back();
    if (entry.path_length > kFixtureMaxPathLength) continue;
    path.resize(entry.path_length);
    if (entry.path_length > 0) path.back() = entry.id;

    for (const skp::SkpInstance& inst : model_.definition(entry.definition).instances) {
      if (placements >= budget) {
        util::logger("tarnis::lights")
            ->warn(
                "fixture detection stopped after {} placements: the model places its components within each other "
                "too many times; {} lights found so far",
                placements, found_);
        return;
      }
      ++placements;
      if (inst.hidden || tag_is_hidden(inst.tag)) continue;
      const std::uint32_t d = inst.definition;
      if (d >= model_.definitions.size()) continue;

      // A container of several lights is never a light itself.
      const std::uint8_t nested = count_light_children(model_, d, codes_, nested_);
      const std::uint8_t code = kind_cache_[d] != kUnset ? kind_cache_[d] : codes_[d];
      std::uint8_t kind = nested > 1 ? kind_code::kNotALight : code;

      if (nested <= 1 && code != kind_code::kNotALight) {
        if (const std::optional<std::uint32_t> part = rig_part(d)) {
          if (kind_cache_[*part] == kUnset) {
            const std::uint8_t named = kind_from_name(model_.definition(*part).name);
            kind_cache_[*part] = named != kind_code::kNotALight ? named : code;
          }
          kind = kind_code::kNotALight;  // the walk goes on into the rig
        }
      }

      if (nested == 0 && kind == kind_code::kNotALight && inst.tag && *inst.tag < model_.tags.size() &&
          !user_excluded_[d]) {
        const std::uint8_t by_tag = tag_kind(*inst.tag);
        if (by_tag != kind_code::kNotALight) {
          const double side = side_m(d);
          if (side > kRigPartMin && side < kRigPartMax) kind = by_tag;
        }
      }

      if (kind == kind_code::kNotALight) {
        // Nothing to find inside a definition that places nothing.
        if (places_[d]) {
          stack.push_back({entry.transform * child_transform(inst.transform), d, entry.path_length + 1, inst.id});
        }
        continue;
      }
      add_light(path, inst.id, entry.transform * child_transform(inst.transform), d, kind);
      if (++found_ >= kMaxFixtures) {
        util::logger("tarnis::lights")
            ->warn("fixture detection stopped at {} lights: the model places its lights within each other too many "
                   "times",
                   found_);
        return;
      }
    }
  }
}

// `transform`: the light's definition frame (inches) to world metres.
void Walker::add_light(const project::ObjectPath& parent_path, std::uint64_t id, const glm::dmat4& transform,
                       std::uint32_t definition, std::uint8_t kind) {
  const DefinitionBounds& box = bounds(definition);
  const glm::dmat4& m = transform;
  const glm::dmat3 linear(m);
  // Only the first three rows act on positions, so the box maps affinely:
  // its half extents are the absolute linear part times the box's.
  const glm::dvec3 centre = apply(m, (box.min + box.max) * 0.5);
  const glm::dvec3 box_half = (box.max - box.min) * 0.5;
  glm::dvec3 half(0.0);
  for (int col = 0; col < 3; ++col) half += glm::abs(linear[col]) * box_half[col];
  const double size = glm::length(linear[0]) * box.largest_side();
  const glm::dvec3 lens_pos = box.has_lens ? apply(m, box.lens_centre) : glm::dvec3(0.0);
  // A light too far out (or at no number) would reach the light engine and
  // the renderer as infinities.
  if (!fits_float(centre) || !fits_float(half) || !fits_float(size) || !fits_float(lens_pos)) {
    ++not_finite_;
    return;
  }

  std::optional<std::uint64_t>& group = group_of_[definition];
  if (!group) {
    const std::string_view trimmed = util::trim(model_.definition(definition).name);
    FixtureGroup g;
    g.key = std::string(trimmed);
    const std::string suffix = "#" + std::to_string(definition);
    while (keys_.contains(g.key)) g.key += suffix;
    keys_.insert(g.key);
    g.name = display_name(trimmed);
    g.size = static_cast<float>(size);
    g.kind = kind;
    group = result_.groups.size();
    result_.groups.push_back(std::move(g));
  }
  ++result_.groups[*group].count;

  DetectedFixture& f = result_.fixtures.emplace_back();
  f.path.reserve(parent_path.size() + 1);
  f.path = parent_path;
  f.path.push_back(id);
  f.group = *group;
  f.id = id;
  f.centre = glm::vec3(centre);
  f.half = glm::vec3(half);
  if (box.has_lens) {
    f.has_lens = true;
    f.lens_pos = glm::vec3(lens_pos);
    f.lens_dir = unit_or(linear * box.lens_normal, {0.0F, 0.0F, 1.0F});
  }
  f.x_axis = unit_or(linear[0], {1.0F, 0.0F, 0.0F});
  f.y_axis = unit_or(linear[1], {0.0F, 1.0F, 0.0F});
  f.z_axis = unit_or(linear[2], {0.0F, 0.0F, 1.0F});
  order_.push_back({f.group, std::round(10.0F * f.centre.x), std::round(10.0F * f.centre.z),
                    std::round(10.0F * f.centre.y)});
}

DetectionResult Walker::finish() {
  std::vector<std::size_t> index(result_.fixtures.size());
  std::iota(index.begin(), index.end(), 0);
  std::stable_sort(index.begin(), index.end(),
                   [&](std::size_t a, std::size_t b) { return before(order_[a], order_[b]); });
  std::vector<DetectedFixture> sorted;
  sorted.reserve(index.size());
  for (const std::size_t i : index) sorted.push_back(std::move(result_.fixtures[i]));
  result_.fixtures = std::move(sorted);

  if (not_finite_ > 0) {
    util::logger("tarnis::lights")
        ->warn("{} lights left out: their positions are too far out or not numbers", not_finite_);
  }
  if (bounds_cut_short_ > 0) {
    util::logger("tarnis::lights")
        ->warn("{} light definitions were measured only in part: the model places its components within each "
               "other too many times",
               bounds_cut_short_);
  }
  return std::move(result_);
}

}  // namespace

DetectionResult detect_fixtures(const skp::SkpModel& model, const std::vector<bool>& tag_hidden,
                                const project::LightsConfig& overrides, std::uint64_t placement_budget) {
  Walker walker(model, tag_hidden, overrides);
  walker.walk(placement_budget);
  return walker.finish();
}

}  // namespace tarnis::lights::detect
