#include "stage/detect_screens.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include "lights/detect.hpp"
#include "mapping/screen_names.hpp"
#include "project/project.hpp"
#include "scene/tag_queries.hpp"
#include "skp/model.hpp"
#include "util/names.hpp"
#include "util/text.hpp"

namespace tarnis::stage {

using project::InstanceRule;
using project::MaterialRule;
using project::Project;
using project::ScreenConfig;
using project::ScreenKind;
using project::ScreenRule;
using project::TagRule;

namespace {

// Gauze and kabuki tags need at least this much fabric, counting only faces
// of the smallest size below.
constexpr double kFabricMinArea = 4.0;       // m²
constexpr double kFabricMinFaceArea = 0.5;   // m²
// Geometry on one tag further apart than this makes separate screens.
constexpr double kTagClusterGap = 1.5;       // m
// A component named like a screen needs this much face area.
constexpr double kComponentMinArea = 1.0;    // m²
constexpr double kComponentMinFaceArea = 0.05;  // m²
// Bounds of the component walk.
constexpr std::uint32_t kComponentMaxDepth = 40;
constexpr std::uint64_t kComponentMaxVisits = 300'000;
constexpr std::size_t kComponentMaxCandidates = 128;

bool tag_hidden_at(const std::vector<bool>& hidden, std::optional<std::uint32_t> tag) {
  return tag && *tag < hidden.size() && hidden[*tag];
}

std::string trimmed(std::string_view text) { return std::string(util::trim(text)); }

// "IMAG" and 2 give "IMAG 2".
std::string numbered_name(std::string_view base, std::size_t number) {
  std::string name(base);
  name.push_back(' ');
  name.append(std::to_string(number));
  return name;
}

// Whether a tag name names a curtain (which would hide the stage).
bool is_curtain_name(std::string_view name) {
  const std::string t = util::normalised_name(name);
  return t.find("rem ") != std::string::npos || util::trim(t) == "rem" || t.starts_with("rem") ||
         t.find("curtain") != std::string::npos || t.find("man che") != std::string::npos;
}

bool has_tag_rule(const std::vector<ScreenConfig>& screens, std::string_view name) {
  for (const ScreenConfig& s : screens) {
    for (const ScreenRule& r : s.rules) {
      if (const auto* tag = std::get_if<TagRule>(&r); tag && tag->name == name) return true;
    }
  }
  return false;
}

std::unordered_set<std::uint64_t> instance_rule_ids(const std::vector<ScreenConfig>& screens) {
  std::unordered_set<std::uint64_t> ids;
  for (const ScreenConfig& s : screens) {
    for (const ScreenRule& r : s.rules) {
      if (const auto* inst = std::get_if<InstanceRule>(&r)) ids.insert(inst->id);
    }
  }
  return ids;
}

// Which tags carry geometry that is not part of a light fixture.
std::vector<bool> tags_outside_lights(const skp::SkpModel& model, const std::vector<bool>& light) {
  std::vector<bool> outside(model.tags.size(), false);
  const auto mark = [&](std::optional<std::uint32_t> tag, bool outside_lights) {
    if (outside_lights && tag && *tag < outside.size()) outside[*tag] = true;
  };
  for (std::uint32_t d = 0; d < model.definitions.size(); ++d) {
    const skp::SkpDefinition& def = model.definition(d);
    const bool def_light = light[d];
    for (const skp::SkpFace& face : def.faces) mark(face.tag, !def_light);
    for (const skp::SkpInstance& inst : def.instances) {
      const bool placed_light = inst.definition < light.size() && light[inst.definition];
      mark(inst.tag, !def_light && !placed_light);
    }
  }
  return outside;
}

// What the tag pass needs to know of one screen tag's geometry.
struct TagGeometry {
  bool enough_fabric = true;  // gauze and kabuki tags: enough face area
  std::vector<scene::BoxGroup> clusters;
};

std::size_t tag_pass(Project& project, const skp::SkpModel& model, const std::vector<bool>& hidden,
                     const std::vector<bool>& light) {
  // The visible tags named like screens.
  std::vector<std::uint32_t> named;
  std::vector<std::optional<ScreenKind>> kinds(model.tags.size());
  for (std::uint32_t t = 0; t < model.tags.size(); ++t) {
    if (hidden[t]) continue;
    const std::string& name = model.tags[t].name;
    kinds[t] = mapping::screen_kind_from_name(name);
    if (kinds[t] || mapping::is_screen_name(name)) named.push_back(t);
  }
  // Reading the model is the cost on a large venue: the two passes over
  // every face and placement (which tags carry anything outside the lights,
  // where each named tag lies) run side by side.
  std::vector<bool> outside_lights;
  std::vector<scene::TagReach> reach;
  tbb::parallel_invoke([&] { outside_lights = tags_outside_lights(model, light); },
                       [&] { reach = scene::definitions_reaching_tags(model, named); });
  // A tag with nothing on it outside the lights makes no screen.
  std::vector<std::uint32_t> candidates;
  std::vector<std::size_t> reach_at;
  for (std::size_t k = 0; k < named.size(); ++k) {
    if (!outside_lights[named[k]]) continue;
    candidates.push_back(named[k]);
    reach_at.push_back(k);
  }
  // The geometry walks, one per screen tag, spread over the cores before
  // the screens are made in tag order.
  std::vector<TagGeometry> geometry(candidates.size());
  tbb::parallel_for(std::size_t{0}, candidates.size(), [&](std::size_t i) {
    const std::uint32_t t = candidates[i];
    TagGeometry& g = geometry[i];
    if (kinds[t]) g.enough_fabric = scene::tag_face_area(model, t, hidden, kFabricMinFaceArea) >= kFabricMinArea;
    if (g.enough_fabric) g.clusters = scene::tag_boxes(model, t, hidden, kTagClusterGap, reach[reach_at[i]]);
  });

  std::unordered_set<std::uint64_t> used_ids = instance_rule_ids(project.screens);
  std::size_t created = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const std::uint32_t t = candidates[i];
    const std::string& name = model.tags[t].name;
    const std::optional<ScreenKind> kind = kinds[t];
    if (!geometry[i].enough_fabric) continue;
    if (has_tag_rule(project.screens, name)) continue;

    const std::vector<scene::BoxGroup>& clusters = geometry[i].clusters;
    bool taken = false;
    bool has_top_level = false;
    for (const scene::BoxGroup& c : clusters) {
      for (std::uint64_t id : c.ids) {
        taken = taken || used_ids.contains(id);
        has_top_level = has_top_level || id == 0;
      }
    }
    if (taken) continue;

    const auto add = [&](ScreenConfig screen) {
      if (kind) screen.kind = *kind;
      project.screens.push_back(std::move(screen));
      ++created;
    };
    if (clusters.size() >= 2 && !has_top_level) {
      const std::string base = trimmed(name);
      for (std::size_t n = 0; n < clusters.size(); ++n) {
        const std::vector<std::uint64_t>& ids = clusters[n].ids;
        std::vector<ScreenRule> rules;
        rules.reserve(ids.size());
        for (std::uint64_t id : ids) rules.emplace_back(InstanceRule{id});
        // A cluster always holds at least one box, so at least one rule.
        ScreenConfig screen = ScreenConfig::new_(numbered_name(base, n + 1), rules.front(),
                                                 project.comp_size[0], project.comp_size[1]);
        screen.rules = std::move(rules);
        used_ids.insert(ids.begin(), ids.end());
        add(std::move(screen));
      }
    } else {
      add(ScreenConfig::new_(name, TagRule{name}, project.comp_size[0], project.comp_size[1]));
    }
  }
  return created;
}

std::size_t component_pass(Project& project, const skp::SkpModel& model, const std::vector<bool>& hidden,
                           const std::vector<bool>& light) {
  struct Found {
    std::uint64_t id;
    std::string name;
  };
  std::vector<Found> found;
  struct Entry {
    std::uint32_t definition;
    std::uint32_t depth;
  };
  // A definition placed many times (props over a hall floor) is named once:
  // its name is read on the first placement only.
  std::vector<std::int8_t> definition_screen_named(model.definitions.size(), -1);
  const auto screen_named = [&](std::uint32_t d) {
    std::int8_t& known = definition_screen_named[d];
    if (known < 0) known = mapping::is_screen_name(model.definition(d).name) ? 1 : 0;
    return known == 1;
  };
  std::vector<Entry> stack;
  if (model.root < model.definitions.size()) stack.push_back({model.root, 0});
  std::uint64_t visited = 0;
  std::size_t candidates = 0;
  bool stop = false;
  while (!stack.empty() && !stop) {
    const Entry e = stack.back();
    stack.pop_back();
    if (e.depth > kComponentMaxDepth || visited >= kComponentMaxVisits) break;
    ++visited;
    for (const skp::SkpInstance& inst : model.definition(e.definition).instances) {
      if (inst.hidden || tag_hidden_at(hidden, inst.tag)) continue;
      if (inst.definition >= model.definitions.size() || light[inst.definition]) continue;
      std::optional<std::string_view> chosen;
      if (!inst.name.empty() && mapping::is_screen_name(inst.name)) {
        chosen = inst.name;
      } else if (screen_named(inst.definition)) {
        chosen = model.definition(inst.definition).name;
      }
      if (chosen) {
        // Each candidate costs an area walk: stop as soon as there are too
        // many, not only between definitions.
        if (++candidates > kComponentMaxCandidates) {
          stop = true;
          break;
        }
        if (scene::instance_face_area(model, inst, hidden, kComponentMinFaceArea) >= kComponentMinArea) {
          found.push_back({inst.id, trimmed(*chosen)});
          continue;
        }
      }
      stack.push_back({inst.definition, e.depth + 1});
    }
    // Entries deeper in the stack than the visits left can never be taken:
    // drop them, so a component placed many times inside itself cannot fill
    // the memory before the visit limit ends the walk.
    const std::uint64_t left = kComponentMaxVisits - visited;
    if (stack.size() > 2 * left + 1024) {
      stack.erase(stack.begin(), stack.end() - static_cast<std::ptrdiff_t>(left));
    }
  }

  std::unordered_map<std::string, std::size_t> total;
  for (const Found& f : found) ++total[f.name];
  std::unordered_map<std::string, std::size_t> numbered;
  for (const Found& f : found) {
    std::string name = f.name;
    if (total[f.name] > 1) name = numbered_name(name, ++numbered[f.name]);
    project.screens.push_back(ScreenConfig::new_(name, InstanceRule{f.id}, project.comp_size[0], project.comp_size[1]));
  }
  return found.size();
}

std::size_t material_pass(Project& project, const skp::SkpModel& model, const std::vector<bool>& hidden) {
  std::vector<bool> painted(model.materials.size(), false);
  const auto mark = [&](std::optional<std::uint32_t> material) {
    if (material && *material < painted.size()) painted[*material] = true;
  };
  for (const auto& def : model.definitions) {
    for (const skp::SkpFace& face : def->faces) {
      if (tag_hidden_at(hidden, face.tag)) continue;
      mark(face.front_material);
      mark(face.back_material);
    }
  }
  std::size_t created = 0;
  for (std::uint32_t m = 0; m < model.materials.size(); ++m) {
    const std::string& name = model.materials[m].name;
    if (!painted[m] || !mapping::is_screen_name(name)) continue;
    project.screens.push_back(
        ScreenConfig::new_(trimmed(name), MaterialRule{name}, project.comp_size[0], project.comp_size[1]));
    ++created;
  }
  return created;
}

}  // namespace

