// The screen editor's crop section: the screen's comp rectangle as four
// margins, the same rectangle as a material's UV numbers, whole-pixel
// nudges and rounding, and a live preview of the picture as the screen
// shows it (quarter turn, mirrors and mask outlines included). The preview
// is one textured quad over the comp atlas: nothing is copied or read back.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/comp_preview.hpp"
#include "app/shell_records.hpp"
#include "session/session.hpp"
#include "app/led_screens_tab.hpp"
#include "app/painter.hpp"
#include "app/pixel_map_rules.hpp"
#include "app/screen_editor_rules.hpp"
#include "app/top_bar_kept.hpp"
#include "app/ui.hpp"
#include "app/wrap_row.hpp"
#include "i18n/i18n.hpp"
#include "mapping/screen_crop.hpp"
#include "render/composition.hpp"
#include "render/mask_plan.hpp"
#include "render/renderer_face.hpp"
#include "render/screen_plan.hpp"

namespace tarnis::app {

namespace {

constexpr float kMarginSpeed = 1.0f;       // comp pixels per pointer pixel
constexpr float kMarginPairField = 80.0f;  // points: a margin field beside its label
constexpr float kRealSideMin = 0.01f;      // metres: a smaller surface gives no proportions
constexpr float kCurvedHintBelow = 0.5f;   // |fs.x| under this: the picture runs along the curve
constexpr Rgba kMaskColour{255, 210, 60, 255};
constexpr Rgba kOutlineColour{90, 90, 90, 255};
constexpr float kMaskThickness = 1.2f;

struct NudgeButton {
  std::string_view shown;
  std::string_view id;
  float dx, dy;
};
constexpr NudgeButton kNudges[] = {
    {"◀", "nudge_left", -1.0f, 0.0f},
    {"▶", "nudge_right", 1.0f, 0.0f},
    {"▲", "nudge_up", 0.0f, -1.0f},
    {"▼", "nudge_down", 0.0f, 1.0f},
};

// One label and margin field of the grid; true when the value changed.
bool margin_field(std::string_view label, std::string_view id, float& value) {
  return ui::table_number_field(label, id, value, kMarginSpeed, 0.0f, 0.0f, "%.0f px");
}

ImVec2 im(glm::vec2 v) { return {v.x, v.y}; }

}  // namespace

void LedScreensTab::screen_crop_editor(std::size_t index, std::array<std::uint32_t, 2> source_size, bool& mapping) {
  session::Session& s = c_.session;
  if (index >= s.project.screens.size()) return;
  project::ScreenConfig& screen = s.project.screens[index];
  const glm::vec2 source = mapping::crop_source(source_size[0], source_size[1]);
  const ui::IdScope scope("crop", index);

  // The section's texts are made again only when what they show changes:
  // the editor is drawn every frame, mostly unchanged.
  const char* language = i18n::current_code().data();
  thread_local KeptText<std::tuple<std::uint32_t, std::uint32_t, const char*>> heading;
  // The bold face has no "✂": the heading is drawn bold by over-striking.
  ui::strong(heading.get({source_size[0], source_size[1], language}, [&] {
    return i18n::tr_format("✂ Cắt vùng comp · {}×{} px", source_size[0], source_size[1]);
  }));

  mapping::CropMargins m = mapping::crop_margins(screen.rect, source);
  // Two label-and-field pairs a row; one on a panel too narrow for two.
  float label = 0.0f;
  for (const std::string_view key : {"Cắt trái", "Cắt phải", "Cắt trên", "Cắt dưới"}) {
    const std::string_view shown = i18n::tr(key);
    label = std::max(label, ImGui::CalcTextSize(shown.data(), shown.data() + shown.size()).x);
  }
  const float pair = label + kMarginPairField;
  const int columns = ImGui::GetContentRegionAvail().x >= 2.0f * pair ? 4 : 2;
  if (ImGui::BeginTable("crop", columns)) {
    ImGui::TableSetupColumn("l1", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("f1", ImGuiTableColumnFlags_WidthStretch);
    if (columns == 4) {
      ImGui::TableSetupColumn("l2", ImGuiTableColumnFlags_WidthFixed);
      ImGui::TableSetupColumn("f2", ImGuiTableColumnFlags_WidthStretch);
    }
    ImGui::TableNextRow();
    bool changed = margin_field(i18n::tr("Cắt trái"), "left", m.left);
    changed = margin_field(i18n::tr("Cắt phải"), "right", m.right) || changed;
    ImGui::TableNextRow();
    changed = margin_field(i18n::tr("Cắt trên"), "top", m.top) || changed;
    changed = margin_field(i18n::tr("Cắt dưới"), "bottom", m.bottom) || changed;
    ImGui::EndTable();
    if (changed) {
      screen.rect = mapping::rect_from_margins(screen.rect, m, source);
      mapping = true;
    }
  }

  thread_local KeptText<std::array<float, 4>> uv_text;
  const std::array<float, 4> uv_numbers = mapping::uv_numbers(screen.rect, source);
  ui::wrapped(uv_text.get(uv_numbers, [&] { return mapping::uv_line(uv_numbers); }));
  ui::hover_text(i18n::tr("Giống UV offset và UV scale của vật liệu (v tính từ trên xuống)"));

  ImGui::AlignTextToFramePadding();
  ui::text(i18n::tr("Dời:"));
  const float step = ImGui::GetIO().KeyShift ? 10.0f : 1.0f;
  for (const NudgeButton& nudge : kNudges) {
    ui::same_line();
    if (ui::button(nudge.shown, nudge.id)) {
      screen.rect = mapping::nudge_rect(screen.rect, nudge.dx * step, nudge.dy * step);
      mapping = true;
    }
    ui::hover_text(i18n::tr("1 px (giữ Shift: 10 px)"));
  }
  const std::string_view round = i18n::tr("Làm tròn px");
  if (fits_on_line(ImGui::GetItemRectMax().x, ImGui::GetStyle().ItemSpacing.x, button_width(round),
                   ImGui::GetWindowPos().x + ImGui::GetContentRegionMax().x))
    ui::same_line();
  if (ui::button(round, "round_px")) {
    screen.rect = mapping::round_rect(screen.rect);
    mapping = true;
  }
  ui::hover_text(i18n::tr("Đưa vùng về đúng mép pixel"));

  // ---- the preview, from the rectangle as this frame left it
  const mapping::FrameEdges edges = mapping::frame_edges(render::picture_frame_corners(screen));
  const mapping::FitQuery query = mapping::fit_query(edges, screen.rotation);
  float aspect = mapping::plain_aspect(edges, screen.rotation);
  bool curved_hint = false;
  if (s.scene && index < s.scene->screens.size()) {
    const scene::ScreenSurface& surface = s.scene->screens[index];
    if (surface.size.x > kRealSideMin && surface.size.y > kRealSideMin) {
      const render::PictureFit fit = render::fit_screen_picture(
          screen.frame, render::SurfaceFrameInfo::of(surface), query.width, query.height, query.angle);
      aspect = fit.aspect;
      curved_hint = surface.curved && std::abs(fit.fs.x) < kCurvedHintBelow;
    }
  }
  const glm::vec2 size = mapping::preview_size(aspect, ImGui::GetContentRegionAvail().x);
  ImGui::InvisibleButton("crop_preview", im(size));
  const ImVec2 min = ImGui::GetItemRectMin();
  const glm::vec2 origin(min.x, min.y);
  ImDrawList* list = ImGui::GetWindowDrawList();

  render::Renderer& renderer = s.renderer();
  const render::GuiTexture texture = c_.comp_preview.texture();
  if (texture != 0 && renderer.composition().texture()) {
    const render::gpu::TextureDesc& desc = renderer.composition().texture()->desc();
    std::optional<mapping::AtlasSlot> slot;
    if (const std::optional<render::CompSlot> found = renderer.composition().slot(screen.input)) {
      slot = mapping::AtlasSlot{{static_cast<float>(found->x), static_cast<float>(found->y)},
                                {static_cast<float>(found->w), static_cast<float>(found->h)},
                                {static_cast<float>(found->nominal_w), static_cast<float>(found->nominal_h)}};
    }
    const std::array<glm::vec2, 4> uv =
        mapping::preview_uvs(edges, screen.rotation, screen.flip_x, screen.flip_y, slot,
                             glm::vec2(static_cast<float>(desc.width), static_cast<float>(desc.height)));
    const auto id = reinterpret_cast<ImTextureID>(texture);
    list->AddImageQuad(id, im(origin), im(origin + glm::vec2(size.x, 0.0f)), im(origin + size),
                       im(origin + glm::vec2(0.0f, size.y)), im(uv[0]), im(uv[1]), im(uv[2]), im(uv[3]));
  }

  DrawListPainter painter(list);
  if (const std::optional<mapping::FrameInverse> inverse = mapping::frame_inverse(edges)) {
    // The pixel map's bounds: whole contours within one point budget, long
    // ones in runs ImGui can index.
    MaskOutlinePen pen(painter);
    // The mask points taken onto the comp as render::map_masks takes them,
    // one at a time into a buffer kept between frames: nothing is allocated
    // for a frame that draws the same outlines.
    const auto [ox, oy, sx, sy] = screen.rect;
    thread_local std::vector<glm::vec2> points;
    for (const project::Mask& mask : screen.masks) {
      for (const std::vector<project::RectPoint>& contour : mask.contours) {
        if (pen.spent()) break;
        points.clear();
        points.reserve(contour.size());
        for (const project::RectPoint& p : contour) {
          const glm::vec2 on_comp(p[0] * sx + ox, p[1] * sy + oy);
          const glm::vec2 at =
              mapping::comp_to_preview(*inverse, on_comp, screen.rotation, screen.flip_x, screen.flip_y);
          points.push_back(origin + at * size);
        }
        pen.contour(points, kMaskColour, kMaskThickness);
      }
    }
  }
  painter.rect(origin, origin + size, kOutlineColour, false, 0.0f, 1.0f);

  const float top = std::hypot(edges.top.x, edges.top.y);
  const float left = std::hypot(edges.left.x, edges.left.y);
  thread_local KeptText<std::tuple<float, float, const char*>> shown_size;
  ui::weak_wrapped(shown_size.get(
      {top, left, language}, [&] { return i18n::tr_format("Hình LED đang hiện · vùng {:.0}×{:.0} px", top, left); }));
  if (curved_hint) ui::weak_wrapped(i18n::tr("↻ hình chạy dọc theo màn cong (đỉnh hình ở đầu cao hơn)"));
}

}  // namespace tarnis::app
