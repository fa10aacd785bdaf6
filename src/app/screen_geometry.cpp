// The screen editor's "Hình học (nâng cao)" section: how the screen is built
// from the model (projection, front-face angle, front/back swap, the rules
// that pick its faces) and how its picture is framed on a curved or tilted
// surface; and the actions row under the editor: fly to the screen, delete
// it. The widgets change the screen at once and only raise the tab's
// notices; the tab rebuilds, rebinds and records the undo step.
#include <imgui.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "session/session.hpp"
#include "app/led_screens_tab.hpp"
#include "app/fonts.hpp"
#include "app/screen_editor_rules.hpp"
#include "app/ui.hpp"
#include "app/wrap_row.hpp"
#include "i18n/i18n.hpp"
#include "mapping/screen_turn.hpp"

namespace tarnis::app {

namespace {

constexpr float kFrontAngleMin = 5.0f;
constexpr float kFrontAngleMax = 89.0f;
constexpr float kLookFov = 45.0f;
constexpr ui::Rgb kDeleteColour{255, 128, 128};

struct FrameChoice {
  project::FrameMode mode;
  std::string_view shown;
  std::string_view id;
  std::string_view tip;  // empty: none
};
constexpr FrameChoice kFrames[] = {
    {project::FrameMode::Auto, i18n::key("Tự động"), "frame_auto",
     i18n::key("Theo hình dạng vùng comp: vùng như nhìn từ khán giả thì giữ thẳng, vùng theo đúng tấm LED thì theo "
               "tấm")},
    {project::FrameMode::Upright, i18n::key("Thẳng đứng"), "frame_upright", {}},
    {project::FrameMode::Panel, i18n::key("Theo tấm LED"), "frame_panel",
     i18n::key("Hình nghiêng / chạy theo tấm LED như bộ xử lý LED map từng điểm")},
};

// A row label level with the framed controls after it.
void row_label(WrapRow& row, std::string_view shown) {
  row.next(ui::text_width(shown));
  ImGui::AlignTextToFramePadding();
  ui::text(shown);
}

bool row_selectable(WrapRow& row, std::string_view shown, std::string_view id, bool selected) {
  row.next(selectable_width(shown));
  return ui::selectable(shown, id, selected);
}

std::string rule_label(const project::ScreenRule& rule) {
  if (const auto* tag = std::get_if<project::TagRule>(&rule)) return "Tag: " + tag->name;
  if (const auto* material = std::get_if<project::MaterialRule>(&rule))
    return i18n::tr_format("Vật liệu: {m}", i18n::arg("m", material->name));
  return "Group/Component #" + std::to_string(std::get<project::InstanceRule>(rule).id);
}

// A drop-down of `count` names whose click appends a rule; long lists draw
// only the entries in view.
template <typename NameAt, typename MakeRule>
void rule_picker(std::string_view closed, std::string_view id, std::size_t count, const NameAt& name_at,
                 const MakeRule& make_rule, std::vector<project::ScreenRule>& rules, bool& rebuild) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float width = ui::text_width(closed) + 2.0f * style.FramePadding.x + ImGui::GetFrameHeight();
  if (!ui::begin_combo(closed, id, width)) return;
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(std::min<std::size_t>(count, INT_MAX)));
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      const auto k = static_cast<std::size_t>(i);
      const ui::IdScope scope(id, k);
      const std::string& name = name_at(k);
      if (ui::selectable(name, "entry", false)) {
        rules.push_back(make_rule(name));
        rebuild = true;
      }
    }
  }
  clipper.End();
  ui::end_combo();
}

// "+ Thêm tag" and "+ Thêm vật liệu": append a rule for the clicked name.
void screen_rule_buttons(const skp::SkpModel& model, std::vector<project::ScreenRule>& rules, bool& rebuild) {
  rule_picker(
      i18n::tr("+ Thêm tag"), "addtag", model.tags.size(),
      [&model](std::size_t k) -> const std::string& { return model.tags[k].name; },
      [](const std::string& name) { return project::ScreenRule(project::TagRule{name}); }, rules, rebuild);
  ui::same_line();
  rule_picker(
      i18n::tr("+ Thêm vật liệu"), "addmat", model.materials.size(),
      [&model](std::size_t k) -> const std::string& { return model.materials[k].name; },
      [](const std::string& name) { return project::ScreenRule(project::MaterialRule{name}); }, rules, rebuild);
}

}  // namespace

