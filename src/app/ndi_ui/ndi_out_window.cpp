// The NDI outputs window: the project's outputs with their live state, the
// add row, and this machine's NDI network choice, which is saved into the
// data folder and takes effect at the next start.
//
// Edits change the project at once; send_ndi_outputs sees a changed name,
// picture, size or rate as a new key and restarts that output's sender on
// the next frame. A removal is carried out after all rows are drawn, so no
// row sees the list shrink under it.
#include <imgui.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/fonts.hpp"
#include "app/notifier.hpp"
#include "app/ndi_ui/ndi_out_rules.hpp"
#include "app/ndi_ui/ndi_out_slot.hpp"
#include "app/ndi_ui/ndi_out_window.hpp"
#include "app/top_bar_labels.hpp"
#include "app/ui.hpp"
#include "app/wrap_row.hpp"
#include "app/work/documents.hpp"
#include "app/work/outputs.hpp"
#include "i18n/i18n.hpp"
#include "platform/net_interfaces.hpp"
#include "session/session.hpp"
#include "video/ndi_net.hpp"
#include "video/ndi_out_plan.hpp"

namespace tarnis::app {

namespace {

constexpr float kWindowWidth = 560.0f;  // points at zoom 1
constexpr float kScrollMax = 620.0f;
constexpr float kNameWidth = 200.0f;
constexpr float kSideWidth = 64.0f;
constexpr float kAdapterWidth = 240.0f;
constexpr ui::Rgb kLoadErrorColour{240, 120, 90};
constexpr auto kCardsEvery = std::chrono::seconds(1);

// The eight tips are translated as one text.
constexpr std::string_view kLanTips = i18n::key(
    "• Dùng dây mạng (Gigabit trở lên), switch tốt; tắt WiFi trên cả hai máy khi chạy show.\n"
    "• Băng thông NDI: 1080p30 ≈ 90 Mbit/s, 1080p60 ≈ 150 Mbit/s, 4K30 ≈ 250 Mbit/s mỗi nguồn. Comp rất lớn (16000×6000) không gửi nguyên được: để 'Tối đa' 3840×2160 hoặc chia nhiều nguồn.\n"
    "• Hai máy cùng dải IP (vd. 192.168.10.x), đặt IP tĩnh; chọn đúng 'Card mạng NDI dùng'.\n"
    "• macOS: System Settings → Privacy → Local Network: cho phép Velmora Stage và Resolume; tường lửa cho phép cổng 5353 (mDNS) và 5960+.\n"
    "• Khác dải mạng / mDNS bị chặn: máy nhận gõ IP máy gửi vào ô 'Extra IPs' của NDI Access Manager (hoặc dùng NDI Discovery Server).\n"
    "• Mạng chập chờn: thử 'Cách gửi: TCP'. Nhiều máy cùng xem một nguồn: Multicast (switch cần IGMP snooping).\n"
    "• Nguồn từ Resolume trên máy khác: bật Output → NDI trong Resolume rồi chọn nguồn NDI ở ô 'Nguồn comp' — không cần Syphon.\n"
    "• App không bị macOS làm chậm khi chạy nền (đã tắt App Nap), khung bị bỏ khi mạng nghẽn thay vì dồn trễ.");

// A plain label on a row of framed controls.
void row_label(WrapRow& row, std::string_view shown) {
  row.next(ui::text_width(shown));
  ImGui::AlignTextToFramePadding();
  ui::text(shown);
}

// A side of the picture, dragged within 64..8192; a value read from a file
// outside that range stays until the user drags it.
bool side_drag(WrapRow& row, std::string_view id, std::uint32_t& value, float width) {
  row.next(width);
  ImGui::SetNextItemWidth(width);
  const std::string label = "##" + std::string(id);
  const bool changed = ImGui::DragScalar(label.c_str(), ImGuiDataType_U32, &value, 4.0f, &kNdiMinSide, &kNdiMaxSide,
                                         "%u", ImGuiSliderFlags_AlwaysClamp);
  ui::record_last_item(ui::ItemKind::Drag, "", id);
  return changed;
}

// A radio button with a fixed id and its translated text drawn by ImGui
// (the program's own text, never a format).
bool radio(std::string_view shown, std::string_view id, bool active) {
  const std::string label = drawable(shown) + "###" + std::string(id);
  const bool pressed = ImGui::RadioButton(label.c_str(), active);
  ui::record_last_item(ui::ItemKind::Checkbox, shown, id, active);
  return pressed;
}

// The output's state as one line: its sender's figures, its start error, or
// off.
std::string status_line(const session::Session& s, Outputs& outputs, std::size_t i, const project::NdiOutput& output) {
  // A saved view that is not there sends nothing, whatever the sender says.
  if (std::optional<std::string> missing = ndi_missing_view_line(s.project.presets, output.what)) {
    return std::move(*missing);
  }
  if (i < outputs.ndi_out().senders.size() && outputs.ndi_out().senders[i]) {
    const video::ndi_out::SenderStats& stats = *outputs.ndi_out().senders[i]->sender.stats();
    NdiSenderFigures figures;
    figures.connections = stats.connections.load(std::memory_order_relaxed);
    figures.fps_x100 = stats.fps_x100.load(std::memory_order_relaxed);
    figures.dropped = stats.dropped.load(std::memory_order_relaxed);
    figures.send_us = stats.send_us.load(std::memory_order_relaxed);
    const auto [w, h] = outputs.ndi_output_send_size(output);
    return ndi_running_line(figures, w, h);
  }
  const auto& errors = outputs.ndi_out().send_errors;
  if (i < errors.size() && errors[i]) return ndi_failed_line(errors[i]->first);
  // No runtime: every output waiting to send says why, beside itself.
  if (output.enabled && !s.ndi && s.ndi_error) return ndi_failed_line(*s.ndi_error);
  return std::string(i18n::tr("○ tắt"));
}

// The network section's transport choice.
void transport_combo(project::NdiTransport& transport) {
  using project::NdiTransport;
  WrapRow row;
  row_label(row, i18n::tr("Cách gửi:"));
  const std::pair<std::string_view, NdiTransport> choices[] = {
      {i18n::tr("Tự động (UDP tin cậy)"), NdiTransport::Auto},
      {"TCP", NdiTransport::Tcp},
      {"Multicast", NdiTransport::Multicast},
  };
  const std::string_view ids[] = {"ndi_auto", "ndi_tcp", "ndi_multicast"};
  for (std::size_t j = 0; j < 3; ++j) {
    const float box = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x;
    row.next(box + ui::text_width(choices[j].first));
    if (radio(choices[j].first, ids[j], transport == choices[j].second)) transport = choices[j].second;
  }
}

}  // namespace

std::optional<BarToggle> NdiOutWindow::bar_toggle() {
  const project::NdiOutputs& outputs = c_.session.project.ndi_out;
  const auto sending = static_cast<std::size_t>(std::count_if(
      outputs.outputs.begin(), outputs.outputs.end(), [](const project::NdiOutput& o) { return o.enabled; }));
  const std::string& shown = toggle_text_.get({sending, i18n::current_code()}, [&] { return ndi_out_label(outputs); });
  return BarToggle{.group = BarToggle::Group::Outputs,
                   .id = "ndi_out",
                   .shown = shown,
                   .hover = i18n::key("Gửi hình qua mạng LAN bằng NDI: comp Syphon từ Resolume, hình 3D, góc máy"),
                   .room = top_bar_rooms().ndi_out};
}

WindowFrame NdiOutWindow::frame() {
  // The width stays the user's; the height follows the contents up to the
  // scroll area's cap (ImGui's own fitting would fix the width too).
  return tool_window(i18n::tr("📡 NDI ra mạng LAN"), "ndi_out", &width_, kWindowWidth * c_.ui_zoom, height_);
}

void NdiOutWindow::content() {
  const float cap = kScrollMax * c_.ui_zoom;
  const float height = content_height_ > 0.0f ? std::min(content_height_, cap) : cap;
  if (ImGui::BeginChild("ndi_out_scroll", ImVec2(0.0f, height), false)) {
    ImGui::PushTextWrapPos(0.0f);
    ui::weak(i18n::tr(
        "Syphon chỉ chạy trong một máy Mac. Muốn đưa hình sang máy khác qua mạng LAN thì gửi bằng NDI — camera nào cũng gửi được ra NDI."));
    if (const std::optional<std::string>& error = c_.session.ndi_error)
      ui::text_coloured(*error, kLoadErrorColour);
    ImGui::PopTextWrapPos();
    add_menu();
    ui::separator();

    const std::size_t count = c_.session.project.ndi_out.outputs.size();
    for (std::size_t i = 0; i < count; ++i) {
      const ui::IdScope scope("ndi_output", i);
      const std::string status = status_line(c_.session, c_.outputs, i, c_.session.project.ndi_out.outputs[i]);
      // The group's frame is drawn around what the rows took, inset so
      // that the scroll area does not clip its left edge.
      const ImGuiStyle& style = ImGui::GetStyle();
      const float pad = style.FramePadding.x;
      ImGui::Indent(pad);
      ImGui::BeginGroup();
      bool remove_this = false;
      name_field(i, remove_this);
      size_fields(i);
      ImGui::AlignTextToFramePadding();
      // A failure's reason (a runtime not found names where it looked) is
      // longer than the window is wide: it wraps at the window's edge.
      ui::wrapped(status);
      ImGui::EndGroup();
      ImGui::Unindent(pad);
      const ImVec2 min = ImGui::GetItemRectMin();
      const ImVec2 max = ImGui::GetItemRectMax();
      ImGui::GetWindowDrawList()->AddRect(ImVec2(min.x - pad * 0.5f, min.y - pad * 0.5f),
                                          ImVec2(max.x + pad * 0.5f, max.y + pad * 0.5f),
                                          ImGui::GetColorU32(ImGuiCol_Border), style.FrameRounding);
      ImGui::Dummy(ImVec2(0.0f, pad * 0.5f));
      if (remove_this) remove_ = i;
    }

    ui::separator();
    ui::strong(i18n::tr("Mạng NDI (máy này)"));
    if (!net_adapter_ || !net_transport_) {
      const std::optional<video::ndi::NdiNetSettings> saved =
          video::ndi::read_net_settings(c_.documents.config_dir() / "ndi" / "velmorastage.json");
      if (!net_adapter_) net_adapter_ = saved ? saved->adapter : std::string();
      if (!net_transport_) net_transport_ = saved ? saved->transport : project::NdiTransport::Auto;
    }
    adapter_combo(*net_adapter_);
    transport_combo(*net_transport_);
    if (ui::button(i18n::tr("Lưu cài đặt mạng"), "ndi_save_net"))
      save_network_settings(*net_adapter_, *net_transport_);
    ui::hover_text(i18n::tr("Có hiệu lực khi mở lại app"));

    ui::separator();
    if (ui::collapsing_header(i18n::tr("Để hình qua LAN ổn định"), "ndi_lan_tips", false))
      ui::wrapped(i18n::tr(kLanTips));
    content_height_ = ImGui::GetCursorPosY();
  }
  ImGui::EndChild();
  // Never taller than the display: on a small screen the window scrolls.
  const ImGuiStyle& style = ImGui::GetStyle();
  height_ =
      std::min(ImGui::GetCursorPosY() - style.ItemSpacing.y + style.WindowPadding.y, ImGui::GetIO().DisplaySize.y);
}

void NdiOutWindow::after() {
  if (const std::optional<std::size_t> remove = std::exchange(remove_, std::nullopt))
    remove_ndi_output(c_.session, c_.outputs, *remove);
}

void remove_ndi_output(session::Session& s, Outputs& outputs, std::size_t index) {
  std::vector<project::NdiOutput>& list = s.project.ndi_out.outputs;
  if (index >= list.size()) return;
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
  outputs.stop_ndi_senders();
  outputs.forget_ndi_send_errors();
}

void NdiOutWindow::add_menu() {
  std::vector<project::NdiOutput>& outputs = c_.session.project.ndi_out.outputs;
  WrapRow row;
  const std::string_view comp = i18n::tr("＋ Comp Syphon / Resolume → LAN");
  row.next(button_width(comp));
  if (ui::button(comp, "ndi_add_comp")) outputs.push_back(new_ndi_output(NdiNewOutput::Comp, outputs.size()));
  ui::hover_text(i18n::tr(
      "Hình comp app đang nhận (Syphon từ Resolume trên máy này) gửi tiếp ra mạng: máy khác chọn nguồn NDI này"));
  const std::string_view view = i18n::tr("＋ Hình 3D đang xem");
  row.next(button_width(view));
  if (ui::button(view, "ndi_add_view")) outputs.push_back(new_ndi_output(NdiNewOutput::View, outputs.size()));
  const std::string_view camera = i18n::tr("＋ Góc máy (IMAG)");
  row.next(button_width(camera));
  if (ui::button(camera, "ndi_add_camera")) outputs.push_back(new_ndi_output(NdiNewOutput::Camera, outputs.size()));
  ui::hover_text(
      i18n::tr("Một góc máy đã lưu (tab Góc nhìn) gửi ra NDI như camera thật: đưa lên màn LED thật / Resolume"));
}

void NdiOutWindow::name_field(std::size_t i, bool& remove) {
  const float zoom = c_.ui_zoom;
  project::Project& project = c_.session.project;
  project::NdiOutput& output = project.ndi_out.outputs[i];
  ui::checkbox("", "enabled", output.enabled);
  ui::same_line();
  ui::text_field("", "name", output.name, kNameWidth * zoom);
  ui::hover_text(i18n::tr("Tên nguồn NDI máy khác sẽ thấy"));
  ui::same_line();
  const std::string closed = ndi_output_label(project.presets, output.what);
  if (ui::begin_combo(
          closed, "ndi_what",
          std::max(ImGui::GetContentRegionAvail().x - button_width("🗑") - ImGui::GetStyle().ItemSpacing.x,
                   80.0f * zoom))) {
    const std::vector<project::NdiOutputSource> choices =
        ndi_output_choices(project.extra_sources.size(), project.presets.size());
    // A file can hold many saved views: only the rows in view are drawn.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(std::min<std::size_t>(choices.size(), INT32_MAX)));
    while (clipper.Step()) {
      for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
        const auto j = static_cast<std::size_t>(row);
        const ui::IdScope entry("what", j);
        const bool current = choices[j] == output.what;
        if (ui::selectable(ndi_output_label(project.presets, choices[j]), "choice", current,
                           ImGui::GetContentRegionAvail().x))
          output.what = choices[j];
        if (current) ImGui::SetItemDefaultFocus();
      }
    }
    ui::end_combo();
  }
  ui::same_line();
  if (ui::button("🗑", "remove")) remove = true;
}

