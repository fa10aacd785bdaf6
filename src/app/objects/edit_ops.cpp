/*
 * Turns operations on selected objects into changes of the project's Edits, addressing each object
 * by its path of ids. The matrix builders give world-space transforms about a centre, which
 * transform_paths applies to the edits and move_selection_info to the cached selection data.
 * Duplicating has two steps: plan_duplicate reads the edits and the model through Resolver and
 * changes neither, then apply_duplicate appends what was planned. Deleting, hiding and painting go
 * through object_mut with an index of list positions, so entries must not be erased or reordered
 * while such an index is in use.
 */
#include "app/objects/edit_ops.hpp"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "edits/edits.hpp"
#include "edits/path_index.hpp"
#include "scene/build_scene.hpp"  // instance_child_transform: the one normalisation
#include "util/log.hpp"

namespace tarnis::app::objects {

namespace {

using project::Edits;

using edits::PathIndex;

PathIndex index_objects(const Edits& edits) {
  PathIndex index;
  edits::index_objects(edits, index);
  return index;
}

// The entry of exactly this path (appended when there is none), the index
// kept up to date: appending moves no other entry.
project::ObjectEdit& object_mut(Edits& edits, PathIndex& index, const ObjectPath& path) {
  // The list's size is the position a new entry will get: with three entries a new path is indexed
  // at 3, just where push_back puts it. A known path keeps its old position and nothing is
  // appended.
  const auto [at, added] = index.try_emplace(path, edits.objects.size());
  if (added) edits.objects.push_back(project::ObjectEdit{path, std::nullopt, false, false, std::nullopt});
  // The reference lasts only until the next append, which may move the list's storage, so callers
  // assign through it at once.
  return edits.objects[at];
}

// A single NaN or infinity among the sixteen entries is enough to refuse the matrix, which keeps
// such values out of the stored edits.
bool finite(const glm::dmat4& m) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      if (!std::isfinite(m[c][r])) return false;
    }
  }
  return true;
}

// The parent world matrix and the local matrix of many paths, as
// edits::parent_world_matrix and edits::local_transform give them, with the
// edit lists and long instance lists indexed once instead of searched per
// path. Unlike those it also resolves a copy made from a copy (the editor
// selects its copies, so duplicating twice makes one), as edits::apply does.
class Resolver {
 public:
  // Keeps references to both arguments and positions into the edit lists, so neither may change
  // while the resolver is in use.
  Resolver(const Edits& edits, const skp::SkpModel& model)
      : edits_(edits), model_(model), objects_(index_objects(edits)) {
    duplicates_.reserve(edits.duplicates.size());
    for (std::size_t i = 0; i < edits.duplicates.size(); ++i) duplicates_.emplace_back(edits.duplicates[i].id, i);
    // Pairs sort by id and then by position, so copies that share an id stay in list order and
    // copy_at meets the earliest first.
    std::sort(duplicates_.begin(), duplicates_.end());
  }

  // The object's world matrix is parent * local; parent already includes the model scale.
  struct Frames {
    glm::dmat4 parent;
    glm::dmat4 local;
  };

  // Multiplies the levels above the object into parent and keeps the last level apart as local.
  // For the path {5, 9}, the prefix {5} feeds parent and {5, 9} gives local. An empty, overlong or
  // unresolved path gives nullopt.
  std::optional<Frames> frames(const ObjectPath& path) {
    if (path.empty() || path.size() > edits::kMaxPathLength) return std::nullopt;
    walk(path);
    glm::dmat4 parent = edits::model_scale();
    for (std::size_t k = 0; k + 1 < path.size(); ++k) {
      // A stored transform wins over the model's matrix. It is also enough by itself at a level
      // walk did not reach, so the path fails only when both are missing.
      if (const project::EditTransform* xf = stored(path, k + 1)) {
        parent = parent * scene::instance_child_transform(edits::to_matrix(*xf));
      } else if (k < levels_.size()) {
        parent = parent * scene::instance_child_transform(levels_[k]);
      } else {
        return std::nullopt;
      }
    }
    glm::dmat4 local;
    if (const project::EditTransform* xf = stored(path, path.size())) {
      // Only a full walk makes back() the object's own matrix; after a shorter one it would be
      // that of an ancestor.
      local = scene::instance_child_transform(edits::to_matrix(*xf));
    } else if (levels_.size() == path.size()) {
      local = scene::instance_child_transform(levels_.back());
    } else {
      return std::nullopt;
    }
    return Frames{parent, local};
  }

