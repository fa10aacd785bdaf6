#include <glm/matrix.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "edits/edits.hpp"
#include "edits/path_index.hpp"
#include "scene/build_scene.hpp"  // instance_child_transform: the one normalisation

namespace tarnis::edits {

namespace {

using project::ObjectPath;
using Ids = std::span<const std::uint64_t>;

bool finite(const glm::dmat4& m) {
  for (int col = 0; col < 4; ++col) {
    for (int row = 0; row < 4; ++row) {
      if (!std::isfinite(m[col][row])) return false;
    }
  }
  return true;
}

// The lists searched from start to end for every question: right for one
// path, quadratic for many.
class Linear {
 public:
  Linear(const project::Edits& edits, const skp::SkpModel& model) : edits_(edits), model_(model) {}

  const skp::SkpModel& model() const { return model_; }
  std::size_t duplicate_count() const { return edits_.duplicates.size(); }

  // The first instance with this id in definition `definition`'s list.
  const skp::SkpInstance* instance(std::uint32_t definition, std::uint64_t id) {
    const std::vector<skp::SkpInstance>& instances = model_.definitions[definition]->instances;
    const auto found =
        std::find_if(instances.begin(), instances.end(), [&](const skp::SkpInstance& i) { return i.id == id; });
    return found == instances.end() ? nullptr : &*found;
  }
  // The first duplicate with this id whose source is `parent` followed by
  // one more id: a duplicate beside its source, inside `parent`.
  const project::Duplicate* duplicate_in(Ids parent, std::uint64_t id) {
    const auto found = std::find_if(edits_.duplicates.begin(), edits_.duplicates.end(), [&](const project::Duplicate& d) {
      return d.id == id && d.source.size() == parent.size() + 1 &&
             std::equal(parent.begin(), parent.end(), d.source.begin());
    });
    return found == edits_.duplicates.end() ? nullptr : &*found;
  }
  // The first duplicate with this id, wherever it is.
  project::Duplicate* duplicate_with_id(project::Edits& edits, std::uint64_t id) {
    const auto found = std::find_if(edits.duplicates.begin(), edits.duplicates.end(),
                                    [&](const project::Duplicate& d) { return d.id == id; });
    return found == edits.duplicates.end() ? nullptr : &*found;
  }
  // The first object entry of exactly this path.
  const project::ObjectEdit* object(Ids path) {
    const auto found = std::find_if(edits_.objects.begin(), edits_.objects.end(), [&](const project::ObjectEdit& e) {
      return std::equal(e.path.begin(), e.path.end(), path.begin(), path.end());
    });
    return found == edits_.objects.end() ? nullptr : &*found;
  }
  // For each prefix length k of `path` (index k - 1): the `xf` of the entry
  // of exactly that prefix, when it has one. One pass over the object edits.
  void stored_transforms(const ObjectPath& path, std::vector<const project::EditTransform*>& stored) {
    stored.assign(path.size(), nullptr);
    std::vector<bool> seen(path.size(), false);  // the first entry of a path is its entry
    for (const project::ObjectEdit& e : edits_.objects) {
      const std::size_t n = e.path.size();
      if (n == 0 || n > path.size() || seen[n - 1]) continue;
      if (!std::equal(e.path.begin(), e.path.end(), path.begin())) continue;
      seen[n - 1] = true;
      if (e.xf) stored[n - 1] = &*e.xf;
    }
  }
  project::ObjectEdit& object_mut(project::Edits& edits, const ObjectPath& path) { return edits.object_mut(path); }
  // The path the next questions are about; a search has nothing to prepare.
  void start(const ObjectPath&) {}
  const project::ObjectEdit* own(const ObjectPath& path) { return object(path); }
  project::ObjectEdit& own_mut(project::Edits& edits, const ObjectPath& path) { return object_mut(edits, path); }

