#pragma once
// The phone viewer's shared records: what a session keeps per viewer, the
// encoded frames the "jpeg-" threads hand to the sessions, and the state
// that the server, its sessions, its encoder threads and the UI thread
// share.
//
// Locking: `RemoteShared` has three mutexes (client table, display name,
// camera deltas). Each is held only for short work, never during a socket
// read or write and never together with another one: code that needs two
// takes one, copies what it needs, releases it and then takes the other.
// `allow_control` and `mirror_pending` are plain flags read without a lock,
// so they are atomics; `next_id` and `frame_seq` are atomic counters.
//
// Times are points of the steady clock. Sessions and tests read "now"
// through a `NowFn` so that timed rules can be driven without sleeping.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project/camera.hpp"

namespace tarnis::remote {

using TimePoint = std::chrono::steady_clock::time_point;
// The clock a session reads; empty means the steady clock.
using NowFn = std::function<TimePoint()>;

inline TimePoint now_from(const NowFn& now) { return now ? now() : std::chrono::steady_clock::now(); }

// How a viewer watches.
enum class RemoteMode : std::uint8_t {
  Mirror = 0,   // the shared stream of the main view (the default)
  Free = 1,     // pictures of its own view, from its own camera
  Control = 2,  // the mirror stream, and its gestures steer the main camera
};

constexpr std::string_view wire_name(RemoteMode mode) {
  switch (mode) {
    case RemoteMode::Free: return "free";
    case RemoteMode::Control: return "control";
    case RemoteMode::Mirror: break;
  }
  return "mirror";
}

// The stream quality a viewer asks for.
enum class RemoteQuality : std::uint8_t { Low = 0, Auto = 1, Hd = 2 };

struct QualityLevel {
  std::uint32_t long_edge = 1280;  // longest side of the pictures, pixels
  std::uint8_t jpeg_quality = 74;  // 1 to 100
};

constexpr QualityLevel quality_level(RemoteQuality quality) {
  switch (quality) {
    case RemoteQuality::Low: return {854, 62};
    case RemoteQuality::Hd: return {1920, 82};
    case RemoteQuality::Auto: break;
  }
  return {1280, 74};
}

constexpr std::string_view wire_name(RemoteQuality quality) {
  switch (quality) {
    case RemoteQuality::Low: return "low";
    case RemoteQuality::Hd: return "hd";
    case RemoteQuality::Auto: break;
  }
  return "auto";
}

// Size of the header in front of the JPEG of every binary frame.
inline constexpr std::size_t kFrameHeaderSize = 24;
// Byte offset of the age field (u32 little-endian, written at send time).
inline constexpr std::size_t kFrameAgeOffset = 16;

// One encoded picture; immutable once made and shared by reference between
// the encoder that made it, the client entries holding it and the sessions
// sending it.
struct RemoteFrame {
  TimePoint captured_at{};          // when the picture was read back; ages count from it
  std::vector<std::uint8_t> bytes;  // the 24-byte header (age zero) and the JPEG file
  std::uint64_t seq = 0;            // from the server's one counter
  std::uint32_t width = 0;          // pixels
  std::uint32_t height = 0;
};

using FramePtr = std::shared_ptr<const RemoteFrame>;

// A frame sent and not yet acknowledged.
struct SentFrame {
  std::uint64_t seq = 0;
  TimePoint sent_at{};
};

// The entry of one connected viewer in the client table.
struct RemoteClient {
  static constexpr std::size_t kSentMax = 16;
  static constexpr float kWindowMin = 1.5f;
  static constexpr float kWindowMax = 6.0f;

  std::uint64_t id = 0;
  std::string ip;      // the peer's address, without port
  std::string device;  // from the User-Agent; may be empty
  TimePoint connected_at{};
  RemoteMode mode = RemoteMode::Mirror;
  RemoteQuality quality = RemoteQuality::Auto;
  std::uint32_t req_width = 1280;  // asked-for size of its own view, pixels
  std::uint32_t req_height = 720;
  FramePtr frame;                   // newest frame stored for it by an encoder
  std::uint64_t last_sent_seq = 0;  // sequence number of the last frame sent
  std::deque<SentFrame> sent;       // oldest first, at most kSentMax
  std::uint32_t in_flight = 0;      // frames sent and not yet acknowledged
  float window = 3.0f;              // flow-control window, kWindowMin..kWindowMax
  float rtt_base_ms = 0.0f;         // baseline acknowledgement round trip; 0: no sample yet
  float rtt_smooth_ms = 0.0f;       // smoothed acknowledgement round trip; 0: no sample yet
  float page_rtt_ms = 0.0f;         // ping round trip last reported by the page
  float latency_ms = 0.0f;          // smoothed age of a picture when the viewer sees it
  float fps = 0.0f;                 // frames sent per second
  std::uint32_t fps_count = 0;      // frames sent in the current measuring window
  TimePoint fps_since{};            // start of the current measuring window
  bool has_camera = false;
  project::Camera camera;  // its own camera; meaningful only while has_camera
  std::optional<std::string> pending_preset;  // asked for, not yet applied; at most 32 code points
  bool render_pending = false;  // a render of its own view awaits its GPU read-back

  // The entry as a session registers it.
  static RemoteClient registered(std::uint64_t id, std::string ip, std::string device, TimePoint now);

  // Frames it may have unacknowledged: max(1, floor(window)).
  std::uint32_t in_flight_limit() const;
  bool ready_for_frame() const { return in_flight < in_flight_limit(); }

  // Flow-control update for one "ack": `seq` only when the message carried
  // a usable sequence number, `drop` when it carried a "drop" key.
  void on_ack(std::optional<std::uint64_t> seq, bool drop, TimePoint now);
};

// Main-camera input of controlling viewers: the orbit and pan values are
// sums, the zoom a product.
struct CameraDeltas {
  float orbit_x = 0.0f;
  float orbit_y = 0.0f;
  float pan_x = 0.0f;
  float pan_y = 0.0f;
  float zoom = 1.0f;

  bool operator==(const CameraDeltas&) const = default;
};

// State shared by reference count between the server, its sessions, its
// encoder threads and the UI thread.
struct RemoteShared {
  static constexpr std::string_view kDefaultName = "Velmora Stage";

  mutable std::mutex name_mutex;
  std::string display_name{kDefaultName};  // guarded by name_mutex

  std::mutex clients_mutex;
  std::map<std::uint64_t, RemoteClient> clients;  // guarded by clients_mutex

  std::atomic<std::uint64_t> next_id{1};

  std::mutex deltas_mutex;
  CameraDeltas deltas;  // guarded by deltas_mutex

  std::atomic<std::uint64_t> frame_seq{0};
  std::atomic<bool> allow_control{false};   // viewers may steer the main camera
  std::atomic<bool> mirror_pending{false};  // a mirror render awaits its read-back

  // Per client id, what wakes its session while it waits for the viewer's
  // messages, so a stored frame goes out at once instead of at the session's
  // next look (guarded by clients_mutex). A session adds its waker with its
  // entry and removes both together, before its connection goes.
  std::map<std::uint64_t, std::function<void()>> session_wakers;

  // A copy of the display name, taken under its mutex.
  std::string name() const;
};

// Makes `frame` the newest frame of `client`, an entry of `shared.clients`,
// and wakes its session. The caller holds clients_mutex.
void store_client_frame(RemoteShared& shared, RemoteClient& client, FramePtr frame);

}  // namespace tarnis::remote
