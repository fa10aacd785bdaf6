// The LED map rows of the LED Screens tab: the load button (with a spinner
// while a map is read), and with a map its summary, the re-split, the
// projection of the map onto the screens, the removal, and the switch of the
// pixel map's assign mode. The rows only note what was clicked; the
// requests are carried out after them, in a fixed order, so that a frame
// never acts on a map the same frame removed.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/edit_ops.hpp"
#include "app/notifier.hpp"
#include "app/shell_records.hpp"
#include "app/work/documents.hpp"
#include "session/session.hpp"
#include "render/gpu.hpp"
#include "app/led_screens_tab.hpp"
#include "app/pixel_map_ledmap.hpp"
#include "app/screen_tab.hpp"
#include "app/ui.hpp"
#include "app/wrap_row.hpp"
#include "i18n/i18n.hpp"
#include "util/read_error.hpp"

namespace tarnis::app {

bool map_projected(const project::Project& p) {
  return p.led_map && p.source == project::CompSource(project::ImageFile{p.led_map->image});
}

bool LedScreensTab::led_map_load_button() {
  WrapRow row;
  const std::string_view load = i18n::tr("🗺 Nạp map LED (PDF / PNG)…");
  row.next(button_width(load));
  const bool clicked = ui::button(load, "load_map");
  ui::hover_text(
      i18n::tr("File map comp (vẽ bằng Illustrator / Photoshop, đúng kích thước comp Resolume). App đặt kích thước "
               "comp theo map, tìm các vùng màn LED trên map và gán vào các màn trong file SKP."));
  if (c_.documents.work().led_map_loading) {
    row.next(ImGui::GetFrameHeight());
    ui::spinner();
    const std::string_view reading = i18n::tr("đang đọc map…");
    row.next(selectable_width(reading));
    ImGui::AlignTextToFramePadding();
    ui::text(reading);
  }
  return clicked;
}

void LedScreensTab::led_map_actions(bool& resplit, std::optional<bool>& projection, bool& remove) {
  const project::LedMap& map = *c_.session.project.led_map;
  ui::text(i18n::tr_format("Map: {name} · {}×{} · {} vùng màn", i18n::arg("name", util::file_name_text(map.source)),
                           map.size[0], map.size[1], map.regions.size()));

  WrapRow row;
  const std::string_view again = i18n::tr("Chia lại theo map");
  row.next(button_width(again));
  if (ui::button(again, "map_resplit")) resplit = true;
  ui::hover_text(i18n::tr("Gán lại tự động các màn vào các vùng trên map"));

  const bool projected = map_projected(c_.session.project);
  const std::string_view project_label = i18n::tr("Chiếu map lên LED");
  row.next(button_width(project_label));
  if (ui::selectable(project_label, "map_project", projected)) projection = !projected;
  ui::hover_text(
      i18n::tr("Cho hình map chạy trên các màn LED 3D để kiểm tra từng màn có đúng vùng không"));

  const std::string_view drop = i18n::tr("Bỏ map");
  row.next(button_width(drop));
  if (ui::button(drop, "map_remove")) remove = true;
}

void LedScreensTab::led_map_rows(ScreenTabFrame& frame) {
  session::Session& s = c_.session;
  project::Project& p = s.project;

  const bool load = led_map_load_button();
  bool resplit = false;
  std::optional<bool> projection;
  bool remove = false;
  if (p.led_map) {
    led_map_actions(resplit, projection, remove);
    ui::checkbox(i18n::tr("🖱 Bấm vùng trên Pixel map để gán cho màn đang chọn"), "map_assign", c_.screen_map.map_assign_mode);
    ui::hover_text(i18n::tr("Chọn một màn trong danh sách, rồi bấm vào vùng màu của nó trên Pixel map. Giữ Shift để "
                            "gộp thêm vùng."));
  }

  if (load) {
    platform::FileDialog dialog;
    dialog.filters.push_back({std::string(i18n::tr("Map LED (PDF, PNG, JPG)")), {"pdf", "png", "jpg", "jpeg"}});
    // Dropped without a word while another dialog is open.
    c_.documents.open_file_dialog({DialogPurpose::LedMapFile, 0}, std::move(dialog), platform::DialogMode::PickFile);
  }
  if (resplit && p.led_map) {
    project::LedMap copy = *p.led_map;
    // A map saved without regions (by an older version) is refused.
    if (const auto installed = s.set_led_map(std::move(copy))) {
      // The screens now sit where the map puts them: a later change of the
      // real comp size must not lay them out automatically over that.
      c_.documents.pixel_map_layout().placed_by_hand();
      frame.refresh_patterns = true;
      c_.notifier.notify(i18n::deferred(i18n::key("Đã gán lại {} màn theo map"), installed->assigned));
    } else {
      c_.notifier.notify(i18n::deferred(
          i18n::key("không tìm thấy vùng màn LED nào trên map (chỉ có nền?) — map, comp và các màn giữ nguyên")));
    }
  }
  if (projection) {
    if (!*projection) {
      project::CompSource back = state_.source_before_map.value_or(project::CompSource(project::TestPattern{}));
      state_.source_before_map.reset();
      s.set_main_source(std::move(back));
    } else if (p.led_map) {
      state_.source_before_map = p.source;
      s.set_main_source(project::ImageFile{p.led_map->image});
    }
  }
  if (remove) {
    // The screens keep whatever they play, the map picture included.
    p.led_map.reset();
    c_.screen_map.map_picture_texture.reset();
    c_.screen_map.map_picture_path.reset();
    c_.screen_map.map_assign_mode = false;
  }
}

}  // namespace tarnis::app
