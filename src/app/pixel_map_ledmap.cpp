// The LED map on the pixel map: the header's toggles, the map picture's
// loading (one thread per picture path, its result installed by poll_jobs),
// and the assignment of a clicked region to the selected screen. The canvas
// draws the picture and the regions (pixel_map_canvas.cpp,
// pixel_map_rules.cpp); the panel hands it what this file decides.
#include "app/pixel_map_ledmap.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <string_view>

#include "app/notifier.hpp"
#include "app/shell_records.hpp"
#include "app/work/documents.hpp"
#include "session/session.hpp"
#include "render/gpu.hpp"
#include "app/pixel_map_panel.hpp"
#include "app/edit_ops.hpp"
#include "app/ui.hpp"
#include "app/wrap_row.hpp"
#include "i18n/i18n.hpp"
#include "mapping/led_map_pick.hpp"

namespace tarnis::app {

void map_toggles(WrapRow& row, bool& show_map, bool& assign_mode) {
  row.next(1.0f);
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  constexpr std::string_view kMap = "Map";
  row.next(selectable_width(kMap));
  if (ui::selectable(kMap, "pm_show_map", show_map)) show_map = !show_map;
  const std::string_view assign = i18n::tr("🖱 Gán theo map");
  row.next(selectable_width(assign));
  if (ui::selectable(assign, "pm_assign", assign_mode)) assign_mode = !assign_mode;
  ui::hover_text(i18n::tr("Bấm vùng màu trên map để gán cho màn đang chọn (Shift: gộp thêm)"));
}

std::optional<render::GuiTexture> PixelMapPanel::map_picture_for_canvas() {
  const project::Project& p = c_.session.project;
  if (!p.led_map) return std::nullopt;
  const std::filesystem::path& image = p.led_map->image;
  const bool held = c_.screen_map.map_picture_texture && c_.screen_map.map_picture_path && *c_.screen_map.map_picture_path == image;
  // A pending path stays set after a failed load: the same path is not
  // tried again during the run.
  const bool pending = c_.documents.work().pending_map_picture && *c_.documents.work().pending_map_picture == image;
  if (!held && !pending) c_.documents.start_map_picture(image);
  // The picture held is drawn while a newer one loads; not over a comp
  // that already plays the map's own picture.
  if (!c_.screen_map.map_picture_texture || !state_.show_map || map_projected(c_.session.project)) return std::nullopt;
  return render::gui_texture(*c_.screen_map.map_picture_texture);
}

void PixelMapPanel::assign_map_region(std::span<const project::MapRegion> regions, glm::vec2 scale,
                                      glm::vec2 comp, bool shift) {
  if (!c_.screen_map.selected_screen) {
    c_.notifier.notify(i18n::deferred(i18n::key("Chọn một màn trong tab Màn LED trước, rồi bấm vùng trên map")));
    return;
  }
  const std::optional<std::size_t> picked = mapping::pick_region(regions, scale, comp);
  if (!picked) return;
  const std::optional<mapping::Rect> q = mapping::region_comp_rect(regions[*picked], scale);
  session::Session& s = c_.session;
  std::vector<project::ScreenConfig>& screens = s.project.screens;
  if (!q || *c_.screen_map.selected_screen >= screens.size()) return;

  // The assignment drops the screen's pin, masks and slice link: a step of
  // its own brings them back.
  project::ScreenConfig& screen = screens[*c_.screen_map.selected_screen];
  c_.documents.pixel_map_layout().placed_by_hand();
  edit_screens(c_.edits, i18n::key("Sửa màn LED"), ScreenTouch::Outlines,
               [&] { mapping::assign_region(screen, *q, shift); });
  c_.notifier.notify(
      i18n::deferred(i18n::key("{} ← vùng {}×{} tại ({}, {})"), screen.name, (*q)[2], (*q)[3], (*q)[0], (*q)[1]));
}

}  // namespace tarnis::app
