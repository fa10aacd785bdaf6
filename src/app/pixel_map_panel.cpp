// The pixel map panel: the bottom "compmap" panel that shows one comp with
// its live picture and every screen's area on it. This file holds the
// panel's side (its window and top edge, the header and tool rows, the comp
// choice following the selection, the view reset, the comp picture as a GUI
// texture); the canvas itself, its editing and its drawing are in
// pixel_map_canvas.cpp and pixel_map_rules.cpp.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "app/comp_preview.hpp"
#include "app/notifier.hpp"
#include "app/shell_records.hpp"
#include "app/work/documents.hpp"
#include "session/session.hpp"
#include "app/pixel_map_panel.hpp"
#include "app/edit_ops.hpp"
#include "app/panel_grip.hpp"
#include "app/pixel_map_canvas.hpp"
#include "app/pixel_map_ledmap.hpp"
#include "app/screen_tab.hpp"
#include "app/ui.hpp"
#include "app/wrap_row.hpp"
#include "i18n/i18n.hpp"
#include "mapping/led_map_pick.hpp"
#include "mapping/screen_color.hpp"
#include "render/composition.hpp"
#include "render/gpu.hpp"
#include "render/renderer_face.hpp"

namespace tarnis::app {

namespace {

// Width of each of the rect's fields, points.
constexpr float kFieldWidth = 64.0f;
constexpr float kRectMin = -65536.0f;
constexpr float kRectMax = 65536.0f;

// A click on the panel leaves the floating windows above it.
constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar |
                                         ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBringToFrontOnFocus;

// One of the rect's fields: its label, then a drag value of one unit per
// point of mouse motion, always held to min..max. A typed value that is not
// a number is refused (the field keeps its value).
bool rect_field(WrapRow& row, std::string_view shown, std::string_view id, float& value, float min, float max) {
  const ImGuiStyle& style = ImGui::GetStyle();
  row.next(selectable_width(shown) + style.ItemInnerSpacing.x + kFieldWidth);
  ImGui::AlignTextToFramePadding();
  ui::text(shown);
  ImGui::SameLine(0.0f, style.ItemInnerSpacing.x);
  ImGui::SetNextItemWidth(kFieldWidth);
  return ui::number_drag(shown, id, value, 1.0f, min, max, "%.0f");
}

ImVec4 colour_of(std::size_t index) {
  const mapping::Rgba8 c = mapping::screen_color(index);
  return ImVec4(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f);
}

}  // namespace

void PixelMapPanel::draw(const Frame& frame, const AreaRect& region) {
  bottom_panel("compmap", region, kPanelFlags, c_.panels.sizes.compmap, kCompmapMin, kCompmapMax,
               [&] { body(frame); });
}

void PixelMapPanel::show_new_map() {
  state_.show_map = true;
  state_.zoom = 1.0f;
  state_.center.reset();
}

void PixelMapPanel::body(const Frame& frame) {
  session::Session& s = c_.session;
  project::Project& project = s.project;

  header();

  // A newly selected screen shows its comp, once: the user may pick
  // another comp afterwards.
  if (c_.screen_map.selected_screen) {
    if (state_.followed != c_.screen_map.selected_screen) {
      state_.followed = c_.screen_map.selected_screen;
      if (*c_.screen_map.selected_screen < project.screens.size()) {
        c_.screen_map.pixel_map_comp = project.screens[*c_.screen_map.selected_screen].input;
      }
    }
  } else {
    state_.followed.reset();
  }

  const render::GuiTexture preview = c_.comp_preview.texture();

  // The comp's size: its picture's when the atlas holds one.
  render::Renderer& renderer = s.renderer();
  mapping::CompSize comp_size = input_comp_size(project, s, c_.screen_map.pixel_map_comp);
  std::optional<CompPicture> picture;
  if (const std::optional<render::CompSlot> slot = renderer.composition().slot(c_.screen_map.pixel_map_comp)) {
    comp_size = {slot->nominal_w, slot->nominal_h};
    const render::gpu::TextureDesc& atlas = renderer.composition().texture()->desc();
    if (preview != 0) {
      const glm::vec2 extent(static_cast<float>(atlas.width), static_cast<float>(atlas.height));
      picture = CompPicture{preview, glm::vec2(slot->x, slot->y) / extent,
                            glm::vec2(slot->x + slot->w, slot->y + slot->h) / extent};
    }
  }

  if (c_.screen_map.pixel_map_comp != state_.seen_comp || comp_size != state_.seen_size) {
    state_.seen_comp = c_.screen_map.pixel_map_comp;
    state_.seen_size = comp_size;
    state_.zoom = 1.0f;
    state_.center.reset();
  }

  std::optional<std::size_t> single;
  if (c_.screen_map.selected_screen && *c_.screen_map.selected_screen < project.screens.size()) {
    const project::ScreenConfig& screen = project.screens[*c_.screen_map.selected_screen];
    if (screen.enabled && screen.input == c_.screen_map.pixel_map_comp) single = c_.screen_map.selected_screen;
  }

  bool fit = false;
  bool one_to_one = false;
  bool fields_changed = false;
  view_controls(fit, one_to_one, single, fields_changed);
  if (fields_changed) {
    c_.documents.pixel_map_layout().placed_by_hand();
    follow_screens(c_.edits, ScreenTouch::Picture);
  }

  PixelMapCanvas canvas;
  canvas.screens = project.screens;
  canvas.comp = c_.screen_map.pixel_map_comp;
  canvas.comp_size = comp_size;
  canvas.selected = c_.screen_map.selected_screen;
  canvas.single = single;
  canvas.snap = state_.snap;
  // The LED map over the main comp: its picture, and its regions (those of
  // finite comp rects) as snap targets and, in assign mode, click targets.
  const bool map_on = mapping::map_applies(c_.screen_map.pixel_map_comp, project.led_map.has_value());
  if (map_on) {
    canvas.map_scale = mapping::map_to_comp_scale(project.led_map->size, comp_size);
    mapping::finite_regions(project.led_map->regions, canvas.map_scale, state_.map_regions_shown);
    canvas.regions = state_.map_regions_shown;
    canvas.assign_mode = c_.screen_map.map_assign_mode;
    canvas.map_picture = map_picture_for_canvas();
  }
  canvas.picture = picture;
  canvas.fit = fit;
  canvas.one_to_one = one_to_one;
  canvas.keys = frame.key_downs();
  canvas.pinch = track_touches(state_.touch, frame.touches(), c_.session.now()).pinch;
  canvas.on_drag_start = [this](std::size_t screen) {
    c_.screen_map.selected_screen = screen;
    // Every drag is a step of its own, however soon after the last one;
    // its frames move the rect and bind the pictures as they go.
    edit_screens(c_.edits, i18n::key("Kéo màn trên pixel map"), ScreenTouch::Picture, [] {});
  };
  const PixelMapKept kept{state_.zoom,     state_.center,     state_.pan,   state_.drag,
                          state_.dragging, state_.candidates, state_.guides};
  const PixelMapCanvasResult result = pixel_map_canvas(canvas, kept);
  c_.screen_map.selected_screen = result.selected;
  if (result.rect_changed) {
    c_.documents.pixel_map_layout().placed_by_hand();
    follow_screens(c_.edits, ScreenTouch::Picture);
  }
  // The test-pattern comps draw the screens' outlines at their new places.
  if (result.drag_ended) c_.edits.refresh_test_patterns();
  if (map_on && result.assign_click) {
    assign_map_region(state_.map_regions_shown, canvas.map_scale, *result.assign_click, result.assign_shift);
  }
}

void PixelMapPanel::header() {
  const session::Session& s = c_.session;
  WrapRow row;
  const std::string_view title = i18n::tr("Pixel map — comp từ Resolume");
  row.next(selectable_width(title));
  ui::strong(title);

  const std::size_t extra = s.project.extra_sources.size();
  // Comps removed since (the last of them too, by an undo): back to the
  // main comp.
  if (c_.screen_map.pixel_map_comp > extra) c_.screen_map.pixel_map_comp = 0;
  if (extra >= 1) {
    for (std::uint32_t c = 0; c <= extra; ++c) {
      const std::string label =
          c == 0 ? std::string(i18n::tr("Comp 1 (chính)")) : i18n::tr_format("Comp {}", std::uint64_t{c} + 1);
      const ui::IdScope scope("pm_comp", c);
      row.next(selectable_width(label));
      if (ui::selectable(label, "comp", c_.screen_map.pixel_map_comp == c)) c_.screen_map.pixel_map_comp = c;
      ui::hover_text(s.comp_label(c));
    }
  }

  if (mapping::map_applies(c_.screen_map.pixel_map_comp, s.project.led_map.has_value())) {
    map_toggles(row, state_.show_map, c_.screen_map.map_assign_mode);
  }

  const std::string_view help = i18n::tr(
      "Kéo màn để dời · kéo cạnh / góc để đổi cỡ (Shift: giữ tỉ lệ) · lăn chuột: phóng to · kéo nền hoặc chuột "
      "phải: di chuyển · mũi tên: dời 1 px (Shift 10 px), Option/Alt + mũi tên: đổi cỡ");
  row.next(std::min(selectable_width(help), ImGui::GetContentRegionAvail().x));
  ui::weak_wrapped(help);
}

void PixelMapPanel::view_controls(bool& fit, bool& one_to_one, std::optional<std::size_t> single, bool& changed) {
  std::vector<project::ScreenConfig>& screens = c_.session.project.screens;
  const ImGuiStyle& style = ImGui::GetStyle();
  WrapRow row;

  const std::string_view fit_label = i18n::tr("⤢ Vừa khung");
  row.next(button_width(fit_label));
  if (ui::button(fit_label, "pm_fit")) fit = true;
  ui::hover_text(i18n::tr("Thấy cả comp"));

  constexpr std::string_view kOneToOne = "1:1";
  row.next(button_width(kOneToOne));
  if (ui::button(kOneToOne, "pm_one")) one_to_one = true;
  ui::hover_text(i18n::tr("1 pixel comp = 1 pixel màn hình"));

  const std::string_view snap_label = i18n::tr("Bắt dính");
  row.next(ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + selectable_width(snap_label));
  ui::checkbox(snap_label, "pm_snap", state_.snap);
  ui::hover_text(
      i18n::tr("Bắt dính vào cạnh màn khác, vùng map và mép comp (giữ Option/Alt để tạm tắt)"));

  if (!single || *single >= screens.size()) return;
  project::ScreenConfig& screen = screens[*single];
  row.next(1.0f);
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  row.next(selectable_width(screen.name));
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, colour_of(*single));
  ui::strong(screen.name);
  ImGui::PopStyleColor();

  std::array<float, 4>& r = screen.rect;
  bool any = rect_field(row, "X", "pm_x", r[0], kRectMin, kRectMax);
  any = rect_field(row, "Y", "pm_y", r[1], kRectMin, kRectMax) || any;
  any = rect_field(row, i18n::tr("Rộng"), "pm_w", r[2], 1.0f, kRectMax) || any;
  any = rect_field(row, i18n::tr("Cao##chiều cao"), "pm_h", r[3], 1.0f, kRectMax) || any;
  if (any) {
    for (float& v : r) v = std::round(v);
    changed = true;
  }
}

}  // namespace tarnis::app
