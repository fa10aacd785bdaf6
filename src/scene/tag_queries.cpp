/*
 * Answers questions about which parts of a model carry a tag: how much face area they cover, and
 * which world-space boxes they fill. The walks start from a scaled matrix and follow placements
 * downward with an explicit stack, multiplying transforms as they go and skipping hidden
 * placements. Before the box search, a backward pass over the placements finds the definitions
 * that lead to a tag, so that the search can leave other subtrees alone. Boxes found close
 * together are then merged into groups. Components may be placed within each other in a cycle, so
 * the downward walks carry limits on depth and on work.
 */
#include "scene/tag_queries.hpp"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "scene/build_scene.hpp"  // instance_child_transform
#include "util/log.hpp"

namespace tarnis::scene {

namespace {

// Only the three axes are scaled, so a model length of 100 becomes 2.54 in the world. Both area
// walks and the box search start from this matrix; `instance_bounds` does not, and stays in model
// units.
glm::dmat4 model_scale() {
  glm::dmat4 m(1.0);
  m[0][0] = m[1][1] = m[2][2] = 0.0254;
  return m;
}

// No tag, or a tag beyond the end of the list, counts as shown.
bool tag_is_hidden(const std::vector<bool>& tag_hidden, std::optional<std::uint32_t> tag) {
  return tag && *tag < tag_hidden.size() && tag_hidden[*tag];
}

// The test for loops is also what lets `outer_area` take the front loop without checking.
bool visible(const skp::SkpFace& face, const std::vector<bool>& tag_hidden) {
  return !face.hidden() && !face.loops.empty() && !tag_is_hidden(tag_hidden, face.tag);
}

// Area of the outer loop mapped into the world.
double outer_area(const skp::SkpDefinition& def, const skp::SkpFace& face, const glm::dmat4& world) {
  // Half the length of the summed cross products of successive points is the area of a flat loop,
  // wherever it lies. The square (0,0), (2,0), (2,2), (0,2) gives 0 + 4 + 4 + 0 = 8, so 4. Further
  // loops are not subtracted.
  const skp::SkpLoop& loop = face.loops.front();
  glm::dvec3 sum(0.0);
  glm::dvec3 first(0.0);
  glm::dvec3 previous(0.0);
  bool have = false;
  for (const skp::SkpLoopUse& use : loop) {
    // One bad vertex index makes the whole face count as 0, not as a polygon with a corner
    // missing.
    if (use.vertex >= def.vertices.size()) return 0.0;
    const glm::dvec3 p(world * glm::dvec4(def.vertices[use.vertex], 1.0));
    if (have) {
      sum += glm::cross(previous, p);
    } else {
      first = p;
      have = true;
    }
    previous = p;
  }
  if (!have) return 0.0;
  // The closing edge back to the first point; without it the sum would depend on where the loop
  // lies. With one or two points the terms cancel to 0.
  sum += glm::cross(previous, first);
  return glm::length(sum) / 2.0;
}

// Maps all eight corners, since a rotation can make any of them the new extreme. The bits of
// `corner` choose min or max per axis: 5 is max x, min y, max z. The result encloses the turned
// box and can be larger than its contents need.
Box3 transformed(const Box3& b, const glm::dmat4& m) {
  Box3 out{glm::dvec3(std::numeric_limits<double>::infinity()), glm::dvec3(-std::numeric_limits<double>::infinity())};
  for (int corner = 0; corner < 8; ++corner) {
    const glm::dvec3 p((corner & 1) ? b.max.x : b.min.x, (corner & 2) ? b.max.y : b.min.y,
                       (corner & 4) ? b.max.z : b.min.z);
    const glm::dvec3 w(m * glm::dvec4(p, 1.0));
    out.min = glm::min(out.min, w);
    out.max = glm::max(out.max, w);
  }
  return out;
}

struct AreaLimits {
  std::uint32_t max_depth = 0;
  std::uint64_t max_entries = 0;
  double max_total = 0.0;
};

// Sum of the counting faces' areas below `start`. A face counts when its
// placement is on the tag or it carries `tag` itself.
double walk_area(const skp::SkpModel& model, std::uint32_t start, const glm::dmat4& start_world, bool start_on_tag,
                 std::optional<std::uint32_t> tag, const std::vector<bool>& tag_hidden, double min_face_area,
                 const AreaLimits& limits) {
  struct Entry {
    glm::dmat4 world;
    std::uint32_t definition;
    std::uint32_t depth;
    bool on_tag;
  };
  std::vector<Entry> stack{{start_world, start, 0, start_on_tag}};
  double total = 0.0;
  std::uint64_t processed = 0;
  while (!stack.empty()) {
    const Entry e = stack.back();
    stack.pop_back();
    // Reaching any limit, depth included, ends the whole walk with the sum so far, not just this
    // branch. The total is tested between entries, so it can pass `max_total` by the faces of one
    // definition.
    if (e.depth > limits.max_depth || processed >= limits.max_entries || total > limits.max_total) return total;
    ++processed;
    if (e.definition >= model.definitions.size() || !model.definitions[e.definition]) continue;
    const skp::SkpDefinition& def = *model.definitions[e.definition];
    if (def.placed_wrapped_8000) continue;
    for (const skp::SkpFace& face : def.faces) {
      if (!visible(face, tag_hidden)) continue;
      // The test that `tag` is set matters: two empty optionals compare equal, so a search without
      // a tag would otherwise match untagged faces.
      if (!e.on_tag && !(tag && face.tag == tag)) continue;
      const double area = outer_area(def, face, e.world);
      if (area >= min_face_area) total += area;
    }
    for (const skp::SkpInstance& inst : def.instances) {
      if (inst.hidden || tag_is_hidden(tag_hidden, inst.tag)) continue;
      // Being on the tag is inherited: everything below a tagged placement counts, whatever tags
      // it carries itself.
      const bool on_tag = e.on_tag || (tag && inst.tag == tag);
      // The parent's matrix stands on the left, so a point passes through its own placement first
      // and the outer ones after.
      stack.push_back({e.world * instance_child_transform(inst.transform), inst.definition, e.depth + 1, on_tag});
    }
  }
  return total;
}

// The definitions each tag's definitions are placed in, found backwards
// from the definitions that carry the tag themselves (`reaches` set and in
// `pending`), so placement cycles need no special care.
void spread_to_parents(const std::vector<std::vector<std::uint32_t>>& placed_in, std::vector<bool>& reaches,
                       std::vector<std::uint32_t>& pending) {
  // A definition is marked before it is queued, so each enters the list at most once and the loop
  // ends even on cycles or repeated placements.
  while (!pending.empty()) {
    const std::uint32_t d = pending.back();
    pending.pop_back();
    for (std::uint32_t parent : placed_in[d]) {
      if (!reaches[parent]) {
        reaches[parent] = true;
        pending.push_back(parent);
      }
    }
  }
}

// Halves the path while climbing, which keeps later lookups short. With the chain 3 to 2 to 1 to
// 0, a lookup of 3 relinks 3 to 1 and returns 0.
std::uint32_t find_root(std::vector<std::uint32_t>& parent, std::uint32_t x) {
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

}  // namespace

double tag_face_area(const skp::SkpModel& model, std::uint32_t tag, const std::vector<bool>& tag_hidden,
                     double min_face_area) {
  return walk_area(model, model.root, model_scale(), false, tag, tag_hidden, min_face_area,
                   AreaLimits{40, 400'000, 1'000'000.0});
}

// Everything below the instance counts, as the walk starts on the tag. The instance is placed as
// if directly in the root, and its own hidden flag and tag are not tested. The sum is halved: a
// panel with front and back faces of 3 m² each yields 3, plus half of its edges.
double instance_face_area(const skp::SkpModel& model, const skp::SkpInstance& instance,
                          const std::vector<bool>& tag_hidden, double min_face_area) {
  const glm::dmat4 world = model_scale() * instance_child_transform(instance.transform);
  return walk_area(model, instance.definition, world, true, std::nullopt, tag_hidden, min_face_area,
                   AreaLimits{32, 50'000, 100'000.0}) /
         2.0;
}

// The box is in the definition's own coordinates, so one cached result serves all its placements.
// Hidden geometry is included.
std::optional<Box3> instance_bounds(const skp::SkpModel& model, std::uint32_t definition, BoundsCache& cache,
                                    std::uint32_t depth) {
  // An entry may hold an empty optional, which means the definition is known to have no points.
  if (const auto found = cache.find(definition); found != cache.end()) return found->second;
  if (definition >= model.definitions.size() || !model.definitions[definition]) return std::nullopt;
  const skp::SkpDefinition& def = *model.definitions[definition];
  Box3 box{glm::dvec3(std::numeric_limits<double>::infinity()), glm::dvec3(-std::numeric_limits<double>::infinity())};
  bool any = false;
  for (const glm::dvec3& v : def.vertices) {
    box.min = glm::min(box.min, v);
    box.max = glm::max(box.max, v);
    any = true;
  }
  // Ends the recursion when definitions place each other in a cycle.
  if (depth < 32) {
    for (const skp::SkpInstance& inst : def.instances) {
      const std::optional<Box3> inner = instance_bounds(model, inst.definition, cache, depth + 1);
      if (!inner) continue;
      const Box3 placed = transformed(*inner, instance_child_transform(inst.transform));
      box.min = glm::min(box.min, placed.min);
      box.max = glm::max(box.max, placed.max);
      any = true;
    }
  }
  std::optional<Box3> result;
  if (any) result = box;
  // In a cycle a deeper call may already have stored a box for this definition; the outer call's
  // result replaces it.
  cache.insert_or_assign(definition, result);
  return result;
}

std::vector<TagReach> definitions_reaching_tags(const skp::SkpModel& model, std::span<const std::uint32_t> tags) {
  const std::size_t n = model.definitions.size();
  std::vector<TagReach> out(tags.size());
  // Without tags there is no largest one to size `slot` by.
  if (tags.empty()) return out;
  std::vector<std::vector<bool>> faces(tags.size(), std::vector<bool>(n, false));
  std::vector<std::vector<bool>> reaches(tags.size(), std::vector<bool>(n, false));
  // Each tag's first place in `tags`; a repeated tag copies it at the end.
  std::vector<std::int32_t> slot(*std::max_element(tags.begin(), tags.end()) + std::size_t{1}, -1);
  // For the tags {7, 3, 7}, `slot` has 8 entries with slot[7] = 0 and slot[3] = 1; the third
  // result is later copied from slot 0.
  for (std::size_t k = 0; k < tags.size(); ++k) {
    if (slot[tags[k]] < 0) slot[tags[k]] = static_cast<std::int32_t>(k);
  }
  std::vector<std::vector<std::uint32_t>> placed_in(n);
  std::vector<std::vector<std::uint32_t>> pending(tags.size());
  // Returns the tag's slot when `d` carries one of the tags.
  const auto carries = [&](std::optional<std::uint32_t> tag, std::uint32_t d) -> std::optional<std::size_t> {
    if (!tag || *tag >= slot.size() || slot[*tag] < 0) return std::nullopt;
    const auto k = static_cast<std::size_t>(slot[*tag]);
    if (!reaches[k][d]) {
      reaches[k][d] = true;
      pending[k].push_back(d);
    }
    return k;
  };
  for (std::uint32_t d = 0; d < n; ++d) {
    if (!model.definitions[d]) continue;
    const skp::SkpDefinition& def = *model.definitions[d];
    for (const skp::SkpFace& f : def.faces) {
      // `faces` records only tags on the definition's own faces, while `reaches` also covers
      // tagged placements and, after the spreading, everything above them.
      if (const std::optional<std::size_t> k = carries(f.tag, d)) faces[*k][d] = true;
    }
    for (const skp::SkpInstance& inst : def.instances) {
      (void)carries(inst.tag, d);
      if (inst.definition < n) placed_in[inst.definition].push_back(d);
    }
  }
  for (std::size_t k = 0; k < tags.size(); ++k) {
    if (static_cast<std::size_t>(slot[tags[k]]) == k) {
      spread_to_parents(placed_in, reaches[k], pending[k]);
    }
  }
  // The placement list is shared by all results, so it is built from the union over the tags. A
  // listed placement may therefore matter only to another tag, and `tag_boxes` tests each one
  // again.
  std::vector<bool> reaches_any(n, false);
  for (const std::vector<bool>& r : reaches) {
    for (std::size_t d = 0; d < n; ++d) reaches_any[d] = reaches_any[d] || r[d];
  }
  auto placements = std::make_shared<std::vector<std::vector<std::uint32_t>>>(n);
  for (std::uint32_t d = 0; d < n; ++d) {
    if (!model.definitions[d] || !reaches_any[d]) continue;
    const std::vector<skp::SkpInstance>& instances = model.definitions[d]->instances;
    for (std::uint32_t i = 0; i < instances.size(); ++i) {
      const std::optional<std::uint32_t> tag = instances[i].tag;
      const bool carries_one = tag && *tag < slot.size() && slot[*tag] >= 0;
      const std::uint32_t placed = instances[i].definition;
      if (carries_one || (placed < n && reaches_any[placed])) (*placements)[d].push_back(i);
    }
  }
  for (std::size_t k = 0; k < tags.size(); ++k) {
    const auto first = static_cast<std::size_t>(slot[tags[k]]);
    out[k].faces = faces[first];
    out[k].reaches = reaches[first];
    out[k].placements = placements;
  }
  return out;
}

std::vector<BoxGroup> tag_boxes(const skp::SkpModel& model, std::uint32_t tag, const std::vector<bool>& tag_hidden,
                                double gap, std::uint64_t placement_budget) {
  const std::uint32_t tags[] = {tag};
  // Computes the reach for this one tag; a caller with several tags can compute them together and
  // use the other overload.
  return tag_boxes(model, tag, tag_hidden, gap, definitions_reaching_tags(model, tags).front(), placement_budget);
}

std::vector<BoxGroup> tag_boxes(const skp::SkpModel& model, std::uint32_t tag, const std::vector<bool>& tag_hidden,
                                double gap, const TagReach& reach, std::uint64_t placement_budget) {
  struct Entry {
    glm::dmat4 world;
    std::uint32_t definition;
    std::uint32_t depth;
    std::uint64_t id;
  };
  struct Record {
    std::uint64_t id;
    Box3 box;
  };
  std::vector<Record> records;
  BoundsCache cache;
  // Subtrees without anything on the tag are not walked: a detection asks
  // this for every screen tag of a large venue.
  const auto worth_walking = [&](std::uint32_t definition) {
    return definition < reach.reaches.size() && reach.reaches[definition];
  };
  std::vector<Entry> stack;
  if (worth_walking(model.root)) stack.push_back({model_scale(), model.root, 0, 0});
  std::uint64_t processed = 0;
  while (!stack.empty()) {
    // Entries still on the stack are dropped, but the boxes found so far are grouped and returned.
    if (processed >= placement_budget) {
      util::logger("tarnis::scene")
          ->warn(
              "tag box search stopped after {} placements: the model places its components within each other "
              "too many times",
              processed);
      break;
    }
    ++processed;
    const Entry e = stack.back();
    stack.pop_back();
    if (e.definition >= model.definitions.size() || !model.definitions[e.definition]) continue;
    const skp::SkpDefinition& def = *model.definitions[e.definition];

    // Starts inverted, so the first point sets both ends; `any` keeps a box without points from
    // being recorded.
    Box3 box{glm::dvec3(std::numeric_limits<double>::infinity()), glm::dvec3(-std::numeric_limits<double>::infinity())};
    bool any = false;
    // Most definitions a walk passes through (the model itself first of all)
    // carry the tag only further down: their faces are not read.
    const bool own_faces = e.definition < reach.faces.size() && reach.faces[e.definition];
    for (const skp::SkpFace& face : own_faces ? std::span<const skp::SkpFace>(def.faces)
                                              : std::span<const skp::SkpFace>()) {
      if (face.tag != tag || face.hidden()) continue;
      for (const skp::SkpLoop& loop : face.loops) {
        for (const skp::SkpLoopUse& use : loop) {
          if (use.vertex >= def.vertices.size()) continue;
          const glm::dvec3 p(e.world * glm::dvec4(def.vertices[use.vertex], 1.0));
          box.min = glm::min(box.min, p);
          box.max = glm::max(box.max, p);
          any = true;
        }
      }
    }
    // Faces are recorded under the id of the placement that holds them, or 0 for those directly in
    // the root.
    if (any) records.push_back({e.id, box});

    if (e.depth > 48) continue;
    // The placements that can matter to the tags asked for, else all.
    const std::vector<std::uint32_t>* listed =
        reach.placements && e.definition < reach.placements->size() ? &(*reach.placements)[e.definition] : nullptr;
    const std::size_t count = listed ? listed->size() : def.instances.size();
    for (std::size_t j = 0; j < count; ++j) {
      const skp::SkpInstance& inst = def.instances[listed ? (*listed)[j] : j];
      if (inst.hidden || tag_is_hidden(tag_hidden, inst.tag)) continue;
      const bool on_tag = inst.tag == tag;
      if (!on_tag && !worth_walking(inst.definition)) continue;
      const glm::dmat4 world = e.world * instance_child_transform(inst.transform);
      if (on_tag) {
        // A tagged placement is recorded as one box around all its contents and is not walked
        // further.
        if (const std::optional<Box3> b = instance_bounds(model, inst.definition, cache, 0)) {
          records.push_back({inst.id, transformed(*b, world)});
        }
      } else {
        stack.push_back({world, inst.definition, e.depth + 1, inst.id});
      }
    }
  }

  // Join boxes within `gap` of each other. Pairs are swept in order of their
  // minimum x: once a box starts more than `gap` beyond another's end, no
  // later one can join it. The groups are the same as comparing every pair.
  const auto n = static_cast<std::uint32_t>(records.size());
  // Joining is transitive. With a gap of 0.5, boxes spanning x 0..1, 1.4..2 and 2.4..3 form one
  // group, although the first and last are 1.4 apart.
  std::vector<std::uint32_t> parent(n);
  for (std::uint32_t i = 0; i < n; ++i) parent[i] = i;
  std::vector<std::uint32_t> by_x(n);
  for (std::uint32_t i = 0; i < n; ++i) by_x[i] = i;
  // NaN would break the strict ordering that the sort requires, so such boxes go first.
  const auto sort_key = [&](std::uint32_t i) {
    const double x = records[i].box.min.x;
    return std::isnan(x) ? -std::numeric_limits<double>::infinity() : x;
  };
  std::stable_sort(by_x.begin(), by_x.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return sort_key(a) < sort_key(b); });
  for (std::size_t a = 0; a < by_x.size(); ++a) {
    for (std::size_t b = a + 1; b < by_x.size(); ++b) {
      const std::uint32_t i = std::min(by_x[a], by_x[b]);
      const std::uint32_t j = std::max(by_x[a], by_x[b]);
      const Box3& bi = records[i].box;
      const Box3& bj = records[j].box;
      if (records[by_x[b]].box.min.x - records[by_x[a]].box.max.x > gap) break;
      double sq = 0.0;
      for (int axis = 0; axis < 3; ++axis) {
        // Zero where the boxes overlap on this axis. Boxes 0.3 apart in x and 0.4 in y are 0.5
        // apart in all.
        const double g = std::max({bi.min[axis] - bj.max[axis], bj.min[axis] - bi.max[axis], 0.0});
        sq += g * g;
      }
      if (std::sqrt(sq) <= gap) {
        const std::uint32_t ri = find_root(parent, i);
        const std::uint32_t rj = find_root(parent, j);
        if (ri != rj) parent[ri] = rj;
      }
    }
  }

  std::vector<BoxGroup> groups;
  std::unordered_map<std::uint32_t, std::size_t> group_of_root;
  std::vector<std::unordered_set<std::uint64_t>> seen;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t root = find_root(parent, i);
    // The size taken here is the index that the group added below will get.
    auto [it, inserted] = group_of_root.try_emplace(root, groups.size());
    if (inserted) {
      groups.push_back(BoxGroup{{}, records[i].box.min, records[i].box.max});
      seen.emplace_back();
    }
    BoxGroup& g = groups[it->second];
    g.min = glm::min(g.min, records[i].box.min);
    g.max = glm::max(g.max, records[i].box.max);
    // One instance can yield several records when its parent is placed more than once; its id is
    // listed once per group.
    if (seen[it->second].insert(records[i].id).second) g.ids.push_back(records[i].id);
  }
  const auto group_key = [](const BoxGroup& g) {
    return std::isnan(g.min.x) ? -std::numeric_limits<double>::infinity() : g.min.x;
  };
  // Groups with equal minimum x keep the order in which the walk first met them.
  std::stable_sort(groups.begin(), groups.end(),
                   [&](const BoxGroup& a, const BoxGroup& b) { return group_key(a) < group_key(b); });
  return groups;
}

}  // namespace tarnis::scene
