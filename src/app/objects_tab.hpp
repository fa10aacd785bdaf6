#pragma once
// The Objects tab: what is selected, the undo and tool buttons, the centre,
// heading and scale as numbers, nudges, the rows acting on the selection,
// the selection's materials, then the edited list and the object tree with
// its search. The edits themselves are the object editor's operations; the
// tab only draws and asks for them.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "app/objects_tab_rules.hpp"
#include "app/panel.hpp"
#include "project/edits.hpp"

namespace tarnis::project {
struct Camera;
}  // namespace tarnis::project
namespace tarnis::session {
class Session;
}  // namespace tarnis::session
namespace tarnis::skp {
struct SkpModel;
}  // namespace tarnis::skp

namespace tarnis::app {

class EditShell;
class Notifier;
class ObjectEditing;  // app/work/object_editing.hpp
struct ViewState;     // app/shell_records.hpp

class ObjectsTab : public Panel {
 public:
  // What the tab draws from and asks of.
  struct Context {
    session::Session& session;
    EditShell& edits;
    ObjectEditing& objects;
    Notifier& notifier;
    const project::Camera& camera;  // the view camera "🎯 Nhìn tới" flies from
    ViewState& view;                // the shared turn step
    // Starts the one camera flight from the view camera to its argument.
    std::function<void(const project::Camera&)> fly_to;
  };

  explicit ObjectsTab(Context context) : Panel("objects", LeftTab::Objects), c_(std::move(context)) {}
  // The tab's contents, once per frame while it is the left panel's tab.
  void draw() override;
  // The nudge step, the tree search and its hits (tests set the search).
  ObjectsTabState& state() { return state_; }
  // Another model, the sample stage or another project: the tree search
  // belongs to the model it searched.
  void reset_search();
  void on_message(PanelMessage message) override {
    if (message == PanelMessage::ObjectEditorCleared) reset_search();
  }

  // The last sections of the tab: the "Hiện tất cả" / "Bỏ hết chỉnh sửa"
  // row, the edited list and the object tree with its search.
  void object_tree_sections();
  // The rows of `definition`'s children in `model`; `path` (the
  // definition's instance) is used as a stack and left as it came.
  void object_tree(const skp::SkpModel& model, std::uint32_t definition, project::ObjectPath& path, int depth);
  // The colour picked for a material: one undo step, the model recoloured
  // at once without a rebuild.
  void recolour_material(const std::string& name, const project::EditColor& rgb);
  // The world-axis turns and mirrors of the selection.
  void object_axis_buttons();
  // `all_hidden`: every selected object is hidden (the button shows them).
  void object_actions(bool all_hidden);
  // The paint colour with "🎨 Tô màu" and "Bỏ tô".
  void object_paint_row();

 private:
  // Undo, redo and the three gizmo tools.
  void tool_buttons();
  // "▲ Cấp trên", "▼ Cấp dưới", "Bỏ chọn (Esc)" and "🎯 Nhìn tới".
  void level_buttons();
  // One material of the selection, `index` into the current model's
  // materials: its colour, name, picture removal and revert.
  void material_row(std::uint32_t index);
  void edit_buttons();
  void edited_list();
  void tree_section();
  // A group's header row: the open/close toggle and its selectable label.
  // True when the group is open.
  bool tree_row(const std::string& label, bool selected, const project::ObjectPath& path);
  void edited_object_row(const skp::SkpModel& model, const project::ObjectEdit& edit);
  void duplicate_row(const skp::SkpModel& model, const project::Duplicate& duplicate);
  void material_edit_row(const project::MaterialEdit& edit);
  // The hits of ObjectsTabState::tree_search_cache as selectable rows.
  void tree_search_hits();

  Context c_;
  ObjectsTabState state_;
};

}  // namespace tarnis::app
