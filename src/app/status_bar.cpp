// The shell's small messaging surface: the bottom status bar and the toast.
// What the bar says is decided in status_items.cpp; this file only lays it
// out. The panel shown once the GPU device is lost is gpu_lost_window.cpp's.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "app/notifier.hpp"
#include "app/shell_records.hpp"
#include "app/work/documents.hpp"
#include "session/session.hpp"
#include "app/status_bar.hpp"
#include "app/window_panel.hpp"
#include "app/fonts.hpp"
#include "app/status_items.hpp"
#include "app/ui.hpp"
#include "i18n/i18n.hpp"
#include "util/read_error.hpp"
#include "render/renderer_face.hpp"

namespace tarnis::app {

namespace {

// Lengths below are at interface zoom 1; the style is scaled by the zoom,
// so they are too.
constexpr float kToastLift = 34.0f;   // above the window's bottom edge
constexpr float kToastWrap = 720.0f;  // widest text line of a toast
constexpr float kFailureShare = 0.35f;  // of the bar's width, for each kept failure's text
const ImVec4 kToastColour(255.0f / 255.0f, 140.0f / 255.0f, 40.0f / 255.0f, 1.0f);

// User text is data: never an ImGui format string.
void draw_text(std::string_view text) {
  const std::string shown = drawable(text);
  ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
}

// A rotating arc one text line high: work is running.
void spinner() {
  const float size = ImGui::GetTextLineHeight();
  const ImVec2 corner = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(size, size));
  const ImVec2 centre(corner.x + size * 0.5f, corner.y + size * 0.5f);
  const auto start = static_cast<float>(ImGui::GetTime() * 6.0);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->PathArcTo(centre, size * 0.35f, start, start + 4.5f, 16);
  draw->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, std::max(1.5f, size * 0.12f));
}

}  // namespace

StatusInputs status_inputs(session::Session& session, const Documents& documents, const FrameDriver& driver,
                          const std::string& adapter_text) {
  StatusInputs in;
  in.smoothed_fps = driver.smoothed_fps;
  in.gpu_valid = driver.stats.gpu_valid;
  in.gpu_load = driver.stats.gpu_load;
  in.res_scale = driver.stats.res_scale;
  if (const render::SceneGpu* gpu = session.renderer().scene_gpu()) {
    in.render = StatusInputs::RenderFigures{gpu->triangle_count, gpu->draw_count, gpu->objects_drawn};
  }
  in.real_comp_size = driver.real_comp_size;
  in.project_comp_size = {session.project.comp_size[0], session.project.comp_size[1]};
  in.extra_comps = session.project.extra_sources.size();
  if (session.engine) in.lights = StatusInputs::Lights{session.engine->fixtures.size(), session.engine->following_dmx};
  in.lights_enabled = session.project.lights.enabled;
  in.light_source = session.project.lights.source;
  const Work& work = documents.work();
  if (work.pending_load) in.pending_load = work.pending_load->shown();
  in.rebuilding = work.rebuild_running || work.rebuild_requested;
  if (work.open_failure) in.open_failure = work.open_failure->shown();
  if (work.save_failure) in.save_failure = work.save_failure->shown();
  if (work.open_notice) in.open_notice = work.open_notice->shown();
  if (session.model && session.project.skp_path) in.model_path = session.project.skp_path;
  in.adapter_text = adapter_text;
  return in;
}

