#pragma once
// Saved camera views, the camera key timeline and the video export
// settings. Positions are metres in scene coordinates (z up); a key's `fov`
// is degrees, its `roll` radians; times are seconds on the show's time line.
//
// The timeline animates the view: `evaluate` gives the camera at a moment
// from the keys around it, interpolating their eye and target points (not
// the orbit angles) and rebuilding the camera from them, so a move between
// two views travels in a straight or curved path rather than swinging
// around a shared target.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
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

// How the camera moves from a key to the next. Smooth: a Catmull-Rom curve
// through the neighbouring keys; EaseInOut: starts and stops gently;
// Linear: at a steady pace; Hold: stays on the key, then cuts to the next.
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

// The stretch of the show time line that plays, seconds.
struct PlayRange {
  float start = 0.0f;
  float end = 0.0f;

  bool operator==(const PlayRange&) const = default;
};

struct Timeline {
  std::vector<CamKey> keys;  // ascending `t`
  float length = 0.0f;       // seconds; 0 or less: from the keys and the song
  float loop_in = 0.0f;
  float loop_out = 0.0f;
  bool loop_on = false;
  bool follow = true;        // the view follows the keys while the timeline runs
  ExportSettings export_;    // saved under "export"

  // Keys `camera`'s view at time t (raised to 0 when negative or NaN). A key
  // within 0.02 s of t, the first in list order, takes the new time and
  // view and keeps its ease, and the list is left unsorted; else a Smooth
  // key is added and the keys sorted. The index of the key written.
  std::optional<std::size_t> set_key(float t, const Camera& camera);
  // Stable sort of the keys by time (a NaN time sorts last).
  void sort_keys();
  // What plays: from 0 to the show length (`length` when set, else the
  // last key, the song or 10 s, whichever is longest), or the loop within
  // it when the loop is on and longer than 0.05 s.
  PlayRange span(bool has_audio, float audio_length) const;
  // The camera at time x; nothing without keys. Before the first key and
  // after the last, the end keys' own cameras. In between, the segment's
  // ease decides; the interpolated fov stays within 5 … 150 degrees and
  // the target is kept from coming too close to the eye where two keys'
  // eyes cross.
  std::optional<Camera> evaluate(float x) const;

  bool operator==(const Timeline&) const = default;
};

// The unit direction from the key's eye to its target; zero when they
// coincide or the distance is not finite.
glm::vec3 key_direction(const CamKey& key);

const json::TypeDesc& json_type(json::Tag<CameraPreset>);
const json::TypeDesc& json_type(json::Tag<Ease>);
const json::TypeDesc& json_type(json::Tag<CamKey>);
const json::TypeDesc& json_type(json::Tag<ExportFormat>);
const json::TypeDesc& json_type(json::Tag<ExportSettings>);
const json::TypeDesc& json_type(json::Tag<Timeline>);

}  // namespace tarnis::project
