#pragma once
// The plain rules behind the NDI outputs, kept apart from GL and the
// interface so that they run (and are tested) anywhere:
//
//   const auto limit = ndi_out::side_limit(renderer.max_texture_side());
//   const auto size = ndi_out::send_size(output, slot_size, limit);   // always even, at least 2 x 2
//   const std::string key = ndi_out::output_key(output, size);        // a change restarts the sender
//   if (ndi_out::pace(slot.pacing, now, output.fps, slot.pending.size())) ...start one read-back...
//
// and for the network settings window:
//
//   const auto cards = ndi::ndi_cards(platform::ipv4_addresses());   // "10.77.1.5  (tn0)"
//   app.notify(ndi::save_net_settings(ndi::config_dir(), {adapter, transport}).message);
//
// Project values are outside input: every side, slot size and rate here is
// clamped before it becomes an integer or a pixel count.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "i18n/shown.hpp"
#include "platform/net_interfaces.hpp"
#include "project/outputs.hpp"
#include "util/result.hpp"
#include "video/ndi_net.hpp"

namespace tarnis::video::ndi_out {

using TimePoint = std::chrono::steady_clock::time_point;

// The renderer's off-screen view of output i is kViewIdBase + i; its
// read-backs use the staging keys 4 × (kViewIdBase + i) + q.
inline constexpr std::uint64_t kViewIdBase = 0x4D110000;
inline constexpr std::size_t kMaxPending = 3;     // read-backs in flight per output
inline constexpr float kMaxCredit = 2.0f;         // pictures an output may save up
inline constexpr std::size_t kMaxSenders = 64;    // outputs beyond this get no sender
inline constexpr std::chrono::seconds kRetryAfter{3};  // between failed starts
inline constexpr std::uint32_t kMaxSide = 8192;

constexpr std::uint64_t view_id(std::size_t i) { return kViewIdBase + i; }
constexpr std::uint64_t staging_key(std::size_t i, std::size_t queued) { return 4 * view_id(i) + queued; }

// A picture size in pixels.
struct SendSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const SendSize&) const = default;
};

// The longest side an output may ask for: min(8192, the device's texture
// limit), never below 2.
std::uint32_t side_limit(std::uint32_t max_texture_side);

// The size actually sent. Both sides of `output` are first capped at
// `limit`. A Comp output fits its comp's picture, `comp_size` (none when
// the renderer has no record of it, or one of 0 × 0 when nothing was
// written yet: both read as 1920 × 1080), inside that box keeping its
// proportions and never enlarging it, in f32, halves rounded away from
// zero. Other kinds send the box itself. Then a side below 3 becomes 2 and
// an odd side is lowered by one: the result is even, 2 ≤ side ≤ limit.
SendSize send_size(const project::NdiOutput& output, std::optional<SendSize> comp_size, std::uint32_t limit);

// The rate an output paces at and declares to its sender: `fps` when it is
// finite and at least 1, else 1.
float effective_fps(float fps);

// What a sender was started for: "name|what|WxH|fps", what being "View",
// "Camera(c)" or "Comp(k)" and fps written shortest. Equal keys mean equal
// name, picture choice, send size and rate; nothing else enters it.
std::string output_key(const project::NdiOutput& output, SendSize size);

// The frame credit of one running output.
struct Pacing {
  TimePoint last{};     // the last update (the sender's start at first)
  float credit = 1.0f;  // pictures due; at most kMaxCredit
};

// One frame's pacing step: credit += dt × effective_fps(fps), capped at
// kMaxCredit (dt = now − last in seconds, 0 when the clock stepped back);
// last = now. True, with one credit spent, when fewer than kMaxPending
// read-backs are queued and a whole picture is due: start one read-back.
bool pace(Pacing& pacing, TimePoint now, float fps, std::size_t queued);

// Whether a sender whose last start failed at `failed_at` may be started
// again at `now`: at least kRetryAfter later. A failure stamped after now
// (the clock stepped back) counts as recent.
bool retry_due(TimePoint failed_at, TimePoint now);

}  // namespace tarnis::video::ndi_out

namespace tarnis::video::ndi {

// One network card NDI may be told to use.
struct NdiCard {
  std::string address;  // dotted IPv4 text, what the settings keep
  std::string label;    // "address  (interface)", shown as it is
  bool operator==(const NdiCard&) const = default;
};

// The cards offered for NDI: every IPv4 address outside 127.0.0.0/8, in the
// system's order; none when the list could not be read.
std::vector<NdiCard> ndi_cards(const util::Result<std::vector<platform::Ipv4Address>>& addresses);

// The settings file's exact bytes: ["adapter","Transport"], no white space.
std::string net_settings_text(const NdiNetSettings& settings);

// What a save did, and the message for the user (already translated).
struct SaveOutcome {
  bool saved = false;
  i18n::Deferred message;  // translated where shown
};

// Saves the NDI network settings into `folder` (config_dir() in the
// program). Other than the defaults: "ndi-config.v1.json" first, then
// "velmorastage.json" only when that worked, each written atomically; a
// failure of either reports "Lỗi lưu cài đặt NDI: {e}". The defaults (all
// cards, Auto) delete both files and their ".bak" copies, ignoring errors,
// so the next start leaves the runtime on its own defaults. Success says
// "Đã lưu — mở lại app để NDI dùng cài đặt mới". The running runtime is not
// reconfigured.
SaveOutcome save_net_settings(const std::filesystem::path& folder, const NdiNetSettings& settings);

}  // namespace tarnis::video::ndi
