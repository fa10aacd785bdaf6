// The last sections of the Objects tab: the buttons acting on every edit,
// the list of edits with their revert buttons, and the object tree with its
// search. Rows select through ObjectEditing::select_path; model names are shown
// text, trimmed, never ids or formats.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <utility>

#include "app/objects_tab.hpp"
#include "app/edit_ops.hpp"
#include "app/objects/tree_search.hpp"
#include "app/objects_tab_rules.hpp"
#include "app/ui.hpp"
#include "app/wrap_row.hpp"
#include "app/work/object_editing.hpp"
#include "edits/path_index.hpp"
#include "i18n/i18n.hpp"
#include "session/session.hpp"
#include "skp/model.hpp"
#include "util/text.hpp"

namespace tarnis::app {

namespace {

// A level of the tree shows this many rows; the rest are found by search.
constexpr std::size_t kTreeRowsPerLevel = 400;
// Groups deeper than this are drawn as plain rows.
constexpr int kTreeMaxDepth = 30;
constexpr float kEditedListHeight = 200.0f;
constexpr float kTreeListHeight = 320.0f;

bool is_selected(const std::vector<project::ObjectPath>& selection, const project::ObjectPath& path) {
  return std::find(selection.begin(), selection.end(), path) != selection.end();
}

// ImGui 1.86 child windows size to a fixed height only: a scroll area at
// most `limit` high takes the content height its last frame measured
// (`limit` on its first frame), kept in the parent's storage under `key`.
float measured_height(ImGuiID key, float limit) {
  const float last = ImGui::GetStateStorage()->GetFloat(key, limit);
  return std::clamp(last, 1.0f, limit);
}
void store_height(ImGuiID key, float height) { ImGui::GetStateStorage()->SetFloat(key, height); }

}  // namespace

void ObjectsTab::reset_search() {
  state_.tree_search.clear();
  state_.tree_search_cache.reset();
}

void ObjectsTab::object_tree_sections() {
  edit_buttons();
  edited_list();
  tree_section();
}

void ObjectsTab::edit_buttons() {
  project::Edits& edits = c_.session.project.edits;
  const std::size_t count = edits.objects.size() + edits.duplicates.size() + edits.materials.size();
  WrapRow row;
  const std::string_view show_all = i18n::tr("Hiện tất cả");
  row.next(button_width(show_all));
  if (ui::button(show_all, "show_all")) {
    edit_objects(c_.edits, edits, i18n::key("Hiện tất cả"), [](project::Edits& e) {
      for (project::ObjectEdit& edit : e.objects) edit.hidden = false;
    });
    c_.objects.forget_selection_data();
  }
  ui::hover_text(i18n::tr("Hiện lại mọi vật đã ẩn"));
  const std::string_view undo_all = i18n::tr("Bỏ hết chỉnh sửa");
  row.next(button_width(undo_all));
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 128, 128, 255));
  const bool pressed = ui::button(undo_all, "undo_all", count != 0);
  ImGui::PopStyleColor();
  if (pressed) {
    edit_objects(c_.edits, edits, i18n::key("Bỏ hết chỉnh sửa"), [](project::Edits& e) {
      e.objects.clear();
      e.duplicates.clear();
      e.materials.clear();
    });
    c_.objects.clear_selection();
    c_.objects.forget_selection_data();
  }
}

void ObjectsTab::edited_list() {
  const session::Session& s = c_.session;
  const project::Edits& live = s.project.edits;
  const std::size_t count = live.objects.size() + live.duplicates.size() + live.materials.size();
  if (!ui::collapsing_header(i18n::tr_format("✏ Đã sửa ({})", count), "obj_edited", false)) return;
  if (count == 0) {
    ui::wrapped(i18n::tr("Chưa sửa gì — file .skp gốc không bị đụng tới, mọi thay đổi lưu trong project."));
    return;
  }
  const std::shared_ptr<const skp::SkpModel> model = s.model;
  const skp::SkpModel empty;
  const skp::SkpModel& labels = model ? *model : empty;
  const float row_height = ImGui::GetFrameHeightWithSpacing();
  const float height = std::min(row_height * static_cast<float>(count), kEditedListHeight);
  if (ImGui::BeginChild("obj_edited_sc", ImVec2(0.0f, height))) {
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(std::min<std::size_t>(count, INT32_MAX)), row_height);
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        // Each shown row draws from a copy of its entry: a row may change the
        // project's lists while the list is drawn. Only the shown rows are
        // copied, so a long list costs what the clipper shows.
        const project::Edits& now = c_.session.project.edits;
        const auto index = static_cast<std::size_t>(i);
        const std::size_t objects_n = now.objects.size();
        const std::size_t copies_n = now.duplicates.size();
        const ui::IdScope scope("edit", index);
        if (index < objects_n) {
          const project::ObjectEdit edit = now.objects[index];
          edited_object_row(labels, edit);
        } else if (index < objects_n + copies_n) {
          const project::Duplicate copy = now.duplicates[index - objects_n];
          duplicate_row(labels, copy);
        } else if (index < objects_n + copies_n + now.materials.size()) {
          const project::MaterialEdit material = now.materials[index - objects_n - copies_n];
          material_edit_row(material);
        }
      }
    }
  }
  ImGui::EndChild();
}

