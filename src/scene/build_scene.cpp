/*
 * Flattens a model's nested placements into a scene of mesh instances that share meshes, plus one
 * surface per screen. build_scene first summarises the definitions in parallel, then walks the
 * placements on one thread with an explicit stack, handing tags, material, paint and transform
 * down from the root. At a placement with geometry it assigns faces to screens by rule, picks or
 * registers a mesh variant and records an instance. Meshes and screen surfaces are built in
 * parallel after the walk; bounds, triangle count and the removal of undrawn instances come last
 * because they read the finished meshes.
 */
#include "scene/build_scene.hpp"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>

#include "scene/definition_mesh.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace tarnis::scene {

namespace {

// Children of placements at this depth are not visited.
constexpr std::uint32_t kMaxParentDepth = 48;

// A summary per definition, made once, that lets rule_holds_for_placement dismiss a screen without
// going through the faces again for each placement.
struct DefinitionUsage {
  std::vector<std::uint32_t> tags;       // distinct face tags, sorted
  std::vector<std::uint32_t> materials;  // distinct face materials (both sides), sorted
  bool has_plain_faces = false;          // a face with neither material
};

// One placement waiting on the walk's stack. Its tags, material and paint already include what it
// inherits from its ancestors, so it can be handled without them. The root has an empty path.
struct Entry {
  std::vector<std::uint32_t> tags;  // distinct instance tags from the root down
  ObjectPath path;
  std::optional<std::uint32_t> material;
  std::optional<std::uint32_t> paint;
  glm::dmat4 world{1.0};
  std::uint32_t definition = 0;
  std::uint32_t depth = 0;
};

// The recipe for one mesh. Its position in `variants` becomes the mesh's index in the scene, so
// entries may be appended during the walk but not reordered or removed.
struct MeshVariant {
  std::uint32_t definition = 0;
  std::vector<bool> mask;
  std::optional<std::uint32_t> paint;
};

// A screen rule with its tag or material looked up once.
struct ResolvedRule {
  ScreenRule::Kind kind = ScreenRule::Kind::Tag;
  std::optional<std::uint32_t> index;  // tag or material; none: selects nothing
  std::uint64_t instance = 0;
};

// Stands for a definition with a given mask and paint without copying the mask into the map's key.
// Two different masks may share a digest, so a key leads to a list of variants, not to a single
// one.
struct VariantKey {
  std::uint32_t definition = 0;
  std::uint64_t digest = 0;
  bool operator==(const VariantKey&) const = default;
};
struct VariantKeyHash {
  std::size_t operator()(const VariantKey& k) const {
    return static_cast<std::size_t>(k.digest ^ (std::uint64_t{k.definition} * 0x9E3779B97F4A7C15ULL));
  }
};

// FNV-1a with its fixed offset basis: the same digest on every run.
std::uint64_t mask_digest(const std::vector<bool>& mask, const std::optional<std::uint32_t>& paint) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  const auto add = [&h](std::uint8_t byte) {
    h ^= byte;
    h *= 0x100000001b3ULL;
  };
  const auto add_int = [&add](std::uint64_t v, int bytes) {
    // Shifting takes the low byte first whatever the machine's byte order.
    for (int i = 0; i < bytes; ++i) add(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  add_int(mask.size(), 8);
  for (const bool b : mask) add(b ? 1 : 0);
  // The presence byte keeps "no paint" apart from paint 0: the first adds the single byte 0, the
  // second adds 1 and then four zero bytes.
  add(paint ? 1 : 0);
  if (paint) add_int(*paint, 4);
  return h;
}

// Needs a sorted list, as usage_of leaves them. An Entry's tags are in path order and are
// therefore searched with std::find instead.
bool contains(const std::vector<std::uint32_t>& sorted, std::uint32_t value) {
  return std::binary_search(sorted.begin(), sorted.end(), value);
}

bool on_path(const ObjectPath& path, std::uint64_t id) { return std::find(path.begin(), path.end(), id) != path.end(); }

// A tag index past the end of `tag_hidden` counts as visible, so a short or empty vector hides
// nothing beyond what it covers.
bool tag_is_hidden(const std::vector<bool>& tag_hidden, std::optional<std::uint32_t> tag) {
  return tag && *tag < tag_hidden.size() && tag_hidden[*tag];
}

// TARNIS_DEBUG set to valid text; looked up on every use so it can be
// switched while the program runs.
bool debug_enabled() {
  const char* value = std::getenv("TARNIS_DEBUG");
  return value != nullptr && util::is_valid_utf8(value);
}

std::string bracketed(const std::vector<std::uint32_t>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(values[i]);
  }
  return out + "]";
}

DefinitionUsage usage_of(const skp::SkpDefinition& def) {
  DefinitionUsage u;
  for (const skp::SkpFace& face : def.faces) {
    if (face.tag) u.tags.push_back(*face.tag);
    if (face.front_material) u.materials.push_back(*face.front_material);
    if (face.back_material) u.materials.push_back(*face.back_material);
    // A face with a material on just one side is not plain, so it does not take the placement's
    // material in the rules.
    if (!face.front_material && !face.back_material) u.has_plain_faces = true;
  }
  for (auto* list : {&u.tags, &u.materials}) {
    std::sort(list->begin(), list->end());
    // std::unique drops only neighbouring duplicates, hence the sort before it.
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }
  return u;
}

std::vector<bool> visible_mask(const skp::SkpDefinition& def, const std::vector<bool>& tag_hidden) {
  std::vector<bool> mask(def.faces.size());
  for (std::size_t i = 0; i < def.faces.size(); ++i) {
    const skp::SkpFace& face = def.faces[i];
    mask[i] = !face.hidden() && !tag_is_hidden(tag_hidden, face.tag);
  }
  return mask;
}

// Looks names up before the walk, so that the rules compare indexes from then on. The first match
// wins: of two tags with the same name, the later one is not reached by a tag rule. For materials,
// an earlier entry that matches by display name beats a later one that matches by name.
std::vector<std::vector<ResolvedRule>> resolve_rules(const skp::SkpModel& model, std::span<const ScreenInput> screens) {
  std::vector<std::vector<ResolvedRule>> out(screens.size());
  for (std::size_t s = 0; s < screens.size(); ++s) {
    for (const ScreenRule& rule : screens[s].rules) {
      ResolvedRule r{rule.kind, std::nullopt, rule.instance};
      if (rule.kind == ScreenRule::Kind::Tag) {
        for (std::uint32_t t = 0; t < model.tags.size(); ++t) {
          if (model.tags[t].name == rule.name) {
            r.index = t;
            break;
          }
        }
      } else if (rule.kind == ScreenRule::Kind::Material) {
        for (std::uint32_t m = 0; m < model.materials.size(); ++m) {
          if (model.materials[m].name == rule.name || model.materials[m].display_name == rule.name) {
            r.index = m;
            break;
          }
        }
      }
      out[s].push_back(r);
    }
  }
  return out;
}

// A quick test that must hold whenever rule_holds_for_face could hold for some face here, or faces
// would be lost. It may also say yes in vain: a material used only on the backs of faces whose
// fronts have another one is in the usage list, yet no face is taken for it.
bool rule_holds_for_placement(const ResolvedRule& rule, const Entry& e, const DefinitionUsage& usage) {
  switch (rule.kind) {
    case ScreenRule::Kind::Tag:
      return rule.index && (std::find(e.tags.begin(), e.tags.end(), *rule.index) != e.tags.end() ||
                            contains(usage.tags, *rule.index));
    case ScreenRule::Kind::Material:
      // The check on the index comes first because two empty optionals compare equal: a rule whose
      // material was not found would otherwise select the plain faces of placements without a
      // material.
      return rule.index &&
             (contains(usage.materials, *rule.index) || (usage.has_plain_faces && e.material == rule.index));
    case ScreenRule::Kind::Instance:
      return on_path(e.path, rule.instance);
  }
  return false;
}

bool rule_holds_for_face(const ResolvedRule& rule, const Entry& e, const skp::SkpFace& face) {
  switch (rule.kind) {
    case ScreenRule::Kind::Tag:
      // The same guard as for materials: without it, a rule whose tag was not found would match
      // untagged faces.
      return rule.index &&
             (face.tag == rule.index || std::find(e.tags.begin(), e.tags.end(), *rule.index) != e.tags.end());
    case ScreenRule::Kind::Material: {
      // One material decides for the face: the front's, else the back's, else the one inherited
      // from the placement.
      const std::optional<std::uint32_t> effective = face.front_material  ? face.front_material
                                                     : face.back_material ? face.back_material
                                                                          : e.material;
      return rule.index && effective == rule.index;
    }
    case ScreenRule::Kind::Instance:
      return on_path(e.path, rule.instance);
  }
  return false;
}

}  // namespace

