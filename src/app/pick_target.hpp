#pragma once
// What a select-object pick in the 3D view found, as the "Chọn vật thể"
// popup shows it, and the pure steps that make it from the renderer's
// answer: the LED screen an id names, the world point under the pixel, the
// chain of model objects down to the picked placement and the light fixture
// that placement belongs to. ObjectEditing::pick_at_pixel (work/picking.cpp) strings them
// together; each step here fails quietly (an empty or absent answer), since
// ids come from the GPU and indices from tables a rebuild may replace.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "lights/detect.hpp"
#include "project/camera.hpp"
#include "project/fixture_types.hpp"
#include "scene/scene.hpp"
#include "skp/model.hpp"

namespace tarnis::app {

// One placement of the picked chain.
struct PathLevel {
  std::string label;    // shown text (level_label), never a format string
  std::uint64_t id = 0;  // the instance identifier: one element of the object path
  std::string tag;       // the instance's tag name trimmed; empty without a tag

  bool operator==(const PathLevel&) const = default;
};

// The light fixture a picked placement belongs to.
struct FixtureHit {
  std::string type_key;     // the group's key, as TypeConfig::key names it
  std::string name;         // the group's display name
  std::uint64_t number = 0;  // place within its group in the engine's order, from 1
  std::uint16_t universe = 0;  // DMX patch; both 0 without a type or a patch entry
  std::uint16_t address = 0;

  bool operator==(const FixtureHit&) const = default;
};

// The last pick's answer; the popup is shown while ObjectEditing::pick_target() holds one.
struct PickTarget {
  // The picked LED screen's index in the project's screen list; none for a
  // model object.
  std::optional<std::size_t> screen;
  std::vector<PathLevel> levels;     // outermost first; empty for a screen
  std::optional<FixtureHit> fixture;  // absent for a screen
  // World metres; computed in double precision from the pixel's depth, and
  // absent when the depth gave none.
  std::optional<glm::dvec3> hit;
  glm::vec2 pointer{0.0f};  // interface points where the pick was made: the popup's place

  bool operator==(const PickTarget&) const = default;
};

// The label of a placement: its name, then a blank and its definition's
// name in parentheses, when it has a name; else the definition's name.
// Names are trimmed (a blank name is no name); a named instance of a
// definition without a name reads as its name alone.
std::string level_label(std::string_view instance_name, std::string_view definition_name);

// The LED screen a pick id names: the id carries the screen bit and its low
// 31 bits are the index + 1. None for any other id, for low bits 0, and for
// an index not below `screen_count`.
std::optional<std::size_t> screen_of_id(std::uint32_t id, std::size_t screen_count);

// The world point (metres) under the centre of pixel (x, y) of a w × h view
// of `camera` at normalised device depth `depth`: the device point taken
// back through the inverse of the camera's view_proj for the aspect w / h
// (the one the renderer picked with). None for id 0, a depth that is not
// greater than 0 or not finite, an empty view, or a result that is not
// finite.
std::optional<glm::dvec3> hit_point(const project::Camera& camera, std::uint32_t w, std::uint32_t h,
                                    std::uint32_t x, std::uint32_t y, std::uint32_t id, float depth);

// The object path of light fixture `fixture` (Renderer::picked_fixture's
// answer, an index into the engine's fixtures); none when out of range.
std::optional<std::span<const std::uint64_t>> fixture_path(std::span<const lights::detect::DetectedFixture> fixtures,
                                                           std::optional<std::uint32_t> fixture);

// The object path of scene mesh instance `instance` (Renderer::picked_instance's
// answer); none when the instance or its path index is out of range.
std::optional<std::span<const std::uint64_t>> instance_path(const scene::Scene& scene,
                                                            std::optional<std::uint32_t> instance);

// Placements by identifier for the chain walk. A definition with at least
// `min_placements` placements (a venue's root may hold 100,000) is indexed
// on its first look-up and the index kept while that definition lives, so
// later picks skip the scan; smaller ones are scanned. Definitions are
// immutable and shared between a model and its edited copies, so an index
// stays right for as long as its definition exists.
class PlacementIndex {
 public:
  explicit PlacementIndex(std::size_t min_placements = 1024) : min_placements_(min_placements) {}
  // The position of the first placement with `id` among `definition`'s, in
  // stored order; none when no placement has it.
  std::optional<std::size_t> find(const std::shared_ptr<const skp::SkpDefinition>& definition, std::uint64_t id);

 private:
  struct Entry {
    std::weak_ptr<const skp::SkpDefinition> definition;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> by_id;  // (id, position), ascending
  };
  std::size_t min_placements_;
  std::vector<Entry> entries_;
};

// The chain of placements `path` names in `model`, from the root
// definition down: each identifier is looked up among the current
// definition's placements in stored order; the walk stops at the first one
// not found (or a definition missing from the model), keeping the levels
// found before it.
std::vector<PathLevel> path_levels(const skp::SkpModel& model, std::span<const std::uint64_t> path,
                                   PlacementIndex& index);

// The light fixture of the picked chain: the first of `fixtures` (the light
// engine's list, a group's fixtures in the engine's order) whose own path is
// not empty and is a prefix of the levels' identifiers. Its number counts
// the earlier fixtures of its group; its DMX pair is its entry of
// lights::fixture_addresses for the first type whose key is the group's
// key (0, 0 without such a type or entry). None when no fixture matches or
// the match names no group.
std::optional<FixtureHit> fixture_at_path(std::span<const PathLevel> levels,
                                          std::span<const project::TypeConfig> types,
                                          std::span<const lights::detect::FixtureGroup> groups,
                                          std::span<const lights::detect::DetectedFixture> fixtures);

}  // namespace tarnis::app
