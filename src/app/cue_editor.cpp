// The cue editor under the Songs tab: the add-cue row, which puts a cue of
// the chosen action on the beat nearest the play position, and the cue
// grid, one row per cue to move, change, jump to or delete it. The grid's
// clicks only record requests; the list changes after the last row, so it
// never changes while it is walked. The rules themselves are in
// cue_rules.hpp.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <climits>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/songs_tab.hpp"
#include "app/list_helpers.hpp"
#include "app/cue_rules.hpp"
#include "app/effects_rules.hpp"
#include "app/fonts.hpp"
#include "app/song_rules.hpp"
#include "app/song_time.hpp"
#include "app/ui.hpp"
#include "app/wrap_row.hpp"
#include "i18n/i18n.hpp"
#include "session/session.hpp"
#include "lights/show_looks.hpp"
#include "pyro/pyro.hpp"

namespace tarnis::app {

namespace {

constexpr float kNewCueWidth = 180.0f;
constexpr float kCueActionWidth = 170.0f;
constexpr float kCueTimeWidth = 72.0f;
constexpr float kCueTimeSpeed = 0.02f;  // seconds per dragged point

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

std::string_view color_name(project::ColorMode mode) {
  switch (mode) {
    case project::ColorMode::Comp:
      return i18n::tr("theo comp");
    case project::ColorMode::Single:
      return i18n::tr("một màu");
    case project::ColorMode::Rainbow:
      return i18n::tr("cầu vồng");
    case project::ColorMode::White:
      return i18n::tr("trắng");
  }
  return "?";
}

std::string_view on_off(bool on) { return on ? i18n::tr("bật") : i18n::tr("tắt"); }

// "Strobe bật": the template is the same in every language, only the state
// is translated.
std::string switch_label(std::string_view device, bool on) {
  std::string out(device);
  out += ' ';
  out += on_off(on);
  return out;
}

// The menus' labels depend only on the language: made once per language
// rather than formatting 33 texts every frame.
std::span<const std::string> choice_labels(std::span<const project::CueAction> choices) {
  thread_local std::string language;
  thread_local std::vector<std::string> labels;
  const std::string_view now = i18n::current_code();
  if (labels.size() != choices.size() || language != now) {
    labels.clear();
    labels.reserve(choices.size());
    for (const project::CueAction& action : choices) labels.push_back(show_control_labels(action));
    language = now;
  }
  return labels;
}

// The cue's action menu. The closed menu shows the cue's own label, also
// for an action the menu does not offer (a Haze cue).
void cue_action_combo(project::Cue& cue, std::size_t row, std::span<const project::CueAction> choices,
                      std::span<const std::string> labels) {
  const std::string id = indexed_id("cue", row);
  const std::size_t current = choice_of(choices, cue.action);
  const std::string closed = current < labels.size() ? labels[current] : show_control_labels(cue.action);
  const bool open = ui::begin_combo(closed, id, kCueActionWidth);
  std::optional<std::size_t> picked;
  if (open) {
    for (std::size_t n = 0; n < labels.size(); ++n) {
      if (ui::selectable(labels[n], id + "/" + std::to_string(n), n == current, ImGui::GetContentRegionAvail().x))
        picked = n;
      if (n == current) ImGui::SetItemDefaultFocus();
    }
    ui::end_combo();
  }
  // Writing the same action again would still be a write: picking the
  // entry the cue already has leaves it as it is.
  if (picked && !(cue.action == choices[*picked])) cue.action = choices[*picked];
}

}  // namespace

std::vector<project::CueAction> cue_action_choices() {
  namespace cue = project::cue;
  std::vector<project::CueAction> out;
  out.reserve(33);
  out.emplace_back(cue::AutoLooks{});
  for (std::uint8_t i = 0; i < lights::engine::SHOW_LOOKS.size(); ++i) out.emplace_back(cue::Look{i});
  for (const project::ColorMode mode : {project::ColorMode::Comp, project::ColorMode::Rainbow, project::ColorMode::White})
    out.emplace_back(cue::Color{mode});
  out.emplace_back(cue::Strobes{true});
  out.emplace_back(cue::Strobes{false});
  out.emplace_back(cue::Blinders{true});
  out.emplace_back(cue::Blinders{false});
  out.emplace_back(cue::Lasers{true});
  out.emplace_back(cue::Lasers{false});
  out.emplace_back(cue::Level{1.0f});
  out.emplace_back(cue::Level{0.5f});
  out.emplace_back(cue::Level{0.0f});
  out.emplace_back(cue::Pyro{});
  for (const project::PyroKind kind : pyro::kAllKinds) out.emplace_back(cue::Pyro{kind});
  out.emplace_back(cue::Fabric{});
  return out;
}

std::string show_control_labels(const project::CueAction& action) {
  namespace cue = project::cue;
  return std::visit(
      Overloaded{
          [](const cue::AutoLooks&) { return std::string(i18n::tr("Đèn tự đổi kiểu")); },
          [](const cue::Look& look) {
            const auto& looks = lights::engine::SHOW_LOOKS;
            const std::string_view name = look.number < looks.size() ? i18n::tr(looks[look.number].name) : "?";
            return i18n::tr_format("Kiểu: {}", name);
          },
          [](const cue::Color& color) { return i18n::tr_format("Màu: {}", color_name(color.mode)); },
          [](const cue::Strobes& s) { return switch_label("Strobe", s.on); },
          [](const cue::Blinders& b) { return switch_label("Blinder", b.on); },
          [](const cue::Lasers& l) { return switch_label("Laser", l.on); },
          [](const cue::Level& level) {
            if (level.factor <= 0.001f) return std::string(i18n::tr("Tắt đèn (blackout)"));
            return i18n::tr_format("Độ sáng {:.0}%", level.factor * 100.0f);
          },
          [](const cue::Haze& haze) { return i18n::tr_format("Khói {:.0}%", haze.amount * 100.0f); },
          [](const cue::Pyro& pyro) {
            if (!pyro.kind) return std::string(i18n::tr("💥 Bắn tất cả hiệu ứng"));
            std::string out(pyro_symbol(*pyro.kind));
            out += ' ';
            out += pyro::kind_label(*pyro.kind);
            return out;
          },
          [](const cue::Fabric&) { return std::string(i18n::tr("Thả / kéo màn gauze-kabuki")); },
      },
      action);
}

void SongsTab::cue_editor(project::SongShow& song) {
  const std::vector<project::CueAction> choices = cue_action_choices();
  const std::span<const std::string> labels = choice_labels(choices);
  state_.new_cue_choice = clamp_choice(state_.new_cue_choice, choices.size());
  add_cue_button(song, choices, labels);
  CueRequests requests;
  cue_list(song, choices, labels, requests);
  if (const std::optional<double> seek = apply_cue_requests(song, requests)) session_.player.seek(*seek);
}

void SongsTab::add_cue_button(project::SongShow& song, std::span<const project::CueAction> choices,
                         std::span<const std::string> labels) {
  WrapRow row;
  row.next(kNewCueWidth);
  ImGui::SetNextItemWidth(kNewCueWidth);
  ui::combo("", "cue_new", state_.new_cue_choice, labels);
  const std::string_view add = i18n::tr("+ Cue tại đây");
  row.next(button_width(add));
  const bool pressed = ui::button(add, "cue_add");
  ui::hover_text(i18n::tr("Thêm cue ở vị trí đang phát (bắt theo phách)"));
  if (pressed && state_.new_cue_choice < choices.size())
    add_cue_at(song, choices[state_.new_cue_choice], session_.player.position());
}

void SongsTab::cue_list(project::SongShow& song, std::span<const project::CueAction> choices,
                   std::span<const std::string> labels, CueRequests& requests) {
  constexpr ImGuiTableFlags kFlags = ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit;
  if (!ImGui::BeginTable("cues", 4, kFlags)) return;
  ImGui::TableSetupColumn("time", ImGuiTableColumnFlags_WidthFixed, kCueTimeWidth);
  ImGui::TableSetupColumn("action", ImGuiTableColumnFlags_WidthFixed, kCueActionWidth);
  ImGui::TableSetupColumn("jump", ImGuiTableColumnFlags_WidthFixed);
  ImGui::TableSetupColumn("delete", ImGuiTableColumnFlags_WidthFixed);
  const float limit = cue_time_limit(song.duration);
  const std::string_view jump = i18n::tr("⏵");
  const std::string_view jump_hover = i18n::tr("Nhảy tới cue");
  const std::string_view remove = i18n::tr("🗑");
  // Only the rows in view are drawn: a song file may hold any number of cues.
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(std::min<std::size_t>(song.cues.size(), INT_MAX)));
  while (clipper.Step()) {
    for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
      const auto i = static_cast<std::size_t>(r);
      project::Cue& cue = song.cues[i];
      ImGui::TableNextRow();

      ImGui::TableNextColumn();
      ImGui::SetNextItemWidth(-FLT_MIN);
      float t = cue.t;
      // The shown time carries no "%": ImGui prints it as it is.
      const std::string shown_time = fmt_minutes_seconds(t);
      if (ui::drag_float("", indexed_id("cue_t", i), t, kCueTimeSpeed, 0.0f, limit, shown_time.c_str()))
        cue.t = clamp_cue_time(t, limit);
      // Rows keep their order while a time is dragged or typed; the list
      // is sorted once the field lets go.
      if (ui::released_after_edit()) requests.sort = true;

      ImGui::TableNextColumn();
      cue_action_combo(cue, i, choices, labels);

      ImGui::TableNextColumn();
      if (ui::button(jump, indexed_id("cue_go", i))) requests.jump = cue.t;
      ui::hover_text(jump_hover);

      ImGui::TableNextColumn();
      if (ui::button(remove, indexed_id("cue_del", i))) requests.remove = i;
    }
  }
  clipper.End();
  ImGui::EndTable();
}

}  // namespace tarnis::app