void ObjectsTab::edited_object_row(const skp::SkpModel& model, const project::ObjectEdit& edit) {
  project::Edits& edits = c_.session.project.edits;
  WrapRow row;
  const std::string label = objects::path_label(model, edit.path);
  row.next(ImGui::CalcTextSize(label.c_str(), label.c_str() + label.size()).x);
  if (ui::selectable(label, "link", false)) c_.objects.select_path(edit.path);
  std::string kinds;
  for (const std::string_view kind : objects::edit_kinds(edit)) {
    if (!kinds.empty()) kinds += ", ";
    kinds += i18n::tr(kind);
  }
  if (!kinds.empty()) {
    ui::same_line();
    ui::weak(kinds);
  }
  if (edit.deleted) {
    const std::string_view restore = i18n::tr("Lấy lại");
    row.next(button_width(restore));
    if (ui::button(restore, "restore")) {
      edit_objects(c_.edits, edits, i18n::key("Lấy lại vật"),
                   [&](project::Edits& e) { e.object_mut(edit.path).deleted = false; });
      c_.objects.forget_selection_data();
    }
  }
  row.next(button_width("↺"));
  if (ui::button("↺", "revert")) {
    edit_objects(c_.edits, edits, i18n::key("Về như file"), [&](project::Edits& e) {
      std::erase_if(e.objects, [&](const project::ObjectEdit& o) { return o.path == edit.path; });
    });
    c_.objects.forget_selection_data();
  }
  ui::hover_text(i18n::tr("Bỏ chỉnh sửa này"));
}

void ObjectsTab::duplicate_row(const skp::SkpModel& model, const project::Duplicate& duplicate) {
  WrapRow row;
  const std::string label = i18n::tr_format("📋 {} (bản sao)", objects::path_label(model, duplicate.source));
  row.next(ImGui::CalcTextSize(label.c_str(), label.c_str() + label.size()).x);
  if (ui::selectable(label, "link", false)) c_.objects.select_path(project::Edits::duplicate_path(duplicate));
  row.next(button_width("🗑"));
  if (ui::button("🗑", "delete")) {
    edit_objects(c_.edits, c_.session.project.edits, i18n::key("Xoá vật"),
                 [&](project::Edits& e) { e.remove_duplicate(duplicate.id); });
    c_.objects.forget_selection_data();
  }
  ui::hover_text(i18n::tr("Xoá bản sao"));
}

void ObjectsTab::recolour_material(const std::string& name, const project::EditColor& rgb) {
  edit_materials(c_.edits, c_.session.project.edits, i18n::key("Đổi màu vật liệu"),
                 [&](project::Edits& e) { e.material_mut(name).color = rgb; });
}

void ObjectsTab::material_edit_row(const project::MaterialEdit& edit) {
  WrapRow row;
  const std::string label = i18n::tr_format("🎨 vật liệu {}", util::trim(edit.name));
  row.next(ImGui::CalcTextSize(label.c_str(), label.c_str() + label.size()).x);
  ui::text(label);
  row.next(button_width("↺"));
  if (ui::button("↺", "revert")) {
    const std::string name = edit.name;
    project::Edits& edits = c_.session.project.edits;
    edit_materials(c_.edits, edits, i18n::key("Đổi màu vật liệu"), [&](project::Edits& e) {
      std::erase_if(e.materials, [&](const project::MaterialEdit& m) { return m.name == name; });
    });
  }
}

