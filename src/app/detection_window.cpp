// The detection window: what the last show build recognised (the project's
// screens, the light types and lasers, the audience areas, the effect
// devices, the light blockers, the scene's size) and the hand corrections
// of the light detection.
//
// The rows only record the three results; they are carried out after the
// window (app/detection_rules.hpp), so no list changes while it is drawn.
// A drop or restore changes the lists and asks for a rebuild: the window
// shows the old detection until the rebuilt show is installed.
#include <imgui.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/detection_window.hpp"
#include "app/edit_ops.hpp"
#include "app/fonts.hpp"
#include "app/detection_rules.hpp"
#include "app/light_type_rules.hpp"
#include "app/notifier.hpp"
#include "app/shell_records.hpp"
#include "app/ui.hpp"
#include "i18n/i18n.hpp"
#include "mapping/screen_color.hpp"
#include "session/session.hpp"

namespace tarnis::app {

namespace {

constexpr float kWindowWidth = 440.0f;
constexpr float kScrollMax = 560.0f;
constexpr ui::Rgb kTitleOrange{255, 140, 40};

void section_title(std::string_view shown) {
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(kTitleOrange.r, kTitleOrange.g, kTitleOrange.b, 255));
  ui::strong(shown);
  ImGui::PopStyleColor();
}

// Help lines are long sentences: they wrap at the window's edge.
void help_line(std::string_view shown) {
  ImGui::PushTextWrapPos(0.0f);
  ui::weak(shown);
  ImGui::PopTextWrapPos();
}

// `row(i)` for the entries of a list a file can make long, only those in
// view. The rows of one list are all one line high.
template <typename Row>
void clipped_rows(std::size_t count, const Row& row) {
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(std::min<std::size_t>(count, INT_MAX)));
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) row(static_cast<std::size_t>(i));
  }
}

// One detected light type and, unless the program made it, its "✖".
void detected_type_row(const lights::detect::FixtureGroup& group, std::optional<std::string>& drop) {
  ImGui::AlignTextToFramePadding();
  ui::text(detected_type_text(group));
  if (!can_drop_as_not_light(group.key)) return;
  ui::same_line();
  if (ui::button("✖", "drop")) drop = std::string(not_light_name(group.key));
  ui::hover_text(i18n::tr("App nhận nhầm: bỏ loại này khỏi danh sách đèn"));
}

// A type dropped while the window is open, in its row: its text dimmed and
// the "↺" that takes it back where its "✖" was.
void dropped_type_row(const DetectionWindowState::DroppedRow& row, std::optional<std::string>& restore) {
  ImGui::AlignTextToFramePadding();
  ui::weak(row.text);
  ui::same_line();
  if (ui::button("↺", "undrop")) restore = row.name;
}

// A row of the types' list: a detected type, or one dropped from here.
struct TypeRow {
  const lights::detect::FixtureGroup* group = nullptr;
  const DetectionWindowState::DroppedRow* dropped = nullptr;
};

// The types' list as drawn: the detected types but those dropped from the
// window (the show may not be built again yet), with each dropped row put
// back at its place.
std::vector<TypeRow> type_rows(std::span<const lights::detect::FixtureGroup* const> items,
                               std::span<const DetectionWindowState::DroppedRow> dropped) {
  std::vector<TypeRow> rows;
  rows.reserve(items.size() + dropped.size());
  for (const lights::detect::FixtureGroup* group : items) {
    const std::string_view name = not_light_name(group->key);
    const bool gone = std::any_of(dropped.begin(), dropped.end(),
                                  [&](const DetectionWindowState::DroppedRow& d) { return d.name == name; });
    if (!gone) rows.push_back({group, nullptr});
  }
  // In order of place, so that each lands where it was drawn.
  std::vector<const DetectionWindowState::DroppedRow*> ordered;
  for (const DetectionWindowState::DroppedRow& d : dropped) ordered.push_back(&d);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto* a, const auto* b) { return a->position < b->position; });
  for (const DetectionWindowState::DroppedRow* d : ordered) {
    const std::size_t at = std::min(d->position, rows.size());
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), TypeRow{nullptr, d});
  }
  return rows;
}

