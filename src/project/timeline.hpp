#pragma once
// Saved camera views, the camera key timeline and the video export
// settings. Positions are metres in scene coordinates (z up); a key's `fov`
// is degrees, its `roll` radians.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "project/camera.hpp"
#include "project/json_fwd.hpp"

namespace tarnis::project {

// One saved view of the Cameras tab.
struct CameraPreset {
  std::string name;
  Camera camera;

  bool operator==(const CameraPreset&) const = default;
};

// How the camera moves from a key to the next.
enum class Ease { Smooth, EaseInOut, Linear, Hold };

struct CamKey {
  float t = 0.0f;  // seconds from the start of the timeline
  std::array<float, 3> eye{};
  std::array<float, 3> target{};
  float fov = 50.0f;   // vertical, degrees
  float roll = 0.0f;   // radians
  Ease ease = Ease::Smooth;

  bool operator==(const CamKey&) const = default;
};

enum class ExportFormat { Mp4, PngSequence, JpgSequence };

struct ExportSettings {
  std::uint32_t width = 1920;
  std::uint32_t height = 1080;
  std::uint32_t fps = 30;
  std::uint32_t samples = 8;     // renders blended per frame
  float shutter_deg = 180.0f;    // motion-blur shutter angle
  ExportFormat format = ExportFormat::Mp4;
  float mbps = 16.0f;            // video bit rate of Mp4
  bool audio = true;             // the song's sound in an Mp4

  bool operator==(const ExportSettings&) const = default;
};

struct Timeline {
  std::vector<CamKey> keys;  // ascending `t`
  float length = 0.0f;       // seconds; 0 or less: from the keys and the song
  float loop_in = 0.0f;
  float loop_out = 0.0f;
  bool loop_on = false;
  bool follow = true;        // the view follows the keys while the timeline runs
  ExportSettings export_;    // saved under "export"

  bool operator==(const Timeline&) const = default;
};

const json::TypeDesc& json_type(json::Tag<CameraPreset>);
const json::TypeDesc& json_type(json::Tag<Ease>);
const json::TypeDesc& json_type(json::Tag<CamKey>);
const json::TypeDesc& json_type(json::Tag<ExportFormat>);
const json::TypeDesc& json_type(json::Tag<ExportSettings>);
const json::TypeDesc& json_type(json::Tag<Timeline>);

}  // namespace tarnis::project