 private:
  const project::Edits& edits_;
  const skp::SkpModel& model_;
};

// The same answers for the paths of one selection, from indexes: for the
// object editor's steps over a whole selection among many edits. The object
// entries are found by one pass over the list against the prefixes of the
// selected paths (a small index, where an index of every entry would cost
// more than the whole step); the duplicates are indexed on the first
// question about them. It answers for the lists as they change under it, as
// long as they change only through it (own_mut) or in fields it does not
// index (transforms), and only about the selection's paths and prefixes.
class Indexed {
 public:
  Indexed(const project::Edits& edits, const skp::SkpModel& model, std::span<const ObjectPath> selection)
      : edits_(edits), model_(model) {
    std::size_t prefixes = 0;
    std::size_t prefix_ids = 0;
    for (const ObjectPath& path : selection) {
      if (path.size() > kMaxPathLength) continue;
      prefixes += path.size();
      prefix_ids += path.size() * (path.size() + 1) / 2;
    }
    // Room for twice the prefixes: the table stays a quarter full, so that the
    // scan's searches for the paths of other objects mostly end at the first slot.
    prefixes_.reserve(2 * prefixes, prefix_ids);
    filter_.assign(kFilterBits / 64, 0);
    for (const ObjectPath& path : selection) {
      if (path.size() > kMaxPathLength) continue;  // never asked: such a path resolves nowhere
      const Ids ids(path);
      for (std::size_t k = 1; k <= ids.size(); ++k) {
        prefixes_.try_emplace(ids.first(k), prefixes_.size());
        const std::size_t bit = filter_bit(ids.first(k));
        filter_[bit / 64] |= std::uint64_t{1} << (bit % 64);
      }
    }
    first_entry_.assign(prefixes_.size(), kNone);
    find_first_entries(edits.objects);
  }

  const skp::SkpModel& model() const { return model_; }
  std::size_t duplicate_count() const { return edits_.duplicates.size(); }

  const skp::SkpInstance* instance(std::uint32_t definition, std::uint64_t id) {
    const std::vector<skp::SkpInstance>& instances = model_.definitions[definition]->instances;
    if (instances.size() < kIndexedFrom) {
      for (const skp::SkpInstance& i : instances) {
        if (i.id == id) return &i;
      }
      return nullptr;
    }
    auto [slot, made] = instance_ids_.try_emplace(definition);
    std::vector<std::pair<std::uint64_t, std::uint32_t>>& index = slot->second;
    if (made) {
      index.reserve(instances.size());
      for (std::size_t i = 0; i < instances.size(); ++i) index.emplace_back(instances[i].id, static_cast<std::uint32_t>(i));
      std::sort(index.begin(), index.end());
    }
    // Sorted by id, then position: the first entry of an id is its first instance.
    const auto at = std::lower_bound(index.begin(), index.end(), std::pair<std::uint64_t, std::uint32_t>(id, 0));
    if (at == index.end() || at->first != id) return nullptr;
    return &instances[at->second];
  }
  const project::Duplicate* duplicate_in(Ids parent, std::uint64_t id) {
    if (!duplicates_made_) index_duplicates();
    key_.assign(parent.begin(), parent.end());
    key_.push_back(id);
    const std::optional<std::size_t> at = duplicates_.find(key_);
    return at ? &edits_.duplicates[*at] : nullptr;
  }
  project::Duplicate* duplicate_with_id(project::Edits& edits, std::uint64_t id) {
    if (!duplicates_made_) index_duplicates();
    // Sorted by id, then position: the first entry of an id is its first duplicate.
    const auto at = std::lower_bound(by_id_.begin(), by_id_.end(), std::pair<std::uint64_t, std::size_t>(id, 0));
    return at == by_id_.end() || at->first != id ? nullptr : &edits.duplicates[at->second];
  }
  const project::ObjectEdit* object(Ids path) {
    const std::optional<std::size_t> at = prefixes_.find(path);
    if (!at) {
      // Not a prefix of the selection: never asked, answered all the same.
      const auto found = std::find_if(edits_.objects.begin(), edits_.objects.end(), [&](const project::ObjectEdit& e) {
        return std::equal(e.path.begin(), e.path.end(), path.begin(), path.end());
      });
      return found == edits_.objects.end() ? nullptr : &*found;
    }
    return first_entry_[*at] == kNone ? nullptr : &edits_.objects[first_entry_[*at]];
  }
  // The prefix numbers of the path the next questions are about, found in
  // one hash pass: the stored transforms, the path's own entry and its
  // change all read them.
  void start(const ObjectPath& path) {
    numbers_.resize(path.size());
    prefixes_.find_prefixes(path, numbers_);
  }
  // After start(path): the `xf` of each prefix's first entry.
  void stored_transforms(const ObjectPath& path, std::vector<const project::EditTransform*>& stored) {
    stored.assign(path.size(), nullptr);
    for (std::size_t k = 0; k < path.size(); ++k) {
      if (!numbers_[k] || first_entry_[*numbers_[k]] == kNone) continue;
      const project::ObjectEdit& e = edits_.objects[first_entry_[*numbers_[k]]];
      if (e.xf) stored[k] = &*e.xf;
    }
  }
  // After start(path): the path's own first entry.
  const project::ObjectEdit* own(const ObjectPath& path) {
    if (!numbers_.back()) return object(path);
    const std::size_t at = first_entry_[*numbers_.back()];
    return at == kNone ? nullptr : &edits_.objects[at];
  }
  // After start(path): Edits::object_mut, the index kept up to date
  // (appending moves no entry).
  project::ObjectEdit& own_mut(project::Edits& edits, const ObjectPath& path) {
    if (!numbers_.back()) return edits.object_mut(path);
    std::size_t& at = first_entry_[*numbers_.back()];
    if (at == kNone) {
      at = edits.objects.size();
      edits.objects.push_back(project::ObjectEdit{path, std::nullopt, false, false, std::nullopt});
    }
    return edits.objects[at];
  }

