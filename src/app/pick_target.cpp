/*
 * Decodes a pick id and a depth into a screen index or a world point, and turns an object path
 * into labelled levels and a fixture. A path borrowed through fixture_path or instance_path is the
 * kind of input path_levels walks, and the levels it builds are what fixture_at_path matches
 * against. Indices are checked before use, and a failed check ends in an empty or shortened
 * answer. PlacementIndex alone keeps state between calls; the other functions depend only on their
 * arguments.
 */
#include "app/pick_target.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include <glm/mat4x4.hpp>
#include <glm/matrix.hpp>
#include <glm/vec4.hpp>

#include "lights/fixture_types.hpp"
#include "util/text.hpp"

namespace tarnis::app {

namespace {

constexpr std::uint32_t kScreenBit = 0x80000000u;

}  // namespace

std::string level_label(std::string_view instance_name, std::string_view definition_name) {
  const std::string_view name = util::trim(instance_name);
  const std::string_view definition = util::trim(definition_name);
  // With both names blank this returns an empty label.
  if (name.empty()) return std::string(definition);
  std::string label(name);
  if (!definition.empty()) {
    label += " (";
    label += definition;
    label += ')';
  }
  return label;
}

std::optional<std::size_t> screen_of_id(std::uint32_t id, std::size_t screen_count) {
  if ((id & kScreenBit) == 0) return std::nullopt;
  // With id 0x80000003, low is 3 and the index is 2: accepted for three screens, refused for two.
  const std::uint32_t low = id & ~kScreenBit;
  // Low bits 0 would be index −1: no screen is drawn with it.
  if (low == 0 || low - 1 >= screen_count) return std::nullopt;
  return static_cast<std::size_t>(low - 1);
}

std::optional<glm::dvec3> hit_point(const project::Camera& camera, std::uint32_t w, std::uint32_t h,
                                    std::uint32_t x, std::uint32_t y, std::uint32_t id, float depth) {
  // Zero w or h must be refused before the divisions below. The finite test turns away NaN and
  // infinity.
  if (id == 0 || w == 0 || h == 0 || !std::isfinite(depth) || !(depth > 0.0f)) return std::nullopt;
  // The float matrix the renderer drew with, inverted and applied in double.
  const glm::dmat4 inverse =
      glm::inverse(glm::dmat4(camera.view_proj(static_cast<float>(w) / static_cast<float>(h))));
  // The half moves from the pixel's corner to its centre: for w = 4, x = 0 gives -0.75 and x = 3
  // gives 0.75. Rows count downwards while device y grows upwards, so y is flipped: for h = 4, y =
  // 0 gives 0.75.
  const glm::dvec4 device(2.0 * (static_cast<double>(x) + 0.5) / static_cast<double>(w) - 1.0,
                          1.0 - 2.0 * (static_cast<double>(y) + 0.5) / static_cast<double>(h),
                          static_cast<double>(depth), 1.0);
  const glm::dvec4 p = inverse * device;
  // The inverse yields homogeneous coordinates, so the point needs the division by w. A w of zero
  // gives infinity or NaN, which the next test catches.
  const glm::dvec3 point = glm::dvec3(p) / p.w;
  if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) return std::nullopt;
  return point;
}

// The returned span borrows the fixture's own path, so it must not outlive the fixture list or a
// change to it.
std::optional<std::span<const std::uint64_t>> fixture_path(std::span<const lights::detect::DetectedFixture> fixtures,
                                                           std::optional<std::uint32_t> fixture) {
  if (!fixture || *fixture >= fixtures.size()) return std::nullopt;
  return std::span<const std::uint64_t>(fixtures[*fixture].path);
}

std::optional<std::span<const std::uint64_t>> instance_path(const scene::Scene& scene,
                                                            std::optional<std::uint32_t> instance) {
  if (!instance || *instance >= scene.instances.size()) return std::nullopt;
  // The instance holds only an index into the scene's path table, so it needs a range check of its
  // own.
  const std::uint32_t path = scene.instances[*instance].path;
  if (path >= scene.paths.size()) return std::nullopt;
  return std::span<const std::uint64_t>(scene.paths[path]);
}

