#pragma once
// The widgets' side of the Recorder (ui.hpp): what each widget logs while a
// test or a benchmark has one installed on this thread. For the widgets'
// own files only; a test installs its Recorder through ui.hpp and
// ui_recording.hpp.

#include <imgui.h>

#include <string_view>

#include "app/ui.hpp"

namespace tarnis::app::ui::detail {

// Whether every hover text is recorded, hovered or not (ui_recording.hpp).
bool every_hover_text();

// Where `shown` was drawn, with the clip rectangle of the window's draw list.
void record_place(std::string_view shown, ImVec2 min, ImVec2 max);
// Notes that the text recorded last was shortened to its room.
void mark_shortened();
void record_text(std::string_view shown);
// An item of `kind` spanning min to max, enabled as the items drawn now are.
void record(ItemKind kind, std::string_view shown, std::string_view id, ImVec2 min, ImVec2 max, bool selected);
// The same for the item ImGui drew last.
void record_last(ItemKind kind, std::string_view shown, std::string_view id, bool selected = false);

}  // namespace tarnis::app::ui::detail
