// The object editor's side of the shared undo history: steps
// record the project's screen list and edit layer, and undo or redo puts one
// back and tells the rest of the App what changed. The history's rules are in objects/undo.hpp;
// what each kind of edit pushes is in edit_ops.hpp.
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "app/work/object_editing.hpp"
#include "app/work/pixel_map_layout.hpp"

#include "app/edit_ops.hpp"
#include "app/notifier.hpp"
#include "session/session.hpp"

namespace tarnis::app {

namespace {

// The extra comps become `sources`, their receivers with them: comps past
// its end stop, changed ones restart, missing ones start. The screens were
// already put back as the step holds them and name the comps by number, so
// the renumbering a removal does to them is not kept.
void restore_comps(session::Session& s, std::vector<project::CompSource> sources) {
  if (s.project.extra_sources == sources) return;
  std::vector<project::ScreenConfig> screens = s.project.screens;
  while (s.project.extra_sources.size() > sources.size()) s.remove_comp(s.project.extra_sources.size() - 1);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (i >= s.project.extra_sources.size()) {
      s.add_comp(std::move(sources[i]));
    } else if (s.project.extra_sources[i] != sources[i]) {
      s.set_extra_source(i, std::move(sources[i]));
    }
  }
  s.project.screens = std::move(screens);
}

}  // namespace

void ObjectEditing::push_undo(std::string_view label) {
  const project::Project& p = c_.session.project;
  editor_.undo.push(label, c_.session.now(), p.screens, p.edits);
}

void ObjectEditing::push_undo_with_screens(std::string_view label, std::vector<project::ScreenConfig> screens_before) {
  editor_.undo.push_with_screens(label, c_.session.now(), std::move(screens_before), c_.session.project.edits);
}

objects::UndoSettings ObjectEditing::undo_settings() const {
  const project::Project& p = c_.session.project;
  return objects::UndoSettings{p.comp_size, p.resolume_xml, c_.layout.automatic(), std::nullopt};
}

void ObjectEditing::push_undo_with_settings(std::string_view label, objects::UndoSettings settings,
                                    std::optional<std::vector<project::ScreenConfig>> screens_before) {
  const project::Project& p = c_.session.project;
  if (screens_before) {
    editor_.undo.push_with_screens(label, c_.session.now(), std::move(*screens_before), p.edits, std::move(settings));
  } else {
    editor_.undo.push(label, c_.session.now(), p.screens, p.edits, std::move(settings));
  }
}

void ObjectEditing::undo_redo(bool redo) {
  session::Session& s = c_.session;
  objects::UndoSettings settings = undo_settings();
  // Kept for the way back only when the step holds a comp list itself.
  settings.extra_comps = s.project.extra_sources;
  std::optional<objects::UndoOutcome> done =
      editor_.undo.undo_redo(redo, s.project.screens, s.project.edits, c_.selected_screen, &settings);
  if (!done) return;
  c_.selected_screen = done->selected_screen;
  if (done->settings_changed) {
    // A followed file put back is read at its next check like any other;
    // one taken away is no longer followed.
    s.project.comp_size = settings.comp_size;
    s.project.resolume_xml = std::move(settings.resolume_xml);
    c_.layout.restore(settings.auto_pixel_map);
    if (settings.extra_comps) restore_comps(s, std::move(*settings.extra_comps));
  }
  // Even a step that restores only names or pictures changes what the
  // screens show; the test pattern draws the screens' outlines and names:
  // it follows the restored list, even when only a name or a rectangle
  // changed, and the comp it draws on when its size came back.
  follow_screens(c_.edits, done->changed()                                   ? ScreenTouch::Faces
                        : done->pattern_changed || done->settings_changed ? ScreenTouch::Outlines
                                                                          : ScreenTouch::Picture);
  editor_.cache.drop();
  c_.notifier.notify(std::move(done->toast));
}

void ObjectEditing::forget_undo_merge() { editor_.undo.forget_merge(); }

}  // namespace tarnis::app
