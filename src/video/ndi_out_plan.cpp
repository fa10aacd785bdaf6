#include "video/ndi_out_plan.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "i18n/i18n.hpp"
#include "platform/udp_socket.hpp"
#include "project/atomic_write.hpp"
#include "project/json_text.hpp"
#include "util/text.hpp"

namespace tarnis::video::ndi_out {

namespace {

constexpr SendSize kUnknownComp{1920, 1080};

// A side from a non-negative f32 product: halves away from zero, clamped
// to the u32 range before the conversion.
std::uint32_t rounded_side(float value) {
  if (!(value > 0.0f)) return 0;
  const float r = std::round(value);
  if (r >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(r);
}

// At most `limit`, at least 2, even.
std::uint32_t even_side(std::uint32_t side, std::uint32_t limit) {
  side = std::min(side, limit);
  if (side < 3) return 2;
  return side & ~std::uint32_t{1};
}

std::string what_text(const project::NdiOutputSource& what) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, project::NdiView>) {
          return "View";
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
          return fmt::format("Camera({})", v);
        } else {
          return fmt::format("Comp({})", v);
        }
      },
      what);
}

// A fraction of a picture that the clock's tick hides: a 60 Hz frame lasts
// 16666666 ns, so two of them at 30 fps add up to 0.99999996 pictures.
// Without the slack such an output would send on every third frame.
constexpr float kCreditSlack = 1e-3f;

}  // namespace

std::uint32_t side_limit(std::uint32_t max_texture_side) {
  return std::clamp<std::uint32_t>(std::min(kMaxSide, max_texture_side), 2, kMaxSide);
}

SendSize send_size(const project::NdiOutput& output, std::optional<SendSize> comp_size, std::uint32_t limit) {
  limit = std::clamp<std::uint32_t>(limit, 2, kMaxSide);
  const std::uint32_t box_w = std::min(output.width, limit);
  const std::uint32_t box_h = std::min(output.height, limit);
  std::uint32_t w = box_w;
  std::uint32_t h = box_h;
  if (std::holds_alternative<std::uint32_t>(output.what)) {
    SendSize comp = comp_size.value_or(kUnknownComp);
    if (comp.width == 0 && comp.height == 0) comp = kUnknownComp;
    const float cw = static_cast<float>(std::max<std::uint32_t>(comp.width, 1));
    const float ch = static_cast<float>(std::max<std::uint32_t>(comp.height, 1));
    const float scale = std::min({static_cast<float>(box_w) / cw, static_cast<float>(box_h) / ch, 1.0f});
    w = rounded_side(cw * scale);
    h = rounded_side(ch * scale);
  }
  return {even_side(w, limit), even_side(h, limit)};
}

float effective_fps(float fps) { return std::isfinite(fps) && fps >= 1.0f ? fps : 1.0f; }

std::string output_key(const project::NdiOutput& output, SendSize size) {
  // The name goes first and the rest has a fixed shape without "|", so a
  // "|" inside the name cannot make two different outputs read alike.
  return fmt::format("{}|{}|{}x{}|{}", output.name, what_text(output.what), size.width, size.height, output.fps);
}

bool pace(Pacing& pacing, TimePoint now, float fps, std::size_t queued) {
  const double dt = now > pacing.last ? std::chrono::duration<double>(now - pacing.last).count() : 0.0;
  // In double until capped: a huge rate times a long stall leaves f32 range.
  const double credit = static_cast<double>(pacing.credit) + dt * static_cast<double>(effective_fps(fps));
  pacing.credit = static_cast<float>(std::min(credit, static_cast<double>(kMaxCredit)));
  pacing.last = now;
  if (queued >= kMaxPending || pacing.credit < 1.0f - kCreditSlack) return false;
  pacing.credit -= 1.0f;
  return true;
}

bool retry_due(TimePoint failed_at, TimePoint now) { return now >= failed_at && now - failed_at >= kRetryAfter; }

}  // namespace tarnis::video::ndi_out

namespace tarnis::video::ndi {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSettingsFile = "velmorastage.json";
constexpr const char* kRuntimeFile = "ndi-config.v1.json";

const char* transport_name(project::NdiTransport transport) {
  switch (transport) {
    case project::NdiTransport::Tcp:
      return "Tcp";
    case project::NdiTransport::Multicast:
      return "Multicast";
    case project::NdiTransport::Auto:
      break;
  }
  return "Auto";
}

}  // namespace

std::vector<NdiCard> ndi_cards(const util::Result<std::vector<platform::Ipv4Address>>& addresses) {
  std::vector<NdiCard> out;
  if (!addresses) return out;
  for (const platform::Ipv4Address& entry : *addresses) {
    if ((entry.address >> 24) == 127) continue;
    NdiCard card;
    card.address = platform::ipv4_text(entry.address);
    card.label = card.address + "  (" + util::to_valid_utf8(entry.interface_name) + ")";
    out.push_back(std::move(card));
  }
  return out;
}

std::string net_settings_text(const NdiNetSettings& settings) {
  // Valid UTF-8 so that the reader, which refuses anything else, takes the
  // file back.
  std::string text = "[";
  json::detail::append_quoted(text, util::to_valid_utf8(settings.adapter));
  text += ",";
  json::detail::append_quoted(text, transport_name(settings.transport));
  text += "]";
  return text;
}

SaveOutcome save_net_settings(const fs::path& folder, const NdiNetSettings& settings) {
  if (!settings.adapter.empty() || settings.transport != project::NdiTransport::Auto) {
    // The runtime's file first: a settings file without it would point the
    // runtime at a folder holding stale or no configuration.
    util::Result<void> written = write_ndi_config(folder, settings.adapter, settings.transport);
    if (written.ok()) written = project::atomic_write(folder / kSettingsFile, net_settings_text(settings));
    if (!written.ok()) {
      return {false, i18n::deferred(i18n::key("Lỗi lưu cài đặt NDI: {e}"), i18n::arg("e", written.error()))};
    }
  } else {
    // Without the settings file the next start leaves NDI_CONFIG_DIR alone;
    // the backups go too, so nothing of the old choice is left to revive.
    for (const char* name : {kSettingsFile, kRuntimeFile}) {
      std::error_code ignored;
      fs::remove(folder / name, ignored);
      fs::remove(folder / (std::string(name) + ".bak"), ignored);
    }
  }
  return {true, i18n::deferred(i18n::key("Đã lưu — mở lại app để NDI dùng cài đặt mới"))};
}

}  // namespace tarnis::video::ndi