glm::dmat4 instance_child_transform(const glm::dmat4& stored) {
  double w = stored[3][3];
  // The upper three rows are divided by this element, so with 2 here a translation of 10 becomes 5
  // and a scale of 1 becomes 0.5. A value near zero is replaced by 1 to avoid dividing by it.
  if (std::abs(w) <= 1e-12) w = 1.0;
  glm::dmat4 child(1.0);
  for (int col = 0; col < 4; ++col) {
    for (int row = 0; row < 3; ++row) child[col][row] = stored[col][row] / w;
  }
  return child;  // row 3 stays (0, 0, 0, 1)
}

// Screens compete in the order of `screens`: a face goes to the first enabled one that has a
// matching rule and to no other. When `placement_budget` runs out, the scene is completed from the
// placements handled so far.
Scene build_scene(const skp::SkpModel& model, const std::optional<glm::dvec3>& viewer,
                  const std::vector<bool>& tag_hidden, std::span<const ScreenInput> screens, bool hide_screen_faces,
                  std::uint64_t placement_budget) {
  const auto started = std::chrono::steady_clock::now();
  Scene scene;
  const std::size_t def_count = model.definitions.size();

  // Pre-pass over the definitions, each job filling its own slot.
  std::vector<DefinitionUsage> usage(def_count);
  std::vector<std::vector<bool>> masks(def_count);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, def_count), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t d = r.begin(); d != r.end(); ++d) {
      // A null definition leaves its slot empty here and in `masks`; the walk skips such
      // definitions before reading either.
      if (model.definitions[d]) usage[d] = usage_of(*model.definitions[d]);
    }
  });
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, def_count), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t d = r.begin(); d != r.end(); ++d) {
      if (model.definitions[d]) masks[d] = visible_mask(*model.definitions[d], tag_hidden);
    }
  });

  const std::vector<std::vector<ResolvedRule>> rules = resolve_rules(model, screens);
  // Tags whose lower-cased name contains "led" switch the per-placement debug line on.
  std::vector<bool> led_tag(model.tags.size());
  for (std::size_t t = 0; t < model.tags.size(); ++t) {
    led_tag[t] = util::to_lower(model.tags[t].name).find("led") != std::string::npos;
  }

  std::vector<MeshVariant> variants;
  std::vector<std::optional<std::uint32_t>> plain_variant(def_count);  // own mask, no paint
  std::unordered_map<VariantKey, std::vector<std::uint32_t>, VariantKeyHash> variant_lookup;
  std::vector<std::vector<ScreenFaceRef>> screen_faces(screens.size());

  std::vector<Entry> stack;
  {
    Entry root;
    root.world = glm::dmat4(1.0);
    // This scale carries into the world matrices of all placements, so a model length of 100
    // becomes 2.54 in the scene.
    root.world[0][0] = root.world[1][1] = root.world[2][2] = 0.0254;
    root.definition = model.root;
    stack.push_back(std::move(root));
  }
  std::uint64_t processed = 0;
  std::vector<std::uint32_t> candidates;
  while (!stack.empty()) {
    // The depth limit alone does not bound the work: if each definition places the next one twice,
    // ten levels down there are already 1024 placements. Testing before counting means a budget of
    // 0 handles nothing.
    if (processed >= placement_budget) {
      util::logger("tarnis::scene")
          ->warn(
              "scene build stopped after {} placements: the model places its components within each other too "
              "many times; the rest of it is not drawn",
              processed);
      break;
    }
    ++processed;
    // Moved out before the pop, because the pushes below may reallocate the stack and would
    // invalidate a reference into it.
    Entry e = std::move(stack.back());
    stack.pop_back();
    if (e.definition >= def_count || !model.definitions[e.definition]) continue;
    const skp::SkpDefinition& def = *model.definitions[e.definition];

    // The children only read this entry, so they are pushed first and the
    // entry's path can then move into the scene.
    if (e.depth <= kMaxParentDepth) {
      // An entry at depth 48 still pushes its children, so depth 49 is drawn and nothing below it.
      // This also ends the descent into a definition that contains itself.
      for (const skp::SkpInstance& inst : def.instances) {
        // Skipping the instance here drops everything nested in it as well.
        if (inst.hidden || tag_is_hidden(tag_hidden, inst.tag)) continue;
        Entry child;
        child.tags = e.tags;
        if (inst.tag && std::find(child.tags.begin(), child.tags.end(), *inst.tag) == child.tags.end()) {
          child.tags.push_back(*inst.tag);
        }
        child.path.reserve(e.path.size() + 1);
        child.path = e.path;
        child.path.push_back(inst.id);
        // The nearest placement with a material of its own wins, and outer ones serve as fallback;
        // paint follows the same rule.
        child.material = inst.material ? inst.material : e.material;
        child.paint = inst.paint ? inst.paint : e.paint;
        // The parent's matrix stands on the left, so a point passes through the child's own
        // transform first and then outward to the root.
        child.world = e.world * instance_child_transform(inst.transform);
        child.definition = inst.definition;
        child.depth = e.depth + 1;
        stack.push_back(std::move(child));
      }
    }
    // A definition that only groups others needs no instance. Its children are already on the
    // stack, so leaving here does not lose them.
    if (def.faces.empty() && def.edges.empty()) continue;

    // Screens whose rules can hold anywhere in this placement.
    const DefinitionUsage& use = usage[e.definition];
    candidates.clear();
    std::optional<bool> led_on_path;
    for (std::uint32_t s = 0; s < screens.size(); ++s) {
      if (!screens[s].enabled) continue;
      for (const ResolvedRule& rule : rules[s]) {
        if (rule_holds_for_placement(rule, e, use)) {
          candidates.push_back(s);
          // One matching rule is enough, and stopping here keeps a screen from being listed twice.
          break;
        }
      }
      if (!led_on_path) {
        led_on_path = std::any_of(e.tags.begin(), e.tags.end(),
                                  [&](std::uint32_t t) { return t < led_tag.size() && led_tag[t]; });
      }
      if (*led_on_path && debug_enabled()) {
        // Printed once for each enabled screen, so the candidates shown are those found up to that
        // screen.
        std::fputs(fmt::format("dbg def {} '{}' anc {} cands {}\n", e.definition, def.name, bracketed(e.tags),
                               bracketed(candidates))
                       .c_str(),
                   stderr);
      }
    }

    // Faces handed to the first candidate screen that takes them.
    const std::vector<bool>& own_mask = masks[e.definition];
    std::vector<bool> mask;
    bool mask_changed = false;
    if (!candidates.empty()) {
      mask = own_mask;
      for (std::uint32_t f = 0; f < def.faces.size(); ++f) {
        // A face that is hidden, itself or by its tag, is not drawn and not given to a screen
        // either.
        if (!mask[f]) continue;
        const skp::SkpFace& face = def.faces[f];
        for (const std::uint32_t s : candidates) {
          const bool taken = std::any_of(rules[s].begin(), rules[s].end(),
                                         [&](const ResolvedRule& rule) { return rule_holds_for_face(rule, e, face); });
          if (!taken) continue;
          // The face is recorded for the screen whether or not it is hidden. Without
          // `hide_screen_faces` it stays in the ordinary mesh as well.
          screen_faces[s].push_back(ScreenFaceRef{e.definition, f, e.world});
          if (hide_screen_faces) {
            mask[f] = false;
            mask_changed = true;
          }
          break;
        }
      }
    }

    std::uint32_t variant = 0;
    // The plain case is looked up by definition alone, without copying or hashing a mask. A
    // changed mask has lost at least one face, so the other branch cannot register the same
    // variant again.
    if (!mask_changed && !e.paint) {
      std::optional<std::uint32_t>& cached = plain_variant[e.definition];
      if (!cached) {
        cached = static_cast<std::uint32_t>(variants.size());
        variants.push_back(MeshVariant{e.definition, own_mask, std::nullopt});
      }
      variant = *cached;
    } else {
      const std::vector<bool>& wanted = mask_changed ? mask : own_mask;
      std::vector<std::uint32_t>& list = variant_lookup[VariantKey{e.definition, mask_digest(wanted, e.paint)}];
      // Mask and paint are compared in full, so a digest collision costs a comparison and does not
      // give the wrong mesh.
      const auto found = std::find_if(list.begin(), list.end(), [&](std::uint32_t v) {
        return variants[v].mask == wanted && variants[v].paint == e.paint;
      });
      if (found != list.end()) {
        variant = *found;
      } else {
        variant = static_cast<std::uint32_t>(variants.size());
        variants.push_back(MeshVariant{e.definition, wanted, e.paint});
        list.push_back(variant);
      }
    }

    MeshInstance instance;
    // Rounded to float only here; the products along the path are taken in double, so the rounding
    // does not build up with depth.
    instance.world = glm::mat4(e.world);
    instance.mesh = variant;
    // Read before the path is pushed below, so it is the index that path will get.
    instance.path = static_cast<std::uint32_t>(scene.paths.size());
    // The inherited material travels with the instance and not with the variant, so placements
    // that differ only in it share one mesh.
    instance.material = e.material;
    scene.paths.push_back(std::move(e.path));
    scene.instances.push_back(instance);
  }
  // Release the walk's bookkeeping before the meshes are made.
  std::vector<Entry>().swap(stack);
  variant_lookup.clear();

  // Sized before the parallel loop so that each job writes its own slot and nothing is reallocated
  // meanwhile.
  scene.meshes.resize(variants.size());
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, variants.size(), 1), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t v = r.begin(); v != r.end(); ++v) {
          scene.meshes[v] = build_definition_mesh(model, variants[v].definition, variants[v].mask, variants[v].paint);
        }
      });
  if (debug_enabled()) {
    for (std::size_t s = 0; s < screens.size(); ++s) {
      std::fputs(fmt::format("dbg screen {} faces {}\n", s, screen_faces[s].size()).c_str(), stderr);
    }
  }
  scene.screens.resize(screens.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, screens.size(), 1),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t s = r.begin(); s != r.end(); ++s) {
                        // Disabled screens get a surface too, made from an empty face list, so
                        // indexes into `scene.screens` match those of `screens`.
                        scene.screens[s] = build_screen_surface(model.definitions, static_cast<std::uint32_t>(s),
                                                                screen_faces[s], screens[s], viewer);
                      }
                    });

  // Bounds and triangles of what is drawn.
  constexpr float kMax = std::numeric_limits<float>::max();
  // The box starts inside out, so the first point sets both ends. If it is still inside out after
  // the loops, nothing was drawn.
  glm::vec3 lo(kMax);
  glm::vec3 hi(-kMax);
  std::uint64_t triangles = 0;
  for (const MeshInstance& inst : scene.instances) {
    const SceneMesh& mesh = scene.meshes[inst.mesh];
    if (!mesh.drawn()) continue;
    // The three bits choose the maximum or minimum per axis: corner 5, binary 101, is max x, min
    // y, max z. All eight are transformed because a rotation can make any of them the outermost;
    // the result encloses the mesh but may be larger than its tightest box.
    for (int corner = 0; corner < 8; ++corner) {
      const glm::vec3 p((corner & 1) ? mesh.bounds_max.x : mesh.bounds_min.x,
                        (corner & 2) ? mesh.bounds_max.y : mesh.bounds_min.y,
                        (corner & 4) ? mesh.bounds_max.z : mesh.bounds_min.z);
      const glm::vec3 w(inst.world * glm::vec4(p, 1.0F));
      lo = glm::min(lo, w);
      hi = glm::max(hi, w);
    }
    // Counted per placement, so a mesh of 100 triangles placed three times adds 300.
    triangles += mesh.indices.size() / 3;
  }
  for (const ScreenSurface& surface : scene.screens) {
    for (const ScreenVertex& v : surface.vertices) {
      lo = glm::min(lo, v.position);
      hi = glm::max(hi, v.position);
    }
    triangles += surface.indices.size() / 3;
  }
  // An empty scene gets a box of side 20 around the origin, so that callers receive finite,
  // ordered bounds.
  if (lo.x > hi.x) {
    lo = glm::vec3(-10.0F);
    hi = glm::vec3(10.0F);
  }
  scene.bounds_min = lo;
  scene.bounds_max = hi;
  scene.triangle_count = triangles;

  // Only instances are removed. Meshes and paths keep their places, since the remaining instances
  // refer to them by index.
  std::erase_if(scene.instances, [&](const MeshInstance& inst) { return !scene.meshes[inst.mesh].drawn(); });

  scene.build_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  return scene;
}

}  // namespace tarnis::scene
