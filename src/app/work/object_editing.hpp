#pragma once
// The object editor below its panels: the selection and its group context,
// what a click in the 3D view picks, the operations on the selection, the
// gizmo's running drag and the one undo history of the screens and the
// edit layer. The Objects tab, the tree, the gizmo, the select-object popup
// and the stage view's keys all ask for these; each operation changes the
// project's edit layer (the model itself never changes) through
// edit_objects, which records the undo step and asks for the new scene.
// The rules themselves are the pure functions of objects/*.hpp and
// pick_target.hpp; this service holds the state they work on.
//
// The operations live in per-area files:
//   work/object_selection.cpp   picks that select, the cached selection data
//   work/object_ops.cpp         move, delete, duplicate, hide, revert, paint
//   work/undo_redo.cpp          the undo steps and undo / redo
//   work/picking.cpp            the select-object popup's pick
//
// It reaches the rest of the program only through what it is handed when
// made (Context).

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include "app/navigation.hpp"
#include "app/objects/gizmo_rules.hpp"
#include "app/objects/selection.hpp"
#include "app/objects/undo.hpp"
#include "app/pick_target.hpp"
#include "project/camera.hpp"
#include "project/edits.hpp"
#include "project/screen.hpp"

namespace tarnis::session {
class Session;
}

namespace tarnis::app {

class EditShell;
class Notifier;
class PixelMapLayout;
enum class LeftTab;

// The object editor: the selection and its group context, the cached
// selection data, the gizmo mode, the paint colour and the undo history.
// Cleared together (ObjectEditing::clear) when another model, the sample
// stage or another project is opened.
struct ObjectEditor {
  std::vector<project::ObjectPath> selection;
  project::ObjectPath group_path;
  objects::SelectionCache cache;
  GizmoMode gizmo_mode = GizmoMode::Move;
  std::array<std::uint8_t, 3> paint_colour{230, 40, 40};
  objects::UndoHistory undo;
};

class ObjectEditing {
 public:
  // What the editor works on; every reference outlives the service.
  struct Context {
    session::Session& session;
    Notifier& notifier;
    // The undo steps' pushes and the follow-up of an edit.
    EditShell& edits;
    const project::Camera& camera;  // the view camera the picks look through
    // Cached selection data is recomputed when the scene's version changes.
    const std::uint64_t& scene_version;
    // Whether the composition layout is still the automatic one (an undo
    // setting).
    PixelMapLayout& layout;
    // The LED Screens tab's selected screen (a screen pick and an undo set it).
    std::optional<std::size_t>& selected_screen;
    // The left panel's tab, which a screen pick switches to LED Screens.
    LeftTab& left_tab;
    // Switches to a tab and shows the panels and the left panel.
    std::function<void(LeftTab)> show_tab;
    // The Objects tab's tree search goes with the model it searched.
    std::function<void()> reset_search;
  };

  explicit ObjectEditing(Context context);
  ObjectEditing(const ObjectEditing&) = delete;
  ObjectEditing& operator=(const ObjectEditing&) = delete;