// One name of `not_lights` with its "↺".
void not_light_row(const std::string& name, std::optional<std::string>& restore) {
  ImGui::AlignTextToFramePadding();
  ui::text(i18n::tr_format("✖ {} (không phải đèn)", name));
  ui::same_line();
  if (ui::button("↺", "restore")) restore = name;
}

// One entry of `forced` with its "↺".
void forced_light_row(const std::pair<std::string, project::FixtureKind>& entry, std::optional<std::string>& restore) {
  ImGui::AlignTextToFramePadding();
  ui::text(forced_light_text(entry));
  ui::same_line();
  if (ui::button("↺", "restore")) restore = entry.first;
}

}  // namespace

std::vector<const lights::detect::FixtureGroup*> detected_items(std::span<const lights::detect::FixtureGroup> groups) {
  std::vector<const lights::detect::FixtureGroup*> items;
  items.reserve(groups.size());
  for (const lights::detect::FixtureGroup& group : groups) {
    if (!is_laser_group(group)) items.push_back(&group);
  }
  return items;
}

std::optional<BarToggle> DetectionWindow::bar_toggle() {
  return BarToggle{
      .group = BarToggle::Group::Help,
      .id = "detection",
      .shown = toggle_text_.get(i18n::key("🔎 Nhận diện")),
      .hover = i18n::key("Xem app đã nhận ra màn LED, đèn, laser, hàng rào, khán đài nào — sửa nhanh nếu nhầm")};
}

WindowFrame DetectionWindow::frame() {
  // The width stays the user's; the height is the one the contents took
  // last frame (ImGui's own fitting would make the window unresizable).
  return tool_window(i18n::tr("🔎 Nhận diện"), "detection", &state_.width, kWindowWidth * c_.ui_zoom, state_.height);
}

void DetectionWindow::content() {
  const session::Session& s = c_.session;
  if (!s.model || !s.scene) {
    ui::text(i18n::tr("Chưa mở file SKP."));
  } else {
    // Until the contents were measured once, the area takes its cap.
    const float cap = kScrollMax * c_.ui_zoom;
    const float height = state_.content_height > 0.0f ? std::min(state_.content_height, cap) : cap;
    if (ImGui::BeginChild("detection_scroll", ImVec2(0.0f, height), false)) {
      body(requests_.open_screen, requests_.drop, requests_.restore);
      state_.content_height = ImGui::GetCursorPosY();
    }
    ImGui::EndChild();
  }
  // Never taller than the display: on a small screen the window scrolls.
  const ImGuiStyle& style = ImGui::GetStyle();
  state_.height = std::min(ImGui::GetCursorPosY() - style.ItemSpacing.y + style.WindowPadding.y,
                           ImGui::GetIO().DisplaySize.y);
}

void DetectionWindow::after() {
  DetectionRequests requests = std::exchange(requests_, {});
  // The results, in order: the screen, the name to drop, the name to restore.
  if (requests.open_screen) {
    c_.selected_screen = *requests.open_screen;
    c_.panels.show_tab(LeftTab::LedScreens);
  }
  DetectionOutcome outcome = apply_detection_requests(c_.session.project.lights, requests);
  // A dropped row stays while the window is open, until its name is
  // restored and the show built again holds its type: then the type's own
  // row takes its place.
  const std::vector<std::string>& not_lights = c_.session.project.lights.not_lights;
  const auto detected = [&](const std::string& name) {
    if (!c_.session.engine) return false;
    const auto& groups = c_.session.engine->groups;
    return std::any_of(groups.begin(), groups.end(), [&](const lights::detect::FixtureGroup& g) {
      return !is_laser_group(g) && not_light_name(g.key) == name;
    });
  };
  std::erase_if(state_.dropped, [&](const DetectionWindowState::DroppedRow& d) {
    return !open || (std::find(not_lights.begin(), not_lights.end(), d.name) == not_lights.end() && detected(d.name));
  });
  if (outcome.rebuild) settings_changed(c_.edits);
  if (outcome.message) c_.notifier.notify(std::move(*outcome.message));
}