void NdiOutWindow::size_fields(std::size_t i) {
  project::NdiOutput& output = c_.session.project.ndi_out.outputs[i];
  WrapRow row;
  const bool comp = std::holds_alternative<std::uint32_t>(output.what);
  row_label(row, comp ? i18n::tr("Tối đa:") : i18n::tr("Cỡ:"));
  for (const NdiSizeChoice& choice : kNdiSizeChoices) {
    row.next(ui::text_width(choice.shown));
    const bool on = output.width == choice.width && output.height == choice.height;
    if (ui::selectable(choice.shown, choice.shown, on)) {
      output.width = choice.width;
      output.height = choice.height;
    }
  }
  const float side = kSideWidth * c_.ui_zoom;
  side_drag(row, "width", output.width, side);
  row_label(row, "×");
  side_drag(row, "height", output.height, side);
  row_label(row, "fps");
  for (const float rate : kNdiRateChoices) {
    const std::string shown = std::to_string(static_cast<int>(rate));
    row.next(ui::text_width(shown));
    if (ui::selectable(shown, shown, output.fps == rate)) output.fps = rate;
  }
}

void NdiOutWindow::adapter_combo(std::string& adapter) {
  const auto now_t = c_.session.now();
  // Reading the system's list costs a system call or two: not every frame.
  if (!cards_read_at_ || now_t < *cards_read_at_ || now_t - *cards_read_at_ >= kCardsEvery) {
    cards_read_at_ = now_t;
    cards_.clear();
    for (video::ndi::NdiCard& card : video::ndi::ndi_cards(platform::ipv4_addresses()))
      cards_.emplace_back(std::move(card.address), std::move(card.label));
  }
  const std::string_view all = i18n::tr("Tất cả (mặc định NDI)");
  WrapRow row;
  const std::string_view label = i18n::tr("Card mạng NDI dùng");
  const float width = kAdapterWidth * c_.ui_zoom;
  row.next(width);
  const bool open = ui::begin_combo(adapter.empty() ? all : std::string_view(adapter), "ndi_adapter", width);
  ui::hover_text(i18n::tr("Chọn card dây LAN: NDI trên macOS hay tự chọn WiFi khi cả hai cùng bật"));
  if (open) {
    if (ui::selectable(all, "all", adapter.empty(), ImGui::GetContentRegionAvail().x)) adapter.clear();
    for (std::size_t j = 0; j < cards_.size(); ++j) {
      const ui::IdScope entry("card", j);
      const auto& [address, shown] = cards_[j];
      if (ui::selectable(shown, "card", adapter == address, ImGui::GetContentRegionAvail().x)) adapter = address;
    }
    ui::end_combo();
  }
  row_label(row, label);
}

void NdiOutWindow::save_network_settings(const std::string& adapter, project::NdiTransport transport) {
  const video::ndi::SaveOutcome outcome =
      video::ndi::save_net_settings(c_.documents.config_dir() / "ndi", {adapter, transport});
  c_.notifier.notify(outcome.message);
}

}  // namespace tarnis::app