void ObjectsTab::tree_section() {
  // Open at first only when nothing is selected, then as the user left it
  // (a default-open flag would follow the selection until first toggled).
  ImGui::SetNextItemOpen(c_.objects.editor().selection.empty(), ImGuiCond_Once);
  if (!ui::collapsing_header(i18n::tr("🌳 Cây vật thể"), "obj_tree", false)) return;
  const std::shared_ptr<const skp::SkpModel> model = c_.session.model;
  ui::text("🔍");
  ui::same_line();
  const ImVec2 field = ImGui::GetCursorScreenPos();
  ui::text_field("", "tree_search", state_.tree_search, 180.0f);
  if (state_.tree_search.empty() && !ImGui::IsItemActive()) {
    // The hint ImGui's InputTextWithHint would draw, kept out of the id.
    const ImGuiStyle& style = ImGui::GetStyle();
    const std::string_view hint = i18n::tr("tìm theo tên / tag");
    ImGui::GetWindowDrawList()->AddText(ImVec2(field.x + style.FramePadding.x, field.y + style.FramePadding.y),
                                        ImGui::GetColorU32(ImGuiCol_TextDisabled), hint.data(),
                                        hint.data() + hint.size());
  }
  if (!model) return;
  const std::string query = objects::tree_query(state_.tree_search);
  const ImGuiID key = ImGui::GetID("obj_tree_sc");
  if (query.empty()) {
    // Typing the same query again later walks the model afresh.
    state_.tree_search_cache.reset();
    const float height = measured_height(key, kTreeListHeight);
    float content = height;
    if (ImGui::BeginChild("obj_tree_sc", ImVec2(0.0f, height))) {
      project::ObjectPath path;
      object_tree(*model, model->root, path, 0);
      content = ImGui::GetCursorPosY();
    }
    ImGui::EndChild();
    store_height(key, content);
    return;
  }
  std::vector<project::ObjectPath> deleted = objects::deleted_paths(c_.session.project.edits);
  std::optional<objects::TreeSearchCache>& cache = state_.tree_search_cache;
  if (!cache || cache->query != query || cache->deleted != deleted) {
    std::vector<objects::TreeHit> hits = objects::tree_search(*model, query, deleted).hits;
    cache = objects::TreeSearchCache{query, std::move(deleted), std::move(hits)};
  }
  tree_search_hits();
}

void ObjectsTab::tree_search_hits() {
  const std::vector<objects::TreeHit>& hits = state_.tree_search_cache->hits;
  if (hits.empty()) {
    ui::text(i18n::tr("Không thấy."));
    return;
  }
  const float row_height = ImGui::GetTextLineHeightWithSpacing();
  const float height = std::min(row_height * static_cast<float>(hits.size()), kTreeListHeight);
  if (ImGui::BeginChild("obj_tree_sc", ImVec2(0.0f, height))) {
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(hits.size()), row_height);
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        const objects::TreeHit& hit = hits[static_cast<std::size_t>(i)];
        const ui::IdScope scope("hit", static_cast<std::size_t>(i));
        if (ui::selectable(hit.label, "hit", is_selected(c_.objects.editor().selection, hit.path))) {
          project::ObjectPath path = hit.path;
          c_.objects.select_path(std::move(path));
        }
      }
    }
  }
  ImGui::EndChild();
}

void ObjectsTab::object_tree(const skp::SkpModel& model, std::uint32_t definition, project::ObjectPath& path,
                             int depth) {
  // The deleted paths, found once per drawing of the tree rather than by a
  // walk over every edit for every row; rows only select, so the edits stay
  // as they are while the tree is drawn.
  edits::PathIndex& deleted = state_.tree_deleted;
  if (depth == 0) edits::index_deleted(c_.session.project.edits, deleted);
  if (definition >= model.definitions.size() || !model.definitions[definition]) return;
  const std::vector<skp::SkpInstance>& children = model.definitions[definition]->instances;
  for (std::size_t k = 0; k < children.size(); ++k) {
    if (k == kTreeRowsPerLevel) {
      ui::weak(i18n::tr_format("… còn {} vật nữa (dùng ô tìm)", children.size() - kTreeRowsPerLevel));
      break;
    }
    const skp::SkpInstance& child = children[k];
    path.push_back(child.id);
    // A deleted object is listed with the edits, where it can be taken back.
    if (!deleted.empty() && deleted.contains(path)) {
      path.pop_back();
      continue;
    }
    {
      // The path's ids form the id stack: a group's open state is its path's.
      const ui::IdScope scope("o", static_cast<std::size_t>(child.id));
      const std::string label = objects::instance_label(model, child);
      const bool selected = is_selected(c_.objects.editor().selection, path);
      const bool group = child.definition < model.definitions.size() && model.definitions[child.definition] &&
                         !model.definitions[child.definition]->instances.empty() && depth <= kTreeMaxDepth;
      if (!group) {
        // Aligned with the labels of the groups beside it.
        ImGui::Indent(ImGui::GetTreeNodeToLabelSpacing());
        if (ui::selectable(label, "l", selected)) c_.objects.select_path(path);
        ImGui::Unindent(ImGui::GetTreeNodeToLabelSpacing());
      } else if (tree_row(label, selected, path)) {
        ImGui::Indent();
        object_tree(model, child.definition, path, depth + 1);
        ImGui::Unindent();
      }
    }
    path.pop_back();
  }
}

bool ObjectsTab::tree_row(const std::string& label, bool selected, const project::ObjectPath& path) {
  if (const ui::Recorder* r = ui::recorder(); r != nullptr && r->open_every_section) ImGui::SetNextItemOpen(true);
  const bool open = ImGui::TreeNodeEx("##open", ImGuiTreeNodeFlags_NoTreePushOnOpen | ImGuiTreeNodeFlags_AllowItemOverlap);
  ui::same_line();
  if (ui::selectable(label, "l", selected)) c_.objects.select_path(path);
  return open;
}

}  // namespace tarnis::app