  const PathIndex& objects() const { return objects_; }

 private:
  // The `xf` of the first edit of the path's first n ids, when it has one.
  const project::EditTransform* stored(const ObjectPath& path, std::size_t n) {
    const std::optional<std::size_t> found = objects_.find(std::span(path).first(n));
    if (!found) return nullptr;
    const project::ObjectEdit& e = edits_.objects[*found];
    return e.xf ? &*e.xf : nullptr;
  }

  // The position of the first instance with `id` in definition `def`.
  std::optional<std::size_t> find_instance(std::uint32_t def, std::uint64_t id) {
    const std::vector<skp::SkpInstance>& instances = model_.definitions[def]->instances;
    constexpr std::size_t kIndexedFrom = 64;
    if (instances.size() < kIndexedFrom) {
      for (std::size_t i = 0; i < instances.size(); ++i) {
        if (instances[i].id == id) return i;
      }
      return std::nullopt;
    }
    // A long list is indexed on its first lookup and reused for later paths. try_emplace keeps the
    // first position of a repeated id, which matches the scan used for short lists.
    auto [at, added] = instance_ids_.try_emplace(def);
    if (added) {
      at->second.reserve(instances.size());
      for (std::size_t i = 0; i < instances.size(); ++i) at->second.try_emplace(instances[i].id, i);
    }
    const auto found = at->second.find(id);
    if (found == at->second.end()) return std::nullopt;
    return found->second;
  }

  // The stored matrix of each level in the unedited model, or a copy's `xf`
  // where the model has no such instance, up to the first level that does
  // not resolve.
  void walk(const ObjectPath& path) {
    // Stopping early is not an error here: levels_ is left shorter than the path, and frames reads
    // the failure from its size.
    levels_.clear();
    std::uint32_t current = model_.root;
    for (std::size_t level = 0; level < path.size(); ++level) {
      if (current >= model_.definitions.size() || !model_.definitions[current]) return;
      const std::vector<skp::SkpInstance>& instances = model_.definitions[current]->instances;
      if (const std::optional<std::size_t> found = find_instance(current, path[level])) {
        levels_.push_back(instances[*found].transform);
        current = instances[*found].definition;
        continue;
      }
      const project::Duplicate* copy = copy_at(path, level, path[level]);
      if (copy == nullptr) return;
      // A copy of a copy takes its content from the model instance at the
      // start of the chain; the chain is bounded by the number of copies.
      std::optional<std::size_t> source;
      const project::Duplicate* link = copy;
      for (std::size_t hops = 0; link != nullptr && hops <= duplicates_.size(); ++hops) {
        // If C copies B and B copies instance 7, the first hop looks for B's id among the model
        // instances and fails, copy_at then finds B, and the second hop finds 7. The matrix still
        // comes from C, while the content comes from 7.
        source = find_instance(current, link->source.back());
        if (source) break;
        link = copy_at(path, level, link->source.back());
      }
      if (!source) return;
      levels_.push_back(edits::to_matrix(copy->xf));
      current = instances[*source].definition;
    }
  }

