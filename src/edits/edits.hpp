#pragma once
// The user's object and material edits over a stage model: the edited model
// the session shows and builds the show from, and the transform arithmetic
// the object editor moves objects with.
//
// The imported model is never changed. `apply` makes a new model that shares
// every definition it does not change (copy on write); a component placed
// several times is copied only for the one placement an edit names, and the
// copy is appended after the root, so every index of the input stays valid.
//
// Frames and units: local matrices are child to parent in the model's inches,
// exactly as instance transforms and `project::EditTransform` store them;
// world matrices are in metres (they start with the 0.0254 scale).
//
// Edits come from project files and are hostile like any input: a path longer
// than kMaxPathLength never resolves, every walk is a loop bounded by the path,
// and one `apply` copies at most apply_budget(model) model elements, so a
// component that places itself or a crafted edit list cannot exhaust memory.

#include <glm/mat4x4.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "project/edits.hpp"
#include "skp/model.hpp"
#include "util/result.hpp"

namespace tarnis::edits {

// Longer paths never resolve: no real model nests this deep.
inline constexpr std::size_t kMaxPathLength = 64;

// The unit root of world matrices: inches to metres.
glm::dmat4 model_scale();

// An edit transform as a matrix (both column-major), and back.
glm::dmat4 to_matrix(const project::EditTransform& xf);
project::EditTransform to_edit_transform(const glm::dmat4& m);

// Model elements (faces, edges, vertices, instances) one `apply` may copy:
// four times the model's own, plus 4,000,000. Real edit sets copy the root
// and each edited component once, far below it.
std::uint64_t apply_budget(const skp::SkpModel& model);

// The edited model. With no edits at all it is `model` itself (the same
// pointer); otherwise a new model in which every definition left unchanged is
// the input's pointer. Edits that no longer match the model are skipped
// silently; edits that would need copies past the budget are skipped with one
// warning on "tarnis::edits" giving their count. A null model gives null.
// Call it as `edits::apply`: unqualified, lookup through the shared pointer
// also finds std::apply.
std::shared_ptr<const skp::SkpModel> apply(const std::shared_ptr<const skp::SkpModel>& model,
                                           const project::Edits& edits);

// How many instances, over all definitions, place each definition; the
// root counts 0.
std::vector<std::uint64_t> use_counts(const skp::SkpModel& model);

// One `apply`'s model under construction: every field of the input, its
// definitions shared until this call copies them, the use count of each
// definition and the copy budget left.
class ModelCopy {
 public:
  ModelCopy(const skp::SkpModel& input, std::uint64_t budget);
  // The same with `uses` the use counts of `input` (use_counts), known
  // already.
  ModelCopy(const skp::SkpModel& input, std::uint64_t budget, std::vector<std::uint64_t> uses);

  const skp::SkpModel& model() const { return *model_; }
  std::vector<skp::SkpMaterial>& materials() { return model_->materials; }

  // How many instances, over all definitions, place `definition` (the root
  // counts 0; out of range: 0).
  std::uint64_t use_count(std::uint32_t definition) const;
  void add_use(std::uint32_t definition);

  // Definition `index` for writing: copied first when this call has not yet
  // copied it (whether others still share it is never asked: workers hold
  // references). Null when it does not exist or the copy would pass the budget.
  // Instance ids are not to be changed through it: `find` indexes them.
  skp::SkpDefinition* own(std::uint32_t index);
  // Appends a copy of definition `index` for one placement of it and moves
  // one use over to the copy; its index, or none past the budget.
  std::optional<std::uint32_t> copy_for_placement(std::uint32_t index);
  // Takes `elements` from the budget; false (and nothing taken) past it.
  bool spend(std::uint64_t elements);

  // The position of the first instance with this id in definition
  // `definition`; none when either does not exist.
  std::optional<std::uint32_t> find(std::uint32_t definition, std::uint64_t id);
  // Appends `instance` to definition `definition` (owned first) and counts
  // its use; false when the definition does not exist or past the budget.
  bool add_instance(std::uint32_t definition, skp::SkpInstance instance);

  // The model, with its definition and instance counts those of its lists.
  std::shared_ptr<const skp::SkpModel> finish() &&;

 private:
  std::shared_ptr<skp::SkpModel> model_;
  std::vector<skp::SkpDefinition*> owned_;  // this call's copy, or null while still the input's
  std::vector<std::uint64_t> uses_;
  std::uint64_t budget_left_ = 0;
  // Long instance lists (a root of thousands of groups) are searched through
  // an index of (id, position) pairs, sorted, made on the first search.
  static constexpr std::size_t kIndexedFrom = 64;
  using IdIndex = std::vector<std::pair<std::uint64_t, std::uint32_t>>;
  std::unordered_map<std::uint32_t, IdIndex> ids_;
};

// An instance inside a ModelCopy: definition index and index in its list.
struct PathTarget {
  std::uint32_t definition = 0;
  std::uint32_t instance = 0;

  bool operator==(const PathTarget&) const = default;
};

enum class PathMiss : std::uint8_t {
  NotFound,    // the path names nothing in the model
  OverBudget,  // a copy on the way would pass the budget
};

// Resolves `path` from the root, first instance per identifier, copying each
// component placed more than once on the way so that the instance found is
// this path's alone. Nothing is copied at the last level: the caller owns its
// definition (ModelCopy::own) before changing the instance. A walk cut short
// by the budget keeps the copies it made; each equals what it copies.
util::Result<PathTarget, PathMiss> make_path_private(ModelCopy& copy, const project::ObjectPath& path);

// The normalised local matrix of the path's last object (model units): the
// edit's `xf` when its entry has one, else the model's transform, or a
// duplicate's `xf` for a level the model lacks. None when the path does not
// resolve.
std::optional<glm::dmat4> local_transform(const project::Edits& edits, const skp::SkpModel& model,
                                          const project::ObjectPath& path);
// model_scale() × L1 × … × Ln over the path's prefixes (metres); model_scale()
// for the empty path; none as soon as one level is none.
std::optional<glm::dmat4> world_matrix(const project::Edits& edits, const skp::SkpModel& model,
                                       const project::ObjectPath& path);
// The same product without the last level; none for the empty path.
std::optional<glm::dmat4> parent_world_matrix(const project::Edits& edits, const skp::SkpModel& model,
                                              const project::ObjectPath& path);
// Stores a local transform for the object so that its world matrix becomes
// `delta` × its old one (`delta` in world metres): in the duplicate's `xf` when
// the path names a duplicate with no `xf` entry of its own, else in the
// object's entry. False, with `edits` unchanged, when a level does not
// resolve, the parent cannot be inverted into finite numbers or the result is
// not finite.
bool apply_world_delta(project::Edits& edits, const skp::SkpModel& model, const project::ObjectPath& path,
                       const glm::dmat4& delta);
// The same for every path in turn, with exactly the result of one call per
// path in this order (a path below another moved one sees its new parent):
// the edit lists and the model's long instance lists are indexed once
// instead of searched per path and per level, so a step of a thousand
// selected objects among tens of thousands of edits stays within a frame.
// The paths that changed.
std::size_t apply_world_delta(project::Edits& edits, const skp::SkpModel& model,
                              std::span<const project::ObjectPath> paths, const glm::dmat4& delta);

}  // namespace tarnis::edits
