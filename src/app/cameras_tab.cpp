// The Cameras tab: ready-made stage views, the turn about the stage centre,
// the lens, exact turns and positions of the view camera, and the project's
// saved views. Jumps between views fly (the stage view's one flight); the
// exact turns and the position fields change the camera at once and stop a
// running flight.
// The turn rules themselves are in camera_turns.hpp.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/cameras_tab.hpp"
#include "app/camera_turns.hpp"
#include "app/shell_records.hpp"
#include "app/turn_step_row.hpp"
#include "app/ui.hpp"
#include "app/wrap_row.hpp"
#include "i18n/i18n.hpp"
#include "project/camera.hpp"
#include "session/session.hpp"
#include "stage/stage_presets.hpp"
#include "util/text.hpp"

namespace tarnis::app {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kRadians = kPi / 180.0f;
constexpr float kAngleSpeed = 0.5f;      // degrees per dragged point
constexpr float kPositionSpeed = 0.05f;  // metres per dragged point
constexpr float kAngleFieldWidth = 80.0f;

// One button of a turn row, placed by `row`.
void button_with_hover(WrapRow& row, bool& pressed, std::string_view shown, std::string_view id,
                       std::string_view hover) {
  row.next(button_width(shown));
  pressed = ui::button(shown, id);
  ui::hover_text(hover);
}

// A degree field of the turn rows; true when the user changed it.
bool angle_field(WrapRow& row, std::string_view id, float& degrees, float limit) {
  row.next(kAngleFieldWidth);
  ImGui::SetNextItemWidth(kAngleFieldWidth);
  return ui::drag_float("", id, degrees, kAngleSpeed, -limit, limit, "%.1f°");
}

void camera_pitch_row(CameraTurn& turn, float step) {
  bool up = false, down = false, level = false;
  WrapRow row;
  button_with_hover(row, up, i18n::tr("▲"), "up", i18n::tr("Ngẩng lên"));
  button_with_hover(row, down, i18n::tr("▼"), "down", i18n::tr("Cúi xuống"));
  float degrees = turn.pitch_degrees();
  const bool typed = angle_field(row, "pitch", degrees, kPitchFieldLimit);
  button_with_hover(row, level, i18n::tr("Nhìn ngang"), "level", i18n::tr("Bỏ ngẩng / cúi: nhìn ngang tầm mắt"));
  if (up) turn.set_pitch(turn.camera.pitch + step);
  if (down) turn.set_pitch(turn.camera.pitch - step);
  if (typed) turn.set_pitch_degrees(degrees);
  if (level) turn.set_pitch(0.0f);
}

void camera_yaw_row(CameraTurn& turn, float step) {
  bool left = false, right = false, around = false;
  WrapRow row;
  button_with_hover(row, left, i18n::tr("◀"), "left", i18n::tr("Quay sang trái"));
  button_with_hover(row, right, i18n::tr("▶"), "right", i18n::tr("Quay sang phải"));
  float degrees = turn.yaw_degrees();
  const bool typed = angle_field(row, "yaw", degrees, kYawFieldLimit);
  button_with_hover(row, around, i18n::tr("180°"), "around", i18n::tr("Quay ngược lại phía sau"));
  if (left) turn.set_yaw(turn.camera.yaw - step);
  if (right) turn.set_yaw(turn.camera.yaw + step);
  if (typed) turn.set_yaw_degrees(degrees);
  if (around) turn.set_yaw(turn.camera.yaw + kPi);
}

void camera_roll_row(CameraTurn& turn, float step) {
  bool tilt_left = false, tilt_right = false, flip = false, straight = false;
  WrapRow row;
  button_with_hover(row, tilt_left, i18n::tr("⟲"), "tiltleft", i18n::tr("Nghiêng trái"));
  button_with_hover(row, tilt_right, i18n::tr("⟳"), "tiltright", i18n::tr("Nghiêng phải"));
  float degrees = turn.roll_degrees();
  const bool typed = angle_field(row, "roll", degrees, kRollFieldLimit);
  button_with_hover(row, flip, i18n::tr("Lật ngược"), "flip", i18n::tr("Xoay hình 180° (lộn ngược)"));
  button_with_hover(row, straight, i18n::tr("Thẳng hình"), "straight", i18n::tr("Bỏ nghiêng: hình đứng thẳng lại"));
  if (tilt_left) turn.camera.roll += step;
  if (tilt_right) turn.camera.roll -= step;
  if (typed) turn.set_roll_degrees(degrees);
  if (flip) turn.camera.roll += kPi;
  if (straight) turn.camera.roll = 0.0f;
}

// Three drag values for x, y, z on one line; true when one changed.
bool position_fields(std::string_view id, glm::vec3& value) {
  ui::IdScope scope(id);
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const float width = std::max((ImGui::GetContentRegionAvail().x - 2.0f * spacing) / 3.0f, 1.0f);
  static constexpr std::array<std::string_view, 3> kAxes{"x", "y", "z"};
  bool changed = false;
  for (int axis = 0; axis < 3; ++axis) {
    if (axis > 0) ui::same_line();
    ImGui::SetNextItemWidth(width);
    // min == max: the field has no bounds.
    changed |= ui::drag_float("", kAxes[axis], value[axis], kPositionSpeed, 0.0f, 0.0f, "%.2f");
  }
  return changed;
}

void camera_position_grid(CameraTurn& turn) {
  glm::vec3 eye = turn.eye;
  glm::vec3 target = turn.camera.target;
  bool edited = false;
  if (ImGui::BeginTable("campos", 2)) {
    ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("fields", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ui::text(i18n::tr("Máy quay (m)"));
    ImGui::TableNextColumn();
    edited |= position_fields("eye", eye);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ui::text(i18n::tr("Nhìn vào (m)"));
    ImGui::TableNextColumn();
    edited |= position_fields("target", target);
    ImGui::EndTable();
  }
  if (edited) turn.edit_position(eye, target);
}

}  // namespace

void CamerasTab::draw() {
  ui::strong(i18n::tr("Góc có sẵn — nhìn thẳng mặt sân khấu chính"));
  camera_preset_buttons();

  const bool pivot = ui::button(i18n::tr("⌖ Xoay quanh tâm sân khấu"), "pivot");
  session::Session& s = session_;
  if (pivot && s.scene) {
    const std::optional<project::Camera> front =
        stage::stage_preset(s.project, *s.scene, session::deck_top(*s.scene), 0);
    if (front) fly_to_(project::Camera::look_at(camera_.eye(), front->target, camera_.fov_y_deg));
  }

  ui::slider_float(i18n::tr("Ống kính (FOV°)"), "fov", camera_.fov_y_deg, 15.0f, 110.0f, "%.0f");

  if (ui::collapsing_header(i18n::tr("Xoay góc nhìn theo trục X · Y · Z"), "camturn", true)) camera_turn_section();

  ui::separator();
  ui::strong(i18n::tr("Góc đã lưu (phím 1–9)"));
  // The name field and its button come before the list: a view saved
  // lengthens the list under them, and they stay under the pointer.
  save_view_row();
  std::optional<std::size_t> fly;
  std::optional<std::size_t> remove;
  // The list comes from the project file and may be long: only the visible
  // rows are drawn.
  const std::size_t count = s.project.presets.size();
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(std::min<std::size_t>(count, INT32_MAX)));
  while (clipper.Step())
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
      saved_view_row(static_cast<std::size_t>(i), fly, remove);
  clipper.End();
  // The list changes only after it was walked; the flight reads the stored
  // camera before a removal can move it.
  if (fly) fly_to_(s.project.presets[*fly].camera);
  if (remove) s.project.presets.erase(s.project.presets.begin() + static_cast<std::ptrdiff_t>(*remove));