void StatusBar::draw() {
  FrameDriver& driver = c_.driver;
  // The bar belongs to the panels; the central view takes its room back.
  if (!c_.panels.panels_visible) {
    driver.status_bar_height = 0.0f;
    return;
  }
  const StatusRow row = status_row(status_inputs(c_.session, c_.documents, c_.driver, c_.adapter_text));

  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const ImVec2 padding(style.WindowPadding.x, style.FramePadding.y);
  const float height = ImGui::GetTextLineHeight() + 2.0f * padding.y;
  WindowFrame frame;
  frame.name = "status";
  frame.pinned = WindowPlace{0.0f, display.y - height, {{display.x, height}}};
  // ImGui's 32 px minimum would make the bar taller than one row. The
  // look holds for the tooltips the items open too.
  frame.look = {.padding = {{padding.x, padding.y}}, .rounding = 0.0f, .no_min_size = true};
  frame.look_held = true;
  frame.flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
  draw_window(frame, [&] {
    // Buttons one text line high, as the row is: with their usual padding
    // they would reach past the window's bottom edge.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(style.FramePadding.x, 0.0f));
    // A kept failure's text takes at most its share of the bar (whole on
    // hover), so the items after it keep some room at 800 points.
    const float failure_room = kFailureShare * display.x;
    bool first = true;
    // A map drawing that decoded only in part waits for the user's choice.
    // It comes first, so that no other item, in no language, pushes its
    // buttons off the bar.
    if (c_.documents.work().incomplete_led_map) {
      draw_map_choice(failure_room, ImGui::GetContentRegionAvail().x);
      first = false;
    }
    for (const StatusItem& item : row.items) {
      if (!first) ImGui::SameLine();
      first = false;
      if (item.kind == StatusItem::Kind::Separator) {
        ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
        continue;
      }
      if (item.spinner) {
        spinner();
        ImGui::SameLine();
      }
      const bool failure = item.failure != StatusItem::Failure::None;
      if (failure) {
        ImGui::PushStyleColor(ImGuiCol_Text, kToastColour);
        draw_text(ui::shortened(item.text, failure_room));
        ImGui::PopStyleColor();
      } else {
        draw_text(item.text);
      }
      if (!item.hover.empty() && ImGui::IsItemHovered()) {
        ImGui::SetTooltip("%s", drawable(item.hover).c_str());
      }
      if (failure) {
        ImGui::SameLine();
        switch (item.failure) {
          case StatusItem::Failure::Open:
            if (ui::button(i18n::tr("✖"), "dismiss_open_failure")) c_.documents.dismiss(Documents::Kept::OpenFailure);
            break;
          case StatusItem::Failure::Save:
            if (ui::button(i18n::tr("✖"), "dismiss_save_failure")) c_.documents.dismiss(Documents::Kept::SaveFailure);
            break;
          case StatusItem::Failure::OpenNotice:
            if (ui::button(i18n::tr("✖"), "dismiss_open_notice")) c_.documents.dismiss(Documents::Kept::OpenNotice);
            break;
          case StatusItem::Failure::None:
            break;
        }
      }
    }
    if (!row.right.empty()) {
      const std::string adapter = drawable(row.right);
      const float width = ImGui::CalcTextSize(adapter.data(), adapter.data() + adapter.size()).x;
      const float right_x = ImGui::GetWindowContentRegionMax().x - width;
      if (!first) ImGui::SameLine();
      // Never over the items: a narrow window pushes it past its edge instead.
      if (ImGui::GetCursorPosX() < right_x) ImGui::SetCursorPosX(right_x);
      ImGui::TextUnformatted(adapter.data(), adapter.data() + adapter.size());
    }
    ImGui::PopStyleVar();
  });
  driver.status_bar_height = height;
}

void StatusBar::draw_map_choice(float text_share, float room) {
  const Work& work = c_.documents.work();
  const std::string keep(i18n::tr("Vẫn dùng"));
  const std::string drop(i18n::tr("Bỏ"));
  const ImGuiStyle& style = ImGui::GetStyle();
  const float buttons = ui::text_width(keep) + ui::text_width(drop) + 4.0f * style.FramePadding.x +
                        2.0f * style.ItemSpacing.x;
  // The message takes what the buttons leave, and shows whole on hover; with
  // too little left for a word it goes, and the buttons say it on hover.
  const std::string message =
      i18n::tr_format("Ảnh map {} chưa trọn vẹn (tệp bị cắt ngắn?): các vùng có thể thiếu hoặc sai",
                      util::file_name_text(work.incomplete_led_map->path));
  const float text_room = std::min(text_share, room - buttons);
  const bool with_text = text_room >= 4.0f * ImGui::GetTextLineHeight();
  const auto explain = [&] {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", drawable(message).c_str());
  };
  if (with_text) {
    ImGui::PushStyleColor(ImGuiCol_Text, kToastColour);
    draw_text(ui::shortened(message, text_room));
    ImGui::PopStyleColor();
    explain();
    ImGui::SameLine();
  }
  if (ui::button(keep, "keep_incomplete_map")) {
    c_.documents.keep_incomplete_map();
    return;
  }
  if (!with_text) explain();
  ImGui::SameLine();
  if (ui::button(drop, "drop_incomplete_map")) {
    c_.documents.drop_incomplete_map();
    return;
  }
  if (!with_text) explain();
}

void StatusBar::draw_toast() {
  const std::optional<Toast>& toast = c_.notifier.toast();
  if (!toast || !toast_visible(toast->shown_at, c_.session.now(), c_.panels.panels_visible)) return;
  const float ui_zoom = c_.ui_zoom;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const ImGuiStyle& style = ImGui::GetStyle();
  // At most 720 px, and never wider than the window leaves room for.
  const float wrap = std::max(1.0f, std::min(kToastWrap * ui_zoom, display.x - 4.0f * style.WindowPadding.x));
  // Sized to its text before it is drawn: an automatic fit would take the
  // size of the last message for the first frame of a new one and cut it.
  const std::string shown = drawable(toast->shown());
  const ImVec2 text = ImGui::CalcTextSize(shown.data(), shown.data() + shown.size(), false, wrap);
  WindowFrame frame;
  frame.name = "toast";
  frame.pinned = WindowPlace{
      display.x * 0.5f,
      display.y - kToastLift * ui_zoom,
      {{std::ceil(text.x) + 2.0f * style.WindowPadding.x, std::ceil(text.y) + 2.0f * style.WindowPadding.y}},
      {0.5f, 1.0f}};
  // Clicks pass through: a message must not block the view under it.
  frame.flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoInputs;
  draw_window(frame, [&] {
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
    ImGui::PushStyleColor(ImGuiCol_Text, kToastColour);
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
  });
}

}  // namespace tarnis::app
