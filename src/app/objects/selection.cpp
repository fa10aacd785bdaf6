// The selection rules, labels and gizmo geometry of selection.hpp, and the
// walk that derives a selection's data from the scene.

#include "app/objects/selection.hpp"

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/vec4.hpp>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string_view>
#include <unordered_set>
#include <xmmintrin.h>

#include "edits/edits.hpp"
#include "edits/path_index.hpp"
#include "i18n/i18n.hpp"
#include "lights/detect.hpp"
#include "lights/kind_from_name.hpp"
#include "scene/scene.hpp"
#include "skp/model.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace tarnis::app::objects {

namespace {

using Ids = std::span<const std::uint64_t>;

bool starts_with(Ids prefix, Ids path) {
  return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

ObjectPath head(Ids path, std::size_t n) {
  return ObjectPath(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(n));
}

// A moving head (Spot, Beam or Wash group), which the show draws as a light
// in place of its model part: the rule of session::collect_moving_head_paths,
// asked here of the light engine's fixtures.
bool drawn_as_light(std::span<const lights::detect::FixtureGroup> groups, const lights::detect::DetectedFixture& f) {
  if (f.path.empty() || f.group >= groups.size()) return false;
  const std::uint8_t kind = groups[static_cast<std::size_t>(f.group)].kind;
  return kind == lights::detect::kind_code::kSpot || kind == lights::detect::kind_code::kBeam ||
         kind == lights::detect::kind_code::kWash;
}

// Paths as keys of a hash set without copying them.
struct IdsHash {
  using is_transparent = void;
  std::size_t operator()(Ids ids) const {
    std::size_t h = ids.size();
    for (const std::uint64_t id : ids) h = (h ^ std::hash<std::uint64_t>{}(id)) * 0x9E3779B97F4A7C15ULL;
    return h;
  }
};
struct IdsEqual {
  using is_transparent = void;
  bool operator()(Ids a, Ids b) const { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }
};

// The selected paths as a tree of identifiers, so that whether a scene path
// lies at or below a selected path costs one search per level it shares
// with the selection, however many paths are selected.
class PathTrie {
 public:
  explicit PathTrie(const std::vector<ObjectPath>& paths) {
    std::vector<Ids> sorted(paths.begin(), paths.end());
    std::sort(sorted.begin(), sorted.end(),
              [](Ids a, Ids b) { return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end()); });
    nodes_.emplace_back();
    for (const Ids path : sorted) insert(path);
  }

  // Whether some selected path is a prefix of `path`. Consecutive calls
  // with paths of a scene's walk order share most of their levels: the
  // walk of the previous path is kept and only the levels after the shared
  // prefix are searched again.
  class Walker {
   public:
    explicit Walker(const PathTrie& trie) : trie_(trie) { nodes_.push_back(0); }

    bool covers(Ids path) {
      if (trie_.nodes_[0].selected) return true;
      // Levels shared with the previous path keep their nodes; none of them
      // is selected, or the previous walk would have stopped there.
      std::size_t k = 0;
      while (k < last_.size() && k < path.size() && path[k] == last_[k]) ++k;
      if (k < last_.size()) {
        nodes_.resize(k + 1);
        last_.resize(k);
        stop_ = Stop::None;
      } else if (stop_ != Stop::None && k < path.size() && path[k] == stop_id_) {
        return stop_ == Stop::Selected;
      }
      stop_ = Stop::None;
      for (; k < path.size(); ++k) {
        const std::uint32_t next = trie_.child(nodes_.back(), path[k]);
        if (next == kNone || trie_.nodes_[next].selected) {
          // The level where this walk ended, kept for the next path.
          stop_ = next == kNone ? Stop::Missing : Stop::Selected;
          stop_id_ = path[k];
          return stop_ == Stop::Selected;
        }
        nodes_.push_back(next);
        last_.push_back(path[k]);
      }
      return false;
    }

   private:
    enum class Stop : std::uint8_t { None, Missing, Selected };
    const PathTrie& trie_;
    std::vector<std::uint32_t> nodes_;  // reached after 0, 1, ... ids of last_
    std::vector<std::uint64_t> last_;   // the previous path's levels found and not selected
    Stop stop_ = Stop::None;            // how the level after last_ ended: its id stop_id_
    std::uint64_t stop_id_ = 0;
  };

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFU;
  struct Child {
    std::uint64_t id;
    std::uint32_t node;
  };
  struct Node {
    std::vector<Child> children;  // ascending id
    bool selected = false;
  };

  std::uint32_t child(std::uint32_t node, std::uint64_t id) const {
    const auto& children = nodes_[node].children;
    const auto it = std::lower_bound(children.begin(), children.end(), id,
                                     [](const Child& c, std::uint64_t v) { return c.id < v; });
    return it == children.end() || it->id != id ? kNone : it->node;
  }

  // Paths arrive in lexicographic order, so a node's new child is always
  // the largest so far: an existing one can only be the last.
  void insert(Ids path) {
    std::uint32_t node = 0;
    for (const std::uint64_t id : path) {
      if (nodes_[node].selected) return;  // an ancestor already covers it
      auto& children = nodes_[node].children;
      if (!children.empty() && children.back().id == id) {
        node = children.back().node;
        continue;
      }
      const auto next = static_cast<std::uint32_t>(nodes_.size());
      children.push_back({id, next});
      nodes_.emplace_back();
      node = next;
    }
    nodes_[node].selected = true;
  }

  std::vector<Node> nodes_;
};

// a < b as a comparison that leaves NaN out: a box never grows to NaN.
void grow(glm::vec3& lo, glm::vec3& hi, const glm::vec3& p_lo, const glm::vec3& p_hi) {
  for (int a = 0; a < 3; ++a) {
    if (p_lo[a] < lo[a]) lo[a] = p_lo[a];
    if (p_hi[a] > hi[a]) hi[a] = p_hi[a];
  }
}

constexpr std::string_view kPaintPrefix = "__vlm_paint_";

// What one chunk of the scene's instances adds to a selection's data.
struct ChunkResult {
  std::vector<std::uint32_t> instances;
  glm::vec3 lo{std::numeric_limits<float>::max()};
  glm::vec3 hi{-std::numeric_limits<float>::max()};
  std::vector<std::uint8_t> used;  // per material of the current model
};

glm::dvec3 normalised_or_zero(const glm::dvec3& v) {
  const double inv = 1.0 / glm::length(v);
  return std::isfinite(inv) ? v * inv : glm::dvec3(0.0);
}

std::string path_text(const ObjectPath& path) { return fmt::format("[{}]", fmt::join(path, ", ")); }

std::string point_text(const glm::vec3& p) { return fmt::format("({:.3f}, {:.3f}, {:.3f})", p.x, p.y, p.z); }

}  // namespace

