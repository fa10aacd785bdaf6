#include "project/timeline.hpp"

#include "project/json_desc.hpp"

namespace tarnis::project {

const json::TypeDesc& json_type(json::Tag<CameraPreset>) {
  static const json::TypeDesc desc = json::record<CameraPreset>("CameraPreset", {
      json::required<&CameraPreset::name>("name"),
      json::required<&CameraPreset::camera>("camera"),
  });
  return desc;
}

const json::TypeDesc& json_type(json::Tag<Ease>) {
  static const json::TypeDesc desc = json::enumeration<Ease>("Ease", {"Smooth", "EaseInOut", "Linear", "Hold"});
  return desc;
}

const json::TypeDesc& json_type(json::Tag<CamKey>) {
  using K = CamKey;
  static const json::TypeDesc desc = json::record<K>("CamKey", {
      json::required<&K::t>("t"),
      json::required<&K::eye>("eye"),
      json::required<&K::target>("target"),
      json::required<&K::fov>("fov"),
      json::with_default<&K::roll>("roll", 0.0f),
      json::with_default<&K::ease>("ease", Ease::Smooth),
  });
  return desc;
}

const json::TypeDesc& json_type(json::Tag<ExportFormat>) {
  static const json::TypeDesc desc =
      json::enumeration<ExportFormat>("ExportFormat", {"Mp4", "PngSequence", "JpgSequence"});
  return desc;
}

const json::TypeDesc& json_type(json::Tag<ExportSettings>) {
  using X = ExportSettings;
  static const json::TypeDesc desc = json::record<X>("ExportSettings", {
      json::required<&X::width>("width"),
      json::required<&X::height>("height"),
      json::required<&X::fps>("fps"),
      json::required<&X::samples>("samples"),
      json::required<&X::shutter_deg>("shutter_deg"),
      json::required<&X::format>("format"),
      json::required<&X::mbps>("mbps"),
      json::required<&X::audio>("audio"),
  });
  return desc;
}

const json::TypeDesc& json_type(json::Tag<Timeline>) {
  using T = Timeline;
  static const json::TypeDesc desc = json::record<T>("Timeline", {
      json::with_default<&T::keys>("keys"),
      json::with_default<&T::length>("length", 0.0f),
      json::with_default<&T::loop_in>("loop_in", 0.0f),
      json::with_default<&T::loop_out>("loop_out", 0.0f),
      json::with_default<&T::loop_on>("loop_on", false),
      json::with_default<&T::follow>("follow", true),
      json::with_default<&T::export_>("export", ExportSettings{}),
  });
  return desc;
}

}  // namespace tarnis::project