void DetectionWindow::body(std::optional<std::size_t>& open_screen, std::optional<std::string>& drop,
                           std::optional<std::string>& restore) {
  const session::Session& s = c_.session;
  const project::Project& project = s.project;
  const scene::Scene& built = *s.scene;

  // Screens.
  section_title(i18n::tr_format("🖥 Màn hình: {}", project.screens.size()));
  clipped_rows(project.screens.size(), [&](std::size_t i) { detected_screen_row(i, open_screen); });
  help_line(i18n::tr("Thiếu màn? Chuột phải (hoặc Shift+click) vào vật thể trong 3D → '+ …' để biến nó thành màn."));
  ui::separator();

  // Lights and lasers.
  if (!s.engine) {
    section_title(i18n::tr("💡 Không thấy đèn trong model"));
  } else {
    const std::vector<const lights::detect::FixtureGroup*> items = detected_items(s.engine->groups);
    const LightTotals totals = light_totals(s.engine->groups);
    section_title(lights_title(totals));
    const std::vector<TypeRow> rows = type_rows(items, state_.dropped);
    std::optional<std::size_t> dropped_at;
    clipped_rows(rows.size(), [&](std::size_t i) {
      const ui::IdScope scope("dtype", i);
      if (rows[i].dropped != nullptr) {
        dropped_type_row(*rows[i].dropped, restore);
        return;
      }
      const bool before = drop.has_value();
      detected_type_row(*rows[i].group, drop);
      if (!before && drop) dropped_at = i;
    });
    if (dropped_at && drop) {
      state_.dropped.push_back({*dropped_at, *drop, detected_type_text(*rows[*dropped_at].group)});
    }
    ui::text(i18n::tr_format("Laser: {}", totals.lasers));
  }

  // The user's corrections.
  const project::LightsConfig& lights = project.lights;
  if (!lights.not_lights.empty() || !lights.forced.empty()) {
    ui::text(i18n::tr("Đã sửa tay:"));
    clipped_rows(lights.not_lights.size(), [&](std::size_t i) {
      const ui::IdScope scope("dnot", i);
      not_light_row(lights.not_lights[i], restore);
    });
    clipped_rows(lights.forced.size(), [&](std::size_t i) {
      const ui::IdScope scope("dforced", i);
      forced_light_row(lights.forced[i], restore);
    });
  }
  help_line(i18n::tr("Đèn không được nhận? Chuột phải vào nó trong 3D → '💡 … là đèn'."));
  ui::separator();

  // The audience.
  section_title(i18n::tr("👥 Khu khán giả"));
  ui::text(barrier_line(built.pens.get()));
  ui::text(seats_line(built.venue.get()));
  ui::text(people_line(s.people_count, s.near_people_count));
  ui::separator();

  // Effects, light blockers and the scene.
  std::span<const pyro::EffectDevice> devices;
  if (built.effect_devices) devices = *built.effect_devices;
  ui::text(effects_line(devices));
  ui::text(blockers_line(built.occlusion.get()));
  ui::text(scene_line(built));
}

void DetectionWindow::detected_screen_row(std::size_t index, std::optional<std::size_t>& open_screen) {
  const session::Session& s = c_.session;
  const project::ScreenConfig& screen = s.project.screens[index];
  std::optional<float> area;
  if (s.scene && index < s.scene->screens.size()) area = s.scene->screens[index].area;
  const ui::IdScope scope("dscreen", index);
  const mapping::Rgba8 colour = mapping::screen_color(index);
  ui::text_coloured("■", ui::Rgb{colour[0], colour[1], colour[2]});
  ui::same_line();
  if (ui::selectable(detected_screen_text(screen, area), "open", false)) open_screen = index;
}

}  // namespace tarnis::app