  // ---- state the panels draw, and the calls that change it
  const ObjectEditor& editor() const { return editor_; }
  void set_gizmo_mode(GizmoMode mode) { editor_.gizmo_mode = mode; }
  void set_paint_colour(const std::array<std::uint8_t, 3>& colour) { editor_.paint_colour = colour; }
  // The selection and its group context become `next`.
  void set_selection(objects::SelectionState next);
  // Nothing selected; the group context stays.
  void clear_selection() { editor_.selection.clear(); }
  // Escape in the view: the selection goes, else the group context steps out.
  void escape_selection();
  // One group level out.
  void leave_group() { editor_.group_path.pop_back(); }
  // An edit changed what the selection holds: its data is computed again.
  void forget_selection_data() { editor_.cache.drop(); }
  // The running gizmo drag; none between drags.
  const std::optional<objects::GizmoDrag>& gizmo_drag() const { return gizmo_drag_; }
  void start_drag(objects::GizmoDrag drag) { gizmo_drag_ = std::move(drag); }
  // The running drag's transform so far.
  void drag_to(const glm::mat4& delta) { gizmo_drag_->delta = delta; }
  // Ends the drag and hands it over (none when none ran).
  std::optional<objects::GizmoDrag> take_drag() { return std::exchange(gizmo_drag_, std::nullopt); }
  // A committed move of the selection: its cached data moves with it until
  // the rebuild computes it again.
  void selection_moved(const glm::mat4& delta);
  // A rebuilt scene was installed: while a drag runs, the next input pass
  // hands the drag's instances of the new scene to the renderer again.
  void scene_installed() {
    if (gizmo_drag_) scene_reinstalled_ = true;
  }
  // Whether a scene was installed during the drag since the last ask.
  bool take_scene_reinstalled() { return std::exchange(scene_reinstalled_, false); }
  // The last select-object pick; the "Chọn vật thể" popup shows it while
  // present and closes by taking it.
  const std::optional<PickTarget>& pick_target() const { return pick_target_; }
  std::optional<PickTarget> take_pick_target() { return std::exchange(pick_target_, std::nullopt); }
  // The chain of placements `path` names in the session's model
  // (path_levels), and the name of the component a picked chain ends in
  // (picked_component_name); empty and none without a model. Both look
  // placements up through the index the service keeps, which a large
  // definition's first look-up fills.
  std::vector<PathLevel> levels_of(std::span<const std::uint64_t> path);
  std::optional<std::string> component_name(std::span<const PathLevel> levels);

  // ---- selection (work/object_selection.cpp)
  // A click at pixel (x, y) of the w × h view: picks on the GPU and changes
  // the selection (toggle: Ctrl/Cmd; enter: a double-click).
  void pick_object(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, bool toggle, bool enter);
  // Makes `path` the whole selection and shows the Objects tab.
  void select_path(project::ObjectPath path);
  // The selection's data, cached per selection and scene version.
  std::optional<objects::SelectionInfo> selection_info();
  objects::SelectionSources selection_sources() const;
  // Everything back to its state for a new model; the history's memory
  // bound stays.
  void clear();

  // ---- operations (work/object_ops.cpp)
  void transform_selected(const glm::mat4& transform, std::string_view label);
  void delete_selected();
  void duplicate_selected();
  void toggle_hide_selected();
  void revert_selected();
  // Paints the selection with `paint_colour`, or removes its paint.
  void paint_selected(bool paint);

  // ---- undo (work/undo_redo.cpp); edit_ops.hpp says what each push does
  void push_undo(std::string_view label);
  void push_undo_with_screens(std::string_view label, std::vector<project::ScreenConfig> screens_before);
  void forget_undo_merge();
  // The settings that a Resolume apply or follow changes beside the screens
  // (comp size, followed file, layout mode), as they are now.
  objects::UndoSettings undo_settings() const;
  // A step of a change that sets those settings too: `settings` and
  // `screens_before` as they were before it (the screen list as it is now
  // when none is given).
  void push_undo_with_settings(std::string_view label, objects::UndoSettings settings,
                               std::optional<std::vector<project::ScreenConfig>> screens_before = std::nullopt);
  void undo_redo(bool redo);

  // ---- picking in the view (work/picking.cpp)
  // A GPU pick at pixel (px, py) of the w × h view for the select-object
  // popup (Shift+click, secondary click, long touch at `pointer`, points).
  void pick_at_pixel(glm::vec2 pointer, std::uint32_t px, std::uint32_t py, std::uint32_t w, std::uint32_t h);
  // The light fixture of the picked chain `levels` (none without a light
  // engine or a match), with its patch from the project's fixture types.
  std::optional<FixtureHit> fixture_at_path(std::span<const PathLevel> levels) const;
  // The object path a non-zero, non-screen pick id names: a light body's
  // fixture's path or a scene instance's path. Ask right after the pick,
  // as the next frame replaces the renderer's tables.
  std::optional<std::span<const std::uint64_t>> picked_object_path(std::uint32_t id);

 private:
  // Reached by the tests and benchmarks that stage a selection, a pick or
  // an undo history.
  friend struct ObjectEditingTestAccess;

  Context c_;
  ObjectEditor editor_;
  std::optional<objects::GizmoDrag> gizmo_drag_;
  bool scene_reinstalled_ = false;
  std::optional<PickTarget> pick_target_;
  PlacementIndex pick_index_;
};

}  // namespace tarnis::app