PickOutcome apply_pick(const std::vector<ObjectPath>& selection, const ObjectPath& group_path,
                       std::span<const std::uint64_t> hit, bool toggle, bool enter) {
  PickOutcome out{{selection, group_path}, false};
  SelectionState& s = out.state;
  if (hit.empty()) {
    if (!toggle && !enter) s.selection.clear();
  } else if (enter) {
    for (const ObjectPath& selected : selection) {
      if (selected.size() < hit.size() && starts_with(selected, hit)) {
        s.group_path = selected;
        s.selection = {head(hit, selected.size() + 1)};
        break;
      }
    }
  } else {
    if (!starts_with(s.group_path, hit)) s.group_path.clear();
    ObjectPath picked = head(hit, std::min(hit.size(), s.group_path.size() + 1));
    if (toggle) {
      const auto before = s.selection.size();
      std::erase(s.selection, picked);
      if (s.selection.size() == before) s.selection.push_back(std::move(picked));
    } else {
      s.selection = {std::move(picked)};
    }
  }
  out.changed = s.selection != selection || s.group_path != group_path;
  return out;
}

SelectionState select_path(ObjectPath path) {
  SelectionState s;
  if (!path.empty()) s.group_path = head(path, path.size() - 1);
  s.selection.push_back(std::move(path));
  return s;
}

