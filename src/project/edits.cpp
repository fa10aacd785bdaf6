#include "project/edits.hpp"

#include "project/json_desc.hpp"

namespace tarnis::project {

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
  static const json::TypeDesc desc = json::record<D>("Duplicate", {
      json::required<&D::source>("source"),
      json::required<&D::id>("id"),
      json::required<&D::xf>("xf"),
  });
  return desc;
}

const json::TypeDesc& json_type(json::Tag<MaterialEdit>) {
  using M = MaterialEdit;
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
