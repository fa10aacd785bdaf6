#pragma once
// The Lights tab's rules without widgets: the status line, the automatic
// rig's notice and the actions the tab defers to the end of its frame.

#include <optional>
#include <string>

namespace tarnis::app {

// What the user asked of the Lights tab in one frame; carried out after
// the fixture-type list so that the list is never changed while drawn.
struct LightTabRequests {
  bool repatch = false;
  bool export_csv = false;
  bool import_csv = false;
  std::optional<std::string> not_light;  // a component name, up to its first "#"
};

}  // namespace tarnis::app
