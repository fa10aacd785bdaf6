/*
 * Logs what widgets draw into the Recorder installed on the current thread and answers lookups on
 * that log. With none installed, the recording functions store nothing. An item's label goes into
 * both items and texts, so drew finds it as well as plain text, while placements are kept in a
 * list of their own. Entries pile up in call order until clear empties all three lists.
 */
#include "app/ui_recorder.hpp"
#include "app/ui_recording.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

namespace tarnis::app::ui {

namespace {

// Not owned: set_recorder must replace it before the Recorder is destroyed, or the next record
// call writes through a dangling pointer.
thread_local Recorder* g_recorder = nullptr;
thread_local bool g_every_hover_text = false;

bool enabled_now() { return (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0; }

}  // namespace

void Recorder::clear() {
  items.clear();
  texts.clear();
  placed.clear();
}
// The earliest recorded match wins when labels repeat. The pointer aims into items, so a later
// record or clear can invalidate it.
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
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

void set_recorder(Recorder* r) { g_recorder = r; }
Recorder* recorder() { return g_recorder; }
void record_every_hover_text(bool every) { g_every_hover_text = every; }

void record_last_item(ItemKind kind, std::string_view shown, std::string_view id, bool selected) {
  detail::record_last(kind, shown, id, selected);
}

namespace detail {

bool every_hover_text() { return g_every_hover_text; }

void record_place(std::string_view shown, ImVec2 min, ImVec2 max) {
  if (g_recorder == nullptr) return;
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 clip_min = list->GetClipRectMin();
  const ImVec2 clip_max = list->GetClipRectMax();
  g_recorder->placed.push_back(
      {std::string(shown), Rect{min.x, min.y, max.x, max.y}, Rect{clip_min.x, clip_min.y, clip_max.x, clip_max.y}});
}

void mark_shortened() {
  // Marks the newest placement, so it has to follow its own text's record_place before another
  // text is placed.
  if (g_recorder != nullptr && !g_recorder->placed.empty()) g_recorder->placed.back().shortened = true;
}

void record_text(std::string_view shown) {
  if (g_recorder != nullptr) g_recorder->texts.emplace_back(shown);
}

void record(ItemKind kind, std::string_view shown, std::string_view id, ImVec2 min, ImVec2 max, bool selected) {
  if (g_recorder == nullptr) return;
  const Rect rect{min.x, min.y, max.x, max.y};
  g_recorder->items.push_back(
      RecordedItem{kind, std::string(shown), std::string(id), rect, enabled_now(), selected});
  g_recorder->texts.emplace_back(shown);
}

void record_last(ItemKind kind, std::string_view shown, std::string_view id, bool selected) {
  record(kind, shown, id, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), selected);
}

}  // namespace detail

}  // namespace tarnis::app::ui
