// The Render tab: the everyday look (LED screens, materials, environment
// light), the speed-ups and the GPU saver for sharing the machine with a
// media server. The renderer and the frame pacing read these settings every
// frame, so every control writes its field in place; only the 3-D moving
// lights switch (and a reset that flips it) needs a show build.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "app/render_tab.hpp"
#include "app/work/resolume_link.hpp"
#include "app/edit_ops.hpp"
#include "app/render_rules.hpp"
#include "app/ui.hpp"
#include "app/wrap_row.hpp"
#include "i18n/i18n.hpp"
#include "session/session.hpp"

namespace tarnis::app {

namespace {

constexpr ui::Rgb kResolumeSeen{90, 220, 120};
constexpr ui::Rgb kResolumeAbsent{160, 160, 160};

constexpr float kPercentMin = 10.0f;
constexpr float kPercentMax = 60.0f;

struct FpsChoice {
  std::uint32_t value;
  std::string_view label;
  bool translated = false;  // whole numbers are shown as they are
};
// A cap of 0 follows the display's own rate.
constexpr std::array<FpsChoice, 3> kFpsCaps{FpsChoice{30, "30"}, FpsChoice{60, "60"},
                                            FpsChoice{0, i18n::key("Theo màn hình"), true}};
constexpr std::array<FpsChoice, 4> kSaverFps{FpsChoice{15, "15"}, FpsChoice{24, "24"}, FpsChoice{30, "30"},
                                             FpsChoice{45, "45"}};

struct GpuChoice {
  project::GpuMode mode;
  std::string_view label;
};
constexpr std::array<GpuChoice, 3> kGpuModes{GpuChoice{project::GpuMode::Auto, i18n::key("Tự động")},
                                             GpuChoice{project::GpuMode::Always, i18n::key("Luôn nhường")},
                                             GpuChoice{project::GpuMode::Off, i18n::key("Tắt (dùng hết GPU)")}};

// A slider narrowed so that its label fits beside it in the panel, but
// never below a share of the panel that keeps it easy to drag.
bool slider(std::string_view shown, std::string_view id, float& value, float min, float max, const char* format) {
  constexpr float kMinShare = 0.4f;
  constexpr float kMaxShare = 0.65f;
  const float avail = ImGui::GetContentRegionAvail().x;
  const float beside = avail - ui::text_width(shown) - ImGui::GetStyle().ItemInnerSpacing.x;
  ImGui::SetNextItemWidth(std::clamp(beside, kMinShare * avail, kMaxShare * avail));
  return ui::slider_float(shown, id, value, min, max, format);
}

// The title of a row of choices, on the row's first line.
void row_title(WrapRow& row, std::string_view title) {
  row.next(ui::text_width(title));
  ImGui::AlignTextToFramePadding();
  ui::text(title);
}

// A row of whole-number choices; a stored value that is none of them
// selects nothing and stays until one is clicked.
void fps_choices(std::string_view title, std::string_view id, std::span<const FpsChoice> choices,
                 std::uint32_t& value) {
  WrapRow row;
  row_title(row, title);
  for (std::size_t i = 0; i < choices.size(); ++i) {
    const std::string_view label = choices[i].translated ? i18n::tr(choices[i].label) : choices[i].label;
    row.next(ui::text_width(label));
    const ui::IdScope scope(id, i);
    if (ui::selectable(label, "choice", value == choices[i].value)) value = choices[i].value;
  }
}

}  // namespace

void RenderTab::draw() {
  project::RenderSettings& r = session_.project.render;

  // ---- LED screens
  ui::strong(i18n::tr("Màn LED"));
  ui::checkbox(i18n::tr("🎨 LED đúng màu comp (y như output Resolume)"), "led_exact", r.led_exact);
  ui::hover_text(i18n::tr("Nhìn thẳng, mỗi điểm LED ra đúng màu của comp dù phơi sáng, tone mapping thế nào. Tắt: "
                          "LED theo đường cong film (sáng, nhạt hơn)"));
  ImGui::BeginDisabled(r.led_exact);
  slider(i18n::tr("Độ sáng LED"), "led_gain", r.led_gain, 0.2f, 6.0f, "%.2f");
  ImGui::EndDisabled();
  slider(i18n::tr("Bloom (loá)"), "bloom", r.bloom, 0.0f, 2.0f, "%.2f");
  slider(i18n::tr("Ngưỡng bloom"), "bloom_threshold", r.bloom_threshold, 0.2f, 3.0f, "%.2f");
  slider(i18n::tr("Hạt LED khi nhìn gần"), "pixel_grid", r.pixel_grid, 0.0f, 1.0f, "%.2f");
  ui::hover_text(i18n::tr("Đứng gần màn LED thấy từng bóng LED trên nền đen; đứng xa thì hoà vào hình"));
  slider(i18n::tr("Ánh sáng hắt từ LED"), "spill", r.spill, 0.0f, 4.0f, "%.2f");

  // ---- materials and fixtures
  ui::separator();
  ui::strong(i18n::tr("Vật liệu & thiết bị"));
  slider(i18n::tr("Vật liệu thật (bóng, kim loại, phản chiếu)"), "reflections", r.reflections, 0.0f, 1.0f,
                   "%.2f");
  ui::hover_text(
      i18n::tr("Sàn bóng, truss kim loại, kính, mặt LED phản chiếu đèn và màn LED. 0 = mặt mờ như bản cũ"));
  if (ui::checkbox(i18n::tr("Đèn moving 3D: thân, càng, đầu quay pan / tilt theo show"), "animate_fixtures",
                   r.animate_fixtures)) {
    settings_changed(edits_);
  }
  ui::hover_text(i18n::tr("Thay mô hình moving head trong file bằng đèn 3D chuyển động thật, mặt kính có từng bóng "
                          "LED. Tắt: giữ nguyên mô hình SketchUp"));

  // ---- environment
  ui::separator();
  ui::strong(i18n::tr("Không gian"));
  slider(i18n::tr("Phơi sáng"), "exposure", r.exposure, 0.1f, 4.0f, "%.2f");
  slider(i18n::tr("Ánh sáng nền"), "ambient", r.ambient, 0.0f, 1.5f, "%.2f");
  slider(i18n::tr("Đèn chính"), "key_light", r.key_light, 0.0f, 3.0f, "%.2f");
  slider(i18n::tr("Hướng đèn"), "key_yaw_deg", r.key_yaw_deg, -180.0f, 180.0f, "%.0f°");
  slider(i18n::tr("Độ cao đèn"), "key_pitch_deg", r.key_pitch_deg, -89.0f, 0.0f, "%.0f°");
  slider(i18n::tr("Khói/haze"), "fog", r.fog, 0.0f, 0.05f, "%.4f");
  slider(i18n::tr("Tối viền"), "vignette", r.vignette, 0.0f, 1.0f, "%.2f");
  render_env_colors();
  slider(i18n::tr("Bỏ vật nhỏ hơn (px)"), "cull_px", r.cull_px, 0.0f, 8.0f, "%.1f");
  ui::hover_text(i18n::tr("Tăng tốc: không vẽ vật thể quá nhỏ trên màn hình. 0 = vẽ hết"));
  slider(i18n::tr("Độ phân giải render"), "render_scale", r.render_scale, 0.25f, 2.0f, "%.2f");
  ui::hover_text(i18n::tr("Giảm nếu máy yếu; 2.0 = siêu mẫu cho ảnh chụp đẹp"));
  ui::checkbox(i18n::tr("Tự giảm độ phân giải để giữ 60 fps"), "auto_res", r.auto_res);
  ui::hover_text(i18n::tr("Khi máy chạy không kịp (nhiều đèn, khói, nhiều máy xem qua WiFi) app hạ độ phân giải 3D "
                          "một chút thay vì giật hình"));
  fps_cap_row();

  // ---- sharing the machine with Resolume
  ui::separator();
  ui::strong(i18n::tr("Chạy cùng máy với Resolume"));
  gpu_saver_combo();
  // The slider works on a copy in percent; the stored fraction changes
  // only when the user moves it.
  float percent = percent_shown(r.gpu_share);
  if (slider(i18n::tr("GPU tối đa cho app khi nhường"), "gpu_share", percent, kPercentMin, kPercentMax,
                       "%.1f %%")) {
    r.gpu_share = fraction_from_percent(percent);
  }
  ui::hover_text(i18n::tr(
      "Phần còn lại để Resolume chạy mượt. App giới hạn fps và tự hạ độ nét để không vượt mức này."));
  saver_fps_row();
  if (resolume_.running()) {
    ui::text_coloured(i18n::tr("● Resolume đang chạy trên máy này"), kResolumeSeen);
  } else {
    ImGui::PushTextWrapPos(0.0f);
    ui::text_coloured(i18n::tr("○ Không thấy Resolume trên máy này"), kResolumeAbsent);
    ImGui::PopTextWrapPos();
  }
  ui::weak_wrapped(
      i18n::tr("Khi cửa sổ app bị che hoặc thu nhỏ, app ngừng vẽ 3D (trừ khi có máy đang xem qua WiFi)."));

  // ---- view options and the reset
  ui::separator();
  ui::checkbox(i18n::tr("Hiện nét cạnh SketchUp khi xem kiểu sân khấu"), "edges", r.edges);
  ui::hover_text(i18n::tr("Kiểu \"Như SketchUp\" luôn có nét cạnh"));
  ui::checkbox(i18n::tr("Sàn (mặt đất) dưới sân khấu"), "floor", r.floor);
  ui::hover_text(i18n::tr("Mặt sàn rộng ở cao độ mặt đất trong file, nhận ánh đèn và ánh LED"));
  bool msaa = msaa_ticked(r.msaa);
  if (ui::checkbox(i18n::tr("Khử răng cưa (MSAA 4×)"), "msaa", msaa)) r.msaa = msaa_for_tick(msaa);
  if (ui::button(i18n::tr("Mặc định"), "render_defaults") && reset_render_settings(r)) settings_changed(edits_);
}

void RenderTab::render_env_colors() {
  project::RenderSettings& r = session_.project.render;
  struct Swatch {
    std::string_view label;
    const char* id;
    glm::vec3& colour;
  };
  const std::array<Swatch, 3> swatches{Swatch{i18n::tr("Nền:"), "##background", r.background},
                                       Swatch{i18n::tr("Khói:"), "##fog_color", r.fog_color},
                                       Swatch{i18n::tr("Đèn:"), "##key_color", r.key_color}};
  constexpr ImGuiColorEditFlags kFlags =
      ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel | ImGuiColorEditFlags_NoAlpha;
  const float inner = ImGui::GetStyle().ItemInnerSpacing.x;
  WrapRow row;
  for (const Swatch& swatch : swatches) {
    // The label and its button move to the next line together.
    row.next(ui::text_width(swatch.label) + inner + ImGui::GetFrameHeight());
    ImGui::AlignTextToFramePadding();
    ui::text(swatch.label);
    ImGui::SameLine(0.0f, inner);
    std::array<float, 3> shown = colour_shown(swatch.colour);
    if (ImGui::ColorEdit3(swatch.id, shown.data(), kFlags)) swatch.colour = {shown[0], shown[1], shown[2]};
  }
}

void RenderTab::gpu_saver_combo() {
  project::GpuMode& mode = session_.project.render.gpu_mode;
  WrapRow row;
  row_title(row, i18n::tr("Nhường GPU:"));
  for (std::size_t i = 0; i < kGpuModes.size(); ++i) {
    const std::string_view label = i18n::tr(kGpuModes[i].label);
    row.next(ui::text_width(label));
    const ui::IdScope scope("gpu_mode", i);
    if (ui::selectable(label, "choice", mode == kGpuModes[i].mode)) mode = kGpuModes[i].mode;
    if (kGpuModes[i].mode == project::GpuMode::Auto) {
      ui::hover_text(i18n::tr("Tự nhường khi Resolume đang chạy trên máy này, hoặc comp đến từ chính máy này (Syphon "
                              "/ NDI cùng máy)"));
    }
  }
}

void RenderTab::saver_fps_row() {
  fps_choices(i18n::tr("fps khi nhường:"), "saver_fps", kSaverFps, session_.project.render.saver_fps);
}

void RenderTab::fps_cap_row() {
  fps_choices(i18n::tr("Giới hạn fps:"), "fps_cap", kFpsCaps, session_.project.render.fps_cap);
}

}  // namespace tarnis::app
