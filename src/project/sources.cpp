#include "project/sources.hpp"

#include <type_traits>

#include "project/json_desc.hpp"

namespace tarnis::project {

// A source's value is saved bare ({"Image": "a.png"}): each wrapper is
// standard-layout with the value as its only member, so the value's own
// descriptor reads and writes it in place.
static_assert(std::is_standard_layout_v<ImageFile> && std::is_standard_layout_v<VideoFile> &&
              std::is_standard_layout_v<NdiStream> && std::is_standard_layout_v<SyphonStream>);
const json::TypeDesc& json_type(json::Tag<ImageFile>) { return json::type_of<std::filesystem::path>(); }
const json::TypeDesc& json_type(json::Tag<VideoFile>) { return json::type_of<std::filesystem::path>(); }
const json::TypeDesc& json_type(json::Tag<NdiStream>) { return json::type_of<std::string>(); }
const json::TypeDesc& json_type(json::Tag<SyphonStream>) { return json::type_of<std::string>(); }

const json::TypeDesc& json_type(json::Tag<CompSource>) {
  static const json::TypeDesc desc = json::variants<CompSource>(
      "CompSource", {"TestPattern", "Image", "Video", "Ndi", "Syphon", "None"});
  return desc;
}

const json::TypeDesc& json_type(json::Tag<MapRegion>) {
  static const json::TypeDesc desc = json::record<MapRegion>("MapRegion", {
      json::required<&MapRegion::rect>("rect"),
      json::required<&MapRegion::color>("color"),
      json::required<&MapRegion::area>("area"),
  });
  return desc;
}

const json::TypeDesc& json_type(json::Tag<LedMap>) {
  static const json::TypeDesc desc = json::record<LedMap>("LedMap", {
      json::required<&LedMap::source>("source"),
      json::required<&LedMap::image>("image"),
      json::required<&LedMap::size>("size"),
      json::required<&LedMap::regions>("regions"),
  });
  return desc;
}

}  // namespace tarnis::project
