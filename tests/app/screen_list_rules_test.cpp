/*
 * Checks what the screen list shows and how clicks change its selection, mostly through tables of
 * cases that state the input and the exact result. Row text is compared in Vietnamese and English,
 * so a small guard sets the global language and puts Vietnamese back when it goes out of scope.
 * Selection cases go through one helper that works on a copy and returns the state after a single
 * action. The remaining tests cover the area lookup, row highlighting, removal by index and the
 * count of screens that reach past the main comp.
 */
#include "app/screen_list_rules.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/i18n.hpp"
#include "scene/scene.hpp"

namespace tarnis::app {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The language is global state shared by the tests, so it must be put back even when a test leaves
// early. The destructor sets Vietnamese, not whatever was active before, so guards don't nest: an
// inner one would end the outer one's language.
class Language {
 public:
  explicit Language(std::string_view code) { i18n::set_language(code); }
  ~Language() { i18n::set_language("vi"); }
  // A copy would have a destructor of its own and put Vietnamese back while the first guard is
  // still in use.
  Language(const Language&) = delete;
  Language& operator=(const Language&) = delete;
};

project::ScreenConfig screen(std::string name, project::ScreenKind kind = project::ScreenKind::Led,
                             std::uint32_t input = 0) {
  project::ScreenConfig s;
  s.name = std::move(name);
  s.kind = kind;
  s.input = input;
  return s;
}

// The area is shown in whole square metres, 47.6 as 48, and one that is zero, negative or NaN
// reads as no faces. Tags follow only where they say something: a kind other than Led, then the
// comp for an input other than 0, counted from 1, so input 2 reads "comp 3".
TEST(ScreenRowText, AreaNameAndTagsInBothLanguages) {
  using K = project::ScreenKind;
  struct Case {
    project::ScreenConfig screen;
    float area;
    std::string vi;
    std::string en;
  };
  const std::vector<Case> cases{
      {screen("Wall"), 47.6f, "Wall  (48 m²)", "Wall  (48 m²)"},
      {screen("Wall"), 0.0f, "Wall  (không có mặt)", "Wall  (no faces)"},
      {screen("Wall"), kNaN, "Wall  (không có mặt)", "Wall  (no faces)"},
      {screen("Wall"), -3.0f, "Wall  (không có mặt)", "Wall  (no faces)"},
      {screen("Drop", K::Kabuki, 2), 12.2f, "Drop  (12 m²) · Kabuki · comp 3", "Drop  (12 m²) · Kabuki · comp 3"},
      {screen("Net", K::Gauze), 0.0f, "Net  (không có mặt) · Gauze", "Net  (no faces) · Gauze"},
      // The last input counts on past 32 bits instead of wrapping to comp 0.
      {screen("Far", K::Led, 4294967295U), 1.0f, "Far  (1 m²) · comp 4294967296",
       "Far  (1 m²) · comp 4294967296"},
      // A name is a value, never a template: braces and the template's own
      // words stay as they are.
      {screen("{} (không có mặt){tags}"), 0.0f, "{} (không có mặt){tags}  (không có mặt)",
       "{} (không có mặt){tags}  (no faces)"},
  };
  for (const Case& c : cases) {
    {
      // The inner block ends this guard before the English one is made, so its reset to Vietnamese
      // can't fall into the English check.
      const Language vi("vi");
      EXPECT_EQ(screen_row_text(c.screen, c.area), c.vi) << c.vi;
    }
    const Language en("en");
    EXPECT_EQ(screen_row_text(c.screen, c.area), c.en) << c.en;
  }
}

// The scene can hold fewer surfaces than the list has rows, so an index past its end gives 0
// instead of reading there.
TEST(ScreenRowArea, MissingSceneOrSurfaceIsZero) {
  scene::Scene scene;
  scene.screens.resize(2);
  scene.screens[1].area = 5.0f;
  EXPECT_EQ(screen_row_area(nullptr, 0), 0.0f);
  EXPECT_EQ(screen_row_area(&scene, 1), 5.0f);
  EXPECT_EQ(screen_row_area(&scene, 2), 0.0f);  // the scene lags the list
  // The largest index would wrap to 0 if the bounds check added one to it.
  EXPECT_EQ(screen_row_area(&scene, std::numeric_limits<std::size_t>::max()), 0.0f);
}

// One step of the selection: the state before, the action, the state after.
struct Selection {
  std::optional<std::size_t> primary;
  std::vector<std::size_t> multi;
  // Vectors compare element by element, so the expected groups fix the order of the members as
  // well as which ones they are.
  bool operator==(const Selection&) const = default;
};

enum class Act { Click, CtrlClick, SelectAll, Prune };

struct SelectionCase {
  std::string_view what;
  Selection before;
  Act act;
  std::size_t arg;  // the row clicked, or the row count for SelectAll / Prune
  Selection after;
};

// The state comes in by value because the functions under test change the primary and the group in
// place, and the table's row must stay as written.
Selection apply(Selection s, Act act, std::size_t arg, std::size_t count) {
  switch (act) {
    case Act::Click: click_screen_row(s.primary, s.multi, arg, count, false); break;
    case Act::CtrlClick: click_screen_row(s.primary, s.multi, arg, count, true); break;
    // Here arg is the number of rows and count is not used; the same goes for Prune.
    case Act::SelectAll: select_all_screens(s.primary, s.multi, arg); break;
    // Pruning is given only the group, so the primary stays as it was even if it is past the new
    // end.
    case Act::Prune: prune_multi_selection(s.multi, arg); break;
  }
  return s;
}

// Ctrl on a new row makes it primary and first brings the old primary into the group: primary 0
// and an empty group, then ctrl on 2, gives {0, 2}. Ctrl on a member takes it out but still makes
// it primary, so the primary need not be in the group. A primary of 20 is past the 8 rows and is
// not brought in. Select all drops stale members such as 7 and picks row 0 only when there is no
// primary.
TEST(ScreenSelection, ClickRules) {
  constexpr std::size_t kRows = 8;
  const std::vector<SelectionCase> cases{
      {"ctrl on 2 with 0 primary", {0, {}}, Act::CtrlClick, 2, {2, {0, 2}}},
      {"then ctrl on 5", {2, {0, 2}}, Act::CtrlClick, 5, {5, {0, 2, 5}}},
      {"ctrl on a member leaves the group, stays primary", {5, {0, 2, 5}}, Act::CtrlClick, 2, {2, {0, 5}}},
      {"ctrl on the primary itself", {5, {0, 2, 5}}, Act::CtrlClick, 5, {5, {0, 2}}},
      {"ctrl with no primary", {std::nullopt, {}}, Act::CtrlClick, 3, {3, {3}}},
      {"ctrl with a primary past the list", {20, {}}, Act::CtrlClick, 3, {3, {3}}},
      {"plain click after a group", {5, {0, 2, 5}}, Act::Click, 1, {1, {}}},
      {"select all without primary", {std::nullopt, {}}, Act::SelectAll, 3, {0, {0, 1, 2}}},
      {"select all keeps the primary", {2, {7}}, Act::SelectAll, 3, {2, {0, 1, 2}}},
      {"select all of nothing", {std::nullopt, {4}}, Act::SelectAll, 0, {std::nullopt, {}}},
      {"prune keeps order", {1, {5, 0, 9, 2, 3}}, Act::Prune, 3, {1, {0, 2}}},
  };
  for (const SelectionCase& c : cases) {
    EXPECT_EQ(apply(c.before, c.act, c.arg, kRows), c.after) << c.what;
  }
}

// A row is lit when it is the primary or a member of the group. Row 7 is not in the group and is
// lit as the primary alone.
TEST(ScreenSelection, RowHighlight) {
  const std::vector<std::size_t> multi{4, 1};
  EXPECT_TRUE(screen_row_selected(7, multi, 7));
  EXPECT_TRUE(screen_row_selected(7, multi, 1));
  EXPECT_FALSE(screen_row_selected(7, multi, 2));
  EXPECT_FALSE(screen_row_selected(std::nullopt, {}, 0));
}

TEST(RemoveScreens, KeepsTheOthersInOrder) {
  std::vector<project::ScreenConfig> screens;
  for (const char* name : {"a", "b", "c", "d", "e"}) screens.push_back(screen(name));
  // Out of order, repeated and past the end: only b and d go.
  const std::vector<std::size_t> doomed{3, 1, 3, 99};
  // The indices name places in the list as it was passed in. If each removal shifted the rest, b's
  // going would make index 3 mean e instead of d.
  remove_screens(screens, doomed);
  std::vector<std::string> names;
  for (const project::ScreenConfig& s : screens) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "c", "e"}));
}

}  // namespace
}  // namespace tarnis::app