  // The copy with this id beside its source at this level of the path: the
  // first in list order.
  const project::Duplicate* copy_at(const ObjectPath& path, std::size_t level, std::uint64_t id) const {
    // Position 0 is the smallest possible, so the search lands on the first pair with this id.
    auto it = std::lower_bound(duplicates_.begin(), duplicates_.end(), std::pair<std::uint64_t, std::size_t>{id, 0});
    for (; it != duplicates_.end() && it->first == id; ++it) {
      const project::Duplicate& d = edits_.duplicates[it->second];
      // A copy sits beside its source, so the source must have the same length and the same
      // ancestors, while its last id may differ. At level 1 the source needs two ids, the first
      // equal to path[0].
      if (d.source.size() == level + 1 && std::equal(d.source.begin(), d.source.end() - 1, path.begin())) return &d;
    }
    return nullptr;
  }

  const Edits& edits_;
  const skp::SkpModel& model_;
  PathIndex objects_;
  std::vector<std::pair<std::uint64_t, std::size_t>> duplicates_;  // (id, position), sorted
  std::unordered_map<std::uint32_t, std::unordered_map<std::uint64_t, std::size_t>> instance_ids_;
  // Scratch for the latest walk, overwritten by the next one.
  std::vector<glm::dmat4> levels_;
};

}  // namespace

// The axis must have unit length, as it is not normalised here. A positive angle follows the
// right-hand rule: 90 degrees about Z takes X to Y.
glm::mat4 rotation_about_axis(const glm::vec3& axis, float radians) {
  const float c = std::cos(radians);
  const float s = std::sin(radians);
  const glm::vec3 a = axis;
  // c·I + (1 − c)·a·aᵀ + s·[a]×, column by column.
  glm::mat4 m(1.0F);
  for (int col = 0; col < 3; ++col) {
    for (int row = 0; row < 3; ++row) {
      m[col][row] = (1.0F - c) * a[row] * a[col] + (row == col ? c : 0.0F);
    }
  }
  m[1][0] -= s * a.z;
  m[2][0] += s * a.y;
  m[0][1] += s * a.z;
  m[2][1] -= s * a.x;
  m[0][2] -= s * a.y;
  m[1][2] += s * a.x;
  return m;
}

// Moves the centre to the origin, applies r and moves back, so the centre itself stays in place.
glm::mat4 rotate_about_centre(const glm::vec3& centre, const glm::mat4& r) {
  glm::mat4 m = glm::translate(glm::mat4(1.0F), centre) * r * glm::translate(glm::mat4(1.0F), -centre);
  // The first index is the column, so these are the bottom row; setting it exactly keeps rounding
  // from leaving a matrix that is not affine.
  m[0][3] = m[1][3] = m[2][3] = 0.0F;
  m[3][3] = 1.0F;
  return m;
}

// Scales along the given axes instead of the world's. The transpose undoes a only if the axes are
// perpendicular and of unit length.
glm::mat4 scale_about_centre(const glm::vec3& centre, const std::array<glm::vec3, 3>& axes, const glm::vec3& factors) {
  glm::mat4 a(1.0F);
  for (int i = 0; i < 3; ++i) a[i] = glm::vec4(axes[static_cast<std::size_t>(i)], 0.0F);
  const glm::mat4 s = glm::scale(glm::mat4(1.0F), factors);
  return rotate_about_centre(centre, a * s * glm::transpose(a));
}

glm::mat4 axis_turn(const glm::vec3& centre, int axis, float degrees) {
  glm::vec3 unit(0.0F);
  unit[std::clamp(axis, 0, 2)] = 1.0F;
  return rotate_about_centre(centre, rotation_about_axis(unit, degrees * 0.017453292F));
}

// A mirror is a scale by -1 along one axis: with the centre at x = 2, a point at x = 5 lands at
// -1.
glm::mat4 axis_mirror(const glm::vec3& centre, int axis) {
  glm::vec3 factors(1.0F);
  factors[std::clamp(axis, 0, 2)] = -1.0F;
  return scale_about_centre(centre, {glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)}, factors);
}

