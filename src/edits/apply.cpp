/*
 * Builds the edited model from a loaded one by copy on write. ModelCopy starts with the input's
 * shared definitions and replaces or appends one only when an edit must write to it, charging each
 * copy to a budget. For each edit, make_path_private walks the object's path and splits off
 * components placed more than once, and the caller then owns the last definition and changes the
 * instance. The use counts decide what gets split, so every step that adds a placement must update
 * them. Materials go first, then duplicates, then object edits.
 */
#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "edits/edits.hpp"
#include "util/log.hpp"

namespace tarnis::edits {

namespace {

// Counts the definition's own lists only: copying it copies its instance records, not the
// definitions they place.
std::uint64_t elements_of(const skp::SkpDefinition& def) {
  return def.faces.size() + def.edges.size() + def.vertices.size() + def.instances.size();
}

// A false hidden flag is no change: an entry can hide an object but cannot show one that the model
// itself hides.
bool changes_nothing(const project::ObjectEdit& e) { return !e.xf && !e.hidden && !e.deleted && !e.paint; }

// The name depends on the colour alone: 255, 128, 0 gives __vlm_paint_ff8000.
std::string paint_material_name(const project::EditColor& c) {
  return fmt::format("__vlm_paint_{:02x}{:02x}{:02x}", c[0], c[1], c[2]);
}

skp::SkpMaterial paint_material(const project::EditColor& c) {
  skp::SkpMaterial m;
  m.name = paint_material_name(c);
  m.display_name.clear();
  m.texture.reset();
  m.id = 0;
  m.opacity = 1.0F;
  m.color = skp::Rgb{c[0], c[1], c[2]};
  return m;
}

}  // namespace

// The last diagonal element stays 1, so only x, y and z shrink: a point 100 units out lands at
// 2.54.
glm::dmat4 model_scale() {
  glm::dmat4 s(1.0);
  s[0][0] = s[1][1] = s[2][2] = 0.0254;
  return s;
}

// Element col * 4 + row, so entries 12 to 14 are the translation column.
glm::dmat4 to_matrix(const project::EditTransform& xf) {
  glm::dmat4 m(1.0);
  for (int col = 0; col < 4; ++col) {
    for (int row = 0; row < 4; ++row) m[col][row] = xf[static_cast<std::size_t>(col * 4 + row)];
  }
  return m;
}

project::EditTransform to_edit_transform(const glm::dmat4& m) {
  project::EditTransform xf{};
  for (int col = 0; col < 4; ++col) {
    for (int row = 0; row < 4; ++row) xf[static_cast<std::size_t>(col * 4 + row)] = m[col][row];
  }
  return xf;
}

// A model of 1,000 elements may copy 4,004,000. Empty definition slots count nothing.
std::uint64_t apply_budget(const skp::SkpModel& model) {
  // Counted from the lists, not from the model's count fields, which a model
  // built in code may leave at 0.
  std::uint64_t own = 0;
  for (const auto& def : model.definitions) {
    if (def) own += elements_of(*def);
  }
  return 4 * own + 4'000'000;
}

// Instances that name a definition past the list are ignored, here and in add_use, so the counts
// can be indexed by definition without further checks.
std::vector<std::uint64_t> use_counts(const skp::SkpModel& model) {
  const std::size_t n = model.definitions.size();
  std::vector<std::uint64_t> uses(n, 0);
  for (const auto& def : model.definitions) {
    if (!def) continue;
    for (const skp::SkpInstance& inst : def->instances) {
      if (inst.definition < n) ++uses[inst.definition];
    }
  }
  if (model.root < n) uses[model.root] = 0;
  return uses;
}

ModelCopy::ModelCopy(const skp::SkpModel& input, std::uint64_t budget)
    : ModelCopy(input, budget, use_counts(input)) {}

// Copying the model copies its list of definition pointers, not the definitions. Its materials are
// held by value, so they can be written at once without touching the input.
ModelCopy::ModelCopy(const skp::SkpModel& input, std::uint64_t budget, std::vector<std::uint64_t> uses)
    : model_(std::make_shared<skp::SkpModel>(input)),
      owned_(input.definitions.size(), nullptr),
      uses_(std::move(uses)),
      budget_left_(budget) {
  // Keeps the counts as long as owned_, whatever length the caller passed in.
  uses_.resize(input.definitions.size(), 0);
}

std::uint64_t ModelCopy::use_count(std::uint32_t definition) const {
  return definition < uses_.size() ? uses_[definition] : 0;
}

void ModelCopy::add_use(std::uint32_t definition) {
  if (definition < uses_.size()) ++uses_[definition];
}

// Compares before subtracting, so the unsigned budget cannot wrap. A refused large copy leaves the
// rest for smaller ones.
bool ModelCopy::spend(std::uint64_t elements) {
  if (elements > budget_left_) return false;
  budget_left_ -= elements;
  return true;
}

skp::SkpDefinition* ModelCopy::own(std::uint32_t index) {
  auto& defs = model_->definitions;
  if (index >= defs.size() || !defs[index]) return nullptr;
  // A definition is paid for once; later calls return the same copy free of charge.
  if (owned_[index] != nullptr) return owned_[index];
  if (!spend(elements_of(*defs[index]))) return nullptr;
  auto copy = std::make_shared<skp::SkpDefinition>(*defs[index]);
  owned_[index] = copy.get();
  // The copy takes over the same index, so instances that place it need no change and its use
  // count stays right.
  defs[index] = std::move(copy);
  return owned_[index];
}

std::optional<std::uint32_t> ModelCopy::copy_for_placement(std::uint32_t index) {
  auto& defs = model_->definitions;
  if (index >= defs.size() || !defs[index] || defs.size() >= std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  if (!spend(elements_of(*defs[index]))) return std::nullopt;
  auto copy = std::make_shared<skp::SkpDefinition>(*defs[index]);
  const auto at = static_cast<std::uint32_t>(defs.size());
  owned_.push_back(copy.get());
  uses_.push_back(1);
  // The copy places the same children again, so each gains a use. If A is placed twice and holds
  // the only B, copying A raises B to 2, and a path going on through B splits B as well.
  for (const skp::SkpInstance& inst : copy->instances) add_use(inst.definition);
  if (uses_[index] > 0) --uses_[index];
  defs.push_back(std::move(copy));  // after the root: every index of the input stays
  return at;
}

std::shared_ptr<const skp::SkpModel> ModelCopy::finish() && {
  model_->definition_count = model_->definitions.size();
  model_->instance_count = 0;
  for (const auto& def : model_->definitions) {
    if (def) model_->instance_count += def->instances.size();
  }
  return std::move(model_);
}

std::optional<std::uint32_t> ModelCopy::find(std::uint32_t definition, std::uint64_t id) {
  const auto& defs = model_->definitions;
  if (definition >= defs.size() || !defs[definition]) return std::nullopt;
  const std::vector<skp::SkpInstance>& instances = defs[definition]->instances;
  // Up to 63 instances are scanned in order; from 64 on the sorted index answers.
  if (instances.size() < kIndexedFrom) {
    for (std::size_t i = 0; i < instances.size(); ++i) {
      if (instances[i].id == id) return static_cast<std::uint32_t>(i);
    }
    return std::nullopt;
  }
  // The index is keyed by definition, not by pointer, and survives own(), since a copy keeps the
  // order and ids of its instances.
  auto [slot, made] = ids_.try_emplace(definition);
  IdIndex& index = slot->second;
  if (made) {
    index.reserve(instances.size());
    for (std::size_t i = 0; i < instances.size(); ++i) {
      index.emplace_back(instances[i].id, static_cast<std::uint32_t>(i));
    }
    std::sort(index.begin(), index.end());
  }
  // Sorted by id, then position: the first entry of an id is its first instance.
  const auto at = std::lower_bound(index.begin(), index.end(), std::pair<std::uint64_t, std::uint32_t>(id, 0));
  if (at == index.end() || at->first != id) return std::nullopt;
  return at->second;
}

bool ModelCopy::add_instance(std::uint32_t definition, skp::SkpInstance instance) {
  skp::SkpDefinition* def = own(definition);
  if (def == nullptr || def->instances.size() >= std::numeric_limits<std::uint32_t>::max() || !spend(1)) return false;
  // The entry needs the position the instance is about to get, so it is made before the push. An
  // id already present keeps its earlier position first, so find still returns the older instance.
  // Without an index yet, the first search builds it from the whole list.
  if (auto slot = ids_.find(definition); slot != ids_.end()) {
    const std::pair<std::uint64_t, std::uint32_t> entry(instance.id, static_cast<std::uint32_t>(def->instances.size()));
    slot->second.insert(std::upper_bound(slot->second.begin(), slot->second.end(), entry), entry);
  }
  add_use(instance.definition);
  def->instances.push_back(std::move(instance));
  return true;
}

util::Result<PathTarget, PathMiss> make_path_private(ModelCopy& copy, const project::ObjectPath& path) {
  if (path.empty() || path.size() > kMaxPathLength) return PathMiss::NotFound;
  // Copies equal what they copy, so whether the path resolves is known
  // before copying: a stale path copies nothing.
  std::uint32_t current = copy.model().root;
  for (const std::uint64_t id : path) {
    const std::optional<std::uint32_t> found = copy.find(current, id);
    if (!found) return PathMiss::NotFound;
    current = copy.model().definition(current).instances[*found].definition;
  }

  current = copy.model().root;
  for (std::size_t level = 0;; ++level) {
    // The walk above proved that this id exists, and copies keep ids and order, so the result
    // needs no check.
    const std::uint32_t index = *copy.find(current, path[level]);
    // The object's own definition may still be shared here: edits change the instance record, not
    // what it places.
    if (level + 1 == path.size()) return PathTarget{current, index};
    const std::uint32_t child = copy.model().definition(current).instances[index].definition;
    // A single use means that no other placement would see a change, so the walk goes on without a
    // copy.
    if (copy.use_count(child) <= 1) {
      current = child;
      continue;
    }
    // Placed more than once: this placement gets a copy of its own.
    skp::SkpDefinition* parent = copy.own(current);
    if (parent == nullptr) return PathMiss::OverBudget;
    const std::optional<std::uint32_t> placed = copy.copy_for_placement(child);
    if (!placed) return PathMiss::OverBudget;
    // Points this placement at its copy; the use moved over in copy_for_placement is only true
    // once this is done. The parent pointer is still good, as growing the definition list moves
    // the pointers, not the definitions.
    parent->instances[index].definition = *placed;
    current = *placed;
  }
}

namespace {

// The last model's use counts and budget: every rebuild applies the edits to
// the same loaded model, and counting walks every instance of it, which
// costs more than the copies an edit makes. A model is never changed once
// shared, and a live model is the only one at its address, so the entry
// holds while the weak pointer locks to the same model.
struct ModelCounts {
  std::vector<std::uint64_t> uses;
  std::uint64_t budget = 0;
};

ModelCounts model_counts(const std::shared_ptr<const skp::SkpModel>& model) {
  static std::mutex lock;
  static std::weak_ptr<const skp::SkpModel> counted;
  static ModelCounts counts;
  {
    const std::lock_guard<std::mutex> hold(lock);
    // An expired or unset entry locks to null, which never equals the model, since apply has
    // turned null away before.
    if (counted.lock() == model) return counts;
  }
  // Counted outside the lock, so a long count does not hold up other callers. Two threads may both
  // count the same model; they get equal results and the last one is kept.
  ModelCounts fresh{use_counts(*model), apply_budget(*model)};
  const std::lock_guard<std::mutex> hold(lock);
  counted = model;
  counts = fresh;
  return fresh;
}

}  // namespace

std::shared_ptr<const skp::SkpModel> apply(const std::shared_ptr<const skp::SkpModel>& model,
                                           const project::Edits& edits) {
  if (!model) return nullptr;
  if (edits.objects.empty() && edits.duplicates.empty() && edits.materials.empty()) return model;

  ModelCounts counts = model_counts(model);
  const std::uint64_t budget = counts.budget;
  ModelCopy copy(*model, budget, std::move(counts.uses));
  std::uint64_t skipped = 0;  // for the budget; edits that match nothing are skipped silently

  // Done before paint materials are appended, so a name can only match one of the input's
  // materials. Changes are made in place, which keeps material indices valid.
  for (const project::MaterialEdit& e : edits.materials) {
    std::vector<skp::SkpMaterial>& materials = copy.materials();
    const auto found = std::find_if(materials.begin(), materials.end(),
                                    [&](const skp::SkpMaterial& m) { return m.name == e.name; });
    if (found == materials.end()) continue;
    if (e.color) found->color = skp::Rgb{(*e.color)[0], (*e.color)[1], (*e.color)[2]};
    if (e.color || e.no_texture) found->texture.reset();
  }

  // Placed before the object edits, so an object edit can name a duplicate by its id, and a
  // duplicate can have an earlier one as its source. The source's own object edits are not carried
  // over.
  for (const project::Duplicate& d : edits.duplicates) {
    const auto target = make_path_private(copy, d.source);
    if (!target) {
      if (target.error() == PathMiss::OverBudget) ++skipped;
      continue;
    }
    // Taken by value, because add_instance may replace the definition and grow the list this
    // record comes from.
    skp::SkpInstance placed = copy.model().definition(target->definition).instances[target->instance];
    placed.id = d.id;
    placed.transform = to_matrix(d.xf);
    // A duplicate shows even when the model hides its source.
    placed.hidden = false;
    if (!copy.add_instance(target->definition, std::move(placed))) ++skipped;
  }

  // One paint material per colour, however many objects share it.
  std::unordered_map<std::uint32_t, std::uint32_t> paint_materials;
  for (const project::ObjectEdit& e : edits.objects) {
    if (changes_nothing(e)) continue;  // resolving it could only copy
    const auto target = make_path_private(copy, e.path);
    if (!target) {
      if (target.error() == PathMiss::OverBudget) ++skipped;
      continue;
    }
    // The path may end in a definition still shared with the input. The instance index holds in
    // the copy too.
    skp::SkpDefinition* parent = copy.own(target->definition);
    if (parent == nullptr) {
      ++skipped;
      continue;
    }
    skp::SkpInstance& inst = parent->instances[target->instance];
    if (e.paint) {
      const project::EditColor& c = *e.paint;
      // One byte per channel, red highest: 255, 128, 0 gives 0xFF8000.
      const std::uint32_t key = (std::uint32_t{c[0]} << 16) | (std::uint32_t{c[1]} << 8) | c[2];
      auto [slot, added] = paint_materials.try_emplace(key, 0);
      if (added) {
        // The index is the list's size before the push, which is where the new material lands.
        slot->second = static_cast<std::uint32_t>(copy.materials().size());
        copy.materials().push_back(paint_material(c));
      }
      // Drawn over every face of the object; its own material stays.
      inst.paint = slot->second;
    }
    if (e.xf) inst.transform = to_matrix(*e.xf);
    // In the edited model a deleted object is a hidden one.
    if (e.hidden || e.deleted) inst.hidden = true;
  }

  if (skipped > 0) {
    util::logger("tarnis::edits")
        ->warn(
            "{} edits skipped: applying them would copy more than {} model elements (a component placed inside "
            "itself, or a crafted edit list)",
            skipped, budget);
  }
  // Moves the model out of the copy, so nothing may use the copy after this.
  return std::move(copy).finish();
}

}  // namespace tarnis::edits
