// The Objects tab: what is selected, the undo and tool buttons, the centre,
// heading and scale as numbers, nudges, the shared action rows, the
// selection's materials, then the edited list and the object tree.
//
// The numeric fields are drawn over copies of values recomputed every frame;
// a change hands only the difference to transform_selected, so a field
// always shows the state after the last edit and never writes its own copy
// back into the model.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>

#include "app/objects_tab.hpp"
#include "app/edit_ops.hpp"
#include "app/objects/edit_ops.hpp"
#include "app/notifier.hpp"
#include "app/objects_tab_rules.hpp"
#include "app/shell_records.hpp"
#include "app/turn_step_row.hpp"
#include "app/ui.hpp"
#include "app/wrap_row.hpp"
#include "app/work/object_editing.hpp"
#include "i18n/i18n.hpp"
#include "session/session.hpp"
#include "util/text.hpp"

namespace tarnis::app {

namespace {

constexpr ui::Rgb kSelectionOrange{255, 140, 40};
// Indexed by axis number in step with kAxisLetters: 0 is X in red, 1 is Y in green, 2 is Z in
// blue.
constexpr std::array<ui::Rgb, 3> kAxisColours{ui::Rgb{235, 70, 70}, ui::Rgb{90, 200, 90}, ui::Rgb{80, 140, 255}};
constexpr std::array<std::string_view, 3> kAxisLetters{"X", "Y", "Z"};
// Metres. The nudge buttons move by whichever of these was picked last, held in state_.move_step.
constexpr std::array<float, 4> kMoveSteps{0.01f, 0.1f, 0.5f, 1.0f};
constexpr float kMaterialListHeight = 180.0f;

ImU32 colour_of(ui::Rgb c) { return IM_COL32(c.r, c.g, c.b, 255); }

// A drag field filling its grid cell, showing `value`; true when `value`
// is to be applied. Dragging applies at once. A number typed into the field
// (double click) applies once, when the typing ends (Enter, Tab, a click
// elsewhere; Escape brings back the shown value): applied keystroke by
// keystroke, "250" would first scale by 2 and "0.5" be refused at its "0".
// Once typing ends the field shows the state again, also after a refusal.
bool cell_drag(std::string_view id, float& value, float speed, float min, float max, const char* format,
               std::optional<TypedField>& typed) {
  // Moves to the next cell itself, so it must be called between BeginTable and EndTable, once per
  // cell.
  ImGui::TableNextColumn();
  ImGui::SetNextItemWidth(-FLT_MIN);
  const bool changed = ui::drag_float("", id, value, speed, min, max, format);
  // Must directly follow the drag field: ImGui reports the id of the last item submitted, and the
  // typing test below needs this field's id.
  const ImGuiID item = ImGui::GetItemID();
  const bool typing = ImGui::TempInputIsActive(item);
  const int frame = ImGui::GetFrameCount();
  // Typed text seen the frame before, for this very field.
  const bool was_typing = typed && typed->item == item && typed->frame + 1 >= frame;
  // One record serves all the cells, so it counts only for the item it names. Stamping the frame
  // here keeps it alive: a field last drawn typing in frame 100 can still finish in frame 101, but
  // if it is next drawn in frame 102 its old text is no longer applied.
  if (typing || was_typing) {
    if (!typed || typed->item != item) typed = TypedField{item, frame, value, false};
    typed->frame = frame;
    if (changed) {
      typed->value = value;
      typed->edited = true;
    }
  }
  // `value` may hold half a number here. The caller made it as a copy for this frame, so reporting
  // no change is enough to discard it.
  if (typing) return false;
  if (was_typing) {
    const TypedField ended = *typed;
    typed.reset();
    // The caller passes a freshly computed value every frame, so by the time typing ends the typed
    // number survives only in the record. A field opened and left without a change returns false
    // and nothing is applied.
    value = ended.value;
    return ended.edited;
  }
  return changed;
}

}  // namespace

// Runs top to bottom each frame, and buttons act as they are drawn. What a button may have changed
// is therefore read again below it: the selection after the tool buttons, and once more after the
// level buttons. Each early return for an empty selection still draws the object tree, so there is
// a place to pick from.
void ObjectsTab::draw() {
  session::Session& s = c_.session;
  if (!s.model) {
    ui::text(i18n::tr("Chưa mở file SKP."));
    return;
  }
  if (!s.source_model) return;
  const skp::SkpModel& current = *s.model;

  ui::weak_wrapped(i18n::tr("Bấm vào vật trong khung 3D để chọn · đúp chuột để vào trong group · Ctrl+bấm chọn thêm"));
  // Comes before the selection is read, so the rows below work with whatever an undo or redo
  // pressed here leaves selected.
  tool_buttons();
  ui::weak_wrapped(i18n::tr("Giữ Shift khi kéo: hít lưới (5 cm, 15°, 5 %)"));
  ui::separator();

  const ObjectEditor& editor = c_.objects.editor();
  const std::vector<project::ObjectPath> paths = objects::selected_paths(editor.selection, editor.selection);
  if (paths.empty()) {
    ui::wrapped(i18n::tr("Chưa chọn vật nào."));
    if (!editor.group_path.empty()) {
      ui::text(i18n::tr_format("Đang ở trong: {}", objects::path_label(current, editor.group_path)));
      ui::same_line();
      // Leaving the group keeps the selection, so the cache stays valid.
      if (ui::button(i18n::tr("▲ Ra ngoài"), "group_out")) c_.objects.leave_group();
    }
    ui::separator();
    object_tree_sections();
    return;
  }

  if (paths.size() == 1) {
    // Pushed and popped around the one label; ImGui keeps a style stack, and an unpopped colour
    // would tint everything drawn after it.
    ImGui::PushStyleColor(ImGuiCol_Text, colour_of(kSelectionOrange));
    ui::strong(objects::path_label(current, paths.front()));
    ImGui::PopStyleColor();
    const std::string tag = objtab::tag_of(current, paths.front());
    if (!tag.empty()) ui::text(i18n::tr_format("Tag: {}", tag));
  } else {
    ui::text_coloured(i18n::tr_format("{} vật đang chọn", paths.size()), kSelectionOrange);
  }
  level_buttons();
  ui::separator();

  // The level buttons may have changed the selection: read it again.
  const std::vector<project::ObjectPath> now_selected = objects::selected_paths(editor.selection, editor.selection);
  // Deselecting in the row above ends up here: without a selected path, the code below would have
  // no front() to read.
  if (now_selected.empty()) {
    object_tree_sections();
    return;
  }
  const std::optional<objects::SelectionInfo> info = c_.objects.selection_info();
  if (!info) {
    // A part of a moving head is not hidden: the light engine draws the
    // head in its place.
    const bool in_head = s.project.render.animate_fixtures && s.engine &&
                         objects::inside_light_head(s.engine->groups, s.engine->fixtures, now_selected);
    ui::wrapped(in_head ? i18n::tr("Phần này thuộc một đèn moving head mà bộ đèn vẽ thay cho model: chọn cả đèn "
                                   "để dời hay xoay.")
                        : i18n::tr("Vật đang ẩn hoặc đã xoá (không thấy trong 3D)."));
  } else {
    // Centre.
    const glm::dvec3 shown_centre(info->centre);
    // Float copies for the fields to write into. The comparison below starts from the same floats
    // widened to double, so an axis nobody touched compares exactly equal and contributes a
    // difference of exactly 0.
    std::array<float, 3> centre{info->centre.x, info->centre.y, info->centre.z};
    bool centre_changed = false;
    if (ImGui::BeginTable("obj_pos", 4)) {
      ImGui::TableNextColumn();
      ui::text(i18n::tr("Tâm (m)"));
      for (std::size_t i = 0; i < 3; ++i) {
        static constexpr std::array<std::string_view, 3> kIds{"pos_x", "pos_y", "pos_z"};
        // `|=` always evaluates its right side, so all three cells are drawn; with `||` the cells
        // after a changed one would vanish for that frame. Equal bounds of 0 mean no limit in
        // ImGui's drag fields.
        centre_changed |= cell_drag(kIds[i], centre[i], 0.01f, 0.0f, 0.0f, "%.3f", state_.typed);
      }
      ImGui::EndTable();
    }
    // Moves by the difference, not to a position: with a centre of (1, 2, 0.5) and 1.25 entered
    // for X, the difference is (0.25, 0, 0). Entering the shown number again does nothing and
    // gives no message; only a real move that is refused notifies.
    if (centre_changed) {
      const glm::dvec3 typed(centre[0], centre[1], centre[2]);
      if (typed != shown_centre && objtab::move_allowed(glm::vec3(typed - shown_centre))) {
        c_.objects.transform_selected(objtab::centre_move(shown_centre, typed), i18n::key("Dời vật"));
      } else if (typed != shown_centre) {
        c_.notifier.notify(i18n::deferred(objtab::kMoveRefused));
      }
    }

    // Offset, heading and scale of one object.
    if (now_selected.size() == 1) {
      const std::optional<objtab::ObjectValues> values =
          objtab::object_values(s.project.edits, *s.source_model, now_selected.front());
      // The offset's line keeps its room while the object stands where the
      // file put it: the first nudge must not push the rows below it (the
      // nudges themselves) away from the pointer.
      if (values && values->offset && objtab::offset_shown(*values->offset)) {
        const glm::dvec3 d = *values->offset;
        ui::text(i18n::tr_format("Dời so với file: {:+.3}, {:+.3}, {:+.3} m", d.x, d.y, d.z));
      } else {
        ImGui::Dummy(ImVec2(0.0f, ImGui::GetTextLineHeight()));
      }
      // Without values the heading and scale rows are left out, while the centre above and the
      // nudges below stay usable.
      if (values) {
        auto heading = static_cast<float>(values->heading);
        std::array<float, 3> scale{};
        for (std::size_t i = 0; i < 3; ++i) scale[i] = static_cast<float>(values->scale[i]);
        bool heading_changed = false;
        bool scale_changed = false;
        if (ImGui::BeginTable("obj_rot", 4)) {
          ImGui::TableNextColumn();
          ui::text(i18n::tr("Xoay (°)"));
          heading_changed = cell_drag("heading", heading, 0.5f, 0.0f, 0.0f, "%.1f°", state_.typed);
          ui::hover_text(i18n::tr("Hướng của vật nhìn từ trên xuống (quanh trục Z)"));
          // The heading fills only two of the four columns; without an explicit new row the scale
          // label would land in the third cell beside it.
          ImGui::TableNextRow();
          ImGui::TableNextColumn();
          ui::text(i18n::tr("Tỉ lệ (%)"));
          for (std::size_t i = 0; i < 3; ++i) {
            static constexpr std::array<std::string_view, 3> kIds{"scale_x", "scale_y", "scale_z"};
            // Percent, dragged between 1 and 10000, so a drag cannot reach zero or turn negative.
            // The resulting factors are still tested below before they are applied.
            scale_changed |= cell_drag(kIds[i], scale[i], 0.5f, 1.0f, 10000.0f, "%.1f%%", state_.typed);
          }
          ImGui::EndTable();
        }
        // Compared in the field's own precision: the shown value rounded to
        // float is not an edit.
        if (heading_changed && heading != static_cast<float>(values->heading))
          c_.objects.transform_selected(objtab::heading_turn(info->centre, static_cast<float>(values->heading), heading),
                                    i18n::key("Xoay vật"));
        if (scale_changed) {
          std::array<double, 3> shown{};
          std::array<double, 3> typed{};
          for (std::size_t i = 0; i < 3; ++i) {
            // Narrowed to float and widened again on purpose: the field held a float, and most
            // decimals, such as 110.1, differ between float and double. Compared with the raw
            // double, an untouched axis would look edited.
            shown[i] = static_cast<float>(values->scale[i]);
            typed[i] = scale[i];
          }
          const glm::vec3 factors = objtab::scale_factors(shown, typed);
          if (typed != shown && objtab::scale_factors_allowed(factors)) {
            // Scales about the centre, so the object grows or shrinks in place rather than
            // drifting away from where it stands.
            c_.objects.transform_selected(objects::scale_about_centre(info->centre, info->axes, factors),
                                      i18n::key("Tỉ lệ vật"));
          } else if (typed != shown) {
            c_.notifier.notify(i18n::deferred(objtab::kScaleRefused));
          }
        }
      }
    }

    // Nudges.
    {
      WrapRow row;
      const std::string_view label = i18n::tr("Dời theo bước");
      // The width is handed over before the item is drawn, because the choice to wrap has to be
      // made first. The text's end is passed explicitly since a string_view need not end in a zero
      // byte.
      row.next(ImGui::CalcTextSize(label.data(), label.data() + label.size()).x);
      ui::text(label);
      for (std::size_t i = 0; i < kMoveSteps.size(); ++i) {
        const std::string chip = fmt::format("{} m", kMoveSteps[i]);
        row.next(button_width(chip));
        // Every chip uses the id "chip"; the scope's index is what tells them apart.
        ui::IdScope scope("step", i);
        float& step = state_.move_step;
        // An exact float comparison works here because a chip stores the table's own constant,
        // which then matches itself the next frame.
        if (ui::selectable(chip, "chip", step == kMoveSteps[i]) && step != kMoveSteps[i]) step = kMoveSteps[i];
      }
    }
    {
      // Only noted in the loop and applied after it, so all six buttons are drawn before the model
      // is edited. With a step of 0.5, the Y minus button gives (0, -0.5, 0).
      std::optional<glm::vec3> nudge;
      WrapRow row;
      for (std::size_t axis = 0; axis < 3; ++axis) {
        for (const int sign : {-1, 1}) {
          const std::string shown = fmt::format("{}{}", kAxisLetters[axis], sign < 0 ? "\u2212" : "+");
          row.next(button_width(shown));
          ui::IdScope scope(sign < 0 ? "nudge_minus" : "nudge_plus", axis);
          ImGui::PushStyleColor(ImGuiCol_Text, colour_of(kAxisColours[axis]));
          const bool pressed = ui::button(shown, "nudge");
          ImGui::PopStyleColor();
          if (pressed) {
            glm::vec3 v(0.0f);
            v[static_cast<int>(axis)] = static_cast<float>(sign) * state_.move_step;
            nudge = v;
          }
        }
      }
      // Uses the same label key as the centre field. The undo history merges pushes of one label
      // closer together than 0.8 s and renews the time on each merge, so clicks at 0, 0.5 and 1.0
      // s can become one undo step.
      if (nudge) c_.objects.transform_selected(glm::translate(glm::mat4(1.0f), *nudge), i18n::key("Dời vật"));
    }

    turn_step_row(c_.view.turn_step);
    object_axis_buttons();
  }

  ui::separator();
  // Outside the info branch on purpose: these rows go by the selected paths, so an object that is
  // hidden in 3D still gets its actions.
  object_actions(objtab::all_hidden(s.project.edits, now_selected));
  object_paint_row();

  if (info && !info->materials.empty()) {
    if (ui::collapsing_header(i18n::tr_format("Vật liệu của vật ({})", info->materials.size()), "obj_mats", false)) {
      ui::weak_wrapped(i18n::tr("Đổi màu vật liệu = đổi mọi mặt dùng vật liệu đó trong cả file"));
      // The list is as tall as its rows up to the cap, then scrolls: at 23 pixels a row, 7 rows
      // take 161 and fit, while 8 would take 184 and are held to 180.
      const float content = static_cast<float>(info->materials.size()) * ImGui::GetFrameHeightWithSpacing();
      if (ImGui::BeginChild("obj_mats_sc", ImVec2(0.0f, std::min(content, kMaterialListHeight)))) {
        // Draws only the rows in view, which relies on all rows having the same height; a row that
        // wrapped onto a second line would upset the scrolling.
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(info->materials.size()));
        while (clipper.Step())
          for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            ui::IdScope scope("mat", static_cast<std::size_t>(i));
            // `info` is a local copy, so the loop can go on after a row's edit has replaced the
            // model; material_row checks each index against the model of that moment.
            material_row(info->materials[static_cast<std::size_t>(i)]);
          }
      }
      // ImGui wants EndChild whatever BeginChild returned, so it stands outside the `if`.
      ImGui::EndChild();
    }
  }
  ui::separator();
  object_tree_sections();
}