 private:
  // Shorter lists are searched: the index would cost more than it saves.
  static constexpr std::size_t kIndexedFrom = 32;
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // The prefixes of the selection as a filter of bits, each set by its
  // first id, last id and length: most entries of a long list are about
  // other objects, and a few multiplies and one bit rule them out before
  // their path is hashed. Paths that share a bit only cost that hash.
  static constexpr std::size_t kFilterBits = std::size_t{1} << 16;
  static std::size_t filter_bit(Ids path) {
    const std::uint64_t key =
        (path.front() * 0x9E3779B97F4A7C15ULL + path.back()) * 0xBF58476D1CE4E5B9ULL + path.size();
    return static_cast<std::size_t>((key * 0x94D049BB133111EBULL) >> 48);
  }
  bool may_hold(const project::ObjectEdit& e) const {
    if (e.path.empty()) return false;  // never a prefix of a selected path
    const std::size_t bit = filter_bit(e.path);
    return (filter_[bit / 64] >> (bit % 64) & 1U) != 0;
  }

  // first_entry_ from one pass over the object entries: on the pool in
  // chunks for long lists, each chunk listing its hits in order, the hits
  // then taken chunk by chunk, so the first entry of a prefix is the same
  // whatever the threads did.
  void find_first_entries(const std::vector<project::ObjectEdit>& objects) {
    using Hit = std::pair<std::size_t, std::size_t>;  // (prefix, entry)
    const auto scan = [&](std::size_t begin, std::size_t end, std::vector<Hit>& hits) {
      for (std::size_t i = begin; i < end; ++i) {
        if (!may_hold(objects[i])) continue;
        if (const std::optional<std::size_t> at = prefixes_.find(objects[i].path)) hits.emplace_back(*at, i);
      }
    };
    constexpr std::size_t kChunk = 4096;
    std::vector<std::vector<Hit>> parts((objects.size() + kChunk - 1) / kChunk);
    if (parts.size() >= 4) {
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, parts.size(), 1),
                        [&](const tbb::blocked_range<std::size_t>& r) {
                          for (std::size_t c = r.begin(); c != r.end(); ++c)
                            scan(c * kChunk, std::min(objects.size(), (c + 1) * kChunk), parts[c]);
                        });
    } else if (!parts.empty()) {
      parts.resize(1);
      scan(0, objects.size(), parts[0]);
    }
    for (const std::vector<Hit>& hits : parts) {
      for (const auto& [prefix, entry] : hits) {
        if (first_entry_[prefix] == kNone) first_entry_[prefix] = entry;
      }
    }
  }

