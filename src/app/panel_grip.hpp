#pragma once
// The grip on a bottom panel's top edge, by which the user resizes it.

#include <imgui_internal.h>

namespace tarnis::app {

// A press-and-drag area over `box` on the current window's very edge (not
// clipped by its padding); whether it is held. The cursor shows a vertical
// resize while it is hovered.
bool top_edge_grip(const ImRect& box);

}  // namespace tarnis::app
