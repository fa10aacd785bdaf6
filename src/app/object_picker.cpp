// The "Chọn vật thể" popup: what a Shift+click or secondary click in the
// view hit, and the buttons that turn it into settings (an LED screen, a
// light of some kind, the audience position, the object selection).
//
// The rows only fill PopupRequests; apply_popup_requests (picker_rules.hpp)
// carries them out after the window, so nothing the popup reads changes
// while it is drawn.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/edit_ops.hpp"
#include "app/notifier.hpp"
#include "app/shell_records.hpp"
#include "session/session.hpp"
#include "app/screen_turn_panel.hpp"
#include "app/object_picker.hpp"
#include "app/picker_rules.hpp"
#include "app/ui.hpp"
#include "app/work/object_editing.hpp"
#include "i18n/i18n.hpp"

namespace tarnis::app {

namespace {

constexpr ui::Rgb kFixtureColour{255, 140, 40};

// The App's side of the requests.
class AppPopupShell final : public PopupShell {
 public:
  explicit AppPopupShell(const ObjectPicker::Context& c) : c_(c) {}

  void select_screen(std::size_t index) override {
    c_.screen_map.selected_screen = index;
    c_.panels.show_tab(LeftTab::LedScreens);
  }
  void push_undo(std::string_view label) override { c_.edits.push_undo(label); }
  void push_undo_with_screens(std::string_view label, std::vector<project::ScreenConfig> before) override {
    c_.edits.push_undo_with_screens(label, std::move(before));
  }
  void forget_undo_merge() override { c_.edits.forget_undo_merge(); }
  void request_rebuild() override { c_.edits.request_rebuild(); }
  void rebind_screen_textures() override { c_.edits.rebind_screen_textures(); }
  void refresh_test_patterns() override { c_.edits.refresh_test_patterns(); }
  void apply_material_edits() override { c_.edits.apply_material_edits(); }
  void reveal_type(const std::string& key) override {
    if (auto& engine = c_.session.engine) engine->test_key = key;
    c_.reveal_light_type = key;
    c_.panels.show_tab(LeftTab::Lights);
  }
  void select_object_path(project::ObjectPath path) override { c_.objects.select_path(std::move(path)); }
  void notify(i18n::Deferred message) override { c_.notifier.notify(std::move(message)); }

 private:
  const ObjectPicker::Context& c_;
};

// One row of the path list at `depth` (0 outermost); its button asks for
// a new LED screen made of `entry`.
void path_entry_row(std::size_t depth, const PathLevel& entry,
                    std::optional<std::pair<std::string, std::uint64_t>>& new_screen) {
  if (depth > 0) {
    ui::text(path_entry_indent(depth));
    ui::same_line(0.0f);
  }
  if (ui::button(path_entry_text(entry), "entry")) new_screen = std::pair(entry.label, entry.id);
}

// The kind menu's ten buttons for the component `name`.
void light_kind_menu(const std::string& name,
                     std::optional<std::pair<std::string, project::FixtureKind>>& mark_light) {
  for (std::size_t code = 0; code < kLightKindCount; ++code) {
    const ui::IdScope scope("lkind", code);
    const project::FixtureKind kind = light_kind_at(code);
    if (ui::button(light_kind_label(kind), "kind")) {
      mark_light = std::pair(name, kind);
      ImGui::CloseCurrentPopup();
    }
  }
}

}  // namespace

bool ObjectPicker::shown() const { return c_.objects.pick_target().has_value(); }

void ObjectPicker::hidden() {
  state_.placed_at.reset();
  state_.old_screens.reset();
}

WindowFrame ObjectPicker::frame() {
  const PickTarget& target = *c_.objects.pick_target();
  WindowFrame f;
  if (state_.placed_at != target.pointer) {
    // The corner nearest the pick point: the window opens towards the
    // side with more room, so a pick near an edge does not hide it.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    f.placed = WindowPlace{target.pointer.x, target.pointer.y, std::nullopt,
                           {target.pointer.x > 0.5f * display.x ? 1.0f : 0.0f,
                            target.pointer.y > 0.5f * display.y ? 1.0f : 0.0f}};
    state_.placed_at = target.pointer;
  }
  // The id after "###" keeps the window when the language changes.
  f.name = std::string(i18n::tr("Chọn vật thể")) + "###object_picker";
  f.flags = ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize;
  f.closable = true;
  return f;
}

void ObjectPicker::content() { rows(*c_.objects.pick_target(), requests_); }