// Both branches give the same answer, the first stored match; they differ only in cost. The
// definition is dereferenced at once, so it must not be null; path_levels checks that before
// calling.
std::optional<std::size_t> PlacementIndex::find(const std::shared_ptr<const skp::SkpDefinition>& definition,
                                                std::uint64_t id) {
  const auto& instances = definition->instances;
  // Positions are stored in 32 bits, so a list too long for them is scanned as well.
  if (instances.size() < min_placements_ || instances.size() > std::numeric_limits<std::uint32_t>::max()) {
    const auto it = std::find_if(instances.begin(), instances.end(),
                                 [id](const skp::SkpInstance& i) { return i.id == id; });
    if (it == instances.end()) return std::nullopt;
    return static_cast<std::size_t>(it - instances.begin());
  }
  // The same control block is the same definition: a new one made at a
  // freed one's address never matches a stale entry.
  const auto same = [&](const Entry& e) {
    // Ownership order can be compared without locking, even for an expired entry. The weak pointer
    // keeps the control block allocated, so its address can't be reused while the entry exists.
    return !e.definition.owner_before(definition) && !definition.owner_before(e.definition);
  };
  auto entry = std::find_if(entries_.begin(), entries_.end(), same);
  if (entry == entries_.end()) {
    // Dead entries are dropped only when a new index is built. The erase and the push_back can
    // both invalidate iterators, so entry is set afresh afterwards.
    std::erase_if(entries_, [](const Entry& e) { return e.definition.expired(); });
    Entry made{definition, {}};
    made.by_id.reserve(instances.size());
    for (std::size_t i = 0; i < instances.size(); ++i)
      made.by_id.emplace_back(instances[i].id, static_cast<std::uint32_t>(i));
    // Ids 7, 3, 7 at positions 0, 1, 2 become (3,1), (7,0), (7,2); a search from (7,0) then lands
    // on position 0.
    std::sort(made.by_id.begin(), made.by_id.end());
    entries_.push_back(std::move(made));
    entry = entries_.end() - 1;
  }
  // Ties sort by position: the first one found is the first stored.
  const auto it = std::lower_bound(entry->by_id.begin(), entry->by_id.end(),
                                   std::pair<std::uint64_t, std::uint32_t>{id, 0});
  // The search stops at the first pair not below the wanted one, which may belong to a larger id:
  // looking for 5 above would stop at (7,0).
  if (it == entry->by_id.end() || it->first != id) return std::nullopt;
  return static_cast<std::size_t>(it->second);
}

std::vector<PathLevel> path_levels(const skp::SkpModel& model, std::span<const std::uint64_t> path,
                                   PlacementIndex& index) {
  std::vector<PathLevel> levels;
  std::uint32_t definition = model.root;
  for (const std::uint64_t id : path) {
    if (definition >= model.definitions.size() || !model.definitions[definition]) break;
    const auto position = index.find(model.definitions[definition], id);
    if (!position) break;
    const skp::SkpInstance& placement = model.definitions[definition]->instances[*position];
    std::string_view definition_name;
    // A placement whose definition is missing still gets its level, labelled by its own name; the
    // check at the top of the next round then ends the walk.
    if (placement.definition < model.definitions.size() && model.definitions[placement.definition])
      definition_name = model.definitions[placement.definition]->name;
    std::string tag;
    // A tag index outside the model's table reads as no tag.
    if (placement.tag && *placement.tag < model.tags.size()) tag = util::trim(model.tags[*placement.tag].name);
    levels.push_back({level_label(placement.name, definition_name), id, std::move(tag)});
    definition = placement.definition;
  }
  return levels;
}

std::optional<FixtureHit> fixture_at_path(std::span<const PathLevel> levels,
                                          std::span<const project::TypeConfig> types,
                                          std::span<const lights::detect::FixtureGroup> groups,
                                          std::span<const lights::detect::DetectedFixture> fixtures) {
  const auto contains_pick = [&](const lights::detect::DetectedFixture& f) {
    // The length test must come first, because std::equal reads as many levels as the path has
    // ids. Path 5, 9 matches levels 5, 9, 12 but not level 5 alone.
    return !f.path.empty() && f.path.size() <= levels.size() &&
           std::equal(f.path.begin(), f.path.end(), levels.begin(),
                      [](std::uint64_t id, const PathLevel& level) { return id == level.id; });
  };
  // The first match in list order wins, even if a later fixture has a longer matching path.
  const auto found = std::find_if(fixtures.begin(), fixtures.end(), contains_pick);
  if (found == fixtures.end() || found->group >= groups.size()) return std::nullopt;
  const lights::detect::FixtureGroup& group = groups[found->group];
  // If the fixtures' groups run 0, 1, 0, 0 and the last one matched, two earlier ones share its
  // group and the number is 3.
  const auto number = static_cast<std::uint64_t>(
      1 + std::count_if(fixtures.begin(), found,
                        [&](const lights::detect::DetectedFixture& f) { return f.group == found->group; }));

  FixtureHit hit{.type_key = group.key, .name = group.name, .number = number};
  const auto type = std::find_if(types.begin(), types.end(),
                                 [&](const project::TypeConfig& t) { return t.key == group.key; });
  if (type != types.end()) {
    // Addresses follow from the ones before, so the list up to this
    // fixture is the group's list cut there; a group count smaller than
    // the number leaves the fixture without an entry.
    const auto starts = lights::fixture_addresses(*type, std::min<std::uint64_t>(group.count, number));
    // The number is at least 1, so the subtraction can't wrap. With a group count of 2 and number
    // 3, two addresses are asked for; if two come back, index 2 is outside and the pair stays 0,
    // 0.
    if (number - 1 < starts.size()) std::tie(hit.universe, hit.address) = starts[number - 1];
  }
  return hit;
}

}  // namespace tarnis::app