// Undo and redo presses are remembered while the row is drawn and carried out at the end, so every
// button in the row shows the same state of the history. The gizmo mode is switched at once.
void ObjectsTab::tool_buttons() {
  const ObjectEditor& editor = c_.objects.editor();
  const objects::UndoHistory& history = editor.undo;
  WrapRow row;
  row.next(button_width("↩"));
  const bool undo = ui::button("↩", "undo", !history.undo_steps().empty());
  ui::hover_text(i18n::tr("Hoàn tác (Ctrl+Z)"));
  row.next(button_width("↪"));
  const bool redo = ui::button("↪", "redo", !history.redo_steps().empty());
  ui::hover_text(i18n::tr("Làm lại (Ctrl+Shift+Z / Ctrl+Y)"));

  // Built anew each frame because its texts come from tr(), which has to be asked again for a
  // change of language to show.
  struct Tool {
    GizmoMode mode;
    std::string_view shown;
    std::string_view id;
    std::string_view hover;
  };
  const std::array<Tool, 3> tools{
      Tool{GizmoMode::Move, i18n::tr("↔ Dời"), "tool_move", i18n::tr("Kéo tay nắm X / Y / Z hoặc ô giữa (phím G)")},
      Tool{GizmoMode::Turn, i18n::tr("⟳ Xoay"), "tool_turn", i18n::tr("Kéo vòng quanh trục (phím R)")},
      Tool{GizmoMode::Scale, i18n::tr("⊞ Tỉ lệ"), "tool_scale",
           i18n::tr("Kéo ô ở đầu trục, ô giữa = đều (phím T)")},
  };
  for (const Tool& tool : tools) {
    row.next(button_width(tool.shown));
    const bool current = editor.gizmo_mode == tool.mode;
    // Pressing the tool that is already active does nothing, so the mode is set only when it
    // really changes.
    if (ui::selectable(tool.shown, tool.id, current) && !current) c_.objects.set_gizmo_mode(tool.mode);
    ui::hover_text(tool.hover);
  }
  if (undo) c_.objects.undo_redo(false);
  if (redo) c_.objects.undo_redo(true);
}

