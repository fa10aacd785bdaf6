// The Lights tab's list of detected fixture types: one collapsing section
// per type, its header naming the type, its count and its DMX footprint
// (overlapping patches marked), opened by itself when the popup or the
// Detection window asks to reveal the type. The body is light_fixture_row.cpp's.
#include <imgui.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/light_type_rules.hpp"
#include "app/lights_tab_rules.hpp"
#include "app/list_helpers.hpp"
#include "app/ui.hpp"
#include "lights/fixture_types.hpp"

namespace tarnis::app {

void App::light_type_list(std::span<const std::string> overlapping, const std::optional<std::string>& reveal,
                          LightTabRequests& requests) {
  session::Session& s = session();
  if (!s.engine) return;
  lights::engine::LightEngine& engine = *s.engine;
  std::vector<project::TypeConfig>& types = s.project.lights.types;
  // The counts the tab made of every type's text this frame (lights_tab).
  const std::span<const std::uint32_t> channel_counts = lights_state->type_channel_counts.last_all();
  for (const LightTypeRow& row : light_type_rows(engine.groups, types, overlapping)) {
    project::TypeConfig& type = types[row.type];
    const lights::detect::FixtureGroup& group = engine.groups[row.group];
    const std::uint32_t channel_count =
        row.type < channel_counts.size() ? channel_counts[row.type] : lights::footprint(type);
    if (reveal && *reveal == type.key) ImGui::SetNextItemOpen(true);
    if (ui::collapsing_header(light_type_header(type, group, row.overlapping, channel_count),
                              indexed_id("ltype", row.group), false))
      light_fixture_row(type, engine.test_key, group, requests.not_light, row.group, channel_count);
  }
}

}  // namespace tarnis::app