std::vector<bool> tag_hidden_flags(const Project& project, const skp::SkpModel& model) {
  std::vector<bool> flags(model.tags.size(), false);
  for (std::uint32_t t = 0; t < model.tags.size(); ++t) {
    const auto entry = project.tag_hidden.find(model.tags[t].name);
    flags[t] = entry != project.tag_hidden.end() ? entry->second : model.tag_hidden(t);
  }
  return flags;
}

std::vector<std::string> hide_curtain_tags(Project& project, const skp::SkpModel& model) {
  const std::vector<bool> hidden = tag_hidden_flags(project, model);
  std::vector<std::string> names;
  for (std::uint32_t t = 0; t < model.tags.size(); ++t) {
    const std::string& name = model.tags[t].name;
    if (!is_curtain_name(name) || mapping::screen_kind_from_name(name) || hidden[t]) continue;
    project.tag_hidden[name] = true;
    names.push_back(trimmed(name));
  }
  return names;
}

std::size_t detect_screens(Project& project, const skp::SkpModel& model) {
  const std::vector<bool> hidden = tag_hidden_flags(project, model);
  const std::vector<bool> light = lights::detect::small_light_definitions(model);
  std::size_t created = tag_pass(project, model, hidden, light);
  if (created > 0 || !project.screens.empty()) return created;
  created = component_pass(project, model, hidden, light);
  if (created > 0 || !project.screens.empty()) return created;
  return material_pass(project, model, hidden);
}

}  // namespace tarnis::stage
