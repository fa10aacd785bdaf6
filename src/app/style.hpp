#pragma once
// The interface's dark style, scaled by the interface zoom.

struct ImGuiStyle;

namespace tarnis::app {

// ImGui's dark colours with the program's panel, window and background fills
// and its orange selection; sizes multiplied by `zoom`.
void apply_dark_style(ImGuiStyle& style, float zoom);

}  // namespace tarnis::app
