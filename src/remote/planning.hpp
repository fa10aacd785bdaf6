#pragma once
// What the UI thread renders for phone viewers each frame, and the viewer
// requests it must apply. Every function here takes one of the shared
// state's mutexes for its own duration only.
//
// Two kinds of stream:
// - the mirror stream: one picture of the main view, rendered at the highest
//   quality level among the Mirror and Control viewers ready for a frame and
//   stored in each of them;
// - own views: one picture per Free viewer, from its own camera at its
//   requested size.
//
// A frame's road: plan → render (set_client_flag(target, true)) → read-back
// (set_client_flag(target, false)) → FrameQueue → a "jpeg-" thread encodes
// it, stores it and clears the flag once more. A target whose flag is set is
// not planned again, so normally one render per target is on the GPU.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project/camera.hpp"
#include "remote/remote.hpp"

namespace tarnis::remote {

// Where an encoded picture goes: the mirror stream or one viewer's own view.
struct FrameTarget {
  std::optional<std::uint64_t> client;  // none: the mirror stream

  static FrameTarget mirror() { return {}; }
  static FrameTarget of_client(std::uint64_t id) { return {id}; }
  bool is_mirror() const { return !client; }
  bool operator==(const FrameTarget&) const = default;
};

// One rendered picture on its way to the encoder threads.
struct RemoteFrameJob {
  FrameTarget target;
  std::vector<std::uint8_t> pixels;  // RGBA8, rows top to bottom, no gap between rows
  std::uint32_t width = 0;           // pixels
  std::uint32_t height = 0;
  std::uint8_t quality = 74;  // JPEG quality, 1 to 100
  TimePoint captured_at{};    // copied into the frame; its age counts from here
};

// The next mirror picture.
struct MirrorPlan {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t quality = 74;
  bool operator==(const MirrorPlan&) const = default;
};

// One due own-view picture.
struct FreeViewPlan {
  project::Camera camera;  // a copy of the viewer's own camera
  std::uint64_t client_id = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t quality = 74;
};

struct StreamSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const StreamSize&) const = default;
};

// A picture of w × h scaled down (never up) to fit `long_edge`, each side
// even and at least 2; computed in 32-bit floats.
StreamSize stream_size(std::uint32_t width, std::uint32_t height, std::uint32_t long_edge);

// The mirror picture for a main view of this size; none while a mirror
// render is pending or when no Mirror or Control viewer is ready for a frame.
std::optional<MirrorPlan> plan_mirror_stream(RemoteShared& shared, std::uint32_t main_width,
                                             std::uint32_t main_height);

// The own views due now: Free viewers ready for a frame, with a camera and
// no render pending. In the table's order.
std::vector<FreeViewPlan> plan_free_views(RemoteShared& shared);

struct PresetRequest {
  std::uint64_t client_id = 0;
  std::string name;  // "foh", "front", "back", "overview", "main" or whatever the page sent
  bool operator==(const PresetRequest&) const = default;
};

// Takes every pending preset out of the table; a Free viewer without a camera
// of its own and no preset is listed with "main" (on every call, until a
// camera is set for it).
std::vector<PresetRequest> take_presets(RemoteShared& shared);

// Gives viewer `id` its own camera; nothing when it has left.
void set_client_camera(RemoteShared& shared, std::uint64_t id, const project::Camera& camera);

// The controlling viewers' input gathered since the last call, reset to
// neutral; none when it is neutral.
std::optional<CameraDeltas> take_camera_deltas(RemoteShared& shared);

// The name sent in every info message, made valid UTF-8 (a model's file name
// may hold bytes that are not, and browsers drop a connection on such text).
void set_display_name(RemoteShared& shared, std::string_view name);

// Every session sends a fresh info message on its next pass.
void set_allow_control(RemoteShared& shared, bool allow);

// Sets or clears the render-pending flag of a target (nothing for a viewer
// that has left).
void set_client_flag(RemoteShared& shared, FrameTarget target, bool pending);

}  // namespace tarnis::remote