  void index_duplicates() {
    duplicates_made_ = true;
    std::size_t ids = 0;
    for (const project::Duplicate& d : edits_.duplicates) ids += d.source.size();
    duplicates_.reserve(edits_.duplicates.size(), ids);
    by_id_.reserve(edits_.duplicates.size());
    for (std::size_t i = 0; i < edits_.duplicates.size(); ++i) {
      const project::Duplicate& d = edits_.duplicates[i];
      by_id_.emplace_back(d.id, i);
      if (d.source.empty()) continue;  // beside nothing: never found at a level
      key_.assign(d.source.begin(), d.source.end());
      key_.back() = d.id;
      duplicates_.try_emplace(key_, i);
    }
    std::sort(by_id_.begin(), by_id_.end());
  }

  const project::Edits& edits_;
  const skp::SkpModel& model_;
  PathIndex prefixes_;                   // every prefix of the selected paths, numbered
  std::vector<std::size_t> first_entry_;  // per prefix: its first object entry, or kNone
  bool duplicates_made_ = false;
  PathIndex duplicates_;  // each duplicate's own path (source with its id last), first one
  std::vector<std::pair<std::uint64_t, std::size_t>> by_id_;  // (id, position) of every duplicate, sorted
  std::unordered_map<std::uint32_t, std::vector<std::pair<std::uint64_t, std::uint32_t>>> instance_ids_;
  std::vector<std::uint64_t> key_;
  std::vector<std::optional<std::size_t>> numbers_;  // of the started path's prefixes
  std::vector<std::uint64_t> filter_;  // kFilterBits bits: filter_bit of each prefix
};

// The stored matrix of each level of `path` in the unedited model (or a
// duplicate's `xf` where the model has no such instance), up to the first
// level that does not resolve.
template <class Lookup>
void walk(Lookup& lookup, const ObjectPath& path, std::vector<glm::dmat4>& levels) {
  levels.clear();
  const skp::SkpModel& model = lookup.model();
  const Ids ids(path);
  std::uint32_t current = model.root;
  for (std::size_t level = 0; level < path.size(); ++level) {
    if (current >= model.definitions.size() || !model.definitions[current]) break;
    if (const skp::SkpInstance* found = lookup.instance(current, path[level])) {
      levels.push_back(found->transform);
      current = found->definition;
      continue;
    }
    // A duplicate beside its source, at this level of this path.
    const Ids parent = ids.first(level);
    const project::Duplicate* dup = lookup.duplicate_in(parent, path[level]);
    if (dup == nullptr) break;
    // A copy of a copy takes its contents from the model instance at the
    // start of the chain; the chain is at most as long as the copy list.
    const skp::SkpInstance* source = lookup.instance(current, dup->source.back());
    const project::Duplicate* link = dup;
    for (std::size_t hops = 0; source == nullptr && hops < lookup.duplicate_count(); ++hops) {
      link = lookup.duplicate_in(parent, link->source.back());
      if (link == nullptr) break;
      source = lookup.instance(current, link->source.back());
    }
    if (source == nullptr) break;
    levels.push_back(to_matrix(dup->xf));
    current = source->definition;
  }
}

// What a path's matrices are made of: for each level, the `xf` of the
// entry of exactly that prefix (when it has one) and the level's stored
// matrix in the model (up to the first level that does not resolve).
struct Levels {
  std::vector<const project::EditTransform*> stored;
  std::vector<glm::dmat4> model;
};

template <class Lookup>
void read_levels(Lookup& lookup, const ObjectPath& path, Levels& out) {
  lookup.stored_transforms(path, out.stored);
  walk(lookup, path, out.model);
}

// model_scale() × L1 × … × Ln over the first n levels.
std::optional<glm::dmat4> product(const Levels& levels, std::size_t n) {
  glm::dmat4 m = model_scale();
  for (std::size_t k = 0; k < n; ++k) {
    if (levels.stored[k] != nullptr) {
      m = m * scene::instance_child_transform(to_matrix(*levels.stored[k]));
    } else if (k < levels.model.size()) {
      m = m * scene::instance_child_transform(levels.model[k]);
    } else {
      return std::nullopt;
    }
  }
  return m;
}

