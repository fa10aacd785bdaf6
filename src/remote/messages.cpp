/*
 * Turns a viewer's JSON text messages into changes of its table entry, and does the bookkeeping
 * for the pictures sent back. A message is parsed first, applied to the entry under the table
 * mutex, and steering input is added to the shared deltas only after that mutex is released.
 * Taking a picture to send records its sequence number and time; the matching acknowledgement
 * turns these into a round-trip time, which moves the send window and feeds the latency estimate.
 * The functions that take a client lock nothing themselves, so their caller must hold the table
 * mutex while the entry is shared.
 */
#include "remote/messages.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>

#include "util/text.hpp"

namespace tarnis::remote {
namespace {

constexpr std::size_t kPresetMaxCodePoints = 32;
constexpr std::uint32_t kSizeMin = 16;
constexpr float kSizeMax = 8192.0f;
constexpr auto kInfoInterval = std::chrono::seconds(10);

// A double as a float without the undefined behaviour of converting a value
// beyond the float range: those become infinite.
float to_f32(double v) {
  // Held as a double so both comparisons run at full precision. NaN fails both and passes through
  // as NaN, so callers must handle it.
  constexpr double kMax = std::numeric_limits<float>::max();
  if (v > kMax) return std::numeric_limits<float>::infinity();
  if (v < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

// Accepts null so that the result of a find can be passed straight in; a missing field and a
// non-number both give nothing.
std::optional<float> number_f32(const json::Value* value) {
  if (value == nullptr) return std::nullopt;
  if (std::optional<double> v = value->number_if()) return to_f32(*v);
  return std::nullopt;
}

// The pointer refers into `message` and must not outlive it.
const std::string* text_field(const json::Value& message, std::string_view key) {
  const json::Value* value = message.find(key);
  return value != nullptr ? value->string_if() : nullptr;
}

float clamp_or(float v, float lo, float hi, float fallback) {
  return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback;
}

// Size fields are at least 16 when they get here; infinity counts as large.
std::uint32_t size_field(float v) { return static_cast<std::uint32_t>(std::min(v, kSizeMax)); }

void change_mode(RemoteClient& client, RemoteMode mode) {
  // Naming the current mode again must not throw away a waiting picture or the record of those in
  // flight.
  if (mode == client.mode) return;
  // The stored picture belongs to the old mode's view, so it goes together with the counts and
  // send times of earlier pictures.
  client.frame.reset();
  client.in_flight = 0;
  client.sent.clear();
  client.mode = mode;
}

// Absent fields leave their setting alone, so a message with only a mode keeps the size and
// quality.
void apply_hello(const json::Value& message, RemoteClient& client, bool allow_control) {
  json_size(message, client);
  if (const std::string* q = text_field(message, "q")) client.quality = parse_quality(*q);
  if (const std::string* mode = text_field(message, "mode")) change_mode(client, parse_mode(*mode, allow_control));
}

void apply_cam(const json::Value& message, RemoteClient& client, bool allow_control, Handled& out) {
  const CameraDeltas input = read_cam_input(message);
  switch (client.mode) {
    case RemoteMode::Mirror: break;
    case RemoteMode::Free:
      if (client.has_camera) {
        apply_orbit_input(client.camera, input.orbit_x, input.orbit_y, input.pan_x, input.pan_y, input.zoom);
      }
      break;
    case RemoteMode::Control:
      // Added by the caller once the table is released: the table and the
      // deltas are never locked together.
      if (allow_control) out.steer = input;
      break;
  }
}

// Least significant byte first, whatever the host's byte order: 0x01020304 is written as 04 03 02
// 01.
void put_u32(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
  at[2] = static_cast<std::uint8_t>(v >> 16);
  at[3] = static_cast<std::uint8_t>(v >> 24);
}

}  // namespace

RemoteQuality parse_quality(std::string_view text) {
  if (text == "low") return RemoteQuality::Low;
  if (text == "hd") return RemoteQuality::Hd;
  return RemoteQuality::Auto;
}

RemoteMode parse_mode(std::string_view text, bool allow_control) {
  if (text == "free") return RemoteMode::Free;
  // Without permission a request for control becomes a free view; an unknown word falls to Mirror
  // below.
  if (text == "control") return allow_control ? RemoteMode::Control : RemoteMode::Free;
  return RemoteMode::Mirror;
}

void json_size(const json::Value& message, RemoteClient& client) {
  const std::optional<float> w = number_f32(message.find("w"));
  const std::optional<float> h = number_f32(message.find("h"));
  // Both sides are checked before either is stored, so a bad height never leaves a new width
  // beside an old height. For example, 20.9 by 9000 is stored as 20 by 8192, while 15.9 by 900
  // changes nothing.
  if (!w || !h) return;
  // NaN fails both comparisons and leaves the size as it was.
  if (!(*w >= static_cast<float>(kSizeMin)) || !(*h >= static_cast<float>(kSizeMin))) return;
  client.req_width = size_field(*w);
  client.req_height = size_field(*h);
}

std::pair<float, float> json_pair(const json::Value& message, std::string_view key) {
  const json::Value* value = message.find(key);
  const json::Value::Array* items = value != nullptr ? value->array_if() : nullptr;
  // Bad input counts as no movement: [0.5] gives (0.5, 0), and items after the second are ignored.
  if (items == nullptr || items->empty()) return {0.0f, 0.0f};
  const float x = number_f32(&(*items)[0]).value_or(0.0f);
  const float y = items->size() >= 2 ? number_f32(&(*items)[1]).value_or(0.0f) : 0.0f;
  return {x, y};
}

float json_ms(const json::Value& message) {
  const float ms = number_f32(message.find("ms")).value_or(0.0f);
  // An infinite report would stay in the latency estimate for good.
  return std::isfinite(ms) ? ms : 0.0f;
}

std::optional<std::uint64_t> json_seq(const json::Value& message) {
  const json::Value* value = message.find("seq");
  if (value == nullptr) return std::nullopt;
  // Reads the number's own digits, because a double cannot hold every integer above 2^53. Forms
  // such as -1, 1.0 or 1e3 are refused, and from_chars reports values beyond 64 bits.
  const std::string_view text = value->number_text();
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t seq = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seq);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return seq;
}

CameraDeltas read_cam_input(const json::Value& message) {
  const auto [ox, oy] = json_pair(message, "orbit");
  const auto [px, py] = json_pair(message, "pan");
  const float zoom = number_f32(message.find("zoom")).value_or(1.0f);
  // Limits what one message can do; a non-finite value becomes the neutral one, 0 for movement and
  // 1 for zoom. A zoom of 9 becomes 5.
  return CameraDeltas{
      .orbit_x = clamp_or(ox, -2.0f, 2.0f, 0.0f),
      .orbit_y = clamp_or(oy, -2.0f, 2.0f, 0.0f),
      .pan_x = clamp_or(px, -2.0f, 2.0f, 0.0f),
      .pan_y = clamp_or(py, -2.0f, 2.0f, 0.0f),
      .zoom = clamp_or(zoom, 0.2f, 5.0f, 1.0f),
  };
}

void add_deltas(CameraDeltas& deltas, const CameraDeltas& input) {
  deltas.orbit_x += input.orbit_x;
  deltas.orbit_y += input.orbit_y;
  deltas.pan_x += input.pan_x;
  deltas.pan_y += input.pan_y;
  // Zoom is a factor, so inputs multiply: 2 followed by 0.5 leaves 1. The movements are sums.
  deltas.zoom *= input.zoom;
}

void RemoteClient::on_ack(std::optional<std::uint64_t> seq, bool drop, TimePoint now) {
  // Frees a place even when the sequence number is missing or unknown; the check keeps an extra
  // acknowledgement from wrapping the count.
  if (in_flight > 0) --in_flight;
  if (!seq || sent.empty()) return;
  // A dropped picture clears its records but gives no timing, so it moves neither the estimates
  // nor the window.
  if (drop) {
    while (!sent.empty() && sent.front().seq <= *seq) sent.pop_front();
    return;
  }
  std::optional<float> rtt;
  // One acknowledgement also settles all older records, but only an exact match is timed. A
  // repeated number finds no record and stops at the check below.
  while (!sent.empty() && sent.front().seq <= *seq) {
    if (sent.front().seq == *seq) {
      rtt = std::chrono::duration<float, std::milli>(now - sent.front().sent_at).count();
    }
    sent.pop_front();
  }
  if (!rtt) return;
  // Zero means not measured yet. The base falls at once to a lower time but rises by at most 0.3
  // ms per measurement, so a lasting slowdown is absorbed slowly.
  rtt_base_ms = rtt_base_ms == 0.0f ? *rtt : std::min(rtt_base_ms + 0.3f, *rtt);
  rtt_smooth_ms = rtt_smooth_ms == 0.0f ? *rtt : 0.85f * rtt_smooth_ms + 0.15f * *rtt;
  // With a base of 40 ms, a 60 ms reply makes the base 40.3 and widens the window, as 60 is below
  // 110.3. A reply above 220.3 would shrink it by 30 percent; times in between leave it alone.
  if (*rtt < rtt_base_ms + 70.0f) {
    window = std::min(window + 0.15f, kWindowMax);
  } else if (*rtt > rtt_base_ms + 180.0f) {
    window = std::max(window * 0.7f, kWindowMin);
  }
}

Handled handle_message(const json::Value& message, RemoteClient& client, bool allow_control, TimePoint now) {
  Handled out;
  const std::string* type = text_field(message, "t");
  if (type == nullptr) return out;
  const std::string_view t = *type;
  if (t == "hello" || t == "mode") {
    apply_hello(message, client, allow_control);
  } else if (t == "size") {
    json_size(message, client);
  } else if (t == "quality") {
    const std::string* q = text_field(message, "q");
    // Unlike in a hello, a missing "q" here resets the quality to Auto.
    client.quality = q != nullptr ? parse_quality(*q) : RemoteQuality::Auto;
  } else if (t == "ping") {
    const json::Value* c = message.find("c");
    // Echoes "c" unchanged, whatever its JSON type, or null when it is absent.
    out.reply = json::write_dynamic(json::Value::Object{{"c", c != nullptr ? *c : json::Value()}, {"t", "pong"}});
  } else if (t == "rtt") {
    client.page_rtt_ms = json_ms(message);
  } else if (t == "ack") {
    // The mere presence of "drop" counts, even with the value false.
    client.on_ack(json_seq(message), message.find("drop") != nullptr, now);
  } else if (t == "cam") {
    apply_cam(message, client, allow_control, out);
  } else if (t == "preset") {
    const std::string* name = text_field(message, "name");
    if (name != nullptr) {
      client.pending_preset = util::utf8_prefix(*name, kPresetMaxCodePoints);
    } else {
      // A preset message without a text name withdraws the one still pending.
      client.pending_preset.reset();
    }
  }
  return out;
}

std::optional<std::string> handle_text(std::string_view text, RemoteShared& shared, std::uint64_t id,
                                       TimePoint now) {
  // Parsing and the type check come before the lock, so long or malformed text does not hold up
  // other users of the table.
  util::Result<json::Value> message = json::parse_dynamic(text);
  if (!message) return std::nullopt;
  const std::string* type = text_field(*message, "t");
  if (type == nullptr) return std::nullopt;

  Handled handled;
  {
    std::lock_guard lock(shared.clients_mutex);
    auto entry = shared.clients.find(id);
    // The client may have left the table; its message then has no effect.
    if (entry == shared.clients.end()) return std::nullopt;
    handled = handle_message(*message, entry->second, shared.allow_control.load(), now);
  }
  if (handled.steer) {
    std::lock_guard lock(shared.deltas_mutex);
    add_deltas(shared.deltas, *handled.steer);
  }
  return std::move(handled.reply);
}

std::string info_message(std::string_view name, bool control) {
  return json::write_dynamic(json::Value::Object{
      {"control", control},
      {"name", util::to_valid_utf8(name)},
      {"t", "info"},
  });
}

bool info_due(bool control_now, bool control_sent, TimePoint last_info_at, TimePoint now) {
  return control_now != control_sent || now - last_info_at > kInfoInterval;
}

std::uint32_t frame_age_ms(TimePoint captured_at, TimePoint now) {
  // A capture time at or after `now` gives 0 instead of a negative age that would wrap to a huge
  // unsigned number.
  if (captured_at >= now) return 0;
  const std::int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - captured_at).count();
  constexpr std::int64_t kMax = std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(std::min(ms, kMax));
}

std::array<std::uint8_t, kFrameHeaderSize> frame_header(std::uint64_t seq, std::uint32_t width,
                                                        std::uint32_t height) {
  std::array<std::uint8_t, kFrameHeaderSize> header{};
  header[0] = 'T';
  header[1] = 'N';
  header[2] = 1;
  header[3] = 1;
  // Only the low 32 bits of the sequence number fit. Bytes from 16 on stay zero here; the age is
  // written later by stamp_age.
  put_u32(&header[4], static_cast<std::uint32_t>(seq));
  put_u32(&header[8], width);
  put_u32(&header[12], height);
  return header;
}

void stamp_age(std::span<std::uint8_t> frame_bytes, std::uint32_t age_ms) {
  if (frame_bytes.size() < kFrameHeaderSize) return;
  put_u32(&frame_bytes[kFrameAgeOffset], age_ms);
}

FramePtr take_frame_to_send(RemoteClient& client, TimePoint now) {
  // The stored picture stays in the entry after sending, so the sequence check is what prevents
  // sending it twice.
  if (!client.ready_for_frame() || !client.frame || client.frame->seq <= client.last_sent_seq) return nullptr;
  client.last_sent_seq = client.frame->seq;
  ++client.in_flight;
  // The send time must be recorded for on_ack to measure the reply. Trimming the oldest record
  // loses only its timing; `in_flight` is not changed.
  client.sent.push_back(SentFrame{client.frame->seq, now});
  while (client.sent.size() > RemoteClient::kSentMax) client.sent.pop_front();
  return client.frame;
}

void note_frame_sent(RemoteClient& client, std::uint32_t age_ms, TimePoint now) {
  ++client.fps_count;
  const float elapsed = std::chrono::duration<float>(now - client.fps_since).count();
  // The rate is averaged over at least one second: 30 pictures in 1.2 s give 25.
  if (elapsed >= 1.0f) {
    client.fps = static_cast<float>(client.fps_count) / elapsed;
    client.fps_count = 0;
    client.fps_since = now;
  }
  // The smoothed time covers sending plus the acknowledgement's way back, taken as half the page's
  // round trip. With 80 and 40 ms, net is 60; an age of 30 then moves a latency of 100 to 98.
  float net = client.rtt_smooth_ms > 0.0f ? client.rtt_smooth_ms - client.page_rtt_ms / 2.0f
                                          : client.page_rtt_ms / 2.0f;
  // A page report more than twice the smoothed time would make this negative.
  net = std::max(net, 0.0f);
  client.latency_ms = 0.8f * client.latency_ms + 0.2f * (static_cast<float>(age_ms) + net);
}

void apply_orbit_input(project::Camera& camera, float orbit_x, float orbit_y, float pan_x, float pan_y,
                       float zoom) {
  if (orbit_x != 0.0f || orbit_y != 0.0f) camera.orbit(5.0f * orbit_x, 3.5f * orbit_y);
  if (pan_x != 0.0f || pan_y != 0.0f) camera.pan(2.0f * pan_x, 2.0f * pan_y);
  // Skips a zoom that is practically 1, as the zero checks above skip empty movements.
  if (std::abs(zoom - 1.0f) > 0.0001f) camera.zoom(zoom);
}

}  // namespace tarnis::remote
