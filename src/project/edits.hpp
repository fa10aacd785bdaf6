#pragma once
// Edits made over the stage model, which itself is never changed: moved,
// hidden, deleted and painted objects, program-made copies and material
// changes. The show session applies them to a copy of the model.
//
// Equality is ordered and exact: lists compare element by element in list
// order, transform numbers by floating-point ==, so 0 equals -0 and a NaN
// equals nothing (a list holding one never equals itself). Undo and the
// background rebuild rely on exactly this.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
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

struct Edits {
  std::vector<ObjectEdit> objects;
  std::vector<Duplicate> duplicates;
  std::vector<MaterialEdit> materials;

  bool operator==(const Edits&) const = default;
};

const json::TypeDesc& json_type(json::Tag<ObjectEdit>);
const json::TypeDesc& json_type(json::Tag<Duplicate>);
const json::TypeDesc& json_type(json::Tag<MaterialEdit>);
const json::TypeDesc& json_type(json::Tag<Edits>);

}  // namespace tarnis::project
