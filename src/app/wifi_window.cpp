// The WiFi viewing window: turns the phone viewer on and off, shows its
// address as a QR code and as text, lists the devices that watch and holds
// the viewer's settings. Its buttons only raise requests; WifiWindow::draw
// carries them out right after the window, in a fixed order.
//
// Device labels and addresses come from the network: they are shown as
// text only, never used as a format or an id.
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "app/fonts.hpp"
#include "app/painter.hpp"
#include "app/shell_records.hpp"
#include "app/ui.hpp"
#include "app/wifi_rules.hpp"
#include "app/wifi_viewer.hpp"
#include "app/wifi_window.hpp"
#include "app/wrap_row.hpp"
#include "app/work/outputs.hpp"
#include "i18n/i18n.hpp"
#include "remote/qr_code.hpp"
#include "session/session.hpp"

namespace tarnis::app {

namespace {

constexpr float kWindowWidth = 420.0f;  // points at zoom 1
constexpr float kQrMaxSide = 300.0f;    // points
constexpr ui::Rgb kErrorColour{255, 128, 128};
constexpr ui::Rgb kLinkColour{255, 140, 40};
constexpr auto kRestartPause = std::chrono::milliseconds(80);

// The link as text and its "Chép" button.
void link_row(const std::string& url) {
  WrapRow row;
  ImFont* mono = mono_font(*ImGui::GetIO().Fonts);
  if (mono != nullptr) ImGui::PushFont(mono);
  row.next(ImGui::CalcTextSize(url.data(), url.data() + url.size()).x);
  ui::text_coloured(url, kLinkColour);
  if (mono != nullptr) ImGui::PopFont();
  const std::string_view copy = i18n::tr("Chép");
  row.next(button_width(copy));
  if (ui::button(copy, "wifi_copy")) ImGui::SetClipboardText(url.c_str());
}

}  // namespace

WindowFrame WifiWindow::frame() {
  // The width is the user's; the height follows the contents, which
  // change as the server starts and devices come and go.
  return tool_window(i18n::tr("📱 Xem qua WiFi (iPhone, iPad, laptop)"), "wifi", &width_, kWindowWidth * ui_zoom_, 0.0f);
}

void WifiWindow::after() {
  const Requests asked = std::exchange(requests_, {});
  if (asked.new_key) {
    // The devices watching must scan the new code: the old key stops
    // working with the old server.
    outputs_.stop_remote_server();
    std::this_thread::sleep_for(kRestartPause);
    session_.project.remote.token.clear();
    outputs_.start_remote_server();
  }
  if (asked.start) outputs_.start_remote_server();
  if (asked.stop) outputs_.stop_remote_server();
}

void WifiWindow::body() {
  const WifiViewerState& wifi = outputs_.wifi();
  const remote::RemoteServer* const remote_server = outputs_.remote_server();
  if (!remote_server) {
    ui::wrapped(i18n::tr("Bật máy chủ xem để điện thoại / máy tính bảng cùng mạng WiFi quét mã QR và xem đúng hình "
                         "đang chạy."));
    if (wifi.error) {
      ImGui::PushTextWrapPos(0.0f);
      ui::text_coloured(wifi.error->shown(), kErrorColour);
      ImGui::PopTextWrapPos();
    }
    if (ui::button(i18n::tr("Bật xem qua WiFi"), "wifi_start")) requests_.start = true;
    return;
  }

  const std::vector<remote::ViewerUrl> urls = remote::viewer_urls(*remote_server);
  if (address_index >= urls.size()) address_index = 0;
  const std::string url = urls.empty() ? std::string() : urls[address_index].second;

  ui::text(i18n::tr("Quét mã bằng camera điện thoại (cùng mạng WiFi / LAN với máy này):"));
  if (const std::optional<remote::QrModules> qr = remote::qr_code(url)) {
    const float side = std::min(ImGui::GetContentRegionAvail().x, kQrMaxSide);
    if (side > 0.0f) {
      const ImVec2 corner = ImGui::GetCursorScreenPos();
      ImGui::Dummy(ImVec2(side, side));
      DrawListPainter painter(ImGui::GetWindowDrawList());
      draw_qr(painter, glm::vec2(corner.x, corner.y), side, *qr);
    }
  }
  link_row(url);
  if (urls.size() >= 2) network_card_combo(urls);
  ui::weak_wrapped(i18n::tr("Không mở được? Điện thoại phải cùng mạng WiFi với máy này; lần đầu bấm Cho phép khi "
                            "máy hỏi quyền mạng / tường lửa."));
  ui::separator();

  const std::vector<remote::RemoteClient> clients = remote_server->clients();
  ui::strong(i18n::tr_format("{} thiết bị đang xem", clients.size()));
  if (!clients.empty() && ImGui::BeginTable("rclients", 5, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
    for (const remote::RemoteClient& client : clients) client_row(client);
    ImGui::EndTable();
  }

  project::RemoteSettings& settings = session_.project.remote;
  if (ui::checkbox(i18n::tr("Cho thiết bị xem điều khiển camera máy chính"), "wifi_control", settings.allow_control))
    outputs_.allow_viewer_control(settings.allow_control);
  int free_views = static_cast<int>(std::clamp<std::uint32_t>(settings.max_free_views, 1, 6));
  if (ui::slider_int(i18n::tr("Số góc riêng tối đa"), "wifi_free_views", free_views, 1, 6))
    settings.max_free_views = static_cast<std::uint32_t>(std::clamp(free_views, 1, 6));
  ui::hover_text(i18n::tr("Mỗi thiết bị xem góc riêng cần vẽ thêm một lần trên GPU máy này"));
  server_row();
}

void WifiWindow::network_card_combo(const std::vector<remote::ViewerUrl>& urls) {
  WrapRow row;
  const std::string_view label = i18n::tr("Card mạng:");
  row.next(ImGui::CalcTextSize(label.data(), label.data() + label.size()).x);
  ui::text(label);
  for (std::size_t i = 0; i < urls.size(); ++i) {
    const ui::IdScope scope("wifi_card", i);
    const std::string shown = urls[i].first + " " + std::string(url_host(urls[i].second));
    const float width = selectable_width(shown);
    row.next(width);
    if (ui::selectable(shown, "card", i == address_index, width)) address_index = i;
  }
}

void WifiWindow::client_row(const remote::RemoteClient& client) {
  const ui::IdScope scope("wifi_client", static_cast<std::size_t>(client.id));
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ui::text(client.device.empty() ? client.ip : client.device + " " + client.ip);
  ImGui::TableNextColumn();
  ui::text(i18n::tr(mode_label(client.mode)));
  ImGui::TableNextColumn();
  ui::text(client_picture_size(client, driver_.view_width, driver_.view_height));
  ImGui::TableNextColumn();
  ui::text(i18n::format("{:.0} fps", client.fps));
  ImGui::TableNextColumn();
  ui::text(i18n::tr_format("trễ ~{:.0} ms", client.latency_ms));
}

void WifiWindow::server_row() {
  WrapRow row;
  const std::string port = i18n::tr_format("Cổng {}", outputs_.remote_server()->port());
  row.next(ImGui::CalcTextSize(port.data(), port.data() + port.size()).x);
  ui::weak(port);
  const std::string_view new_key = i18n::tr("Đổi mã");
  row.next(button_width(new_key));
  if (ui::button(new_key, "wifi_new_key")) requests_.new_key = true;
  ui::hover_text(i18n::tr("Tạo mã truy cập mới: các máy đang xem phải quét lại QR"));
  const std::string_view stop = i18n::tr("Tắt xem qua WiFi");
  row.next(button_width(stop));
  if (ui::button(stop, "wifi_stop")) requests_.stop = true;
}

}  // namespace tarnis::app