// The last level's local matrix: its own entry's `xf`, else the model's.
std::optional<glm::dmat4> local(const Levels& levels, const project::ObjectEdit* own, std::size_t n) {
  if (own != nullptr && own->xf) return scene::instance_child_transform(to_matrix(*own->xf));
  if (levels.model.size() < n) return std::nullopt;
  return scene::instance_child_transform(levels.model[n - 1]);
}

template <class Lookup>
bool world_delta(Lookup& lookup, Levels& levels, project::Edits& edits, const ObjectPath& path,
                 const glm::dmat4& delta) {
  if (path.empty() || path.size() > kMaxPathLength) return false;
  lookup.start(path);
  read_levels(lookup, path, levels);
  const project::ObjectEdit* own = lookup.own(path);
  const std::optional<glm::dmat4> parent = product(levels, path.size() - 1);
  const std::optional<glm::dmat4> own_local = local(levels, own, path.size());
  if (!parent || !own_local) return false;
  const glm::dmat4 inverse = glm::inverse(*parent);
  if (!finite(inverse)) return false;  // a singular parent
  glm::dmat4 moved = inverse * delta * *parent * *own_local;
  if (!finite(moved)) return false;
  moved[0][3] = moved[1][3] = moved[2][3] = 0.0;
  moved[3][3] = 1.0;

  if (own == nullptr || !own->xf) {
    if (project::Duplicate* dup = lookup.duplicate_with_id(edits, path.back())) {
      dup->xf = to_edit_transform(moved);
      return true;
    }
  }
  lookup.own_mut(edits, path).xf = to_edit_transform(moved);
  return true;
}

}  // namespace

std::optional<glm::dmat4> local_transform(const project::Edits& edits, const skp::SkpModel& model,
                                          const ObjectPath& path) {
  if (path.empty() || path.size() > kMaxPathLength) return std::nullopt;
  Linear lookup(edits, model);
  const project::ObjectEdit* own = lookup.object(path);
  if (own != nullptr && own->xf) return local(Levels{}, own, path.size());
  Levels levels;
  walk(lookup, path, levels.model);
  return local(levels, nullptr, path.size());
}

std::optional<glm::dmat4> world_matrix(const project::Edits& edits, const skp::SkpModel& model,
                                       const ObjectPath& path) {
  if (path.size() > kMaxPathLength) return std::nullopt;
  if (path.empty()) return model_scale();
  Linear lookup(edits, model);
  Levels levels;
  read_levels(lookup, path, levels);
  return product(levels, path.size());
}

std::optional<glm::dmat4> parent_world_matrix(const project::Edits& edits, const skp::SkpModel& model,
                                              const ObjectPath& path) {
  if (path.empty() || path.size() > kMaxPathLength) return std::nullopt;
  if (path.size() == 1) return model_scale();
  Linear lookup(edits, model);
  Levels levels;
  read_levels(lookup, path, levels);
  return product(levels, path.size() - 1);
}

bool apply_world_delta(project::Edits& edits, const skp::SkpModel& model, const ObjectPath& path,
                       const glm::dmat4& delta) {
  Linear lookup(edits, model);
  Levels levels;
  return world_delta(lookup, levels, edits, path, delta);
}

std::size_t apply_world_delta(project::Edits& edits, const skp::SkpModel& model, std::span<const ObjectPath> paths,
                              const glm::dmat4& delta) {
  if (paths.empty()) return 0;
  if (paths.size() == 1) return apply_world_delta(edits, model, paths.front(), delta) ? 1 : 0;
  Indexed lookup(edits, model, paths);
  Levels levels;  // reused: one allocation for all paths
  std::size_t changed = 0;
  for (const ObjectPath& path : paths) {
    if (world_delta(lookup, levels, edits, path, delta)) ++changed;
  }
  return changed;
}

}  // namespace tarnis::edits