namespace tarnis::app {
namespace {

// Screens placed from a 1920 × 1080 map on a 1280 × 720 comp.
TEST(ScreensOutsideComp, CountsTheEnabledScreensOfTheMainCompPastAnEdge) {
  // The rectangle is x, y, width, height, so a screen's far edge is the sum of two fields: 1000 +
  // 300 = 1300 is past 1280, while 0 + 1280 only touches the edge and counts as inside.
  const auto screen = [](std::array<float, 4> rect, bool enabled = true, std::uint32_t input = 0) {
    project::ScreenConfig s;
    s.rect = rect;
    s.enabled = enabled;
    s.input = input;
    return s;
  };
  const struct {
    const char* what;
    project::ScreenConfig screen;
    std::size_t outside;
  } cases[] = {
      {"inside, touching the far corner", screen({0, 0, 1280, 720}), 0},
      {"past the right edge", screen({1000, 0, 300, 100}), 1},
      {"past the bottom edge", screen({0, 700, 100, 21}), 1},
      {"left of the comp", screen({-1, 0, 10, 10}), 1},
      {"above the comp", screen({0, -0.5f, 10, 10}), 1},
      {"wholly outside", screen({1920, 0, 100, 100}), 1},
      {"switched off", screen({1000, 0, 1920, 1080}, false), 0},
      {"on another comp", screen({0, 0, 1920, 1080}, true, 1), 0},
  };
  std::vector<project::ScreenConfig> all;
  std::size_t total = 0;
  for (const auto& c : cases) {
    // A list of one screen shows which case went wrong; the total below could hide two errors that
    // cancel out.
    EXPECT_EQ(screens_outside_comp(std::vector{c.screen}, {1280, 720}), c.outside) << c.what;
    all.push_back(c.screen);
    total += c.outside;
  }
  EXPECT_EQ(screens_outside_comp(all, {1280, 720}), total);
  // On a larger comp the far edges fit, 1920 + 100 = 2020 being below 4000, but no comp size helps
  // a screen whose x or y is negative.
  EXPECT_EQ(screens_outside_comp(all, {4000, 4000}), 2u) << "the two left of and above the comp";
}

}  // namespace
}  // namespace tarnis::app
