// The Effects tab: the stage effects, the added LED-matrix row, the added
// rig and the lasers (the quick toolbar's effects menu is effects_menu.cpp's).
// Most settings here change what the show build places, so they raise one
// change flag and the tab asks for one rebuild after its last row; the laser
// entries, the effect size and the laser override are read live and are
// only written.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/effects_tab.hpp"
#include "app/edit_ops.hpp"
#include "app/effects_rules.hpp"
#include "app/labels.hpp"
#include "app/laser_color_combo.hpp"
#include "app/light_type_rules.hpp"
#include "app/ui.hpp"
#include "app/wrap_row.hpp"
#include "i18n/i18n.hpp"
#include "session/session.hpp"
#include "lights/kind_from_name.hpp"
#include "performers/auto_fixtures.hpp"
#include "pyro/pyro.hpp"

namespace tarnis::app {

namespace {

// The matrix sizes offered, cells per side, with their button texts.
constexpr std::array<std::uint32_t, 4> kMatrixGrids{3, 4, 5, 6};
constexpr std::array<std::string_view, 4> kMatrixGridLabels{"3×3", "4×4", "5×5", "6×6"};

// An integer slider over a stored unsigned field. The slider shows the
// value kept within its range (a stored 4e9 shows the maximum) and writes
// only when the user moves it. True when the slider's drag ended with a
// change: the moment a rebuild is worth its cost.
bool count_slider(std::string_view shown, std::string_view id, std::uint32_t& value, int min, int max) {
  const std::uint32_t lo = static_cast<std::uint32_t>(min);
  const std::uint32_t hi = static_cast<std::uint32_t>(max);
  int shown_value = static_cast<int>(std::clamp(value, lo, hi));
  if (ui::slider_int(shown, id, shown_value, min, max)) {
    value = static_cast<std::uint32_t>(std::clamp(shown_value, min, max));
  }
  return ui::released_after_edit();
}

// A checkbox whose change needs a rebuild.
void rebuild_checkbox(std::string_view shown, std::string_view id, bool& value, bool& changed) {
  if (ui::checkbox(shown, id, value)) changed = true;
}

project::TypeConfig* type_with_key(std::vector<project::TypeConfig>& types, std::string_view key) {
  const auto it = std::find_if(types.begin(), types.end(), [&](const project::TypeConfig& t) { return t.key == key; });
  return it == types.end() ? nullptr : &*it;
}

// The text of a fire button: symbol, label, and the number of devices.
std::string fire_label(project::PyroKind kind, std::size_t count) {
  std::string label = pyro_kind_text(kind);
  label += " ×";
  label += std::to_string(count);
  return label;
}

}  // namespace

void EffectsTab::draw() {
  session::Session& s = session_;
  project::PyroSettings& pyro = s.project.pyro;
  bool changed = false;

  // ---- stage effects
  ui::strong(i18n::tr("🎆 Pháo & hiệu ứng sân khấu"));
  ui::checkbox(i18n::tr("Bật hiệu ứng (pháo sáng lạnh, CO2, lửa, kim tuyến, thác pháo, pháo hoa)"), "fx_enabled",
               pyro.enabled);
  ImGui::BeginDisabled(!pyro.enabled);
  ui::slider_float(i18n::tr("Độ lớn / độ sáng"), "fx_size", pyro.size, 0.5f, 2.0f, "%.2f");
  ui::checkbox(i18n::tr("Tự bắn lúc cao trào (theo nhịp và độ sôi động của đèn)"), "fx_auto_fire", pyro.auto_fire);
  rebuild_checkbox(i18n::tr("Tự đặt thiết bị dọc mép sân khấu khi model không có"), "fx_auto_place", pyro.auto_place,
                   changed);
  ui::hover_text(i18n::tr("Model có component tên SPARKULAR / CO2 / FLAME / CONFETTI / FIREWORK… thì dùng đúng vị "
                          "trí trong model"));
  ImGui::EndDisabled();
  const std::vector<pyro::EffectDevice>& devices = s.pyro_state.devices();
  ui::wrapped(device_status(devices));
  if (pyro.enabled && !devices.empty()) fire_effect_buttons();

  // ---- LED matrix
  ui::separator();
  ui::strong("🔲 LED matrix");
  const std::vector<LedMatrixRow> matrices = led_matrix_rows();
  bool model_matrix = false;
  for (const LedMatrixRow& row : matrices) {
    model_matrix = model_matrix || !row.program_made;
    const std::string_view where = row.program_made ? std::string_view() : i18n::tr(" (trong model)");
    ui::text(i18n::tr_format("{name}: {n} đèn{}", i18n::arg("name", row.name), i18n::arg("n", row.count), where));
  }
  ImGui::BeginDisabled(model_matrix);
  rebuild_checkbox(i18n::tr("Thêm hàng LED matrix sau ca sĩ khi model không có"), "matrix_auto", pyro.matrix_auto,
                   changed);
  ImGui::BeginDisabled(!pyro.matrix_auto);
  if (count_slider(i18n::tr("Số matrix"), "matrix_count", pyro.matrix_count, 1, 16)) changed = true;
  {
    WrapRow row;
    const std::string_view type_label = i18n::tr("Loại:");
    row.next(selectable_width(type_label));
    ImGui::AlignTextToFramePadding();
    ui::text(type_label);
    for (std::size_t i = 0; i < kMatrixGrids.size(); ++i) {
      row.next(selectable_width(kMatrixGridLabels[i]));
      const ui::IdScope scope("grid", i);
      const bool selected = pyro.matrix_grid == kMatrixGrids[i];
      if (ui::selectable(kMatrixGridLabels[i], "grid", selected) && !selected) {
        pyro.matrix_grid = kMatrixGrids[i];
        changed = true;
      }
    }
  }
  ImGui::EndDisabled();
  ImGui::EndDisabled();
  // The added matrices follow the chosen size on this very frame, so the
  // light engine never runs them with a cell count the next build changes.
  if (project::TypeConfig* type = type_with_key(s.project.lights.types, performers::kLedMatrixKey)) {
    type->cells = matrix_cells(pyro.matrix_grid);
  }
  ui::weak_wrapped(i18n::tr(
      "Ô đèn matrix chạy theo kiểu đèn: Chase = sóng chéo, Đập theo nhịp = vòng lan, Chẵn lẻ = bàn cờ, Ballyhoo = "
      "lấp lánh, Cầu vồng = mỗi ô một màu. Matrix trong model (tên MATRIX, CUEPIX, 5x5…) chỉnh số ô ở tab Đèn."));

  // ---- automatic rig
  ui::separator();
  rebuild_checkbox(i18n::tr("Tự treo đèn lên truss khi model không có đèn"), "rig_auto", pyro.rig_auto, changed);
  ui::hover_text(
      i18n::tr("Beam, spot, wash dưới truss phía trên sân khấu; blinder, strobe hàng trước; 2 follow ở FOH"));
  ImGui::BeginDisabled(!pyro.rig_auto);
  // One range with the Lights tab's slider on the same field: a narrower
  // one here would clamp a value set there.
  if (count_slider(i18n::tr("Số đèn tối đa"), "rig_max", pyro.rig_max, 16, 240)) changed = true;
  ImGui::EndDisabled();

  // ---- lasers
  ui::separator();
  ui::strong(i18n::tr("✳ Laser"));
  const std::vector<AutoLaser> lasers = auto_laser_list();
  // Each group's type, kept while the keys stay: hashing every key each
  // frame costs more than the row of widgets itself.
  std::span<const std::size_t> type_of_group;
  if (!lasers.empty()) type_of_group = group_types_.of(s.engine->groups, s.project.lights.types);
  bool model_laser = false;
  for (const AutoLaser& laser : lasers) {
    model_laser = model_laser || !laser.program_made;
    const std::size_t type_index = laser.group < type_of_group.size() ? type_of_group[laser.group] : SIZE_MAX;
    if (type_index >= s.project.lights.types.size()) continue;
    project::TypeConfig* type = &s.project.lights.types[type_index];
    std::string label;
    if (!laser.program_made) {
      label = laser.name;
    } else if (laser.key == performers::kLaserFrontKey) {
      label = i18n::tr("Laser sàn trước (tự thêm)");
    } else {
      label = i18n::tr("Laser trên màn chính (tự thêm)");
    }
    label += " ×";
    label += std::to_string(laser.count);
    {
      const ui::IdScope entry("laser", laser.group);
      ui::checkbox(label, "enabled", type->enabled);
    }
    const ui::IdScope indent_scope("laser_ind", laser.group);
    ImGui::Indent();
    // Ids past the int range would wrap; positions that large never draw.
    const int id = static_cast<int>(std::min<std::size_t>(laser.group, 1'000'000)) + 10000;
    laser_color_combo(*type, id);
    ImGui::Unindent();
  }
  ImGui::BeginDisabled(model_laser);
  rebuild_checkbox(i18n::tr("Thêm laser khi model không có"), "laser_auto", pyro.laser_auto, changed);
  ImGui::BeginDisabled(!pyro.laser_auto);
  if (count_slider(i18n::tr("Laser sàn trước"), "laser_front", pyro.laser_front, 0, 12)) changed = true;
  if (count_slider(i18n::tr("Laser trên màn chính"), "laser_top", pyro.laser_top, 0, 6)) changed = true;
  ImGui::EndDisabled();
  ImGui::EndDisabled();
  {
    std::optional<bool>& lasers_override = s.project.lights.fx.lasers_override;
    struct Choice {
      std::string_view label;
      std::optional<bool> value;
    };
    const std::array<Choice, 3> choices{Choice{i18n::tr("Theo kiểu đèn"), std::nullopt},
                                        Choice{i18n::tr("Luôn bật"), true}, Choice{i18n::tr("Tắt"), false}};
    WrapRow row;
    const std::string_view title = i18n::tr("Bật laser:");
    row.next(selectable_width(title));
    ImGui::AlignTextToFramePadding();
    ui::text(title);
    for (std::size_t i = 0; i < choices.size(); ++i) {
      row.next(selectable_width(choices[i].label));
      const ui::IdScope scope("laser_mode", i);
      if (ui::selectable(choices[i].label, "mode", lasers_override == choices[i].value)) {
        lasers_override = choices[i].value;
      }
    }
  }
  ui::weak_wrapped(i18n::tr(
      "Hình laser theo kiểu đèn: Xòe quạt, Quét chéo (tấm sáng), Vòng tròn (đường hầm), Sóng lượn, Ballyhoo, Quét "
      "khán giả (trần sáng trên đầu khán giả). Tia dừng lại khi chạm vật thể."));

  // Asked whether or not a show is built: without a model the shell only
  // clears the flag, and a running build with the old settings is dropped.
  if (changed) settings_changed(edits_);
}

void EffectsTab::fire_effect_buttons() {
  session::Session& s = session_;
  const std::vector<pyro::EffectDevice>& devices = s.pyro_state.devices();
  const std::vector<project::PyroKind> in_use = pyro::kinds_in_use(pyro::kAllKinds, devices);
  // Firing changes the devices' state, never the list walked here; the
  // clicks are still applied after the row for one road of every firing.
  std::optional<std::uint8_t> fire;
  WrapRow row;
  const std::string_view all = i18n::tr("💥 Bắn tất cả (P)");
  row.next(button_width(all));
  if (ui::button(all, "fire_all")) fire = pyro::kEveryKind;
  for (std::size_t i = 0; i < std::size(pyro::kAllKinds); ++i) {
    const project::PyroKind kind = pyro::kAllKinds[i];
    const std::string label = fire_label(kind, devices_of_kind(devices, kind));
    const bool usable = std::find(in_use.begin(), in_use.end(), kind) != in_use.end();
    row.next(button_width(label));
    const ui::IdScope scope("fire", i);
    if (ui::button(label, "kind", usable)) fire = static_cast<std::uint8_t>(kind);
  }
  if (fire) s.fire_effect(*fire);
}

std::vector<LedMatrixRow> EffectsTab::led_matrix_rows() const {
  const session::Session& s = session_;
  if (!s.engine) return {};
  return led_matrix_groups(s.engine->groups);
}

std::vector<AutoLaser> EffectsTab::auto_laser_list() const {
  const session::Session& s = session_;
  if (!s.engine) return {};
  return auto_laser_filter(s.engine->groups);
}

std::vector<AutoLaser> auto_laser_filter(std::span<const lights::detect::FixtureGroup> groups) {
  std::vector<AutoLaser> lasers;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const lights::detect::FixtureGroup& g = groups[i];
    if (g.kind != lights::detect::kind_code::kLaser) continue;
    const bool program_made = g.key == performers::kLaserFrontKey || g.key == performers::kLaserTopKey;
    lasers.push_back({g.key, g.name, i, g.count, program_made});
  }
  return lasers;
}

}  // namespace tarnis::app