std::vector<ObjectPath> selected_paths(const std::vector<ObjectPath>& selection,
                                       const std::vector<ObjectPath>& ancestors) {
  // Only prefixes of a length some ancestor has can match; a handful of
  // lengths in practice, so each path costs a few hash lookups.
  std::unordered_set<Ids, IdsHash, IdsEqual> keys;
  std::vector<std::size_t> lengths;
  for (const ObjectPath& a : ancestors) {
    if (keys.insert(Ids(a)).second) lengths.push_back(a.size());
  }
  std::sort(lengths.begin(), lengths.end());
  lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
  std::vector<ObjectPath> out;
  for (const ObjectPath& path : selection) {
    bool inside = false;
    for (const std::size_t n : lengths) {
      if (n >= path.size()) break;
      if (keys.contains(Ids(path).first(n))) {
        inside = true;
        break;
      }
    }
    if (!inside) out.push_back(path);
  }
  return out;
}

std::string instance_label(const skp::SkpModel& model, const skp::SkpInstance& instance) {
  const std::string_view name = util::trim(instance.name);
  std::string_view definition;
  if (instance.definition < model.definitions.size() && model.definitions[instance.definition])
    definition = util::trim(model.definitions[instance.definition]->name);
  std::string label;
  if (!name.empty()) {
    label = name;
    if (!definition.empty() && definition != name) label += fmt::format(" ({})", definition);
  } else if (!definition.empty()) {
    label = definition;
  } else {
    label = i18n::tr("(group)");
  }
  if (is_copy_id(instance.id)) label += i18n::tr(" · bản sao");
  return label;
}

std::string path_label(const skp::SkpModel& model, std::span<const std::uint64_t> path) {
  if (path.empty()) return {};
  const auto unresolved = [&](std::string reached) {
    return reached.empty() ? fmt::format("#{}", path.back()) : reached;
  };
  // Such paths never resolve (the edits' own rule).
  if (path.size() > edits::kMaxPathLength) return unresolved({});
  std::string label;
  std::uint32_t definition = model.root;
  for (const std::uint64_t id : path) {
    if (definition >= model.definitions.size() || !model.definitions[definition]) return unresolved(std::move(label));
    const auto& instances = model.definitions[definition]->instances;
    const auto it = std::find_if(instances.begin(), instances.end(),
                                 [id](const skp::SkpInstance& i) { return i.id == id; });
    if (it == instances.end()) return unresolved(std::move(label));
    label = instance_label(model, *it);
    definition = it->definition;
  }
  return label;
}

std::array<glm::vec3, 3> axes_of(const glm::dmat4& world) {
  const glm::dvec3 x = normalised_or_zero(glm::dvec3(world[0]));
  const glm::dvec3 z = normalised_or_zero(glm::cross(x, glm::dvec3(world[1])));
  const glm::dvec3 y = glm::cross(z, x);
  // Written so that NaN counts as degenerate too.
  if (!(glm::dot(x, x) > 0.5) || !(glm::dot(z, z) > 0.5)) return SelectionInfo{}.axes;
  return {glm::vec3(x), glm::vec3(y), glm::vec3(z)};
}

