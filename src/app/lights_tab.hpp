#pragma once
// The Lights tab: the automatic rig, the stage lights' switch and source,
// whether DMX arrives, the network options, the display gains, the built-in
// show, and the fixture types with their patch.
//
// Clicks inside the fixture-type list only record requests; they are
// carried out after the list, so the list is never changed while it is
// drawn and the frame shows at most one toast.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/lights_tab_rules.hpp"
#include "app/panel.hpp"
#include "lights/detect.hpp"
#include "project/fixture_types.hpp"
#include "project/lights_config.hpp"

namespace tarnis::session {
class Session;
}  // namespace tarnis::session

namespace tarnis::app {

class Documents;  // app/work/documents.hpp
class EditShell;
class Notifier;

class LightsTab : public Panel {
 public:
  // `documents` runs the patch's CSV dialogs; `reveal_type` names a fixture
  // type whose section the tab opens once, then clears.
  LightsTab(session::Session& session, EditShell& edits, Documents& documents, Notifier& notifier,
            std::optional<std::string>& reveal_type)
      : Panel("lights", LeftTab::Lights), session_(session), edits_(edits), documents_(documents),
        notifier_(notifier), reveal_type_(reveal_type) {}
  // The tab's contents, once per frame while it is the left panel's tab.
  void draw() override;
  // The overlap memo and the counts kept between frames (tests read them).
  LightsTabState& state() { return state_; }
  // One collapsing section per fixture group of the light engine that has a
  // type; `overlapping` holds the keys of overlapping types, `reveal` the
  // key whose section opens on this frame.
  void light_type_list(std::span<const std::string> overlapping, const std::optional<std::string>& reveal,
                       LightTabRequests& requests);

 private:
  // The "Patch DMX" row: re-patch, CSV export and import.
  void patch_buttons(LightTabRequests& requests);
  // One fixture type's body; `index` is its group's place in the engine,
  // `test_key` the engine's type under test, `not_light` the tab's request,
  // `channel_count` the type's channel count (lights::footprint) already
  // made, so that a long channel text is not read again.
  void light_fixture_row(project::TypeConfig& type, std::optional<std::string>& test_key,
                         const lights::detect::FixtureGroup& group, std::optional<std::string>& not_light,
                         std::size_t index, std::uint32_t channel_count);

  session::Session& session_;
  EditShell& edits_;
  Documents& documents_;
  Notifier& notifier_;
  std::optional<std::string>& reveal_type_;
  LightsTabState state_;
};

// The built-in show section's body: it edits the project's `fx` in place.
void builtin_show_section(project::Effects& fx);
// The gobo name of `value` taken modulo 16, translated.
std::string_view gobo_combo(std::uint8_t value);

}  // namespace tarnis::app
