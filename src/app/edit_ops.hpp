#pragma once
// What an edit implies, in one place. A panel or a self-test command that
// changes the project calls one of the operations below instead of pushing
// undo steps and asking for rebuilds itself, so the same change always has
// the same undo step and the same follow-up, whoever makes it:
//
//   operation         undo step                          then
//   edit_objects      the project before the change      the layer pruned, a new scene
//   edit_materials    the project before the change      the recoloured model installed at once
//   edit_screens      before the change, a step alone    what the ScreenTouch asks
//   screens_edited    the caller's copy from before      what the ScreenTouch asks
//   follow_screens    none                               what the ScreenTouch asks
//   settings_changed  none (the history holds only the   a new scene
//                     screen list and the edit layer)
//
// For example, a button that hides the selection:
//   edit_objects(app, project.edits, i18n::key("Ẩn / hiện vật"), [&](project::Edits& e) { hide(e, paths); });
// and a panel that turned pictures in place, holding the list from before:
//   screens_edited(app, i18n::key("Xoay hình màn LED"), std::move(before), ScreenTouch::Picture);
// A label is a key: the undo toast translates it when it is shown.
//
// Rules a reader needs before adding one:
// - The step is pushed before the change (or from the caller's copy made
//   before it): undo must bring back what was there.
// - A new scene is asked only when the show build reads what changed; the
//   pictures on the screens are bound again whenever the screen list or the
//   composition size changed (cheap, and every screen field shows somewhere).
// - App state beyond the shell (selection, caches, the automatic pixel map
//   flag) stays with the caller: these functions know only the shell.

#include <string_view>
#include <utility>
#include <vector>

#include "project/edits.hpp"
#include "project/screen.hpp"

namespace tarnis::app {

// The App's side of an edit: each call is one effect outside the project
// document. The App is one; tests record the calls.
class EditShell {
 public:
  virtual ~EditShell() = default;
  // A step holding the project's screen list and edit layer as they are now
  // (pushes with the same label close together merge into one step).
  virtual void push_undo(std::string_view label) = 0;
  // A step holding `before` as the screen list, for a change already made.
  virtual void push_undo_with_screens(std::string_view label, std::vector<project::ScreenConfig> before) = 0;
  // The next push makes a step of its own.
  virtual void forget_undo_merge() = 0;
  // The next frame rebuilds the scene; a build already running is dropped
  // when it ends (the view may already show the edit it lacks).
  virtual void request_rebuild() = 0;
  // The screens take their pictures from the comps again (layout, turns,
  // masks, brightness).
  virtual void rebind_screen_textures() = 0;
  // The test-pattern comps draw the screens' outlines and names again.
  virtual void refresh_test_patterns() = 0;
  // The model with the material edits applied replaces the shown one
  // without a rebuild (the edit layer is pruned first).
  virtual void apply_material_edits() = 0;
};

// What a change to the screens touched, each level including the ones
// before it.
enum class ScreenTouch {
  Picture,   // how a picture sits on its faces (turn, mirror, masks, brightness): bound again
  Outlines,  // what the test patterns draw (rects, names, comps, on/off): and the patterns redone
  Faces,     // which faces are screens or how they face: and a new scene
};

// The follow-up of a screen change, without an undo step.
void follow_screens(EditShell& shell, ScreenTouch touch);

// The screen list changed in place; `before` is the caller's copy of it
// from before the change.
void screens_edited(EditShell& shell, std::string_view label, std::vector<project::ScreenConfig> before,
                    ScreenTouch touch);

// A screen change that is a step of its own (never merged with the last
// push nor with the next): `change` runs between the step and the follow-up.
template <class Change>
void edit_screens(EditShell& shell, std::string_view label, ScreenTouch touch, Change&& change) {
  shell.forget_undo_merge();
  shell.push_undo(label);
  shell.forget_undo_merge();
  std::forward<Change>(change)();
  follow_screens(shell, touch);
}

// The object layer (hide, delete, move, paint, copy, revert): `change`
// edits `edits`, which is then pruned, and a new scene is asked.
template <class Change>
void edit_objects(EditShell& shell, project::Edits& edits, std::string_view label, Change&& change) {
  shell.push_undo(label);
  std::forward<Change>(change)(edits);
  edits.prune();
  shell.request_rebuild();
}

// A material's colour or picture: only materials upload again, the scene's
// geometry stays.
template <class Change>
void edit_materials(EditShell& shell, project::Edits& edits, std::string_view label, Change&& change) {
  shell.push_undo(label);
  std::forward<Change>(change)(edits);
  shell.apply_material_edits();
}

// A project setting outside the screen list and the edit layer that the
// show build reads (tags, render, lights, effects, audience, detection).
inline void settings_changed(EditShell& shell) { shell.request_rebuild(); }

}  // namespace tarnis::app
