// The built-in light show section of the Lights tab: the program (the
// automatic change of looks, one held look, or the custom look), the custom
// look's colour, movement, dimmer and optics, then tempo, movement size,
// master level and the extras. It edits the project's `fx` in place; the
// session hands it to the light engine every frame, so nothing is called.
// Names and the item each saved value stands on are in show_names.hpp.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "app/lights_tab.hpp"
#include "app/show_names.hpp"
#include "app/ui.hpp"
#include "i18n/i18n.hpp"

namespace tarnis::app {

namespace {

constexpr int kMinBars = 2;
constexpr int kMaxBars = 32;
constexpr float kMinBpm = 40.0f;
constexpr float kMaxBpm = 200.0f;
constexpr float kMaxSize = 70.0f;  // degrees

constexpr std::array<std::string_view, kLookCount> kLookIds{
    "look0", "look1", "look2", "look3", "look4", "look5", "look6", "look7", "look8", "look9", "look10", "look11",
};

// The combos' entries in the current language. Built again only when the
// language changes: the section is drawn every frame with the whole tab.
struct ShowItems {
  std::string_view language;
  std::array<std::string, kColorCount> colors;
  std::array<std::string, kMovementCount> movements;
  std::array<std::string, kDimmerCount> dimmers;
  std::array<std::string, kGoboCount> gobos;
  std::array<std::string, kPrismFacets.size()> prisms;
};

const ShowItems& show_items() {
  thread_local ShowItems items;
  const std::string_view language = i18n::current_code();
  if (items.language == language && !items.colors[0].empty()) return items;
  items.language = language;
  for (std::size_t i = 0; i < kColorCount; ++i) items.colors[i] = color_name(static_cast<project::ColorMode>(i));
  for (std::size_t i = 0; i < kMovementCount; ++i)
    items.movements[i] = movement_pattern_name(static_cast<project::Movement>(i));
  for (std::size_t i = 0; i < kDimmerCount; ++i) items.dimmers[i] = dimmer_name(static_cast<project::DimmerMode>(i));
  for (std::size_t i = 0; i < kGoboCount; ++i) items.gobos[i] = gobo_combo(static_cast<std::uint8_t>(i));
  for (std::size_t i = 0; i < kPrismFacets.size(); ++i) items.prisms[i] = prism_name(kPrismFacets[i]);
  return items;
}

// A value typed into a slider (Ctrl+click) may lie outside its range or
// read as NaN; the show gets the nearest value in range.
float in_range(float value, float min, float max) {
  if (!(value >= min)) return min;
  return std::min(value, max);
}

bool enabled_now() { return (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0; }

// The program combo has separators between its groups of entries, which
// ui::combo does not draw: its entries are ui::selectables in a combo
// opened with a hidden label, and its closed text is drawn by hand.
void program_combo(project::FxProgram& program) {
  if (ImGui::GetCurrentWindowRead()->SkipItems) return;
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 frame_max(pos.x + ImGui::CalcItemWidth(), pos.y + ImGui::GetFrameHeight());
  const bool manual = std::holds_alternative<project::FxManual>(program);
  const bool automatic = std::holds_alternative<project::FxAuto>(program);
  const auto* held = std::get_if<project::FxLook>(&program);

  // Tall enough for all fourteen entries without scrolling.
  if (ImGui::BeginCombo("##program", nullptr, ImGuiComboFlags_HeightLarge)) {
    const float width = ImGui::GetContentRegionAvail().x;
    if (ui::selectable(auto_program_name(), "auto", automatic, width)) program = project::FxAuto{};
    ui::separator();
    for (std::size_t i = 0; i < kLookCount; ++i) {
      const auto number = static_cast<std::uint8_t>(i);
      // A held look saved past the table plays (and reads) as look number % 12.
      const bool selected = held != nullptr && held->number % kLookCount == i;
      if (ui::selectable(look_name(number), kLookIds[i], selected, width)) program = project::FxLook{number};
    }
    ui::separator();
    if (ui::selectable(manual_program_name(), "manual", manual, width)) program = project::FxManual{};
    ImGui::EndCombo();
  }

  const std::string_view closed = program_name(program);
  const ImVec4 clip(pos.x, pos.y, frame_max.x - ImGui::GetFrameHeight(), frame_max.y);
  ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(),
                                      ImVec2(pos.x + style.FramePadding.x, pos.y + style.FramePadding.y),
                                      ImGui::GetColorU32(ImGuiCol_Text), closed.data(), closed.data() + closed.size(),
                                      0.0f, &clip);
  const std::string_view label = i18n::tr("Chương trình");
  if (ui::Recorder* recorder = ui::recorder(); recorder != nullptr) {
    recorder->items.push_back(ui::RecordedItem{
        ui::ItemKind::Combo, std::string(label), "program", {pos.x, pos.y, frame_max.x, frame_max.y}, enabled_now(),
        false});
    recorder->texts.emplace_back(label);
    recorder->texts.emplace_back(closed);
  }
  ui::control_label(label, ui::Rect{pos.x, pos.y, frame_max.x, frame_max.y});
}

// A combo over `items` whose entry `current` is the saved value's; the
// chosen entry's index, or none.
std::optional<std::size_t> choice(std::string_view shown, std::string_view id, std::size_t current,
                                  std::span<const std::string> items) {
  std::size_t index = current;
  if (ui::combo(shown, id, index, items) && index < items.size()) return index;
  return std::nullopt;
}

void custom_look_block(project::Effects& fx, const ShowItems& items) {
  if (const auto i = choice(i18n::tr("Màu"), "color", color_item(fx.color), items.colors))
    fx.color = static_cast<project::ColorMode>(*i);
  if (fx.color == project::ColorMode::Single) {
    constexpr ImGuiColorEditFlags kFlags =
        ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel | ImGuiColorEditFlags_NoAlpha;
    std::array<float, 3> rgb{fx.single.r, fx.single.g, fx.single.b};
    const bool changed = ImGui::ColorEdit3("##single", rgb.data(), kFlags);
    ui::record_last_item(ui::ItemKind::Button, {}, "single");
    if (changed) fx.single = {in_range(rgb[0], 0, 1), in_range(rgb[1], 0, 1), in_range(rgb[2], 0, 1)};
  }
  if (const auto i = choice(i18n::tr("Chuyển động"), "movement", movement_item(fx.movement), items.movements))
    fx.movement = static_cast<project::Movement>(*i);
  if (const auto i = choice(i18n::tr("Độ sáng"), "dimmer", dimmer_item(fx.dimmer), items.dimmers))
    fx.dimmer = static_cast<project::DimmerMode>(*i);
  if (const auto i = choice("Gobo (spot)", "gobo", gobo_item(fx.gobo), items.gobos))
    fx.gobo = static_cast<std::uint8_t>(*i);
  if (const auto i = choice("Prism (spot)", "prism", prism_item(fx.prism), items.prisms)) fx.prism = kPrismFacets[*i];
  if (const auto i = choice("Prism (beam)", "beam_prism", prism_item(fx.beam_prism), items.prisms))
    fx.beam_prism = kPrismFacets[*i];
  if (ui::slider_float("Frost", "frost", fx.frost, 0.0f, 1.0f, "%.2f")) fx.frost = in_range(fx.frost, 0, 1);
}

}  // namespace

void builtin_show_section(project::Effects& fx) {
  const ShowItems& items = show_items();

  program_combo(fx.program);
  if (std::holds_alternative<project::FxAuto>(fx.program)) {
    // A count saved outside the slider's range shows at its nearest end and
    // is written back only when the user moves the slider.
    int bars = static_cast<int>(std::clamp<std::uint32_t>(fx.auto_bars, kMinBars, kMaxBars));
    if (ui::slider_int(i18n::tr("ô nhịp mỗi kiểu"), "bars", bars, kMinBars, kMaxBars))
      fx.auto_bars = static_cast<std::uint32_t>(std::clamp(bars, kMinBars, kMaxBars));
  }

  // The custom look stays visible under the other programs, and keeps its
  // values for when the user comes back to it.
  ImGui::BeginDisabled(!std::holds_alternative<project::FxManual>(fx.program));
  custom_look_block(fx, items);
  ImGui::EndDisabled();

  if (ui::slider_float("BPM", "bpm", fx.bpm, kMinBpm, kMaxBpm)) fx.bpm = in_range(fx.bpm, kMinBpm, kMaxBpm);
  if (ui::slider_float(i18n::tr("Biên độ (độ)"), "size", fx.size, 0.0f, kMaxSize))
    fx.size = in_range(fx.size, 0.0f, kMaxSize);
  if (ui::slider_float("Master", "level", fx.level, 0.0f, 1.0f, "%.2f")) fx.level = in_range(fx.level, 0, 1);
  ui::checkbox(i18n::tr("Strobe nháy theo nhịp"), "strobes", fx.strobes);
  ui::checkbox(i18n::tr("Blinder đánh mỗi 4 nhịp"), "blinders", fx.blinders);
  ui::checkbox(i18n::tr("Bật follow spot"), "follow", fx.follow);
}

std::string_view gobo_combo(std::uint8_t value) { return gobo_name(value); }

}  // namespace tarnis::app