void LedScreensTab::screen_front_face_rule(project::ScreenConfig& screen, const scene::ScreenSurface* surface,
                                           const skp::SkpModel* model, bool& rebuild, bool& mapping) {
  {
    WrapRow row;
    row_label(row, i18n::tr("Chiếu:"));
    const bool curved = surface && surface->curved;
    const std::string_view automatic = curved ? i18n::tr("Tự động (cong)") : i18n::tr("Tự động (phẳng)");
    // A click on the selected choice writes the same values and still asks
    // for a rebuild: the user may want the surface found again.
    if (row_selectable(row, automatic, "proj_auto", !screen.projection_set)) {
      screen.projection_set = false;
      screen.projection = project::Projection::Planar;
      rebuild = true;
    }
    ui::hover_text(i18n::tr("App tự nhận màn cong (vòm, tường cong, cột) và trải hình dọc đường cong"));
    const bool planar = screen.projection_set && screen.projection == project::Projection::Planar;
    if (row_selectable(row, i18n::tr("Phẳng"), "proj_planar", planar)) {
      screen.projection_set = true;
      screen.projection = project::Projection::Planar;
      rebuild = true;
    }
    const bool cylinder = screen.projection_set && screen.projection == project::Projection::Cylindrical;
    if (row_selectable(row, i18n::tr("Cong (trụ)"), "proj_cyl", cylinder)) {
      screen.projection_set = true;
      screen.projection = project::Projection::Cylindrical;
      rebuild = true;
    }
  }

  // On a flat, untilted screen every frame mode gives the same picture.
  if (surface && (surface->curved || surface->rect)) {
    WrapRow row;
    row_label(row, i18n::tr("Khung hình:"));
    for (const FrameChoice& choice : kFrames) {
      const bool current = screen.frame == choice.mode;
      if (row_selectable(row, i18n::tr(choice.shown), choice.id, current) && !current) {
        screen.frame = choice.mode;
        mapping = true;
      }
      if (!choice.tip.empty()) ui::hover_text(i18n::tr(choice.tip));
    }
  }

  const float old_angle = screen.front_angle_deg;
  if (ui::slider_float(i18n::tr("Góc mặt trước (°)"), "front_angle", screen.front_angle_deg, kFrontAngleMin,
                       kFrontAngleMax, "%.0f")) {
    screen.front_angle_deg = accept_typed(screen.front_angle_deg, old_angle, kFrontAngleMin, kFrontAngleMax);
    if (screen.front_angle_deg != old_angle) rebuild = true;
  }
  ui::hover_text(i18n::tr("Mặt nào lệch hướng chính ít hơn góc này mới hiện nội dung"));

  if (ui::checkbox(i18n::tr("Đảo mặt trước/sau"), "flip_facing", screen.flip_facing)) rebuild = true;

  ImGui::PushFont(bold_font(*ImGui::GetIO().Fonts));
  ui::wrapped(i18n::tr("Quy tắc chọn mặt:"));
  ImGui::PopFont();

  std::optional<std::size_t> remove;
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(std::min<std::size_t>(screen.rules.size(), INT_MAX)),
                ImGui::GetFrameHeightWithSpacing());
  while (clipper.Step()) {
    for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
      const auto i = static_cast<std::size_t>(r);
      const ui::IdScope scope("rule", i);
      ImGui::AlignTextToFramePadding();
      ui::text(rule_label(screen.rules[i]));
      ui::same_line();
      if (ui::button("✖", "remove")) remove = i;
    }
  }
  clipper.End();
  if (remove) {
    screen.rules.erase(screen.rules.begin() + static_cast<std::ptrdiff_t>(*remove));
    rebuild = true;
  }

  if (model) screen_rule_buttons(*model, screen.rules, rebuild);
}

void LedScreensTab::screen_actions(const scene::ScreenSurface* surface, std::size_t index,
                                   std::optional<std::size_t>& delete_request) {
  if (ui::button(i18n::tr("🎯 Nhìn màn này"), "look_at") && surface) {
    if (const std::optional<glm::vec3> eye =
            mapping::look_at_eye(surface->centre, surface->front, surface->size.x, surface->size.y)) {
      c_.fly_to(project::Camera::look_at(*eye, surface->centre, kLookFov));
    }
  }
  const std::string_view remove_label = i18n::tr("🗑 Xoá màn");
  if (fits_on_line(ImGui::GetItemRectMax().x, ImGui::GetStyle().ItemSpacing.x, button_width(remove_label),
                   ImGui::GetWindowPos().x + ImGui::GetContentRegionMax().x))
    ui::same_line();
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(kDeleteColour.r, kDeleteColour.g, kDeleteColour.b, 255));
  const bool remove = ui::button(remove_label, "delete_screen");
  ImGui::PopStyleColor();
  if (remove) delete_request = index;
}

}  // namespace tarnis::app