  ui::separator();
  ui::strong(i18n::tr("Điều khiển"));
  std::string help;
  for (const std::string_view line :
       {i18n::tr("• Kéo chuột trái: xoay quanh · Kéo chuột phải/giữa: dời"),
        i18n::tr("• Lăn chuột: zoom · W A S D / Q E: đi lại · giữ Shift: nhanh"),
        i18n::tr("• Double-click: đặt tâm xoay · Shift+click: chọn vật làm màn LED"),
        i18n::tr("• F / F11: toàn màn hình · Tab: ẩn bảng · 1–9: góc đã lưu")}) {
    if (!help.empty()) help += '\n';
    help += line;
  }
  ui::wrapped(help);
}

void CamerasTab::camera_preset_buttons() {
  session::Session& s = session_;
  std::optional<project::Camera> chosen;
  WrapRow row;
  if (s.scene) {
    const std::optional<float> deck = session::deck_top(*s.scene);
    for (std::size_t i = 0; i < stage::STAGE_PRESET_COUNT; ++i) {
      const std::string_view shown = i18n::tr(stage::STAGE_PRESET_NAMES[i]);
      row.next(button_width(shown));
      ui::IdScope scope("preset", i);
      if (ui::button(shown, "go"))
        if (auto preset = stage::stage_preset(s.project, *s.scene, deck, i)) chosen = preset;
    }
  }
  if (s.model && !s.model->scenes.empty()) {
    constexpr std::string_view kSceneButton = "Scene SketchUp";  // the model tool's own word
    row.next(button_width(kSceneButton));
    if (ui::button(kSceneButton, "skpscene"))
      if (auto scene_camera = s.model_camera()) chosen = scene_camera;
  }
  if (chosen) fly_to_(*chosen);
}

