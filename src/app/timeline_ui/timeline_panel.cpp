// The camera timeline panel: the bottom "timeline" panel with its bar of
// controls (play, keys, loop, length, the export windows) and the strip
// under it, where keys are picked, dragged and flown to and the playhead is
// scrubbed. The strip's geometry, hit test and painting are in
// timeline_rules.cpp; the playhead's clock and seek in timeline_clock.cpp.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/panel_grip.hpp"
#include "app/shell_records.hpp"
#include "app/timeline_ui/timeline_panel.hpp"
#include "app/timeline_ui/timeline_state.hpp"
#include "app/timeline_ui/timeline_rules.hpp"
#include "app/top_bar_labels.hpp"
#include "app/ui.hpp"
#include "app/wrap_row.hpp"
#include "app/work/outputs.hpp"
#include "i18n/i18n.hpp"
#include "session/session.hpp"
#include "timeline/ease.hpp"
#include "timeline/timeline_view.hpp"

namespace tarnis::app {

// The windows the bar's buttons open (their open flags).
class StillExportWindow;
class VideoExportWindow;

namespace {

// Fixed widths, passed both to the row and to ImGui so that the space the row counts on is the
// space the widget takes.
constexpr float kLengthWidth = 64.0f;
constexpr float kEaseWidth = 190.0f;
// Two hours in seconds, the upper end of the length field.
constexpr float kMaxLength = 7200.0f;

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

// The thin line between two groups of the bar.
void group_separator(WrapRow& row) {
  // Each item of the bar announces its width to the row before it is drawn, so the row can place
  // it; the 1 stands for the line itself.
  row.next(1.0f);
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
}

bool bar_button(WrapRow& row, std::string_view shown, std::string_view id) {
  row.next(shown_button_width(shown));
  return ui::button(shown, id);
}

// A button without vertical padding.
bool small_button(WrapRow& row, std::string_view shown, std::string_view id) {
  const ImGuiStyle& style = ImGui::GetStyle();
  row.next(shown_button_width(shown));
  // Only the vertical padding drops to 0. The horizontal one is kept, so the width announced above
  // still holds; the pop must come before the return.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(style.FramePadding.x, 0.0f));
  const bool pressed = ui::button(shown, id);
  ImGui::PopStyleVar();
  return pressed;
}

bool bar_checkbox(WrapRow& row, std::string_view shown, std::string_view id, bool& value) {
  // The sum of what a checkbox takes up: a square as high as a frame, the inner gap and the text.
  // With 20, 4 and 50 that is 74.
  row.next(ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + ui::text_width(shown));
  return ui::checkbox(shown, id, value);
}

// The loaded song's entry in the play list; null when none is loaded or
// the list no longer holds it.
const project::SongShow* loaded_song(const session::Session& s) {
  if (!s.song_path) return nullptr;
  // The first entry with the song's path wins. The pointer leads into the project's list, so it
  // must not be kept across a change of that list.
  for (const project::SongShow& song : s.project.show.items)
    if (song.path == *s.song_path) return &song;
  return nullptr;
}

}  // namespace

void TimelinePanel::draw(const AreaRect& region) {
  bottom_panel("timeline", region, kPanelFlags, c_.panels.sizes.timeline, kTimelineMin, kTimelineMax,
               [&] { body(); });
}

void TimelinePanel::body() {
  // The bar comes first because strip_area starts at the cursor position the bar leaves behind.
  bar();
  strip_area();
}

void TimelinePanel::bar() {
  session::Session& s = c_.session;
  project::Timeline& timeline = s.project.timeline;
  const CameraTimelineState& playhead = c_.outputs.camera_timeline();
  // Read once, ahead of the length field, so an edit there reaches the clock text on the next
  // frame.
  const float length = c_.outputs.timeline_length();
  WrapRow row;

  const std::string_view title = i18n::tr("⏱ Timeline");
  row.next(ui::text_width(title) + 1.0f);
  // Lowers the text to the baseline of the framed buttons that share the row.
  ImGui::AlignTextToFramePadding();
  ui::strong(title);

  if (bar_button(row, playhead.playing ? "⏸" : "▶", "timeline_play")) c_.outputs.toggle_timeline_play();
  hover_translated(i18n::key("Chạy / dừng (cùng bài hát nếu có)"));

  if (bar_button(row, "⏮", "timeline_to_start"))
    c_.outputs.timeline_seek(timeline::start_point(timeline, length));
  hover_translated(i18n::key("Về đầu"));

  const std::string clock =
      i18n::tr_format("{} / {}", timeline::timecode(playhead.time), timeline::timecode(length));
  row.next(ui::text_width(clock));
  ImGui::AlignTextToFramePadding();
  ui::text(clock);

  group_separator(row);

  if (bar_button(row, i18n::tr("＋ Key camera"), "timeline_add_key")) {
    // The key that set_key reports becomes the selection, which lets key_editor work on the new
    // key right away.
    c_.outputs.select_timeline_key(timeline.set_key(playhead.time, c_.camera));
  }
  hover_translated(i18n::key("Ghi góc nhìn hiện tại vào thời điểm này"));

  {
    // The selection is a bare index and may point past the end once keys have gone, so it is
    // checked against the size as well as for presence.
    const bool valid = playhead.selected_key && *playhead.selected_key < timeline.keys.size();
    ImGui::BeginDisabled(!valid);
    key_editor(row);
    ImGui::EndDisabled();
  }

  group_separator(row);

  bar_checkbox(row, i18n::tr("🎥 Camera theo key"), "timeline_follow", timeline.follow);
  hover_translated(i18n::key("Khi chạy timeline, góc nhìn đi theo các key"));
  bar_checkbox(row, i18n::tr("Lặp"), "timeline_loop", timeline.loop_on);
  hover_translated(i18n::key("Chỉ chạy / render đoạn giữa điểm vào và điểm ra"));
  if (small_button(row, i18n::tr("[ vào"), "timeline_loop_in")) {
    // Setting either end also switches the loop on, so the new point takes effect without a second
    // click.
    timeline.loop_in = playhead.time;
    timeline.loop_on = true;
  }
  hover_translated(i18n::key("Đặt điểm vào = thời điểm hiện tại"));
  if (small_button(row, i18n::tr("ra ]"), "timeline_loop_out")) {
    timeline.loop_out = playhead.time;
    timeline.loop_on = true;
  }
  hover_translated(i18n::key("Đặt điểm ra = thời điểm hiện tại"));

  row.next(kLengthWidth);
  ImGui::SetNextItemWidth(kLengthWidth);
  const float before = timeline.length;
  if (ui::drag_float("", "timeline_length", timeline.length, 0.5f, 0.0f, kMaxLength, "%.1f s") &&
      !std::isfinite(timeline.length))
    timeline.length = before;  // a typed "nan" or "inf"
  hover_translated(i18n::key("Độ dài show (0 = theo key / bài hát)"));

  group_separator(row);

  // Only sets the window's open flag; the window still stays hidden while an export runs.
  if (bar_button(row, i18n::tr("🎬 Video…"), "timeline_video")) c_.panels.set_open<VideoExportWindow>(true);
  if (bar_button(row, i18n::tr("📷 Ảnh…"), "timeline_still")) c_.panels.set_open<StillExportWindow>(true);
  if (bar_button(row, "✕", "timeline_close")) c_.outputs.set_timeline_shown(false);
  hover_translated(i18n::key("Đóng timeline"));
}

void TimelinePanel::key_editor(WrapRow& row) {
  project::Timeline& timeline = c_.session.project.timeline;
  const CameraTimelineState& playhead = c_.outputs.camera_timeline();
  const project::Camera& camera = c_.camera;
  const bool valid = playhead.selected_key && *playhead.selected_key < timeline.keys.size();

  // The button stands before `valid` in the condition so that it is drawn even without a
  // selection; the other way round it would vanish and the bar would shift.
  if (bar_button(row, "🗑", "timeline_delete_key") && valid) {
    timeline.keys.erase(timeline.keys.begin() + static_cast<std::ptrdiff_t>(*playhead.selected_key));
    // The selection must be cleared with the erase: after key 2 of five is removed, index 2 would
    // mean the former key 3.
    c_.outputs.select_timeline_key(std::nullopt);
  }
  hover_translated(i18n::key("Xoá key đang chọn"));

  if (bar_button(row, i18n::tr("↻ Cập nhật"), "timeline_update_key") && valid) {
    project::CamKey& key = timeline.keys[*playhead.selected_key];
    const glm::vec3 eye = camera.eye();
    // Only the view is replaced; the key's time and easing stay as they were.
    key.eye = {eye.x, eye.y, eye.z};
    key.target = {camera.target.x, camera.target.y, camera.target.z};
    key.fov = camera.fov_y_deg;
    key.roll = camera.roll;
  }
  hover_translated(i18n::key("Thay key đang chọn bằng góc nhìn hiện tại"));

  // Checked anew instead of using `valid`, which was taken before the delete button above could
  // remove the key.
  if (!playhead.selected_key || *playhead.selected_key >= timeline.keys.size()) return;
  project::CamKey& key = timeline.keys[*playhead.selected_key];
  static constexpr std::array<project::Ease, 4> kEases{project::Ease::Smooth, project::Ease::EaseInOut,
                                                       project::Ease::Linear, project::Ease::Hold};
  std::array<std::string, 4> labels;
  // One past the last entry means no match. If the key's easing is not in kEases, the index stays
  // 4, and the check after the combo keeps it from being used on the array.
  std::size_t index = kEases.size();
  for (std::size_t i = 0; i < kEases.size(); ++i) {
    labels[i] = timeline::ease_label(kEases[i]);
    if (key.ease == kEases[i]) index = i;
  }
  row.next(kEaseWidth);
  ImGui::SetNextItemWidth(kEaseWidth);
  if (ui::combo("", "timeline_ease", index, labels) && index < kEases.size()) key.ease = kEases[index];
}

void TimelinePanel::strip_area() {
  session::Session& s = c_.session;
  project::Timeline& timeline = s.project.timeline;
  const CameraTimelineState& playhead = c_.outputs.camera_timeline();
  // Taken before the button is placed, since placing it moves the cursor on; this is the strip's
  // top left corner.
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  // ImGui does not accept an invisible button of zero width, which a very narrow panel would
  // otherwise ask for.
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  ImGui::InvisibleButton("strip", ImVec2(width, kTimelineStripHeight));
  ui::record_last_item(ui::ItemKind::Button, "", "timeline_strip");
  // The one mapping between x and time for this frame: hit test, scrubbing and painting share it,
  // so a key is picked where it is drawn.
  const StripSpan span{pos.x, pos.y, width, c_.outputs.timeline_length()};
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  const glm::vec2 p(mouse.x, mouse.y);

  if (ImGui::IsItemActivated()) {
    // A press on a key picks it for a drag; elsewhere it scrubs.
    const std::optional<std::size_t> hit = key_hit(timeline.keys, span, p);
    // Called for a press on empty strip as well, with no key, so that the press is told apart from
    // one that starts a key drag.
    c_.outputs.press_timeline_strip(hit);
    if (!hit) c_.outputs.timeline_seek(span.time_at(p.x));
  } else if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
    // The dragged key is followed by index. That holds only while the keys stay in place, which is
    // why passing a neighbour does not sort them until release.
    if (!playhead.drag_key)
      c_.outputs.timeline_seek(span.time_at(p.x));
    else if (*playhead.drag_key < timeline.keys.size())
      timeline.keys[*playhead.drag_key].t = span.time_at(p.x);  // sorted when the drag ends
  }
  // Sorting can move the dragged key, so end_key_drag returns the index to select from here on.
  if (ImGui::IsItemDeactivated() && playhead.drag_key)
    c_.outputs.select_timeline_key(end_key_drag(timeline, playhead.selected_key));
  // A separate test, not an else: the second press of a double click also activates the strip and
  // has been handled above. If evaluate gives no camera, nothing flies.
  if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    if (const std::optional<std::size_t> hit = key_hit(timeline.keys, span, p))
      if (const std::optional<project::Camera> to = timeline.evaluate(timeline.keys[*hit].t)) c_.fly_to(*to);
  }

  // Gathered after the input handling, and it is used only within this frame, as it carries the
  // pointer from loaded_song.
  const StripState state{loaded_song(s), playhead.selected_key, playhead.time};
  ImDrawList* list = ImGui::GetWindowDrawList();
  DrawListPainter painter(list);
  paint_strip_under(painter, span, timeline);
  // Must run before builds() is read for the key below, so that the number belongs to the shapes
  // about to be drawn.
  const StripShapes& shapes = strip_shapes_.shapes(span, timeline.keys, state.song);
  const std::optional<std::size_t> selected = selected_key(timeline, state);
  // Thousands of bars, lines and diamonds that change only with an edit:
  // copied as drawn while the shapes and the selection stay.
  const KeptDrawing::Key key{strip_shapes_.builds(), selected ? *selected : ~std::uint64_t{0}};
  // The key holds just the build number and the selection, with all bits set for none. Whatever
  // else the painting depends on, such as the span, has to raise the build number, or an old
  // drawing would be copied.
  strip_drawing_.draw(list, key, [&](Painter& kept) { paint_strip_shapes(kept, span, shapes, selected); });
  // Painted last, on top, and outside the kept drawing: it takes the playhead's time, which as
  // part of the key would force a repaint on every frame of playback.
  paint_strip_over(painter, span, timeline, state);
}

}  // namespace tarnis::app
