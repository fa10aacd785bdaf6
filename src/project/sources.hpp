#pragma once
// What feeds a composition, and the LED pixel map: a drawing of the
// composition at its exact size in which every LED screen's region is
// painted in its own flat colour.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "project/json_fwd.hpp"

namespace tarnis::project {

// The source of one composition. Saved as "TestPattern", "None",
// {"Image": path}, {"Video": path}, {"Ndi": name} or {"Syphon": name}.
struct TestPattern {  // generated picture with the outlines and names of the screens
  bool operator==(const TestPattern&) const = default;
};
struct ImageFile {  // one still picture
  std::filesystem::path path;
  bool operator==(const ImageFile&) const = default;
};
struct VideoFile {  // a video file, decoded by the external ffmpeg program
  std::filesystem::path path;
  bool operator==(const VideoFile&) const = default;
};
struct NdiStream {  // the NDI source of that name
  std::string name;
  bool operator==(const NdiStream&) const = default;
};
struct SyphonStream {  // the Syphon server of that name (macOS only)
  std::string name;
  bool operator==(const SyphonStream&) const = default;
};
struct NoSignal {  // no pictures: the screens fed by it show none
  bool operator==(const NoSignal&) const = default;
};
using CompSource = std::variant<TestPattern, ImageFile, VideoFile, NdiStream, SyphonStream, NoSignal>;

// One coloured region found in the map drawing.
struct MapRegion {
  std::array<float, 4> rect{};  // x, y, w, h in map pixels, origin top-left, y down
  std::array<std::uint8_t, 3> color{};  // mean colour
  float area = 0.0f;  // square map pixels, scaled to the map's full size
  bool operator==(const MapRegion&) const = default;
};

struct LedMap {
  std::filesystem::path source;  // the drawing the user loaded (PDF, PNG or JPEG)
  std::filesystem::path image;   // the PNG copy of its picture
  std::array<std::uint32_t, 2> size{};  // width, height in pixels
  std::vector<MapRegion> regions;       // in the order the analysis found them
  bool operator==(const LedMap&) const = default;
};

const json::TypeDesc& json_type(json::Tag<CompSource>);
const json::TypeDesc& json_type(json::Tag<MapRegion>);
const json::TypeDesc& json_type(json::Tag<LedMap>);

}  // namespace tarnis::project
