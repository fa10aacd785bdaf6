// Provisional forms: plain ImGui calls keyed by the id; the shown text is
// drawn as a label.
#include "app/ui.hpp"

#include <imgui.h>

#include <string>

namespace tarnis::app::ui {

namespace {
thread_local Recorder* g_recorder = nullptr;
std::string label(std::string_view shown, std::string_view id) {
  std::string s(shown);
  s += "###";
  s += id;
  return s;
}
}  // namespace

void Recorder::clear() {
  items.clear();
  texts.clear();
}
const RecordedItem* Recorder::find(std::string_view shown, std::optional<ItemKind> kind) const {
  for (const RecordedItem& item : items)
    if (item.shown == shown && (!kind || item.kind == *kind)) return &item;
  return nullptr;
}
const RecordedItem* Recorder::find_id(std::string_view id) const {
  for (const RecordedItem& item : items)
    if (item.id == id) return &item;
  return nullptr;
}
bool Recorder::drew(std::string_view text) const {
  for (const std::string& t : texts)
    if (t == text) return true;
  return false;
}

void set_recorder(Recorder* r) { g_recorder = r; }
Recorder* recorder() { return g_recorder; }

bool button(std::string_view shown, std::string_view id, bool) { return ImGui::Button(label(shown, id).c_str()); }
bool selectable(std::string_view shown, std::string_view id, bool selected, float width) {
  return ImGui::Selectable(label(shown, id).c_str(), selected, 0, ImVec2(width, 0.0f));
}
bool checkbox(std::string_view shown, std::string_view id, bool& value) {
  return ImGui::Checkbox(label(shown, id).c_str(), &value);
}
bool drag_float(std::string_view shown, std::string_view id, float& value, float speed, float min, float max,
                const char* format) {
  return ImGui::DragFloat(label(shown, id).c_str(), &value, speed, min, max, format);
}
bool slider_float(std::string_view shown, std::string_view id, float& value, float min, float max,
                  const char* format) {
  return ImGui::SliderFloat(label(shown, id).c_str(), &value, min, max, format);
}
bool slider_int(std::string_view shown, std::string_view id, int& value, int min, int max) {
  return ImGui::SliderInt(label(shown, id).c_str(), &value, min, max);
}
bool combo(std::string_view, std::string_view, std::size_t&, std::span<const std::string>) { return false; }
bool text_field(std::string_view, std::string_view, std::string&, float) { return false; }
bool collapsing_header(std::string_view shown, std::string_view id, bool default_open) {
  return ImGui::CollapsingHeader(label(shown, id).c_str(), default_open ? ImGuiTreeNodeFlags_DefaultOpen : 0);
}
bool released_after_edit() { return ImGui::IsItemDeactivatedAfterEdit(); }

void text(std::string_view shown) { ImGui::TextUnformatted(shown.data(), shown.data() + shown.size()); }
void text_coloured(std::string_view shown, Rgb) { text(shown); }
void strong(std::string_view shown) { text(shown); }
void weak(std::string_view shown) { text(shown); }
void wrapped(std::string_view shown) { text(shown); }
void hover_text(std::string_view) {}
void separator() { ImGui::Separator(); }
void same_line(float spacing) { ImGui::SameLine(0.0f, spacing); }

IdScope::IdScope(std::string_view literal, std::size_t index) {
  ImGui::PushID(literal.data(), literal.data() + literal.size());
  ImGui::PushID(static_cast<int>(index));
}
IdScope::IdScope(std::string_view literal) {
  ImGui::PushID(literal.data(), literal.data() + literal.size());
  ImGui::PushID(-1);
}
IdScope::~IdScope() {
  ImGui::PopID();
  ImGui::PopID();
}

}  // namespace tarnis::app::ui
