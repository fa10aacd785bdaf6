/*
 * Describes the saved JSON form of the outgoing NDI streams, the NDI transport choice and the
 * phone viewer's settings. The descriptors are function-local statics, built on the first call and
 * returned by reference afterwards, so the reference stays valid for the rest of the run.
 */
#include "project/outputs.hpp"

#include "project/json_desc.hpp"

namespace tarnis::project {

const json::TypeDesc& json_type(json::Tag<NdiOutputSource>) {
  // The names follow the order of the variant's alternatives: NdiView, std::uint64_t,
  // std::uint32_t. Reordering one list alone would attach "Camera" or "Comp" to the wrong type.
  static const json::TypeDesc desc =
      json::variants<NdiOutputSource>("NdiOutputSource", {"View", json::Alt("Camera", json::usize), "Comp"});
  return desc;
}

const json::TypeDesc& json_type(json::Tag<NdiOutput>) {
  using O = NdiOutput;
  static const json::TypeDesc desc = json::record<O>("NdiOutput", {
      json::required<&O::enabled>("enabled"),
      json::required<&O::name>("name"),
      json::required<&O::what>("what"),
      json::required<&O::width>("width"),
      json::required<&O::height>("height"),
      json::required<&O::fps>("fps"),
  });
  return desc;
}

const json::TypeDesc& json_type(json::Tag<NdiOutputs>) {
  static const json::TypeDesc desc = json::record<NdiOutputs>("NdiOutputs", {
      json::with_default<&NdiOutputs::outputs>("outputs"),
  });
  return desc;
}

const json::TypeDesc& json_type(json::Tag<NdiTransport>) {
  static const json::TypeDesc desc =
      json::enumeration<NdiTransport>("NdiTransport", {"Auto", "Tcp", "Multicast"});
  return desc;
}

const json::TypeDesc& json_type(json::Tag<RemoteSettings>) {
  using R = RemoteSettings;
  // The token is the one field with a default.
  static const json::TypeDesc desc = json::record<R>("RemoteSettings", {
      json::required<&R::enabled>("enabled"),
      json::required<&R::port>("port"),
      json::required<&R::allow_control>("allow_control"),
      json::required<&R::max_free_views>("max_free_views"),
      json::with_default<&R::token>("token"),
  });
  return desc;
}

}  // namespace tarnis::project