void CamerasTab::camera_turn_section() {
  turn_step_row(view_.turn_step);
  const float step = view_.turn_step * kRadians;
  CameraTurn turn(camera_);
  ui::wrapped(i18n::tr("Trục X (ngẩng / cúi)"));
  camera_pitch_row(turn, step);
  ui::wrapped(i18n::tr("Trục Z (quay trái / phải)"));
  camera_yaw_row(turn, step);
  ui::wrapped(i18n::tr("Trục Y (nghiêng hình)"));
  camera_roll_row(turn, step);
  turn.fold_roll();
  camera_position_grid(turn);
  ImGui::PushTextWrapPos(0.0f);  // the panel may be narrower than the line
  ui::weak(i18n::tr("Phím trong khung 3D: Z / C nghiêng hình (giữ Shift: nhanh). Góc đã xoay lưu được bằng "
                    "'+ Lưu góc hiện tại'."));
  ImGui::PopTextWrapPos();
  if (const std::optional<project::Camera> turned = turn_result(camera_, turn)) {
    camera_ = *turned;
    view_.flight.reset();
  }
}

void CamerasTab::saved_view_row(std::size_t index, std::optional<std::size_t>& fly,
                                std::optional<std::size_t>& remove) {
  const project::CameraPreset& preset = session_.project.presets[index];
  ui::IdScope scope("view", index);
  // The name is the user's: shown as it is, never translated.
  std::string shown = std::to_string(index + 1);
  shown += " · ";
  shown += preset.name;
  if (ui::button(shown, "go")) fly = index;
  ui::same_line();
  if (ui::button(i18n::tr("✖"), "remove")) remove = index;
}

void CamerasTab::save_view_row() {
  const std::string_view save = i18n::tr("+ Lưu góc hiện tại");
  const float field_width =
      ImGui::GetContentRegionAvail().x - button_width(save) - ImGui::GetStyle().ItemSpacing.x;
  ui::text_field("", "viewname", new_view_name_, std::max(field_width, 40.0f));
  ui::same_line();
  if (!ui::button(save, "saveview")) return;
  std::vector<project::CameraPreset>& presets = session_.project.presets;
  std::string name(util::trim(new_view_name_));
  if (name.empty()) name = i18n::tr_format("Góc {}", presets.size() + 1);
  presets.push_back(project::CameraPreset{std::move(name), camera_});
  new_view_name_.clear();
}

}  // namespace tarnis::app