// Draws all four buttons first and acts afterwards, so a press never cuts the row short. With
// several objects selected, up and down start from the first path alone, and the result replaces
// the whole selection.
void ObjectsTab::level_buttons() {
  const std::string_view up = i18n::tr("▲ Cấp trên");
  const std::string_view down = i18n::tr("▼ Cấp dưới");
  const std::string_view deselect = i18n::tr("Bỏ chọn (Esc)");
  const std::string_view look = i18n::tr("🎯 Nhìn tới");

  WrapRow row;
  row.next(button_width(up));
  const bool up_pressed = ui::button(up, "level_up");
  ui::hover_text(i18n::tr("Chọn group chứa vật này"));
  row.next(button_width(down));
  const bool down_pressed = ui::button(down, "level_down");
  ui::hover_text(i18n::tr("Chọn phần bên trong (hoặc đúp chuột vào vật)"));
  row.next(button_width(deselect));
  const bool deselect_pressed = ui::button(deselect, "deselect");
  row.next(button_width(look));
  const bool look_pressed = ui::button(look, "look_at");

  const ObjectEditor& editor = c_.objects.editor();
  const std::vector<project::ObjectPath> paths = objects::selected_paths(editor.selection, editor.selection);
  if (paths.empty()) return;
  std::optional<objects::SelectionState> next;
  if (up_pressed) next = objtab::level_up(paths.front());
  if (down_pressed && c_.session.model) next = objtab::level_down(*c_.session.model, paths.front());
  // Empties the selection but keeps the group that was entered; leaving the group is a separate
  // button in draw().
  if (deselect_pressed) next = objects::SelectionState{{}, editor.group_path};
  if (next) {
    c_.objects.set_selection(std::move(*next));
  }
  // Skipped when the selection changes in the same pass. An object without selection info, such as
  // a hidden one, has no box to look at, so the camera stays where it is.
  if (look_pressed && !next) {
    if (const std::optional<objects::SelectionInfo> info = c_.objects.selection_info())
      c_.fly_to(objtab::look_at_box(c_.camera, info->centre, info->min, info->max));
  }
}