void ObjectPicker::after() {
  PopupRequests requests = std::exchange(requests_, {});
  if (state_.old_screens) requests.old_screens = std::exchange(state_.old_screens, std::nullopt);
  AppPopupShell shell(c_);
  const bool close = apply_popup_requests(c_.session.project, std::move(requests), shell);
  if (close || std::exchange(dismissed_, false)) c_.objects.take_pick_target();
}

void ObjectPicker::rows(const PickTarget& target, PopupRequests& requests) {
  const session::Session& s = c_.session;
  const std::vector<project::ScreenConfig>& screens = s.project.screens;

  // 1. The light fixture the picked object belongs to.
  if (target.fixture) {
    const FixtureHit& fixture = *target.fixture;
    ui::text_coloured(i18n::tr_format("💡 Đèn {name} số {k} · DMX universe {u}, địa chỉ {a}",
                                      i18n::arg("name", fixture.name), i18n::arg("k", fixture.number),
                                      i18n::arg("u", fixture.universe), i18n::arg("a", fixture.address)),
                      kFixtureColour);
    if (ui::button(i18n::tr("Mở tab Đèn và sáng thử loại này"), "reveal")) requests.reveal_type = fixture.type_key;
    ui::separator();
  }

  if (target.screen) {
    // 2. An LED screen: its name (none once the list lost it).
    const std::size_t index = *target.screen;
    const std::string_view name = index < screens.size() ? std::string_view(screens[index].name) : std::string_view();
    ui::text(i18n::tr_format("Màn LED: {}", name));
    // The screen's picture-turn panel: it edits the list in place and
    // leaves the list from before in `old_screens`.
    if (index < screens.size()) {
      ui::text(i18n::tr("Xoay hình trên mặt LED theo trục X · Y · Z"));
      std::vector<project::ScreenConfig> before = screens;
      const std::array<std::size_t, 1> targets{index};
      if (screen_turn_panel(c_.session.project.screens, targets, c_.view.turn_step))
        state_.old_screens = std::move(before);
    }
  } else if (!target.levels.empty()) {
    // 3. The chain of groups and components, outermost first.
    const std::vector<PathLevel>& levels = target.levels;
    ui::text(i18n::tr("Biến group/component này thành màn LED:"));
    // A file may nest placements thousands deep: only the visible rows are drawn.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(std::min<std::size_t>(levels.size(), INT_MAX)));
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        const auto depth = static_cast<std::size_t>(i);
        const ui::IdScope scope("path", depth);
        path_entry_row(depth, levels[depth], requests.new_screen);
      }
    }
    clipper.End();

    if (c_.screen_map.selected_screen && *c_.screen_map.selected_screen < screens.size()) {
      const std::size_t chosen = *c_.screen_map.selected_screen;
      const PathLevel& picked = levels.back();
      ui::separator();
      ui::text(i18n::tr_format("…hoặc thêm vào màn đang chọn \"{}\":", screens[chosen].name));
      if (ui::button(i18n::tr_format("Thêm {name}", i18n::arg("name", picked.label)), "add_to_screen")) {
        requests.add_to_screen = std::pair(chosen, picked.id);
      }
    }
    ui::separator();
    if (ui::button(i18n::tr("✏ Sửa vật này (dời, xoay, tỉ lệ, ẩn, xoá, nhân bản, tô màu…)"), "edit")) {
      requests.edit_path = project::ObjectPath{levels.front().id};
    }
  } else {
    // 4.
    ui::text(i18n::tr("Hình học nằm trực tiếp trong model (không thuộc group)."));
  }

  // 5. The component as a light of a chosen kind; a detected fixture is one already.
  if (!target.fixture && s.model) {
    if (const std::optional<std::string> name = c_.objects.component_name(target.levels)) {
      if (ui::button(i18n::tr_format("💡 \"{}\" là đèn…", *name), "light_kind")) ImGui::OpenPopup("light_kind_menu");
      if (ImGui::BeginPopup("light_kind_menu")) {
        light_kind_menu(*name, requests.mark_light);
        ImGui::EndPopup();
      }
    }
  }

  // 6. The hit point as the audience position.
  if (target.hit) {
    ui::separator();
    if (ui::button(i18n::tr("Đặt làm vị trí khán giả (chọn mặt trước LED)"), "audience")) {
      const glm::dvec3& p = *target.hit;
      requests.audience_point = std::array<float, 3>{static_cast<float>(p.x), static_cast<float>(p.y),
                                                     static_cast<float>(p.z)};
    }
  }

  // 7.
  if (ui::button(i18n::tr("Đóng"), "close")) requests.close = true;
}

}  // namespace tarnis::app
