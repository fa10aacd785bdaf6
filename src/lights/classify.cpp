// Kinds per definition: the user's overrides, the name classifier, and how
// many lights a definition holds.

#include <string>
#include <unordered_map>

#include "lights/detect.hpp"
#include "project/lights_config.hpp"
#include "skp/model.hpp"
#include "util/text.hpp"

namespace tarnis::lights::detect {

namespace {

// The overrides as one lookup by trimmed name, for calls that ask about
// every definition: `not_lights` first, then the first `forced` entry of each
// name, as `kind_override` decides.
class OverrideTable {
 public:
  explicit OverrideTable(const project::LightsConfig& overrides) {
    // `emplace` keeps the entry already there, so the order of these two loops is the precedence:
    // a name in both lists stays not a light, and of two `forced` entries for one name the first
    // counts.
    for (const std::string& name : overrides.not_lights) kinds_.emplace(util::trim(name), kind_code::kNotALight);
    for (const auto& [name, kind] : overrides.forced) kinds_.emplace(util::trim(name), static_cast<std::uint8_t>(kind));
  }

  std::uint8_t operator()(std::string_view name) const {
    if (kinds_.empty()) return kind_code::kNoOverride;
    const auto it = kinds_.find(util::trim(name));
    return it == kinds_.end() ? kind_code::kNoOverride : it->second;
  }

 private:
  // The table must not outlive the overrides it was built from, nor may their strings change
  // meanwhile.
  std::unordered_map<std::string_view, std::uint8_t> kinds_;  // views into the LightsConfig
};

// Depth-first count that saturates at 2, since callers need only tell none, one and several apart.
// A definition placing two plain lamps reaches 1, then 2, and stops.
std::uint8_t count_at(const skp::SkpModel& model, std::uint32_t definition, std::span<const std::uint8_t> kinds,
                      NestedLightMemo& memo, std::uint32_t depth) {
  if (depth > kNestedLightMaxDepth) return 0;
  // An entry is set only once its definition is finished, so the first descent into a definition
  // that places itself is ended by the depth limit above, not by the memo.
  if (memo[definition]) return *memo[definition];
  std::uint32_t sum = 0;
  for (const skp::SkpInstance& inst : model.definition(definition).instances) {
    if (inst.definition >= model.definitions.size()) continue;
    sum += count_at(model, inst.definition, kinds, memo, depth + 1);
    // A child past the end of `kinds` adds nothing itself, though the lights inside it have been
    // counted.
    if (inst.definition < kinds.size() && kinds[inst.definition] != kind_code::kNotALight) ++sum;
    if (sum > 1) break;
  }
  // The sum can overshoot: at 1, a child that is a light and holds 2 more brings it to 4, stored
  // as 2.
  const auto count = static_cast<std::uint8_t>(std::min<std::uint32_t>(sum, 2));
  memo[definition] = count;
  return count;
}

}  // namespace

// Scans the lists for a single name. `OverrideTable` must give the same answers, so a change to
// the matching or precedence here belongs there too.
std::uint8_t kind_override(const project::LightsConfig& overrides, std::string_view name) {
  const std::string_view trimmed = util::trim(name);
  for (const std::string& entry : overrides.not_lights) {
    if (util::trim(entry) == trimmed) return kind_code::kNotALight;
  }
  for (const auto& [entry, kind] : overrides.forced) {
    if (util::trim(entry) == trimmed) return static_cast<std::uint8_t>(kind);
  }
  return kind_code::kNoOverride;
}

std::vector<std::uint8_t> classify_definitions(Definitions definitions, const project::LightsConfig& overrides) {
  const OverrideTable override_of(overrides);
  std::vector<std::uint8_t> kinds(definitions.size(), kind_code::kNotALight);
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    const skp::SkpDefinition& def = *definitions[i];
    // Checked before the overrides, so even a `forced` entry cannot make such a definition a
    // light.
    if (def.placed_wrapped_8000) continue;
    const std::uint8_t forced = override_of(def.name);
    kinds[i] = forced != kind_code::kNoOverride ? forced : kind_from_name(def.name);
  }
  return kinds;
}

std::vector<bool> excluded_definitions(Definitions definitions, const project::LightsConfig& overrides) {
  const OverrideTable override_of(overrides);
  std::vector<bool> excluded(definitions.size(), false);
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    // Looks at the overrides alone: a definition whose name simply matches no light is not
    // flagged.
    excluded[i] = override_of(definitions[i]->name) == kind_code::kNotALight;
  }
  return excluded;
}

std::uint8_t count_light_children(const skp::SkpModel& model, std::uint32_t definition,
                                  std::span<const std::uint8_t> kinds, NestedLightMemo& memo) {
  if (definition >= model.definitions.size()) return 0;
  // Grown before counting because `count_at` indexes it unchecked. Existing entries are kept, so a
  // memo may be reused only with the same model and the same `kinds`.
  if (memo.size() < model.definitions.size()) memo.resize(model.definitions.size());
  return count_at(model, definition, kinds, memo, 0);
}

}  // namespace tarnis::lights::detect
