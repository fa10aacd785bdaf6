// The follow-ups of screen changes; the other operations are small enough
// to live in the header beside their table.
#include "app/edit_ops.hpp"

namespace tarnis::app {

void follow_screens(EditShell& shell, ScreenTouch touch) {
  shell.rebind_screen_textures();
  if (touch == ScreenTouch::Faces) shell.request_rebuild();
  if (touch != ScreenTouch::Picture) shell.refresh_test_patterns();
}

void screens_edited(EditShell& shell, std::string_view label, std::vector<project::ScreenConfig> before,
                    ScreenTouch touch) {
  shell.push_undo_with_screens(label, std::move(before));
  follow_screens(shell, touch);
}

}  // namespace tarnis::app