std::size_t transform_paths(Edits& edits, const skp::SkpModel& unedited, std::span<const ObjectPath> paths,
                            const glm::mat4& m) {
  const glm::dmat4 delta(m);
  // A matrix that is not finite returns 0 before the edits are touched.
  if (!finite(delta)) return 0;
  const std::size_t changed = edits::apply_world_delta(edits, unedited, paths, delta);
  edits.prune();
  return changed;
}

void move_selection_info(SelectionInfo& info, const glm::mat4& m) {
  const glm::vec3 a(m * glm::vec4(info.min, 1.0F));
  const glm::vec3 b(m * glm::vec4(info.max, 1.0F));
  info.min = glm::min(a, b);
  info.max = glm::max(a, b);
  info.centre = glm::vec3(m * glm::vec4(info.centre, 1.0F));
  const glm::mat3 turn(m);
  for (glm::vec3& axis : info.axes) {
    const glm::vec3 moved = turn * axis;
    const float length = glm::length(moved);
    // Normalising drops any scale from the moved axis. A length of zero, or one so small that its
    // reciprocal overflows, gives a zero vector; its dot product of 0 fails the test below and the
    // old axis is kept.
    const glm::vec3 unit = length > 0.0F && std::isfinite(1.0F / length) ? moved / length : glm::vec3(0.0F);
    if (glm::dot(unit, unit) > 0.5F) axis = unit;
  }
}

std::size_t delete_paths(Edits& edits, std::span<const ObjectPath> paths) {
  std::unordered_set<std::uint64_t> copy_ids;
  copy_ids.reserve(edits.duplicates.size());
  for (const project::Duplicate& d : edits.duplicates) copy_ids.insert(d.id);
  PathIndex index = index_objects(edits);
  std::vector<std::uint64_t> removed;
  for (const ObjectPath& path : paths) {
    // The last id decides: a path ending in a copy's id removes that copy outright, while an
    // object inside a copy, like one from the model, is only marked as deleted.
    if (!path.empty() && copy_ids.contains(path.back())) {
      removed.push_back(path.back());
    } else {
      object_mut(edits, index, path).deleted = true;
    }
  }
  // Removing copies reorders the object list, so it comes after the marks.
  for (const std::uint64_t id : removed) edits.remove_duplicate(id);
  edits.prune();
  return paths.size();
}

// Shifts along whichever of world X or Y is closer to the camera's right, by the box's size plus
// the clearance. A box 2 wide in X, with camera_right.x at -0.9 and y at 0.1, gives an X offset of
// -2.2. A tie goes to X.
glm::vec3 duplicate_offset(const glm::vec3& min, const glm::vec3& max, const glm::vec3& camera_right) {
  constexpr float kClearance = 0.2F;
  if (std::abs(camera_right.x) >= std::abs(camera_right.y)) {
    return {std::copysign(1.0F, camera_right.x) * (max.x - min.x + kClearance), 0.0F, 0.0F};
  }
  return {0.0F, std::copysign(1.0F, camera_right.y) * (max.y - min.y + kClearance), 0.0F};
}

