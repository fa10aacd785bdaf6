#pragma once
// The Tag tab: the model's tags, each with a tick box, a search over their
// names and the shortcuts that set many tags at once.

#include <string>
#include <unordered_map>

#include "app/panel.hpp"
#include "app/tag_rules.hpp"

namespace tarnis::skp {
struct SkpModel;
struct SkpTag;
}  // namespace tarnis::skp

namespace tarnis::session {
class Session;
}  // namespace tarnis::session

namespace tarnis::app {

class EditShell;

class TagTab : public Panel {
 public:
  TagTab(session::Session& session, EditShell& edits) : Panel("tag", LeftTab::Tag), session_(session), edits_(edits) {}
  // The tab's contents, once per frame while it is the left panel's tab.
  void draw() override;
  // The search and the list kept per model (tests set the search).
  TagTabState& state() { return state_; }

 private:
  // The "🔍" row bound to the search.
  void search_row();
  // "Hiện tất cả" and "Như file SKP"; `hidden` is the project's tag_hidden.
  void reset_buttons(const skp::SkpModel& model, std::unordered_map<std::string, bool>& hidden, bool& changed);
  // "Theo Scene:" and one button per scene of the model.
  void scene_row(const skp::SkpModel& model, std::unordered_map<std::string, bool>& hidden, bool& changed);
  // One tag's tick box, and "LED" beside it for a screen tag.
  void tag_row(bool ticked, const skp::SkpTag& tag, std::unordered_map<std::string, bool>& hidden, bool& changed,
               bool screen_tag);

  session::Session& session_;
  EditShell& edits_;
  TagTabState state_;
};

}  // namespace tarnis::app
