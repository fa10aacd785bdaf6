#pragma once
// The LED map's part of the pixel map panel that needs no App: the two
// toggles of the header.

namespace tarnis::project {
struct Project;
}

namespace tarnis::app {

class WrapRow;

// The main comp shows the LED map's own picture.
bool map_projected(const project::Project& project);

// A separator, then the toggles "Map" on `show_map` and "🖱 Gán theo map"
// on `assign_mode` (with its hover text), in the header's row.
void map_toggles(WrapRow& row, bool& show_map, bool& assign_mode);

}  // namespace tarnis::app
