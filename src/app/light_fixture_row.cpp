// The lower half of the Lights tab: the "Patch DMX" row and the body of one
// detected fixture type's section (light_type_list.cpp lists the sections),
// which sets how the type looks, moves and is patched. Edits go straight into the project's type, which the
// light engine reads on the next frame; the patch buttons and "✖ Không phải
// đèn" only record requests that the tab carries out after the list.
// The rules behind the rows are in light_type_rules.hpp.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/lights_tab.hpp"
#include "app/lights_tab_rules.hpp"
#include "app/list_helpers.hpp"
#include "app/labels.hpp"
#include "app/laser_color_combo.hpp"
#include "app/light_type_rules.hpp"
#include "app/ui.hpp"
#include "app/wrap_row.hpp"
#include "i18n/i18n.hpp"
#include "lights/fixture_types.hpp"

namespace tarnis::app {

namespace {

constexpr float kDmxFieldWidth = 70.0f;
constexpr float kRangeFieldWidth = 70.0f;
constexpr std::size_t kKindCount = 10;
constexpr std::size_t kAimCount = 8;

using Kind = project::FixtureKind;

bool moving_head(Kind kind) { return kind == Kind::Spot || kind == Kind::Beam || kind == Kind::Wash; }

// Floats read from a project may be infinite; ImGui turns the shown value
// into integers (colours, grab positions), so such a value is shown as
// `fallback` until the user sets it.
float shown_float(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

// The aim's name, translated.
std::string_view aim_label(project::AimMode aim) {
  switch (aim) {
    case project::AimMode::Stage: return i18n::tr("Vào sân khấu");
    case project::AimMode::Audience: return i18n::tr("Ra khán giả");
    case project::AimMode::Up: return i18n::tr("Lên trời");
    case project::AimMode::Down: return i18n::tr("Xuống đất");
    case project::AimMode::Mount: return i18n::tr("Theo trục xanh (Z) của component");
    case project::AimMode::MountReverse: return i18n::tr("Ngược trục Z của component");
    case project::AimMode::Lens: return i18n::tr("Theo mặt kính trong model");
    case project::AimMode::Auto: break;
  }
  return i18n::tr("Tự động");
}

// "Hướng: <aim>" closed, the aims as entries.
void aim_combo(project::AimMode& aim, std::size_t index) {
  const std::string id = indexed_id("laim", index);
  const std::string closed = i18n::tr_format("Hướng: {}", aim_label(aim));
  const bool open = ui::begin_combo(closed, id);
  if (!open) return;
  for (std::size_t a = 0; a < kAimCount; ++a) {
    const auto mode = static_cast<project::AimMode>(a);
    const bool current = mode == aim;
    if (ui::selectable(aim_label(mode), id + "/" + std::to_string(a), current,
                       ImGui::GetContentRegionAvail().x))
      aim = mode;
    if (current) ImGui::SetItemDefaultFocus();
  }
  ui::end_combo();
}

void kind_combo(project::TypeConfig& type, std::size_t index) {
  std::vector<std::string> labels;
  labels.reserve(kKindCount);
  for (std::size_t k = 0; k < kKindCount; ++k) labels.emplace_back(fixture_kind_label(static_cast<Kind>(k)));
  const auto code = static_cast<std::size_t>(type.kind);
  std::size_t chosen = code < kKindCount ? code : kKindCount;
  if (ui::combo("", indexed_id("lkind", index), chosen, labels) && chosen < kKindCount)
    change_kind(type, static_cast<Kind>(chosen));
}

// Universe and address drag values: the fields are 16-bit, edited through
// a float copy and written back rounded and clamped; either edit drops the
// explicit per-fixture patch.
void address_row(project::TypeConfig& type, std::uint32_t channel_count) {
  // Each label stays with its field; what the panel has no room for goes
  // under the rest.
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  WrapRow row;
  row.next(selectable_width("Universe") + spacing + kDmxFieldWidth);
  ImGui::AlignTextToFramePadding();
  ui::text("Universe");
  ui::same_line();
  float universe = type.universe;
  ImGui::SetNextItemWidth(kDmxFieldWidth);
  if (ui::drag_float("", "luni", universe, 0.2f, 1.0f, static_cast<float>(lights::kLastUniverse), "%.0f")) {
    type.universe = dmx_field_value(universe, 1, lights::kLastUniverse);
    type.patch.clear();
  }
  const std::string_view address_label = i18n::tr("Địa chỉ");
  row.next(selectable_width(address_label) + spacing + kDmxFieldWidth);
  ImGui::AlignTextToFramePadding();
  ui::text(address_label);
  ui::same_line();
  const std::uint16_t limit = address_limit(channel_count);
  float address = type.address;
  ImGui::SetNextItemWidth(kDmxFieldWidth);
  if (ui::drag_float("", "laddr", address, 0.2f, 1.0f, static_cast<float>(limit), "%.0f")) {
    type.address = dmx_field_value(address, 1, limit);
    type.patch.clear();
  }
  const std::string channels = i18n::tr_format("{} kênh/đèn", std::max<std::uint32_t>(channel_count, 1));
  row.next(selectable_width(channels));
  ImGui::AlignTextToFramePadding();
  ui::text(channels);
}

bool range_field(std::string_view id, float& value, float min, float max) {
  float shown = shown_float(value, min);
  ImGui::SetNextItemWidth(kRangeFieldWidth);
  if (!ui::drag_float("", id, shown, 1.0f, min, max, "%.0f°")) return false;
  value = std::clamp(shown, min, max);
  return true;
}

void pan_tilt_row(project::TypeConfig& type) {
  // An axis's label, range and check box stay together; tilt goes under pan
  // where the panel has no room for both.
  const ImGuiStyle& style = ImGui::GetStyle();
  const std::string_view invert = i18n::tr("đảo");
  const float check = ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + selectable_width(invert);
  const auto group = [&](std::string_view axis) {
    return selectable_width(axis) + 2.0f * style.ItemSpacing.x + kRangeFieldWidth + check;
  };
  WrapRow row;
  row.next(group("Pan"));
  ImGui::AlignTextToFramePadding();
  ui::text("Pan");
  ui::same_line();
  range_field("lpan", type.pan_range, 90.0f, 720.0f);
  ui::same_line();
  ui::checkbox(invert, "linvpan", type.invert_pan);
  row.next(group("Tilt"));
  ImGui::AlignTextToFramePadding();
  ui::text("Tilt");
  ui::same_line();
  range_field("ltilt", type.tilt_range, 90.0f, 360.0f);
  ui::same_line();
  ui::checkbox(invert, "linvtilt", type.invert_tilt);
}

void zoom_row(project::TypeConfig& type) {
  // The label, then the two angles; the second, with its arrow, goes under
  // the first where the panel has no room.
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  WrapRow row;
  ImGui::AlignTextToFramePadding();
  ui::text("Zoom DMX 0→255:");
  for (std::size_t end = 0; end < 2; ++end) {
    row.next(end == 0 ? kRangeFieldWidth : selectable_width("→") + spacing + kRangeFieldWidth);
    if (end == 1) {
      ImGui::AlignTextToFramePadding();
      ui::text("→");
      ui::same_line();
    }
    float shown = shown_float(type.zoom[end], 0.5f);
    ImGui::SetNextItemWidth(kRangeFieldWidth);
    if (ui::drag_float("", end == 0 ? "lzoom0" : "lzoom1", shown, 0.1f, 0.5f, 120.0f, "%.1f°"))
      type.zoom[end] = std::clamp(shown, 0.5f, 120.0f);
  }
}

}  // namespace

void LightsTab::patch_buttons(LightTabRequests& requests) {
  struct Entry {
    std::string_view shown;
    std::string_view id;
    std::string_view hover;
    bool* pressed;
  };
  const std::array<Entry, 3> entries{{
      {i18n::tr("Tự patch lại"), "repatch", i18n::tr("Mỗi loại đèn bắt đầu ở một universe mới, từ universe 1"),
       &requests.repatch},
      {i18n::tr("Xuất CSV…"), "csvout", i18n::tr("Bảng địa chỉ từng đèn để patch bên bàn đèn"), &requests.export_csv},
      {i18n::tr("Nhập CSV…"), "csvin", i18n::tr("Đọc lại bảng (cột: Loại, STT, Universe, Địa chỉ)"),
       &requests.import_csv},
  }};
  WrapRow row;
  constexpr std::string_view kLabel = "Patch DMX";
  row.next(ImGui::CalcTextSize(kLabel.data(), kLabel.data() + kLabel.size()).x);
  ImGui::AlignTextToFramePadding();
  ui::text(kLabel);
  for (const Entry& e : entries) {
    row.next(button_width(e.shown));
    if (ui::button(e.shown, e.id)) *e.pressed = true;
    ui::hover_text(e.hover);
  }
}

void LightsTab::light_fixture_row(project::TypeConfig& type, std::optional<std::string>& test_key,
                                  const lights::detect::FixtureGroup& group, std::optional<std::string>& not_light,
                                  std::size_t index, std::uint32_t channel_count) {
  ui::IdScope scope("ltypebody", index);

  // On, test light, defaults, not a light.
  {
    const std::string_view on = i18n::tr("Bật");
    const std::string_view test = i18n::tr("💡 Sáng thử");
    const std::string_view defaults = i18n::tr("Mặc định");
    const std::string_view drop = i18n::tr("✖ Không phải đèn");
    WrapRow row;
    row.next(ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x +
             ImGui::CalcTextSize(on.data(), on.data() + on.size()).x);
    ui::checkbox(on, "lon", type.enabled);
    row.next(button_width(test));
    if (ui::selectable(test, "ltest", test_key && *test_key == type.key)) toggle_test_light(test_key, type.key);
    ui::hover_text(i18n::tr("Bật trắng toàn bộ đèn loại này để tìm vị trí / kiểm tra"));
    row.next(button_width(defaults));
    bool reset = ui::button(defaults, "ldef");
    if (can_drop_as_not_light(type.key)) {
      row.next(button_width(drop));
      if (ui::button(drop, "lnot")) not_light = std::string(not_light_name(type.key));
      ui::hover_text(i18n::tr("App nhận nhầm: bỏ loại này khỏi danh sách đèn"));
    }
    if (reset) type = type_defaults(type, group);
  }

  // Kind, beam angle, output.
  kind_combo(type, index);
  float angle = shown_float(type.angle, 1.0f);
  if (ui::slider_float(i18n::tr("Góc chùm (°)"), "langle", angle, 1.0f, 120.0f, "%.1f")) type.angle = angle;
  float flux = shown_float(type.flux, 0.0f);
  if (ui::slider_float(i18n::tr("Công suất"), "lflux", flux, 0.0f, 5.0f, "%.2f")) type.flux = flux;

  // White of the fixture.
  ImGui::AlignTextToFramePadding();
  ui::text(i18n::tr("Màu trắng của đèn:"));
  ui::same_line();
  float colour[3] = {shown_float(type.color.r, 0.0f), shown_float(type.color.g, 0.0f),
                     shown_float(type.color.b, 0.0f)};
  if (ImGui::ColorEdit3("##lcolw", colour,
                        ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel | ImGuiColorEditFlags_NoAlpha))
    type.color = {colour[0], colour[1], colour[2]};

  // Aim.
  aim_combo(type.aim, index);

  // Rows of some kinds only.
  if (moving_head(type.kind)) {
    ui::checkbox(i18n::tr("Lật chiều lắp (treo ngược ↔ đứng)"), "lflip", type.flip_mount);
    ui::hover_text(
        i18n::tr("Tilt 50% = chiếu theo trục Z của component. Bật nếu đèn trong model đặt đứng nhưng thực tế treo "
                 "ngược (hoặc ngược lại)"));
  }
  if (type.kind == Kind::Batten) {
    int cells = static_cast<int>(std::min<std::uint32_t>(type.cells, INT_MAX));
    if (ui::slider_int(i18n::tr("Số ô / tia"), "lcells", cells, 1, 16))
      type.cells = static_cast<std::uint32_t>(std::clamp(cells, 1, 16));
  }
  if (type.kind == Kind::Laser) laser_color_combo(type, static_cast<int>(std::min<std::size_t>(index, INT_MAX)));

  // Where the type is patched.
  ui::separator();
  address_row(type, channel_count);

  // The channel list.
  ui::text(i18n::tr("Kênh DMX (theo thứ tự):"));
  if (ImGui::IsItemHovered()) {
    std::string help(i18n::tr(
        "Tên kênh cách nhau bởi dấu phẩy: dimmer, dimmer_fine, red, green, blue, white, amber, uv, cyan, magenta, "
        "yellow, cto, color_wheel, pan, pan_fine, tilt, tilt_fine, zoom, strobe. Tên khác (speed, gobo, prism, "
        "focus…) chỉ giữ chỗ."));
    help += '\n';
    help += i18n::tr("strobe: 0–9 mở, 10–255 nháy 1–20 lần/giây. color_wheel: 0–127 chia 8 màu.");
    ui::hover_text(help);
  }
  ui::text_field_multiline("lch", type.channels, 2.0f);

  // Pan and tilt travel, zoom range.
  if (moving_head(type.kind)) pan_tilt_row(type);
  zoom_row(type);
}

}  // namespace tarnis::app