std::optional<SelectionInfo> selection_info(const SelectionSources& sources, const std::vector<ObjectPath>& selection) {
  if (sources.scene == nullptr || selection.empty()) return std::nullopt;
  const scene::Scene& scene = *sources.scene;
  const std::size_t material_count = sources.current != nullptr ? sources.current->materials.size() : 0;

  // Instances come in the walk order of their paths, which each chunk's
  // walker profits from, and the meshes of one placement one after the
  // other: an instance of the path before it takes that path's answer
  // without reading the path again. Membership depends on the path alone,
  // so a path met again elsewhere (or by two chunks) is decided the same.
  const PathTrie trie(selection);

  // Large scenes are walked in chunks on the pool; the chunks' results are
  // joined in order, so the answer does not depend on the threads.
  constexpr std::size_t kChunk = 32768;
  constexpr std::size_t kAhead = 16;
  const std::size_t chunks = std::max<std::size_t>(1, (scene.instances.size() + kChunk - 1) / kChunk);
  std::vector<ChunkResult> parts(chunks);
  const auto walk_chunk = [&](std::size_t c) {
    ChunkResult& out = parts[c];
    out.used.assign(material_count, 0);
    PathTrie::Walker walker(trie);
    std::uint32_t last_path = std::numeric_limits<std::uint32_t>::max();  // no path: the first is read
    bool last_in = false;
    const std::size_t end = std::min(scene.instances.size(), (c + 1) * kChunk);
    for (std::size_t i = c * kChunk; i < end; ++i) {
      // The ids of each path lie in a block of their own, wherever the
      // scene build's threads allocated it: the walk waits on memory for
      // each one unless it asks for them some instances ahead.
      if (i + kAhead < end) {
        const std::uint32_t ahead = scene.instances[i + kAhead].path;
        if (ahead < scene.paths.size()) _mm_prefetch(reinterpret_cast<const char*>(scene.paths[ahead].data()), _MM_HINT_T0);
      }
      const scene::MeshInstance& inst = scene.instances[i];
      if (inst.path >= scene.paths.size() || inst.mesh >= scene.meshes.size()) continue;
      if (inst.path != last_path) {
        last_path = inst.path;
        last_in = walker.covers(scene.paths[inst.path]);
      }
      if (!last_in) continue;
      out.instances.push_back(static_cast<std::uint32_t>(i));
      const scene::SceneMesh& mesh = scene.meshes[inst.mesh];
      // The box of the eight transformed corners, from the box's centre and
      // half sizes: the same box for an affine matrix at a quarter of the
      // work.
      const glm::vec3 centre = 0.5F * (mesh.bounds_min + mesh.bounds_max);
      const glm::vec3 half = 0.5F * (mesh.bounds_max - mesh.bounds_min);
      const glm::mat3 m(inst.world);
      const glm::vec3 wc = m * centre + glm::vec3(inst.world[3]);
      const glm::vec3 we = glm::abs(m[0]) * half.x + glm::abs(m[1]) * half.y + glm::abs(m[2]) * half.z;
      grow(out.lo, out.hi, wc - we, wc + we);
      // An index the current model does not have is left out: the list
      // indexes that model's materials.
      for (const scene::MeshPart& part : mesh.parts) {
        if (part.side != scene::PartSide::Inherited) {
          if (part.material < material_count) out.used[part.material] = 1;
        } else if (inst.material && *inst.material < material_count) {
          out.used[*inst.material] = 1;
        }
      }
    }
  };
  if (chunks == 1) {
    walk_chunk(0);
  } else {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, chunks, 1), [&](const tbb::blocked_range<std::size_t>& r) {
      for (std::size_t c = r.begin(); c != r.end(); ++c) walk_chunk(c);
    });
  }

  SelectionInfo info;
  constexpr float kBig = std::numeric_limits<float>::max();
  glm::vec3 lo(kBig), hi(-kBig);
  // The moving heads under the selection, drawn by the light engine in
  // place of their left-out model parts.
  bool heads = false;
  if (sources.heads_as_lights) {
    PathTrie::Walker walker(trie);
    for (const lights::detect::DetectedFixture& f : sources.lights) {
      if (!drawn_as_light(sources.light_groups, f) || !walker.covers(f.path)) continue;
      grow(lo, hi, f.centre - f.half, f.centre + f.half);
      heads = true;
    }
  }
  std::vector<std::uint8_t> used(material_count);
  std::size_t count = 0;
  for (const ChunkResult& part : parts) count += part.instances.size();
  info.instances.reserve(count);
  for (const ChunkResult& part : parts) {
    info.instances.insert(info.instances.end(), part.instances.begin(), part.instances.end());
    grow(lo, hi, part.lo, part.hi);
    for (std::size_t m = 0; m < material_count; ++m) used[m] |= part.used[m];
  }
  if ((info.instances.empty() && !heads) || hi.x < lo.x) return std::nullopt;

  info.min = lo;
  info.max = hi;
  info.centre = 0.5F * (lo + hi);
  for (std::uint32_t m = 0; m < material_count; ++m) {
    if (used[m] != 0 && !sources.current->materials[m].name.starts_with(kPaintPrefix)) info.materials.push_back(m);
  }
  if (sources.unedited != nullptr && sources.edits != nullptr) {
    if (const auto world = edits::world_matrix(*sources.edits, *sources.unedited, selection.front()))
      info.axes = axes_of(*world);
  }
  return info;
}

