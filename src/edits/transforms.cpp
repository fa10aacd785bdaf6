#include <glm/matrix.hpp>

#include <algorithm>
#include <cmath>

#include "edits/edits.hpp"
#include "scene/build_scene.hpp"  // instance_child_transform: the one normalisation

namespace tarnis::edits {

namespace {

using project::ObjectPath;

bool finite(const glm::dmat4& m) {
  for (int col = 0; col < 4; ++col) {
    for (int row = 0; row < 4; ++row) {
      if (!std::isfinite(m[col][row])) return false;
    }
  }
  return true;
}

// The stored matrix of each level of `path` in the unedited model (or a
// duplicate's `xf` where the model has no such instance), up to the first
// level that does not resolve.
std::vector<glm::dmat4> walk(const project::Edits& edits, const skp::SkpModel& model, const ObjectPath& path) {
  std::vector<glm::dmat4> levels;
  levels.reserve(path.size());
  std::uint32_t current = model.root;
  for (std::size_t level = 0; level < path.size(); ++level) {
    if (current >= model.definitions.size() || !model.definitions[current]) break;
    const std::vector<skp::SkpInstance>& instances = model.definitions[current]->instances;
    const auto with_id = [&](std::uint64_t id) {
      return std::find_if(instances.begin(), instances.end(), [&](const skp::SkpInstance& i) { return i.id == id; });
    };
    const auto found = with_id(path[level]);
    if (found != instances.end()) {
      levels.push_back(found->transform);
      current = found->definition;
      continue;
    }
    // A duplicate beside its source, at this level of this path.
    const auto duplicate_here = [&](std::uint64_t id) {
      return std::find_if(edits.duplicates.begin(), edits.duplicates.end(), [&](const project::Duplicate& d) {
        return d.id == id && d.source.size() == level + 1 &&
               std::equal(d.source.begin(), d.source.end() - 1, path.begin());
      });
    };
    const auto dup = duplicate_here(path[level]);
    if (dup == edits.duplicates.end()) break;
    // A copy of a copy takes its contents from the model instance at the
    // start of the chain; the chain is at most as long as the copy list.
    auto source = with_id(dup->source.back());
    auto link = dup;
    for (std::size_t hops = 0; source == instances.end() && hops < edits.duplicates.size(); ++hops) {
      link = duplicate_here(link->source.back());
      if (link == edits.duplicates.end()) break;
      source = with_id(link->source.back());
    }
    if (source == instances.end()) break;
    levels.push_back(to_matrix(dup->xf));
    current = source->definition;
  }
  return levels;
}

// For each prefix length k (index k - 1): the `xf` of the entry of exactly
// that prefix, when it has one. One pass over the object edits.
std::vector<const project::EditTransform*> stored_transforms(const project::Edits& edits, const ObjectPath& path) {
  std::vector<const project::EditTransform*> stored(path.size(), nullptr);
  std::vector<bool> seen(path.size(), false);  // the first entry of a path is its entry
  for (const project::ObjectEdit& e : edits.objects) {
    const std::size_t n = e.path.size();
    if (n == 0 || n > path.size() || seen[n - 1]) continue;
    if (!std::equal(e.path.begin(), e.path.end(), path.begin())) continue;
    seen[n - 1] = true;
    if (e.xf) stored[n - 1] = &*e.xf;
  }
  return stored;
}

// model_scale() × L1 × … × Ln over the first n levels of `path`.
std::optional<glm::dmat4> product(const project::Edits& edits, const skp::SkpModel& model, const ObjectPath& path,
                                  std::size_t n) {
  glm::dmat4 m = model_scale();
  if (n == 0) return m;
  const std::vector<const project::EditTransform*> stored = stored_transforms(edits, path);
  const std::vector<glm::dmat4> levels = walk(edits, model, path);
  for (std::size_t k = 0; k < n; ++k) {
    if (stored[k] != nullptr) {
      m = m * scene::instance_child_transform(to_matrix(*stored[k]));
    } else if (k < levels.size()) {
      m = m * scene::instance_child_transform(levels[k]);
    } else {
      return std::nullopt;
    }
  }
  return m;
}

}  // namespace

std::optional<glm::dmat4> local_transform(const project::Edits& edits, const skp::SkpModel& model,
                                          const ObjectPath& path) {
  if (path.empty() || path.size() > kMaxPathLength) return std::nullopt;
  if (const project::ObjectEdit* own = edits.object(path); own != nullptr && own->xf) {
    return scene::instance_child_transform(to_matrix(*own->xf));
  }
  const std::vector<glm::dmat4> levels = walk(edits, model, path);
  if (levels.size() < path.size()) return std::nullopt;
  return scene::instance_child_transform(levels.back());
}

std::optional<glm::dmat4> world_matrix(const project::Edits& edits, const skp::SkpModel& model,
                                       const ObjectPath& path) {
  if (path.size() > kMaxPathLength) return std::nullopt;
  return product(edits, model, path, path.size());
}

std::optional<glm::dmat4> parent_world_matrix(const project::Edits& edits, const skp::SkpModel& model,
                                              const ObjectPath& path) {
  if (path.empty() || path.size() > kMaxPathLength) return std::nullopt;
  return product(edits, model, path, path.size() - 1);
}

bool apply_world_delta(project::Edits& edits, const skp::SkpModel& model, const ObjectPath& path,
                       const glm::dmat4& delta) {
  if (path.empty() || path.size() > kMaxPathLength) return false;
  const std::optional<glm::dmat4> parent = parent_world_matrix(edits, model, path);
  const std::optional<glm::dmat4> local = local_transform(edits, model, path);
  if (!parent || !local) return false;
  const glm::dmat4 inverse = glm::inverse(*parent);
  if (!finite(inverse)) return false;  // a singular parent
  glm::dmat4 moved = inverse * delta * *parent * *local;
  if (!finite(moved)) return false;
  moved[0][3] = moved[1][3] = moved[2][3] = 0.0;
  moved[3][3] = 1.0;

  const project::ObjectEdit* own = edits.object(path);
  if (own == nullptr || !own->xf) {
    const auto dup = std::find_if(edits.duplicates.begin(), edits.duplicates.end(),
                                  [&](const project::Duplicate& d) { return d.id == path.back(); });
    if (dup != edits.duplicates.end()) {
      dup->xf = to_edit_transform(moved);
      return true;
    }
  }
  edits.object_mut(path).xf = to_edit_transform(moved);
  return true;
}

}  // namespace tarnis::edits
