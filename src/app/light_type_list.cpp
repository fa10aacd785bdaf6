// The Lights tab's list of detected fixture types: one collapsing section
// per type, its header naming the type, its count and its DMX footprint
// (overlapping patches marked), opened by itself when the popup or the
// Detection window asks to reveal the type. The body is light_fixture_row.cpp's.
#include <imgui.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/lights_tab.hpp"
#include "app/light_type_rules.hpp"
#include "app/lights_tab_rules.hpp"
#include "app/list_helpers.hpp"
#include "app/ui.hpp"
#include "lights/fixture_types.hpp"
#include "session/session.hpp"

namespace tarnis::app {

namespace {
constexpr std::size_t kFewOverlaps = 16;
}  // namespace

void LightsTab::light_type_list(std::span<const std::string> overlapping, const std::optional<std::string>& reveal,
                                LightTabRequests& requests) {
  session::Session& s = session_;
  if (!s.engine) return;
  lights::engine::LightEngine& engine = *s.engine;
  std::vector<project::TypeConfig>& types = s.project.lights.types;
  // The counts the tab made of every type's text this frame (lights_tab).
  const std::span<const std::uint32_t> channel_counts = state_.type_channel_counts.last_all();
  // Kept between frames rather than hashed again: the list is drawn every
  // frame over hundreds of types.
  const std::span<const std::size_t> type_of_group = state_.group_types.of(engine.groups, types);
  // Few types overlap at once; a set only where many do.
  std::unordered_set<std::string_view> overlap_set;
  if (overlapping.size() > kFewOverlaps) overlap_set.insert(overlapping.begin(), overlapping.end());
  const auto overlaps = [&](std::string_view key) {
    if (overlapping.size() > kFewOverlaps) return overlap_set.contains(key);
    return std::find(overlapping.begin(), overlapping.end(), key) != overlapping.end();
  };
  for (std::size_t g = 0; g < type_of_group.size(); ++g) {
    if (type_of_group[g] >= types.size()) continue;
    const LightTypeRow row{g, type_of_group[g], overlaps(engine.groups[g].key)};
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