// One row: colour box, name, and buttons to drop the picture or go back to the file. `index`
// refers to the current model, while edits are stored by material name, so the name links the
// current material, the file's material and the edit entry. Presses are applied after the row is
// drawn, one at most, a colour change first.
void ObjectsTab::material_row(std::uint32_t index) {
  session::Session& s = c_.session;
  // The index comes from a list gathered earlier in the frame and may be past the end if another
  // row's edit has since replaced the model.
  if (!s.model || !s.source_model || index >= s.model->materials.size()) return;
  // The model is replaced when an edit applies: keep what is read after it.
  const std::shared_ptr<const skp::SkpModel> model = s.model;
  const skp::SkpMaterial& material = model->materials[index];
  const auto file_material = std::ranges::find_if(
      s.source_model->materials, [&](const skp::SkpMaterial& m) { return m.name == material.name; });
  // A material that the source file does not have under this name gets no row.
  if (file_material == s.source_model->materials.end()) return;

  std::array<float, 3> colour{};
  for (int i = 0; i < 3; ++i) colour[static_cast<std::size_t>(i)] = static_cast<float>(material.color[i]) / 255.0f;
  constexpr ImGuiColorEditFlags kFlags =
      ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel | ImGuiColorEditFlags_NoAlpha;
  // The id is the same in every row; the scope opened around the call keeps the rows apart.
  const bool recoloured = ImGui::ColorEdit3("##matcolour", colour.data(), kFlags);
  ui::same_line();
  ui::text(util::trim(material.name));
  bool drop_picture = false;
  // Offered only while both the current material and the file's have a picture, so it goes away
  // once the current one has none.
  if (material.texture && file_material->texture) {
    ui::same_line();
    drop_picture = ui::button(i18n::tr("bỏ ảnh"), "no_picture");
    ui::hover_text(i18n::tr("Vật liệu có ảnh (texture): bỏ ảnh để thấy màu"));
  }
  bool revert = false;
  if (s.project.edits.material(material.name) != nullptr) {
    ui::same_line();
    revert = ui::button("↺", "revert");
    ui::hover_text(i18n::tr("Về như file"));
  }

  if (recoloured) {
    // Rounds rather than truncates: 100 / 255 * 255 may come out slightly under 100 in float, and
    // truncation would turn it into 99, shifting channels the user never touched. The clamp keeps
    // the cast within 0 to 255.
    project::EditColor rgb{};
    for (std::size_t i = 0; i < 3; ++i)
      rgb[i] = static_cast<std::uint8_t>(std::round(std::clamp(colour[i], 0.0f, 1.0f) * 255.0f));
    recolour_material(material.name, rgb);
  } else if (drop_picture) {
    edit_materials(c_.edits, s.project.edits, i18n::key("Bỏ ảnh vật liệu"),
                   [&](project::Edits& e) { e.material_mut(material.name).no_texture = true; });
  } else if (revert) {
    // Removes the material's whole entry, so a dropped picture comes back together with the
    // colour.
    edit_materials(c_.edits, s.project.edits, i18n::key("Đổi màu vật liệu"), [&](project::Edits& e) {
      std::erase_if(e.materials, [&](const project::MaterialEdit& m) { return m.name == material.name; });
    });
  }
}

}  // namespace tarnis::app
