/*
 * Keeps the edits made over a model in three ordered lists and finds entries by linear search. An
 * editor gets an entry from object_mut() or material_mut(), which append one if needed, and sets
 * its fields; prune() later drops those left without a change. Duplicates carry their own ids, and
 * duplicate_path() links them to the object edits made on the copy, which remove_duplicate()
 * relies on. The descriptors at the end give the lists their JSON form.
 */
#include "project/edits.hpp"

#include <algorithm>
#include <limits>

#include "project/json_desc.hpp"

namespace tarnis::project {

namespace {

bool starts_with(const ObjectPath& path, const ObjectPath& prefix) {
  // The size test has to come first, since std::equal reads as many elements of path as prefix
  // has. A path counts as its own prefix.
  return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

// Tests whether a value is present, not what it is: an identity transform or a black paint still
// counts as a change.
bool changes_nothing(const ObjectEdit& e) { return !e.xf && !e.hidden && !e.deleted && !e.paint; }
bool changes_nothing(const MaterialEdit& e) { return !e.color && !e.no_texture; }

}  // namespace

ObjectEdit& Edits::object_mut(const ObjectPath& path) {
  auto found = std::find_if(objects.begin(), objects.end(), [&](const ObjectEdit& e) { return e.path == path; });
  if (found != objects.end()) return *found;
  // Growing the list may move its entries, so a reference from an earlier call must not be used
  // after this one.
  ObjectEdit& added = objects.emplace_back();
  added.path = path;
  return added;
}

MaterialEdit& Edits::material_mut(std::string_view name) {
  auto found = std::find_if(materials.begin(), materials.end(), [&](const MaterialEdit& e) { return e.name == name; });
  if (found != materials.end()) return *found;
  MaterialEdit& added = materials.emplace_back();
  added.name = name;
  return added;
}

const ObjectEdit* Edits::object(const ObjectPath& path) const {
  auto found = std::find_if(objects.begin(), objects.end(), [&](const ObjectEdit& e) { return e.path == path; });
  return found == objects.end() ? nullptr : &*found;
}

const MaterialEdit* Edits::material(std::string_view name) const {
  auto found = std::find_if(materials.begin(), materials.end(), [&](const MaterialEdit& e) { return e.name == name; });
  return found == materials.end() ? nullptr : &*found;
}

const Duplicate* Edits::duplicate_at(const ObjectPath& path) const {
  // back() needs a non-empty path. A path leading further inside a copy doesn't match, as its last
  // element is the inner object's id.
  if (path.empty()) return nullptr;
  auto found =
      std::find_if(duplicates.begin(), duplicates.end(), [&](const Duplicate& d) { return d.id == path.back(); });
  return found == duplicates.end() ? nullptr : &*found;
}

ObjectPath Edits::duplicate_path(const Duplicate& duplicate) {
  ObjectPath path = duplicate.source;
  if (path.empty()) return {duplicate.id};
  path.back() = duplicate.id;
  return path;
}

void Edits::clear_object(const ObjectPath& path) {
  std::erase_if(objects, [&](const ObjectEdit& e) { return e.path == path; });
}

void Edits::remove_duplicate(std::uint64_t id) {
  auto found = std::find_if(duplicates.begin(), duplicates.end(), [&](const Duplicate& d) { return d.id == id; });
  if (found == duplicates.end()) return;
  // Worked out while the duplicate still exists. If it is {4, 77}, the edits at {4, 77} and {4,
  // 77, 5} go and one at {4, 9} stays.
  const ObjectPath own = duplicate_path(*found);
  std::erase_if(objects, [&](const ObjectEdit& e) { return starts_with(e.path, own); });
  std::erase_if(duplicates, [&](const Duplicate& d) { return d.id == id; });
}

// Duplicates are left alone, since a copy is a change in itself.
void Edits::prune() {
  std::erase_if(objects, [](const ObjectEdit& e) { return changes_nothing(e); });
  std::erase_if(materials, [](const MaterialEdit& e) { return changes_nothing(e); });
}

std::uint64_t Edits::next_duplicate_id() const {
  std::uint64_t largest = 0;
  for (const Duplicate& d : duplicates) largest = std::max(largest, d.id);
  // The test guards the addition, which would wrap to 0 at the largest u64. An empty list has
  // largest 0 and so yields kFirstDuplicateId.
  if (largest < std::numeric_limits<std::uint64_t>::max()) return std::max(largest + 1, kFirstDuplicateId);
  std::vector<std::uint64_t> used;
  used.reserve(duplicates.size());
  for (const Duplicate& d : duplicates) used.push_back(d.id);
  std::sort(used.begin(), used.end());
  std::uint64_t next = kFirstDuplicateId;
  // Finds the first gap in the sorted ids. With F for kFirstDuplicateId and ids F, F, F+1, F+3 and
  // the maximum, next goes to F+1, skips the repeated F, goes to F+2 and stops at F+3, so F+2 is
  // returned.
  for (const std::uint64_t id : used) {
    if (id < next) continue;
    if (id > next) break;
    ++next;  // never wraps: fewer duplicates than ids from kFirstDuplicateId on
  }
  return next;
}

const json::TypeDesc& json_type(json::Tag<ObjectEdit>) {
  using O = ObjectEdit;
  static const json::TypeDesc desc = json::record<O>("ObjectEdit", {
      json::required<&O::path>("path"),
      // Absent keys (and, in the array form, missing elements) mean "no change".
      json::with_default<&O::xf>("xf"),
      json::with_default<&O::hidden>("hidden", false),
      json::with_default<&O::deleted>("deleted", false),
      json::with_default<&O::paint>("paint"),
  });
  return desc;
}

const json::TypeDesc& json_type(json::Tag<Duplicate>) {
  using D = Duplicate;
  // All keys are required: the initial id 0 and all-zero transform in the header would not place a
  // usable copy.
  static const json::TypeDesc desc = json::record<D>("Duplicate", {
      json::required<&D::source>("source"),
      json::required<&D::id>("id"),
      json::required<&D::xf>("xf"),
  });
  return desc;
}

const json::TypeDesc& json_type(json::Tag<MaterialEdit>) {
  using M = MaterialEdit;
  // The name is required because it is what material() and material_mut() search by.
  static const json::TypeDesc desc = json::record<M>("MaterialEdit", {
      json::required<&M::name>("name"),
      json::with_default<&M::color>("color"),
      json::with_default<&M::no_texture>("no_texture", false),
  });
  return desc;
}

const json::TypeDesc& json_type(json::Tag<Edits>) {
  using E = Edits;
  static const json::TypeDesc desc = json::record<E>("Edits", {
      json::with_default<&E::objects>("objects"),
      json::with_default<&E::duplicates>("duplicates"),
      json::with_default<&E::materials>("materials"),
  });
  return desc;
}

}  // namespace tarnis::project
