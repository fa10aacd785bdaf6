#pragma once
// The bottom panels (the pixel map, the timeline): a borderless window over
// their area, resized by a grip on its top edge.

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>

#include "app/layout.hpp"

namespace tarnis::app {

// A press-and-drag area over `box` on the current window's very edge (not
// clipped by its padding); whether it is held. The cursor shows a vertical
// resize while it is hovered.
bool top_edge_grip(const ImRect& box);

// The panel `id` over `region` (nothing when it has no area): its top edge
// sets `size` within min..max while dragged, then `content` draws inside.
void bottom_panel(const char* id, const AreaRect& region, ImGuiWindowFlags flags, float& size, float min, float max,
                  const std::function<void()>& content);

}  // namespace tarnis::app
