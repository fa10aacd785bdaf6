#pragma once
// The Effects tab: the stage effects, the added LED-matrix row, the added
// rig and the lasers (the quick toolbar's "🎆" drop-down is effects_menu.hpp's).
// Most settings here change what the show build places, so they raise one
// change flag and the tab asks for one rebuild after its last row; the laser
// entries, the effect size and the laser override are read live and are
// only written.

#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "app/effects_rules.hpp"
#include "app/light_type_rules.hpp"
#include "app/panel.hpp"
#include "lights/detect.hpp"
#include "project/fixture_types.hpp"

namespace tarnis::session {
class Session;
}  // namespace tarnis::session

namespace tarnis::app {

class EditShell;

class EffectsTab : public Panel {
 public:
  EffectsTab(session::Session& session, EditShell& edits)
      : Panel("effects", LeftTab::Effects), session_(session), edits_(edits) {}
  // The tab's contents, once per frame while it is the left panel's tab.
  void draw() override;
  // The light engine's laser groups (none without an engine).
  std::vector<AutoLaser> auto_laser_list() const;

 private:
  // "💥 Bắn tất cả (P)" and one fire button per effect kind.
  void fire_effect_buttons();
  std::vector<LedMatrixRow> led_matrix_rows() const;

  session::Session& session_;
  EditShell& edits_;
  // Each laser group's type, kept while the keys stay: forty lasers would
  // otherwise walk the types forty times a frame.
  GroupTypeIndex group_types_;
};

// The laser groups among `groups`, in group order, the program's own marked.
std::vector<AutoLaser> auto_laser_filter(std::span<const lights::detect::FixtureGroup> groups);

}  // namespace tarnis::app
