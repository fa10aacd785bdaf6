// The Audience tab: the 3D audience's settings beside what the last show
// build found (barriers, seats, ground, people placed), then the singers and
// dancers. A change that alters where people stand or what they look like
// raises the frame's audience flag; the flag places the crowd again once,
// before the summary, so the summary shows the new counts in the same
// frame. The performers section raises its own flag, applied once after it.
// Settings the per-frame audience drawing reads are only written.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/audience_tab.hpp"
#include "app/edit_ops.hpp"
#include "app/audience_rules.hpp"
#include "app/ui.hpp"
#include "app/wrap_row.hpp"
#include "i18n/i18n.hpp"
#include "session/session.hpp"

namespace tarnis::app {

namespace {

using project::ClothesMode;
using project::CrowdLayout;
using project::GenderMix;
using project::StickMode;

constexpr ImGuiColorEditFlags kColourFlags =
    ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel | ImGuiColorEditFlags_NoAlpha;

constexpr std::array<CrowdLayout, 3> kLayouts{CrowdLayout::Auto, CrowdLayout::BarriersOnly, CrowdLayout::Area};
constexpr std::array<std::string_view, 3> kLayoutLabels{
    i18n::key("Tự động: trong hàng rào + sân trước màn"), i18n::key("Chỉ trong hàng rào"),
    i18n::key("Vùng chữ nhật trước màn chính")};

constexpr std::array<StickMode, 5> kStickModes{StickMode::Off, StickMode::Blink, StickMode::Wave, StickMode::Visual,
                                               StickMode::Solid};
constexpr std::array<std::string_view, 5> kStickLabels{
    i18n::key("Tắt"), i18n::key("Chớp theo nhịp"), i18n::key("Sóng chạy ngang khán giả"),
    i18n::key("Chạy theo visual (màn chính)"), i18n::key("Sáng đứng một màu")};

constexpr std::array<GenderMix, 3> kMixes{GenderMix::Random, GenderMix::Women, GenderMix::Men};
constexpr std::array<std::string_view, 3> kMixLabels{i18n::key("1 · Ngẫu nhiên (nam + nữ)"), i18n::key("2 · Nữ"),
                                                     i18n::key("3 · Nam")};

constexpr std::array<ClothesMode, 3> kClothes{ClothesMode::Random, ClothesMode::Dark, ClothesMode::Uniform};
constexpr std::array<std::string_view, 3> kClothesLabels{i18n::key("Màu ngẫu nhiên"), i18n::key("Tối màu"),
                                                         i18n::key("Đồng phục")};

// What one slider did this frame.
struct SliderEdit {
  bool changed = false;
  bool released = false;  // its drag ended with an edit
};

// A float slider over a stored field. The stored value is shown as read
// (out of range, or "inf" for a non-finite one, the handle then resting on
// the range's low end); only the user's edit writes, within the range.
SliderEdit float_slider(std::string_view shown, std::string_view id, float& value, float min, float max,
                        std::string_view format) {
  float edited = finite_or(value, min);
  const std::string shown_format = slider_format(value, format);
  SliderEdit edit;
  if (ui::slider_float(shown, id, edited, min, max, shown_format.c_str())) {
    value = std::clamp(finite_or(edited, min), min, max);
    edit.changed = true;
  }
  edit.released = ui::released_after_edit();
  return edit;
}

// An integer slider over a stored unsigned field: shown within its range,
// written only when the user moves it.
bool count_slider(std::string_view shown, std::string_view id, std::uint32_t& value, int min, int max) {
  int edited = static_cast<int>(std::clamp(value, static_cast<std::uint32_t>(min), static_cast<std::uint32_t>(max)));
  if (!ui::slider_int(shown, id, edited, min, max)) return false;
  value = static_cast<std::uint32_t>(std::clamp(edited, min, max));
  return true;
}

// An opaque colour button over a stored RGB colour, written only when the
// user picks a colour.
bool colour_button(std::string_view id, std::array<float, 3>& colour) {
  std::array<float, 3> edited = shown_colour(colour);
  const std::string hidden = "##" + std::string(id);
  const bool changed = ImGui::ColorEdit3(hidden.c_str(), edited.data(), kColourFlags);
  ui::record_last_item(ui::ItemKind::Button, {}, id);
  if (changed) colour = edited;
  return changed;
}

// A row of selectable buttons bound to `value`, after the label `title`
// when it is not empty; true when a click changed the value. The colour
// button of the Uniform clothes follows in the same row, so the row is
// left open: the caller may place one more item with `row`.
template <typename T, std::size_t N>
bool choice_row(WrapRow& row, std::string_view title, std::string_view id, T& value,
                const std::array<T, N>& values, const std::array<std::string_view, N>& labels) {
  if (!title.empty()) {
    row.next(selectable_width(title));
    ImGui::AlignTextToFramePadding();
    ui::text(title);
  }
  bool changed = false;
  for (std::size_t i = 0; i < N; ++i) {
    const std::string_view label = i18n::tr(labels[i]);
    row.next(selectable_width(label));
    const ui::IdScope scope(id, i);
    const bool selected = value == values[i];
    if (ui::selectable(label, "choice", selected) && !selected) {
      value = values[i];
      changed = true;
    }
  }
  return changed;
}

// The label `title` (translated) and a combo over `labels` filling the
// rest of the line; the chosen index when the user picked another entry.
template <std::size_t N>
std::optional<std::size_t> combo_row(std::string_view title, std::string_view id, std::size_t current,
                                     const std::array<std::string_view, N>& labels) {
  ImGui::AlignTextToFramePadding();
  ui::text(title);
  ui::same_line();
  std::vector<std::string> items;
  items.reserve(N);
  for (const std::string_view label : labels) items.emplace_back(i18n::tr(label));
  std::size_t index = current;
  ImGui::SetNextItemWidth(-FLT_MIN);
  if (ui::combo("", id, index, items) && index != current && index < N) return index;
  return std::nullopt;
}

template <typename T, std::size_t N>
std::size_t index_of(const std::array<T, N>& values, T value) {
  return static_cast<std::size_t>(std::find(values.begin(), values.end(), value) - values.begin());
}

}  // namespace

void AudienceTab::crowd_layout_combo(bool& changed) {
  CrowdLayout& layout = session_.project.crowd.layout;
  const auto chosen = combo_row(i18n::tr("Xếp người:"), "crowd_layout", index_of(kLayouts, layout), kLayoutLabels);
  if (!chosen) return;
  layout = kLayouts[*chosen];
  changed = true;
}

void AudienceTab::lightstick_mode_combo() {
  StickMode& mode = session_.project.crowd.stick_mode;
  if (const auto chosen = combo_row(i18n::tr("Kiểu:"), "stick_mode", index_of(kStickModes, mode), kStickLabels))
    mode = kStickModes[*chosen];
}

void AudienceTab::draw() {
  session::Session& s = session_;
  project::CrowdSettings& crowd = s.project.crowd;
  const scene::Scene* show = s.scene ? &*s.scene : nullptr;
  CrowdChanges changes;

  // ---- how many, and how they are drawn
  changes.note(CrowdControl::Enabled, ui::checkbox(i18n::tr("Thêm khán giả 3D"), "crowd_enabled", crowd.enabled));
  // Placed again on every frame the value moves, so the crowd follows the
  // handle while it is dragged.
  changes.note(CrowdControl::Density,
               float_slider(i18n::tr("Mật độ (người/m²)"), "crowd_density", crowd.density, 0.1f, 3.0f, "%.2f")
                   .changed);
  {
    WrapRow row;
    const std::string_view title = i18n::tr("Kiểu người:");
    row.next(selectable_width(title));
    ImGui::AlignTextToFramePadding();
    ui::text(title);
    const std::string_view real = i18n::tr("Người thật");
    row.next(selectable_width(real));
    if (ui::selectable(real, "crowd_real", crowd.real_people) && !crowd.real_people) {
      crowd.real_people = true;
      changes.note(CrowdControl::RealPeople, true);
    }
    ui::hover_text(i18n::tr("Nam, nữ như người thật (mặt, tóc, quần áo) ở gần; ở xa tự đổi sang người đơn giản cho "
                            "nhẹ máy"));
    const std::string_view simple = i18n::tr("Đơn giản");
    row.next(selectable_width(simple));
    if (ui::selectable(simple, "crowd_simple", !crowd.real_people) && crowd.real_people) {
      crowd.real_people = false;
      changes.note(CrowdControl::RealPeople, true);
    }
    ui::hover_text(i18n::tr("Người dựng bằng hình khối: nhẹ nhất, cho máy yếu"));
  }
  if (crowd.real_people) {
    changes.note(CrowdControl::RealMax,
                 count_slider(i18n::tr("Số người thật tối đa"), "crowd_real_max", crowd.real_max, 50, 4000));
    ui::hover_text(i18n::tr("Những người gần camera nhất được vẽ như người thật; còn lại là người đơn giản. Máy "
                            "yếu: giảm số này"));
    changes.note(CrowdControl::PhoneShare, float_slider(i18n::tr("Quay phim bằng điện thoại"), "crowd_phones",
                                                        crowd.phone_share, 0.0f, 0.6f, "%.2f")
                                               .changed);
    ui::hover_text(i18n::tr("Phần khán giả giơ điện thoại quay / chụp (màn hình điện thoại sáng)"));
    ui::weak_wrapped(real_people_status(s.near_people_count));
  }

  // ---- where they stand
  bool layout_changed = false;
  crowd_layout_combo(layout_changed);
  changes.note(CrowdControl::Layout, layout_changed);
  ui::weak_wrapped(barrier_status(show));
  ui::strong(i18n::tr("Khán giả ở đâu"));
  changes.note(CrowdControl::Outside,
               ui::checkbox(i18n::tr("Thêm người ngoài hàng rào"), "crowd_outside", crowd.outside));
  ui::hover_text(i18n::tr("Quanh các khu rào và phía sau, chừa lối đi 1,2 m dọc hàng rào; không vào khu trống trước "
                          "rào đầu"));
  changes.note(CrowdControl::Sit, ui::checkbox(i18n::tr("Ngồi trên ghế / khán đài"), "crowd_sit", crowd.sit));
  ui::hover_text(i18n::tr("Người trên ghế và khán đài ngồi thật (co chân); bỏ chọn: đứng"));
  changes.note(CrowdControl::Stands,
               ui::checkbox(i18n::tr("Người trên khán đài và ghế"), "crowd_stands", crowd.stands));
  ui::hover_text(i18n::tr("Ghế, sofa, ghế bệt, khán đài trong file (tên có 'ghế', 'chair', 'seat', 'khán đài', "
                          "'grandstand', 'tribune'…)"));
  ui::weak_wrapped(seats_status(show));
  ui::wrapped(i18n::tr("Phạm vi sân trước màn (tính từ màn LED lớn nhất, mét):"));
  changes.note(CrowdControl::DistanceNear,
               float_slider(i18n::tr("Cách màn từ"), "crowd_near", crowd.distance[0], 0.0f, 100.0f, "%.1f").changed);
  changes.note(CrowdControl::DistanceFar,
               float_slider(i18n::tr("đến"), "crowd_far", crowd.distance[1], 1.0f, 200.0f, "%.1f").changed);
  changes.note(CrowdControl::LateralLeft,
               float_slider(i18n::tr("Trái"), "crowd_left", crowd.lateral[0], -100.0f, 0.0f, "%.1f").changed);
  changes.note(CrowdControl::LateralRight,
               float_slider(i18n::tr("Phải"), "crowd_right", crowd.lateral[1], 0.0f, 100.0f, "%.1f").changed);
  changes.note(CrowdControl::FloorAuto,
               ui::checkbox(i18n::tr("Sàn theo file"), "crowd_floor_auto", crowd.floor_auto));
  ui::hover_text(i18n::tr("Lấy cao độ mặt đất trước sân khấu trong file SketchUp"));
  if (crowd.floor_auto) {
    ui::same_line();
    ui::weak_wrapped(ground_status(show));
  }
  ImGui::BeginDisabled(crowd.floor_auto);
  changes.note(CrowdControl::FloorZ,
               float_slider(i18n::tr("Cao độ sàn (m)"), "crowd_floor_z", crowd.floor_z, -10.0f, 10.0f, "%.2f")
                   .changed);
  ImGui::EndDisabled();
  {
    // Every u32 is a seed; the drag moves a quarter of a step per pixel.
    std::uint32_t seed = crowd.seed;
    constexpr std::uint32_t kSeedMin = 0;
    constexpr std::uint32_t kSeedMax = std::numeric_limits<std::uint32_t>::max();
    const bool changed =
        ImGui::DragScalar("##crowd_seed", ImGuiDataType_U32, &seed, 0.25f, &kSeedMin, &kSeedMax, "Seed %u");
    ui::record_last_item(ui::ItemKind::Drag, "Seed", "crowd_seed");
    if (changed) crowd.seed = seed;
    changes.note(CrowdControl::Seed, changed);
  }
  ui::separator();

  // ---- people
  ui::strong(i18n::tr("Người"));
  {
    WrapRow row;
    changes.note(CrowdControl::Mix, choice_row(row, {}, "crowd_mix", crowd.mix, kMixes, kMixLabels));
  }
  {
    WrapRow row;
    changes.note(CrowdControl::Clothes,
                 choice_row(row, i18n::tr("Quần áo:"), "crowd_clothes", crowd.clothes, kClothes, kClothesLabels));
    if (crowd.clothes == ClothesMode::Uniform) {
      row.next(ImGui::GetFrameHeight());
      changes.note(CrowdControl::Color, colour_button("crowd_color", crowd.color));
    }
  }
  {
    const SliderEdit hands =
        float_slider(i18n::tr("Tỉ lệ giơ tay"), "crowd_hands_up", crowd.hands_up, 0.0f, 1.0f, "%.2f");
    changes.note(CrowdControl::HandsUp, hands.changed, hands.released);
  }

  // ---- movement (read live by the audience drawing)
  ui::strong(i18n::tr("Chuyển động"));
  ui::checkbox(i18n::tr("Nhún nhảy"), "crowd_dance", crowd.dance);
  ImGui::BeginDisabled(!crowd.dance);
  float_slider(i18n::tr("Mức nhảy"), "crowd_dance_amount", crowd.dance_amount, 0.0f, 2.0f, "%.2f");
  ui::hover_text(i18n::tr("0 = đứng yên · 1 = bình thường · 2 = cuồng nhiệt"));
  ui::checkbox(i18n::tr("Nhảy theo đèn"), "crowd_follow", crowd.follow_lights);
  ui::hover_text(i18n::tr("Đèn sáng mạnh, đổi nhanh, strobe → nhảy mạnh, giơ tay; đèn dịu → đung đưa nhẹ"));
  ImGui::EndDisabled();

  // ---- lightsticks
  ui::strong(i18n::tr("🔦 Lightstick"));
  const StickMode stick_before = crowd.stick_mode;
  lightstick_mode_combo();
  changes.note_stick_mode(stick_before, crowd.stick_mode);
  ImGui::BeginDisabled(crowd.stick_mode == StickMode::Off);
  {
    const SliderEdit share =
        float_slider(i18n::tr("Tỉ lệ người cầm"), "crowd_stick_share", crowd.stick_share, 0.0f, 1.0f, "%.2f");
    changes.note(CrowdControl::StickShare, share.changed, share.released);
  }
  float_slider(i18n::tr("Độ sáng"), "crowd_stick_bright", crowd.stick_bright, 0.0f, 3.0f, "%.2f");
  ImGui::AlignTextToFramePadding();
  ui::text(i18n::tr("Màu"));
  ui::same_line();
  colour_button("crowd_stick_color", crowd.stick_color);
  ui::same_line();
  ui::weak_wrapped(crowd.stick_mode == StickMode::Visual
               ? i18n::tr("(dùng khi chưa có hình) — mỗi người lấy màu của visual màn chính ở chỗ mình đứng")
               : i18n::tr("cho chớp / sóng / sáng đứng"));
  ImGui::EndDisabled();

  // ---- apply, then what is placed now
  const auto place_again = [&] {
    ++state_.crowd_placements;
    s.rebuild_crowd();
  };
  const auto ask_build = [&] { settings_changed(edits_); };
  apply_crowd_flag(changes.any(), s.scene.has_value(), place_again, ask_build);
  ui::wrapped(crowd_summary(s.people_count, show));

  // ---- singers and dancers
  ui::separator();
  bool performers_changed = false;
  performers_section(performers_changed);
  apply_crowd_flag(performers_changed, s.scene.has_value(), place_again, ask_build);
}

}  // namespace tarnis::app