// Paths that do not resolve are skipped, so the plan can hold fewer copies than paths, or none.
// Only running out of ids gives nullopt.
std::optional<DuplicatePlan> plan_duplicate(const Edits& edits, const skp::SkpModel& unedited,
                                            std::span<const ObjectPath> paths, const glm::vec3& offset) {
  Resolver resolver(edits, unedited);
  const glm::dmat4 shift = glm::translate(glm::dmat4(1.0), glm::dvec3(offset));
  DuplicatePlan plan;
  for (const ObjectPath& path : paths) {
    const std::optional<Resolver::Frames> frames = resolver.frames(path);
    if (!frames) continue;
    const glm::dmat4 inverse = glm::inverse(frames->parent);
    // Solves parent * local = shift * parent * old local, so the offset holds in world space
    // whatever the parent does. Under a parent scaled by 2, a world shift of 4 becomes 2 in local
    // units.
    glm::dmat4 local = inverse * shift * frames->parent * frames->local;
    if (!finite(inverse) || !finite(local)) continue;
    local[0][3] = local[1][3] = local[2][3] = 0.0;
    local[3][3] = 1.0;
    project::Duplicate copy;
    copy.source = path;
    copy.xf = edits::to_edit_transform(local);
    plan.copies.push_back(std::move(copy));
    const std::optional<std::size_t> own = resolver.objects().find(path);
    // Pushed once for each copy, even when empty, so that paints and copies share positions.
    plan.paints.push_back(own ? edits.objects[*own].paint : std::nullopt);
  }

  std::uint64_t largest = 0;
  for (const project::Duplicate& d : edits.duplicates) largest = std::max(largest, d.id);
  const std::uint64_t first = largest < project::kFirstDuplicateId ? project::kFirstDuplicateId : largest + 1;
  constexpr std::uint64_t kLast = std::numeric_limits<std::uint64_t>::max();
  // The test for the largest id comes first because largest + 1 has then wrapped to 0. Otherwise
  // kLast - first is one less than the ids left: a difference of 1 allows two copies and refuses
  // three. The check for an empty plan keeps size() - 1 from wrapping.
  if (!plan.copies.empty() && (largest == kLast || kLast - first < plan.copies.size() - 1)) {
    util::logger("tarnis::app::objects")
        ->warn("duplicate: no copy id left above {:#x}; nothing copied", largest);
    return std::nullopt;
  }
  plan.paths.reserve(plan.copies.size());
  for (std::size_t i = 0; i < plan.copies.size(); ++i) {
    plan.copies[i].id = first + i;
    // The path is built from the copy, so its id has to be set first.
    plan.paths.push_back(Edits::duplicate_path(plan.copies[i]));
  }
  return plan;
}

// Apply the plan to the edits it was made from, before other copies are added, or its ids may
// already be taken.
void apply_duplicate(Edits& edits, const DuplicatePlan& plan) {
  edits.duplicates.insert(edits.duplicates.end(), plan.copies.begin(), plan.copies.end());
  if (std::none_of(plan.paints.begin(), plan.paints.end(), [](const auto& p) { return p.has_value(); })) return;
  PathIndex index = index_objects(edits);
  for (std::size_t i = 0; i < plan.paths.size() && i < plan.paints.size(); ++i) {
    if (plan.paints[i]) object_mut(edits, index, plan.paths[i]).paint = plan.paints[i];
  }
}

// A mixed selection is hidden as a whole, and only one that is hidden throughout is shown again:
// two hidden objects and one visible all end up hidden. A path without an entry counts as visible.
// Returns the new state, or false for an empty selection.
bool toggle_hidden(Edits& edits, std::span<const ObjectPath> paths) {
  if (paths.empty()) return false;
  PathIndex index = index_objects(edits);
  const bool all_hidden = std::all_of(paths.begin(), paths.end(), [&](const ObjectPath& path) {
    const std::optional<std::size_t> found = index.find(path);
    return found && edits.objects[*found].hidden;
  });
  const bool hidden = !all_hidden;
  for (const ObjectPath& path : paths) object_mut(edits, index, path).hidden = hidden;
  edits.prune();
  return hidden;
}

// An empty paint clears the colour through the same assignment.
void paint_paths(Edits& edits, std::span<const ObjectPath> paths, const std::optional<project::EditColor>& paint) {
  PathIndex index = index_objects(edits);
  for (const ObjectPath& path : paths) object_mut(edits, index, path).paint = paint;
  edits.prune();
}

// Collecting the paths first lets one pass over the list do the work. Only exact matches go, so
// edits of objects nested below a path remain, and so do the copies themselves.
void revert_paths(Edits& edits, std::span<const ObjectPath> paths) {
  PathIndex reverted;
  for (const ObjectPath& path : paths) reverted.try_emplace(path, 0);
  std::erase_if(edits.objects, [&](const project::ObjectEdit& e) { return reverted.contains(e.path); });
}

}  // namespace tarnis::app::objects