std::string debug_line(const std::vector<ObjectPath>& selection, const std::optional<SelectionInfo>& info) {
  constexpr std::size_t kShown = 20;
  std::string line = "sel_info ";
  for (std::size_t i = 0; i < selection.size() && i < kShown; ++i) {
    if (i > 0) line += ", ";
    line += path_text(selection[i]);
  }
  if (selection.size() > kShown) line += ", …";
  line += ": ";
  if (!info) {
    line += "none";
  } else {
    line += fmt::format("centre {} min {} max {} instances {}", point_text(info->centre), point_text(info->min),
                        point_text(info->max), info->instances.size());
  }
  return line;
}

std::optional<SelectionInfo> SelectionCache::get(const std::vector<ObjectPath>& selection,
                                                 std::uint64_t scene_version, const SelectionSources& sources) {
  if (selection.empty()) return std::nullopt;
  if (held_ && held_->scene_version == scene_version && held_->selection == selection) return held_->info;
  if (sources.scene == nullptr) return std::nullopt;
  ++computations_;
  std::optional<SelectionInfo> info = selection_info(sources, selection);
  if (std::getenv("TN_OBJ_DEBUG") != nullptr)
    util::logger("tarnis::app::objects")->info("{}", debug_line(selection, info));
  held_ = Held{selection, scene_version, info};
  return info;
}

Ray screen_ray(const glm::mat4& inverse_view_proj, const ViewRect& view, float x, float y) {
  if (!(view.width > 0.0F && view.height > 0.0F)) return {};
  const float nx = 2.0F * (x - view.left) / view.width - 1.0F;
  const float ny = 1.0F - 2.0F * (y - view.top) / view.height;
  const auto at_depth = [&](float depth) {
    const glm::vec4 p = inverse_view_proj * glm::vec4(nx, ny, depth, 1.0F);
    return glm::vec3(p) / p.w;
  };
  const glm::vec3 origin = at_depth(1.0F);
  if (!std::isfinite(origin.x) || !std::isfinite(origin.y) || !std::isfinite(origin.z)) return {};
  const glm::vec3 d = at_depth(0.5F) - origin;
  const float inv = 1.0F / glm::length(d);
  return {origin, std::isfinite(inv) ? d * inv : glm::vec3(0.0F)};
}

std::optional<glm::vec3> ray_plane_hit(const glm::vec3& origin, const glm::vec3& direction, const glm::vec3& point,
                                       const glm::vec3& normal) {
  const float d = glm::dot(normal, direction);
  if (!(std::abs(d) >= 1e-4F)) return std::nullopt;
  const float t = glm::dot(normal, point - origin) / d;
  if (!(t > 0.0F)) return std::nullopt;
  return origin + t * direction;
}

std::optional<float> closest_on_axis(const glm::vec3& origin1, const glm::vec3& direction1,
                                     const glm::vec3& origin2, const glm::vec3& direction2) {
  const float b = glm::dot(direction1, direction2);
  const float denom = 1.0F - b * b;
  if (!(denom >= 0.001F)) return std::nullopt;
  const glm::vec3 w = origin1 - origin2;
  return (b * glm::dot(direction2, w) - glm::dot(direction1, w)) / denom;
}

std::pair<glm::vec3, glm::vec3> transform_bounds(const glm::vec3& min, const glm::vec3& max, const glm::mat4& m) {
  glm::vec3 lo(0.0F), hi(0.0F);
  for (int corner = 0; corner < 8; ++corner) {
    const glm::vec3 p((corner & 1) != 0 ? max.x : min.x, (corner & 2) != 0 ? max.y : min.y,
                      (corner & 4) != 0 ? max.z : min.z);
    const glm::vec4 q = m * glm::vec4(p, 1.0F);
    const glm::vec3 w(q);
    if (corner == 0) {
      lo = hi = w;
    } else {
      lo = glm::min(lo, w);
      hi = glm::max(hi, w);
    }
  }
  return {lo, hi};
}

bool inside_light_head(std::span<const lights::detect::FixtureGroup> groups,
                       std::span<const lights::detect::DetectedFixture> lights,
                       const std::vector<ObjectPath>& selection) {
  if (selection.empty()) return false;
  edits::PathIndex heads;
  for (const lights::detect::DetectedFixture& f : lights)
    if (drawn_as_light(groups, f)) heads.try_emplace(f.path, 0);
  return std::ranges::any_of(selection, [&](const ObjectPath& path) {
    return !path.empty() && heads.covers(Ids(path).first(path.size() - 1));
  });
}

}  // namespace tarnis::app::objects
