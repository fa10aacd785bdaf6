#pragma once
// Edits made over the stage model, which itself is never changed: moved,
// hidden, deleted and painted objects, program-made copies and material
// changes. The show session applies them to a copy of the model (what needs
// the model lives in src/edits; here is only the record keeping).
//
// Equality is ordered and exact: lists compare element by element in list
// order, transform numbers by floating-point ==, so 0 equals -0 and a NaN
// equals nothing (a list holding one never equals itself). Undo and the
// background rebuild rely on exactly this.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project/json_fwd.hpp"

namespace tarnis::project {

// Instance identifiers from the model's root down to the object itself.
using ObjectPath = std::vector<std::uint64_t>;

// A transform relative to the parent, in the element order and unit (inches)
// of the model file's instance transforms.
using EditTransform = std::array<double, 16>;

// Red, green, blue.
using EditColor = std::array<std::uint8_t, 3>;

struct ObjectEdit {
  ObjectPath path;
  std::optional<EditTransform> xf;  // none: the transform of the file
  bool hidden = false;
  bool deleted = false;
  std::optional<EditColor> paint;

  bool operator==(const ObjectEdit&) const = default;
};

// A copy of `source` placed in the same parent; its own path is `source`
// with the last identifier replaced by `id`.
struct Duplicate {
  ObjectPath source;
  std::uint64_t id = 0;
  EditTransform xf{};

  bool operator==(const Duplicate&) const = default;
};

// A change to the first model material of that name (compared byte for byte).
struct MaterialEdit {
  std::string name;
  std::optional<EditColor> color;
  bool no_texture = false;

  bool operator==(const MaterialEdit&) const = default;
};

// Duplicate identifiers are handed out from here upwards, far above the
// identifiers model files use.
inline constexpr std::uint64_t kFirstDuplicateId = 0x7310000000000001ULL;

struct Edits {
  std::vector<ObjectEdit> objects;
  std::vector<Duplicate> duplicates;
  std::vector<MaterialEdit> materials;

  // The object editor's record keeping. Lookups return a pointer into the
  // lists (null: none), valid until the lists next change.

  // The entry of exactly this path; an entry that changes nothing is
  // appended when there is none.
  ObjectEdit& object_mut(const ObjectPath& path);
  // The entry of this material name; one that changes nothing is appended
  // when there is none.
  MaterialEdit& material_mut(std::string_view name);
  const ObjectEdit* object(const ObjectPath& path) const;
  const MaterialEdit* material(std::string_view name) const;
  // The first duplicate whose id is the path's last element (whatever the
  // elements before it say).
  const Duplicate* duplicate_at(const ObjectPath& path) const;
  // The duplicate's own path: its source with the last identifier replaced
  // by its id (just its id for an empty source, so that no such duplicate
  // owns every path).
  static ObjectPath duplicate_path(const Duplicate& duplicate);
  void clear_object(const ObjectPath& path);
  // Removes every object edit at or below the path of the first duplicate
  // with this id, then every duplicate with this id. Duplicates made from
  // objects inside it stay: they are entries of their own, and only their
  // object edits go with it.
  void remove_duplicate(std::uint64_t id);
  // Drops the object and material entries that change nothing; the rest
  // keep their order.
  void prune();
  // One past the largest duplicate id, never below kFirstDuplicateId; when
  // the largest id is the last one a u64 holds, the lowest free id from
  // kFirstDuplicateId on, so a crafted file cannot make two duplicates share one.
  std::uint64_t next_duplicate_id() const;

  bool operator==(const Edits&) const = default;
};

const json::TypeDesc& json_type(json::Tag<ObjectEdit>);
const json::TypeDesc& json_type(json::Tag<Duplicate>);
const json::TypeDesc& json_type(json::Tag<MaterialEdit>);
const json::TypeDesc& json_type(json::Tag<Edits>);

}  // namespace tarnis::project
