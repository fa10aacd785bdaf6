#pragma once
// The Audience tab: the 3D audience's settings beside what the last show
// build found, then the singers and dancers (performers_section.cpp).

#include <cstddef>
#include <optional>

#include "app/audience_rules.hpp"
#include "app/panel.hpp"
#include "project/audience.hpp"

namespace tarnis::session {
class Session;
}  // namespace tarnis::session

namespace tarnis::app {

class EditShell;
struct ViewState;  // app/shell_records.hpp

class AudienceTab : public Panel {
 public:
  // `view` holds the performer the next click on the stage view places.
  AudienceTab(session::Session& session, EditShell& edits, ViewState& view)
      : Panel("audience", LeftTab::Audience), session_(session), edits_(edits), view_(view) {}
  // The tab's contents, once per frame while it is the left panel's tab.
  void draw() override;
  // The singers and dancers; sets `changed` when the performers must be
  // placed again (the Audience tab applies it once per frame).
  void performers_section(bool& changed);
  // The count of crowd placements the tab made (tests read it).
  AudienceTabState& state() { return state_; }

 private:
  // The "Xếp người:" row; sets `changed` when the placement changes.
  void crowd_layout_combo(bool& changed);
  // The lightstick "Kiểu:" row (the tab compares the mode before and after).
  void lightstick_mode_combo();
  // The hand-placed list's buttons ("➕ Thêm người", "↺ Xếp tự động").
  void performer_list(bool& changed);
  // The body of custom performer `index`'s row; its delete button only
  // records `remove`, carried out after the last row.
  void performer_row(project::Performer& performer, std::size_t index, bool& changed,
                     std::optional<std::size_t>& remove);

  session::Session& session_;
  EditShell& edits_;
  ViewState& view_;
  AudienceTabState state_;
};

}  // namespace tarnis::app
