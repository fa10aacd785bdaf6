/*
 * Checks how the keys pressed in one frame become actions, given whether a text field has the
 * focus and whether the window is full screen. The keys go in as one list, and the result holds a
 * count of full screen toggles and a flag for each other action.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/pacing.hpp"

namespace tarnis::app {
namespace {

// The second field is the Ctrl state, the only difference between the two helpers.
KeyDown plain(Key key) { return {key, false, false}; }
KeyDown ctrl(Key key) { return {key, true, false}; }

// Escape counts only if the window would be full screen once the frame's F11 and F are applied. So
// F11 with Escape gives 2 toggles, as does F with Escape even when Escape comes first in the list.
// Repeated F presses count once.
TEST(ShortcutRules, FullScreenTogglesFromF11EscapeAndF) {
  struct Case {
    const char* what;
    std::vector<KeyDown> keys;
    bool text_focus, fullscreen;
    int toggles;
  };
  const Case cases[] = {
      {"F11 always", {plain(Key::F11)}, true, false, 1},
      {"F while typing", {plain(Key::F)}, true, false, 0},
      {"F", {plain(Key::F)}, false, false, 1},
      {"F repeats count once per frame", {plain(Key::F), plain(Key::F), plain(Key::F)}, false, false, 1},
      {"Ctrl+F is no F", {ctrl(Key::F)}, false, false, 0},
      {"Escape windowed", {plain(Key::Escape)}, false, false, 0},
      {"Escape in full screen, even typing", {plain(Key::Escape)}, true, true, 1},
      {"Escape after F11 in the same frame", {plain(Key::F11), plain(Key::Escape)}, false, false, 2},
      {"Escape with F windowed", {plain(Key::Escape), plain(Key::F)}, false, false, 2},
      {"F11 and F while typing", {plain(Key::F11), plain(Key::F)}, true, false, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shortcut_actions(c.keys, c.text_focus, c.fullscreen).fullscreen_toggles, c.toggles) << c.what;
  }
}

TEST(ShortcutRules, PlainKeysNeedNoTextFocusAndNoCtrlWhileChordsAlwaysAct) {
  const std::vector<KeyDown> keys = {plain(Key::Tab), plain(Key::V),  plain(Key::Space), plain(Key::P),
                                     plain(Key::K),   plain(Key::L),  ctrl(Key::S),      ctrl(Key::O)};
  ShortcutActions all;
  all.toggle_panels = all.switch_view = all.play_pause = all.fire_effects = all.screen_drop = all.next_lights = true;
  all.save = all.open = true;
  // The whole struct is compared, so an action that fires without being expected fails as well.
  EXPECT_EQ(shortcut_actions(keys, false, false), all);

  ShortcutActions typing;
  typing.save = typing.open = true;
  EXPECT_EQ(shortcut_actions(keys, true, false), typing);

  // S and O alone are letters; Ctrl+L and Ctrl+Tab are not the plain keys.
  const std::vector<KeyDown> others = {plain(Key::S), plain(Key::O), ctrl(Key::L), ctrl(Key::Tab), plain(Key::Other)};
  // An all-default result means that none of these keys did anything, full screen toggles
  // included.
  EXPECT_EQ(shortcut_actions(others, false, false), ShortcutActions{});
}

}  // namespace
}  // namespace tarnis::app
