#pragma once
// The phone viewer's protocol without the network: reading the page's JSON
// messages into a client entry, the flow-control rules, the server's own
// messages and the binary frame's header. Sessions (session.hpp) and the
// encoder threads use these; tests drive them directly.
//
// Everything a page sends is outside input. No message moves an entry out
// of its bounds: window 1.5 to 6, at most 16 records in `sent`, requested
// size 16 to 8192, a pending preset of at most 32 code points. Numbers of
// any JSON form are read as 32-bit floats; where one comes out infinite the
// field falls back to its neutral value.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "project/camera.hpp"
#include "project/json_dynamic.hpp"
#include "remote/remote.hpp"

namespace tarnis::remote {

// Exactly "low" and "hd" name their levels; any other text means Auto.
RemoteQuality parse_quality(std::string_view text);

// The mode a "hello" or "mode" message asks for: "control" only while
// steering is allowed (Free otherwise), "free", and Mirror for anything else.
RemoteMode parse_mode(std::string_view text, bool allow_control);

// Reads "w" and "h"; only when both are at least 16 stores them, at most
// 8192 and truncated to whole pixels, as the requested size.
void json_size(const json::Value& message, RemoteClient& client);

// A two-number array under `key`: (0, 0) when missing or not a non-empty
// array; an element that is not a number (or is absent) reads as 0.
std::pair<float, float> json_pair(const json::Value& message, std::string_view key);

// "ms" as a float; 0 when missing, not a number or not finite.
float json_ms(const json::Value& message);

// "seq" when it is written as a plain integer (digits only) that fits 64
// bits; "5.0", "-1" or "1e3" are not sequence numbers.
std::optional<std::uint64_t> json_seq(const json::Value& message);

// The gestures of one "cam" message, clamped: orbit and pan values to
// -2..2 (0 when not finite), zoom to 0.2..5 (1 when missing or not finite).
CameraDeltas read_cam_input(const json::Value& message);

// Adds a controlling viewer's input to the main camera's pending deltas.
void add_deltas(CameraDeltas& deltas, const CameraDeltas& input);

// What handling one message on an entry leaves for its session to do after
// releasing the client table.
struct Handled {
  std::optional<std::string> reply;   // text message to send back
  std::optional<CameraDeltas> steer;  // main-camera input to add to the deltas
};

// Applies one message (any JSON value) to a viewer's entry. Messages that
// are not objects with a text "t", or of a type the protocol does not know,
// change nothing. `allow_control` is the server's steering permission.
Handled handle_message(const json::Value& message, RemoteClient& client, bool allow_control, TimePoint now);

// The whole path of one text message of viewer `id`: parse, apply under the
// table mutex, then (with the table released) add any steering input under
// the deltas mutex. Returns the reply to send, if any. A viewer no longer
// in the table gets nothing.
std::optional<std::string> handle_text(std::string_view text, RemoteShared& shared, std::uint64_t id,
                                       TimePoint now);

// {"control":...,"name":...,"t":"info"}, the name made valid UTF-8 (a
// browser drops a connection on a text frame that is not).
std::string info_message(std::string_view name, bool control);

// A fresh info is due when the permission differs from the one last sent
// or more than 10 s have passed since the last info.
bool info_due(bool control_now, bool control_sent, TimePoint last_info_at, TimePoint now);

// Milliseconds from capture to `now`, truncated: 0 for a capture in the
// future, at most 4294967295.
std::uint32_t frame_age_ms(TimePoint captured_at, TimePoint now);

// The 24 bytes in front of every JPEG: "TN", 1, 1, the low 32 bits of the
// sequence number, width, height (little-endian u32 each), age 0, zero.
std::array<std::uint8_t, kFrameHeaderSize> frame_header(std::uint64_t seq, std::uint32_t width,
                                                        std::uint32_t height);

// Writes the age into a frame's copy (bytes 16 to 19, little-endian);
// nothing when the bytes are shorter than the header.
void stamp_age(std::span<std::uint8_t> frame_bytes, std::uint32_t age_ms);

// The frame this entry may be sent now, noted as sent at `now` (window
// allows, a frame is stored and it is newer than the last one sent); null
// when there is none.
FramePtr take_frame_to_send(RemoteClient& client, TimePoint now);

// Frame-rate window and latency estimate after a frame of `age_ms` went out.
void note_frame_sent(RemoteClient& client, std::uint32_t age_ms, TimePoint now);

// Turns a camera by one batch of viewer gestures: orbit and pan in
// fractions of the page's width and height, zoom as a distance factor.
// Steps that would leave the camera non-finite are skipped.
void apply_orbit_input(project::Camera& camera, float orbit_x, float orbit_y, float pan_x, float pan_y,
                       float zoom);

}  // namespace tarnis::remote
