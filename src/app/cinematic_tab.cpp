// The "🎬 Render" tab: render quality, the ready-made looks, and the
// cinematic settings (AO and fog, haze clouds and wind, beams, lasers, lens
// and tone effects). The renderer reads every field here each frame, so the
// tab only writes them: nothing here rebuilds the show or calls the session.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/cinematic_tab.hpp"
#include "app/look_presets.hpp"
#include "app/ui.hpp"
#include "app/wrap_row.hpp"
#include "i18n/i18n.hpp"
#include "session/session.hpp"

namespace tarnis::app {

namespace {

// The floor of the shared slider width: on a narrow panel the sliders stay wide enough to drag, at
// the cost of room for their labels.
constexpr float kMinSliderWidth = 90.0f;
// Used for both wind fields in place of the shared slider width, which would leave little chance
// of fitting the two on one line.
constexpr float kWindFieldWidth = 80.0f;

// One entry of the quality row. Both texts are translation keys, passed through i18n::tr when
// drawn, so the table can be constexpr and still follow the language.
struct QualityChoice {
  project::RenderQuality value;
  std::string_view label;
  std::string_view tooltip;
};
// Table order is display order only: the row compares and stores `value`, not the index, so
// entries can be moved without changing what a project holds.
constexpr std::array<QualityChoice, 4> kQualities{{
    {project::RenderQuality::Fast, i18n::key("Nhanh"),
     i18n::key("Ít mẫu trong tia, không bóng trong tia, không AO / khói sáng theo LED. Tự dùng khi nhường GPU cho "
               "Resolume.")},
    {project::RenderQuality::Balanced, i18n::key("Cân bằng"),
     i18n::key("Mặc định: đủ đẹp và vẫn mượt khi chạy show.")},
    {project::RenderQuality::High, i18n::key("Cao"),
     i18n::key("Nhiều mẫu hơn trong tia và khói: đẹp hơn, nặng GPU hơn.")},
    {project::RenderQuality::Ultra, i18n::key("Render (đẹp nhất)"),
     i18n::key("Cho ảnh / video xuất ra: chậm, không dùng khi chạy show.")},
}};

// One ready-made look: the id handed to apply_look, and the keys of its button and hover texts.
// The settings behind the look are not kept here.
struct LookChoice {
  std::uint32_t look;
  std::string_view label;
  std::string_view tooltip;
};
// A look added here gets its button from the loop in look_presets_row; only the array size has to
// follow.
constexpr std::array<LookChoice, 3> kLooks{{
    {kStandardLook, i18n::key("Chuẩn"), i18n::key("Hiệu ứng ống kính và khói như project mới")},
    {kCleanLook, i18n::key("Sạch"), i18n::key("Ít hiệu ứng ống kính: không flare, không bụi kính, sao loá nhẹ")},
    {kCinematicLook, i18n::key("Điện ảnh"), i18n::key("Sao loá mạnh, flare, bụi kính, khói dày có mây")},
}};

// Every slider label of the tab: the sliders share one width, as wide as
// leaves room for the longest of them, so no label runs off the panel.
constexpr std::array<std::string_view, 30> kSliderLabels{
    i18n::key("Bán kính AO"),
    i18n::key("Độ đậm AO"),
    i18n::key("Sương xa (fog scene)"),
    i18n::key("Vật liệu thật (bóng, kim loại, phản chiếu)"),
    i18n::key("Khói / haze (mật độ)"),
    i18n::key("Tầm xa tia tối đa"),
    i18n::key("Kích thước mây"),
    i18n::key("Cấu trúc mây"),
    i18n::key("Quang sai gobo (viền màu)"),
    i18n::key("LED sáng trong khói"),
    i18n::key("Khói sáng lan (tán xạ)"),
    i18n::key("Ánh sáng gián tiếp (indirect)"),
    i18n::key("Ánh sáng hắt từ LED"),
    i18n::key("Độ sáng LED"),
    i18n::key("Độ sáng tia laser"),
    i18n::key("Độ toả tia (divergence)"),
    i18n::key("Khói trong tia laser (fog fluid)"),
    i18n::key("Glow (loá)"),
    i18n::key("Ngưỡng glow"),
    i18n::key("Cường độ sao"),
    i18n::key("Độ dài tia sao"),
    i18n::key("Xoay"),
    i18n::key("Ngưỡng sao"),
    i18n::key("Lens flare"),
    i18n::key("Bụi kính (dirt lens)"),
    i18n::key("Quang sai màu (chromatic)"),
    i18n::key("Phơi sáng"),
    i18n::key("Nhiệt độ màu"),
    i18n::key("Spectrum"),
    i18n::key("Tối viền"),
};

// Measures the translated labels on each call, so the width follows the language and the font.
// With 300 available, a longest label of 180 and a spacing of 4, the sliders get 116; with 250
// available only 66 would be left, and the floor of 90 applies. A slider added to the tab needs
// its key in kSliderLabels too, or its label is not counted.
float slider_width() {
  float label = 0.0f;
  for (const std::string_view key : kSliderLabels) {
    const std::string_view shown = i18n::tr(key);
    // Both ends are passed because a string_view need not end in a zero byte.
    label = std::max(label, ImGui::CalcTextSize(shown.data(), shown.data() + shown.size()).x);
  }
  // ImGui draws a slider's label to the right of its frame, one inner spacing away, so both are
  // taken off the available width.
  const float room = ImGui::GetContentRegionAvail().x - label - ImGui::GetStyle().ItemInnerSpacing.x;
  return std::max(room, kMinSliderWidth);
}

// A slider over `value` labelled with translation key `label`, with an
// optional hover text (also a key).
void slider(std::string_view label, std::string_view id, float& value, float min, float max,
            const char* format = "%.2f", std::string_view hover = {}) {
  ui::slider_float(i18n::tr(label), id, value, min, max, format);
  // The hover text carries no id and belongs to the control drawn just before it, so nothing may
  // be drawn between the two.
  if (!hover.empty()) ui::hover_text(i18n::tr(hover));
}

// A check box over `value` with an optional hover text (keys).
void check(std::string_view label, std::string_view id, bool& value, std::string_view hover = {}) {
  ui::checkbox(i18n::tr(label), id, value);
  if (!hover.empty()) ui::hover_text(i18n::tr(hover));
}

// The rows and section bodies of the tab: each touches nothing but the
// settings handed in.
void render_quality_combo(project::RenderSettings& rs) {
  // Despite the name this is a wrapping row of selectables, not a drop-down. Each item tells the
  // row its width before it is drawn, so that the row can decide whether it still fits on the
  // line.
  WrapRow row;
  const std::string_view title = i18n::tr("Chất lượng");
  row.next(selectable_width(title));
  // Lowers the plain text to the baseline of framed items, so the title lines up with the choices
  // beside it.
  ImGui::AlignTextToFramePadding();
  ui::text(title);
  for (std::size_t i = 0; i < kQualities.size(); ++i) {
    const std::string_view label = i18n::tr(kQualities[i].label);
    row.next(selectable_width(label));
    // Each entry uses the same id "quality"; the index in the scope keeps them apart.
    const ui::IdScope scope("cine_quality", i);
    // The field is written at once, so entries after the clicked one are already compared with the
    // new value in this frame.
    if (ui::selectable(label, "quality", rs.quality == kQualities[i].value)) rs.quality = kQualities[i].value;
    ui::hover_text(i18n::tr(kQualities[i].tooltip));
  }
}

// Without AO the sliders are greyed out but still drawn: the layout does not jump, and the values
// are kept for when AO is switched on again.
void ao_sliders(project::RenderSettings& rs) {
  ImGui::BeginDisabled(!rs.ao);
  slider(i18n::key("Bán kính AO"), "cine_ao_radius", rs.ao_radius, 0.1f, 3.0f, "%.2f m");
  slider(i18n::key("Độ đậm AO"), "cine_ao_strength", rs.ao_strength, 0.0f, 1.5f);
  ImGui::EndDisabled();
}

// The check box comes before ao_sliders, which reads `rs.ao` afresh, so a click enables or greys
// the sliders in the same frame.
void cine_scene_section(project::RenderSettings& rs) {
  check(i18n::key("Bóng gián tiếp (ambient occlusion)"), "cine_ao", rs.ao,
        i18n::key("Góc, khe, chân truss, chỗ vật sát nhau tối đi như thật"));
  ao_sliders(rs);
  // Four decimals because the whole range is 0 to 0.05: with two, the slider could show only six
  // different readings.
  slider(i18n::key("Sương xa (fog scene)"), "cine_fog", rs.fog, 0.0f, 0.05f, "%.4f");
  slider(i18n::key("Vật liệu thật (bóng, kim loại, phản chiếu)"), "cine_reflections", rs.reflections, 0.0f, 1.0f);
}

// Direction and speed of the wind, as two short drag fields sharing a line where they fit.
void wind_row(project::RenderSettings& rs) {
  // The speed field goes under the direction where the panel has no room
  // for both.
  WrapRow row;
  row.next(0.0f);
  // Holds for the next item only, so it overrides the width pushed in draw without disturbing the
  // sliders that follow.
  ImGui::SetNextItemWidth(kWindFieldWidth);
  ui::drag_float(i18n::tr("hướng gió"), "cine_wind_dir", rs.wind_dir_deg, 1.0f, -180.0f, 180.0f, "%.0f°");
  const std::string_view speed = i18n::tr("tốc độ");
  // The second field asks for its full extent: the frame, the inner spacing and the label to its
  // right. Counting the frame alone would let the label run past the edge.
  row.next(kWindFieldWidth + ImGui::GetStyle().ItemInnerSpacing.x + selectable_width(speed));
  ImGui::SetNextItemWidth(kWindFieldWidth);
  ui::drag_float(speed, "cine_wind_speed", rs.wind_speed, 0.02f, 0.0f, 5.0f, "%.2f m/s");
}

// The haze comes in separately because it lives in the project's lights, not in the render
// settings. The looks are applied to the render settings alone, so choosing one or resetting does
// not go through this value.
void cine_lighting_section(project::RenderSettings& rs, float& haze) {
  slider(i18n::key("Khói / haze (mật độ)"), "cine_haze", haze, 0.0f, 1.0f, "%.2f",
         i18n::key("0 = không khói (không thấy tia), 1 = khói dày"));
  slider(i18n::key("Tầm xa tia tối đa"), "cine_beam_range", rs.beam_range, 5.0f, 150.0f, "%.0f m",
         i18n::key("Tia dài hơn thì cắt bớt; giảm để nhẹ máy (Max Spotlight Range)"));

  ui::strong(i18n::tr("Mây khói"));
  slider(i18n::key("Kích thước mây"), "cine_cloud_scale", rs.cloud_scale, 0.2f, 4.0f, "%.2f",
         i18n::key("1 = mỗi cụm khói khoảng 9 m"));
  slider(i18n::key("Cấu trúc mây"), "cine_cloud_structure", rs.cloud_structure, 0.0f, 1.0f, "%.2f",
         i18n::key("0 = khói đều như sương, 1 = từng đám khói rõ"));
  wind_row(rs);

  check(i18n::key("Gobo, prism, frost, iris trên tia"), "cine_gobos", rs.gobos,
        i18n::key("Hoa văn gobo trong tia và chiếu lên sàn / sân khấu, prism tách tia, frost làm mềm. Theo bàn đèn "
                  "(kênh gobo, prism, frost, iris) hoặc theo kiểu show tự chạy"));
  check(i18n::key("Bóng của vật trong tia đèn"), "cine_beam_shadows", rs.beam_shadows,
        i18n::key("Truss, màn LED, người… chắn tia thì trong khói thấy vệt tối như thật"));
  slider(i18n::key("Quang sai gobo (viền màu)"), "cine_lens_aberration", rs.lens_aberration, 0.0f, 1.5f);
  slider(i18n::key("LED sáng trong khói"), "cine_led_haze", rs.led_haze, 0.0f, 3.0f, "%.2f",
         i18n::key("Màn LED làm khói quanh nó sáng theo màu hình"));
  slider(i18n::key("Khói sáng lan (tán xạ)"), "cine_atmosphere", rs.atmosphere, 0.0f, 2.0f, "%.2f",
         i18n::key("Tia đèn, mặt đèn và màn LED làm sáng cả khoảng không có khói và nhuộm nó theo màu show"));
  slider(i18n::key("Ánh sáng gián tiếp (indirect)"), "cine_indirect", rs.indirect, 0.0f, 2.0f, "%.2f",
         i18n::key("Ánh sáng đèn hắt lại từ sàn, sân khấu, khán giả làm cả khán phòng sáng nhẹ theo màu show"));
  slider(i18n::key("Ánh sáng hắt từ LED"), "cine_spill", rs.spill, 0.0f, 4.0f);
  check(i18n::key("🎨 LED đúng màu comp (y như output Resolume)"), "cine_led_exact", rs.led_exact,
        i18n::key("Nhìn thẳng, mỗi điểm LED ra đúng màu của comp dù phơi sáng, tone mapping thế nào. Tắt: LED theo "
                  "đường cong film (sáng, nhạt hơn)"));
  // The reverse of the AO block: the gain is greyed out while the check box above is on, and keeps
  // its value meanwhile.
  ImGui::BeginDisabled(rs.led_exact);
  slider(i18n::key("Độ sáng LED"), "cine_led_gain", rs.led_gain, 0.2f, 6.0f);
  ImGui::EndDisabled();
}

void cine_laser_section(project::RenderSettings& rs) {
  slider(i18n::key("Độ sáng tia laser"), "cine_laser_intensity", rs.laser_intensity, 0.0f, 3.0f);
  // At 2 mrad a beam gains 2 mm per metre, so 40 mm over 20 m.
  slider(i18n::key("Độ toả tia (divergence)"), "cine_laser_divergence", rs.laser_divergence, 0.0f, 5.0f,
         "%.2f mrad", i18n::key("Tia laser to dần khi đi xa như laser thật (1 mrad = 1 mm mỗi mét)"));
  slider(i18n::key("Khói trong tia laser (fog fluid)"), "cine_laser_fluid", rs.laser_fluid, 0.0f, 1.0f, "%.2f",
         i18n::key("Tia laser lấp lánh theo từng đám khói trôi"));
}

// Takes only the blade count, the one setting that the shape choice writes.
void glare_shape_row(std::uint32_t& blades) {
  // Looked up once before the loop, so a click does not change which entry the rest of this frame
  // shows as selected. A blade count that matches no shape gives an empty optional, which equals
  // no index: nothing is highlighted, and the saved count stays until the user picks a shape.
  const std::optional<std::size_t> selected = glare_shape_index(blades);
  WrapRow row;
  const std::string_view title = i18n::tr("Kiểu:");
  row.next(selectable_width(title));
  ImGui::AlignTextToFramePadding();
  ui::text(title);
  for (std::size_t i = 0; i < kGlareShapes.size(); ++i) {
    const std::string_view label = i18n::tr(kGlareShapes[i].label);
    row.next(selectable_width(label));
    const ui::IdScope scope("cine_glare_shape", i);
    if (ui::selectable(label, "shape", selected == i)) blades = kGlareShapes[i].blades;
  }
}

// The caller wraps these sliders in its disabled block, so they need no check of `rs.glare`
// themselves.
void glare_sliders(project::RenderSettings& rs) {
  slider(i18n::key("Cường độ sao"), "cine_glare_intensity", rs.glare_intensity, 0.0f, 3.0f);
  slider(i18n::key("Độ dài tia sao"), "cine_glare_length", rs.glare_length, 0.0f, 1.0f);
  slider(i18n::key("Xoay"), "cine_glare_rotation", rs.glare_rotation, -90.0f, 90.0f, "%.0f°");
  slider(i18n::key("Ngưỡng sao"), "cine_glare_threshold", rs.glare_threshold, 0.2f, 8.0f);
}

// Glow, glare and lens effects first, then the tone settings below the separator.
void cine_postfx_section(project::RenderSettings& rs) {
  slider(i18n::key("Glow (loá)"), "cine_bloom", rs.bloom, 0.0f, 2.0f);
  slider(i18n::key("Ngưỡng glow"), "cine_bloom_threshold", rs.bloom_threshold, 0.2f, 3.0f);
  check(i18n::key("Glow & Glare: sao loá khẩu ống kính"), "cine_glare", rs.glare,
        i18n::key("Điểm rất sáng (mặt đèn, laser, pháo) toả tia hình sao như máy quay thật"));
  // Covers the shape row as well as the sliders; the matching EndDisabled must stay ahead of the
  // lens flare slider, which does not depend on glare.
  ImGui::BeginDisabled(!rs.glare);
  glare_shape_row(rs.glare_blades);
  glare_sliders(rs);
  ImGui::EndDisabled();
  slider(i18n::key("Lens flare"), "cine_lens_flare", rs.lens_flare, 0.0f, 1.5f);
  slider(i18n::key("Bụi kính (dirt lens)"), "cine_dirt", rs.dirt, 0.0f, 1.5f);
  slider(i18n::key("Quang sai màu (chromatic)"), "cine_chromatic", rs.chromatic, 0.0f, 2.0f);

  ui::separator();
  ui::strong(i18n::tr("Tone mapping (ACES)"));
  check(i18n::key("Tự phơi sáng (auto exposure)"), "cine_auto_exposure", rs.auto_exposure,
        i18n::key("Như máy quay: cảnh tối thì sáng lên, nhiều đèn chói thì dịu lại (từ từ, không giật)"));
  slider(i18n::key("Phơi sáng"), "cine_exposure", rs.exposure, 0.1f, 4.0f);
  slider(i18n::key("Nhiệt độ màu"), "cine_color_temp", rs.color_temp, 2500.0f, 11000.0f, "%.0f K",
         i18n::key("Thấp = ấm (vàng), 6500 K = trung tính, cao = lạnh (xanh)"));
  {
    // Shown in percent; written back only when the user moves it.
    float percent = percent_of(rs.spectrum);
    // Calls the ui slider directly because the helper above edits the setting in place, while this
    // one edits a temporary percentage. Storing it only on a change keeps the conversion there and
    // back from altering a saved value on every frame. The doubled percent sign in the format
    // prints one.
    if (ui::slider_float(i18n::tr("Spectrum"), "cine_spectrum", percent, 0.0f, 100.0f, "%.0f %%")) {
      rs.spectrum = fraction_of(percent);
    }
    // Stands outside the `if` so that the hover text shows whether or not the slider moved.
    ui::hover_text(i18n::tr("100 % = màu kiểu phim ACES (xanh dương ngả tím, màu rất sáng chuyển trắng); 0 % = giữ "
                            "đúng màu như sRGB"));
  }
  slider(i18n::key("Tối viền"), "cine_vignette", rs.vignette, 0.0f, 1.0f);
}

}  // namespace

// The rows and sections share one reference to the project's render settings, so an edit is seen
// by whatever is drawn after it. The looks come before the sliders, which therefore show a chosen
// look in the same frame; the reset button comes last, so its effect shows in the next one.
void CinematicTab::draw() {
  session::Session& s = session_;
  project::RenderSettings& rs = s.project.render;

  ui::weak_wrapped(i18n::tr("Tia có gobo, prism và bóng; khói có mây và gió; sao loá, flare và bụi kính; tự phơi sáng."));
  render_quality_combo(rs);
  look_presets_row();

  ui::separator();
  // Measured here, at the panel's full width, and applied to the sliders of all four sections. It
  // must be matched by the PopItemWidth below, whichever headers are open.
  ImGui::PushItemWidth(slider_width());
  // A closed header only skips drawing its controls; the settings behind them stay in force.
  if (ui::collapsing_header(i18n::tr("Cảnh (Scene)"), "cine_scene", true)) cine_scene_section(rs);
  if (ui::collapsing_header(i18n::tr("Ánh sáng (Lighting)"), "cine_lighting", true)) {
    cine_lighting_section(rs, s.project.lights.haze);
  }
  if (ui::collapsing_header(i18n::tr("Laser"), "cine_laser", false)) cine_laser_section(rs);
  if (ui::collapsing_header(i18n::tr("Post-FX"), "cine_postfx", true)) cine_postfx_section(rs);
  ImGui::PopItemWidth();

  ui::separator();
  // The same call as the standard look's button in the row above, so both give the same result.
  if (ui::button(i18n::tr("↺ Về kiểu chuẩn"), "cine_reset")) apply_look(rs, kStandardLook);
}

// Plain buttons rather than selectables: a look is a one-time write into the settings, and the row
// does not track which one was applied last.
void CinematicTab::look_presets_row() {
  // The click is applied after the row, so every button of this frame is
  // drawn from the same settings.
  std::optional<std::uint32_t> chosen;
  WrapRow row;
  const std::string_view title = i18n::tr("Kiểu có sẵn:");
  row.next(selectable_width(title));
  ImGui::AlignTextToFramePadding();
  ui::text(title);
  for (std::size_t i = 0; i < kLooks.size(); ++i) {
    const std::string_view label = i18n::tr(kLooks[i].label);
    row.next(button_width(label));
    const ui::IdScope scope("cine_look", i);
    if (ui::button(label, "look")) chosen = kLooks[i].look;
    ui::hover_text(i18n::tr(kLooks[i].tooltip));
  }
  // The same settings object that draw holds as `rs`, so the sections drawn next already read the
  // new values.
  if (chosen) apply_look(session_.project.render, *chosen);
}

}  // namespace tarnis::app
