// The laser power row and colour combo of a laser type, drawn by the
// Effects tab for the lasers it places and by the Lights tab for laser types.
#include "app/laser_color_combo.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/effects_rules.hpp"
#include "app/labels.hpp"
#include "app/ui.hpp"
#include "app/wrap_row.hpp"
#include "i18n/i18n.hpp"

namespace tarnis::app {

namespace {

constexpr float kPowerFieldWidth = 80.0f;

constexpr std::array<project::LaserColor, 4> kLaserColours{project::LaserColor::Rgb, project::LaserColor::Green,
                                                           project::LaserColor::Red, project::LaserColor::Blue};

// The laser row's fixed texts and their widths, made again only when the
// language or the font changes: forty laser types draw them every frame.
struct LaserRowTexts {
  std::string language;
  const ImFont* font = nullptr;
  float font_size = 0.0f;
  std::string title;
  float title_width = 0.0f;
  std::array<std::string, kLaserPowerPresets.size()> preset_labels;
  std::array<float, kLaserPowerPresets.size()> preset_widths{};
  std::array<std::string, kLaserColours.size()> previews;
};

const LaserRowTexts& laser_row_texts() {
  thread_local LaserRowTexts texts;
  const std::string_view language = i18n::current_code();
  if (texts.language != language || texts.font != ImGui::GetFont() || texts.font_size != ImGui::GetFontSize()) {
    texts.language = language;
    texts.font = ImGui::GetFont();
    texts.font_size = ImGui::GetFontSize();
    texts.title = i18n::tr("Công suất laser:");
    texts.title_width = selectable_width(texts.title);
    for (std::size_t i = 0; i < kLaserPowerPresets.size(); ++i) {
      texts.preset_labels[i] = i18n::tr(kLaserPowerPresetLabels[i]);
      texts.preset_widths[i] = selectable_width(texts.preset_labels[i]);
    }
    for (std::size_t i = 0; i < kLaserColours.size(); ++i)
      texts.previews[i] = i18n::tr_format("Màu laser: {}", laser_color_label(kLaserColours[i]));
  }
  return texts;
}

}  // namespace

void laser_color_combo(project::TypeConfig& type, int id) {
  {
    const ui::IdScope scope("laser_power", static_cast<std::size_t>(static_cast<std::uint32_t>(id)));
    WrapRow row;
    const LaserRowTexts& texts = laser_row_texts();
    const std::string_view title = texts.title;
    row.next(texts.title_width);
    ImGui::AlignTextToFramePadding();
    ui::text(title);
    row.next(kPowerFieldWidth);
    ImGui::SetNextItemWidth(kPowerFieldWidth);
    ui::drag_float("", "power", type.power_w, 0.1f, 0.1f, 60.0f, "%.1f W");
    const std::optional<std::size_t> selected = selected_power_preset(type.power_w);
    for (std::size_t i = 0; i < kLaserPowerPresets.size(); ++i) {
      const std::string_view label = texts.preset_labels[i];
      row.next(texts.preset_widths[i]);
      const ui::IdScope preset("preset", i);
      // The width ui::selectable would measure, from the kept widths:
      // forty rows of presets are drawn every frame.
      const float width = std::clamp(ImGui::GetContentRegionAvail().x, 1.0f, std::max(texts.preset_widths[i], 1.0f));
      if (ui::selectable(label, "preset", selected == i, width)) type.power_w = kLaserPowerPresets[i];
    }
  }
  // The closed combo shows "Màu laser: …", not the chosen entry.
  const std::string id_text = "lcol" + std::to_string(id);
  const auto colour = static_cast<std::size_t>(type.laser_color);
  std::string odd_preview;  // a colour no entry offers
  if (colour >= kLaserColours.size())
    odd_preview = i18n::tr_format("Màu laser: {}", laser_color_label(type.laser_color));
  const std::string_view preview = colour < kLaserColours.size() ? std::string_view(laser_row_texts().previews[colour])
                                                                 : std::string_view(odd_preview);
  const bool open = ui::begin_combo(preview, id_text);
  std::optional<project::LaserColor> chosen;
  if (open) {
    for (std::size_t i = 0; i < kLaserColours.size(); ++i) {
      const ui::IdScope scope("colour", i);
      const std::string entry_id = id_text + "/" + std::to_string(i);
      if (ui::selectable(laser_color_label(kLaserColours[i]), entry_id, type.laser_color == kLaserColours[i])) {
        chosen = kLaserColours[i];
      }
    }
    ui::end_combo();
  }
  if (chosen) type.laser_color = *chosen;
}

}  // namespace tarnis::app
