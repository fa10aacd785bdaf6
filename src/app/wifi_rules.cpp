/*
 * Turns the phone viewer's raw values into decisions, text and shapes. Everything here works from
 * its arguments alone and keeps no state, so calls need no order. The host is returned as a view
 * into the caller's URL, while the picture size is a fresh string.
 */
#include "app/wifi_rules.hpp"

#include <algorithm>

#include "app/painter.hpp"
#include "i18n/format.hpp"
#include "i18n/i18n.hpp"
#include "remote/access_key.hpp"
#include "remote/planning.hpp"

namespace tarnis::app {

int own_view_budget(float smoothed_fps) { return smoothed_fps > 0.0f && smoothed_fps < 24.0f ? 1 : 2; }

bool own_view_due(std::chrono::steady_clock::time_point last, std::chrono::steady_clock::time_point now) {
  return now >= last && now - last >= kOwnViewSpacing;
}

bool token_is_key(std::string_view token) {
  // all_of alone would accept an empty token, so the length must match as well.
  return token.size() == remote::kKeyLength &&
         std::all_of(token.begin(), token.end(),
                     [](char c) { return remote::KEY_ALPHABET.find(c) != std::string_view::npos; });
}

std::string_view url_host(std::string_view url) {
  if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  const std::size_t path = url.find('/');
  const std::string_view authority = url.substr(0, path);
  const std::size_t colon = authority.rfind(':');
  return colon == std::string_view::npos ? authority : authority.substr(0, colon);
}

std::string client_picture_size(const remote::RemoteClient& client, std::uint32_t main_width,
                                std::uint32_t main_height) {
  const std::uint32_t long_edge = remote::quality_level(client.quality).long_edge;
  // A free view's request is raised to at least 16 per side before fitting, so 0 × 0 counts as 16
  // × 16.
  const remote::StreamSize size =
      client.mode == remote::RemoteMode::Free
          ? remote::stream_size(std::max(client.req_width, 16u), std::max(client.req_height, 16u), long_edge)
          : remote::stream_size(main_width, main_height, long_edge);
  return i18n::format("{}×{}", size.width, size.height);
}

std::string_view mode_label(remote::RemoteMode mode) {
  switch (mode) {
    case remote::RemoteMode::Free: return i18n::key("góc riêng");
    case remote::RemoteMode::Control: return i18n::key("điều khiển");
    case remote::RemoteMode::Mirror: break;
  }
  return i18n::key("theo máy chính");
}

void draw_qr(Painter& painter, glm::vec2 top_left, float side, const remote::QrModules& qr) {
  painter.rect(top_left, top_left + glm::vec2(side, side), Rgba{255, 255, 255, 255}, true, 4.0f, 0.0f);
  // With qr.size 21 and side 270, m is 10: column 0 starts 30 in and column 20 ends at 240.6. The
  // extra 0.6 overlaps the next module, so no seam shows between dark neighbours.
  const float m = side / static_cast<float>(qr.size + 6);
  for (int r = 0; r < qr.size; ++r) {
    for (int c = 0; c < qr.size; ++c) {
      if (!qr.dark(r, c)) continue;
      const glm::vec2 corner = top_left + glm::vec2(static_cast<float>(c + 3) * m, static_cast<float>(r + 3) * m);
      painter.rect(corner, corner + glm::vec2(m + 0.6f, m + 0.6f), Rgba{0, 0, 0, 255}, true, 0.0f, 0.0f);
    }
  }
}

}  // namespace tarnis::app
