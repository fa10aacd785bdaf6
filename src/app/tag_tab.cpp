// The Tag tab: the model's tags, each with a tick box, a search over their
// names and three shortcuts that set many tags at once (show all, as in the
// file, as one of the model's SketchUp scenes). Choices are stored in the
// project by tag name, so they survive loading the model again; whatever a
// frame changed, it asks for one show rebuild after the last row.
#include <imgui.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/tag_tab.hpp"
#include "app/edit_ops.hpp"
#include "app/tag_rules.hpp"
#include "app/ui.hpp"
#include "app/wrap_row.hpp"
#include "i18n/i18n.hpp"
#include "session/session.hpp"

namespace tarnis::app {

namespace {

constexpr ui::Rgb kScreenTagColour{255, 140, 40};
constexpr float kSmallType = 0.85f;  // of the base font

}  // namespace

void TagTab::draw() {
  session::Session& s = session_;
  const std::shared_ptr<const skp::SkpModel> model = s.model;
  if (!model) {
    ui::text(i18n::tr("Chưa mở file SKP."));
    return;
  }
  std::unordered_map<std::string, bool>& hidden = s.project.tag_hidden;
  bool changed = false;
  search_row();
  reset_buttons(*model, hidden, changed);
  scene_row(*model, hidden, changed);
  ui::separator();

  state_.list.update(model, state_.search);
  const std::vector<std::uint32_t>& listed = state_.list.listed();
  // Only the rows in sight are drawn, so a model with thousands of tags
  // costs what the panel shows. Each row reads the map afresh: a shortcut
  // above shows in the list this very frame.
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(std::min<std::size_t>(listed.size(), INT_MAX)), ImGui::GetFrameHeightWithSpacing());
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      const std::uint32_t t = listed[static_cast<std::size_t>(i)];
      const skp::SkpTag& tag = model->tags[t];
      // Scoped by the tag's place in the model, not in the list, so a row
      // keeps its id while the search changes.
      const ui::IdScope scope("tag", t);
      tag_row(!tag_hidden_now(*model, hidden, state_.list, t), tag, hidden, changed,
              is_screen_tag(s.project.screens, tag.name));
    }
  }
  if (changed) settings_changed(edits_);
}

void TagTab::search_row() {
  ui::text("🔍");
  ui::same_line();
  ui::text_field("", "tag_search", state_.search, std::max(ImGui::GetContentRegionAvail().x, 1.0f));
}

void TagTab::reset_buttons(const skp::SkpModel& model, std::unordered_map<std::string, bool>& hidden,
                            bool& changed) {
  WrapRow row;
  const std::string_view show_all = i18n::tr("Hiện tất cả");
  row.next(button_width(show_all));
  if (ui::button(show_all, "tag_show_all")) show_all_tags(model, hidden, changed);
  const std::string_view as_file = i18n::tr("Như file SKP");
  row.next(button_width(as_file));
  if (ui::button(as_file, "tag_as_file")) tags_as_in_file(hidden, changed);
}

void TagTab::scene_row(const skp::SkpModel& model, std::unordered_map<std::string, bool>& hidden, bool& changed) {
  if (model.scenes.empty()) return;
  WrapRow row;
  constexpr std::string_view kLabel = "Theo Scene:";
  row.next(ui::text_width(kLabel));
  ui::text(kLabel);
  const std::string_view hover = i18n::tr("Ẩn/hiện tag giống Scene trong SketchUp");
  for (std::size_t i = 0; i < model.scenes.size(); ++i) {
    const skp::SkpCamera& scene = model.scenes[i];
    const ui::IdScope scope("scene", i);
    row.next(button_width(scene.name));
    if (ui::button(scene.name, "scene")) apply_scene_tags(model, scene, hidden, changed);
    ui::hover_text(hover);
  }
}

void TagTab::tag_row(bool ticked, const skp::SkpTag& tag, std::unordered_map<std::string, bool>& hidden, bool& changed,
                  bool screen_tag) {
  // Shown trimmed; stored under the name as the model holds it.
  if (ui::checkbox(shown_tag_name(tag.name), "tick", ticked)) tick_tag(tag.name, ticked, hidden, changed);
  if (!screen_tag) return;
  ui::same_line();
  ImGui::SetWindowFontScale(kSmallType);
  ui::text_coloured(i18n::tr("LED"), kScreenTagColour);
  ImGui::SetWindowFontScale(1.0f);
}

}  // namespace tarnis::app
