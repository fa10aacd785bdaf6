/*
 * Checks the helpers behind the screen tab that find screens without faces, compare and update a
 * kept copy of the list, reuse row texts and choose the screens a turn applies to. The tables give
 * each case its input and its exact result. Two tests also compare storage addresses, since a
 * helper that rebuilt everything on each call would still give equal values. The kept copy and the
 * kept texts carry state from call to call, so there the order of the calls is part of what is
 * checked.
 */
#include "app/screen_tab.hpp"

#include <gtest/gtest.h>

#include <array>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "app/screen_list_rules.hpp"
#include "i18n/i18n.hpp"
#include "project/screen.hpp"
#include "scene/scene.hpp"

namespace tarnis::app {
namespace {

using Indices = std::vector<std::size_t>;

// A surface is empty when its area is zero or less. The -0.0 at index 5 equals zero and counts,
// the -1 at index 3 counts too, and the NaN at index 2 fails every comparison and is left out.
TEST(EmptyScreenIndices, RangeAndAreas) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  scene::Scene scene;
  // Surfaces 0..5: faces, none, NaN, negative, faces, none.
  for (const float area : {4.0f, 0.0f, kNaN, -1.0f, 0.5f, -0.0f}) {
    scene::ScreenSurface surface;
    surface.area = area;
    scene.screens.push_back(surface);
  }
  struct Case {
    std::string_view what;
    std::size_t first;
    std::size_t end;
    Indices expected;
  };
  // The range takes in first and leaves out end, and is cut at the number of surfaces: 2..40 over
  // six surfaces looks at 2..5 and finds 3 and 5. A first at or past the end gives nothing, so the
  // length must not be worked out as an unsigned end - first.
  const std::vector<Case> cases{
      {"all surfaces; NaN is not a measured empty area", 0, 6, {1, 3, 5}},
      {"a range past the surfaces stops at them", 2, 40, {3, 5}},
      {"end excluded", 1, 3, {1}},
      {"empty range", 4, 4, {}},
      {"first past end", 5, 2, {}},
      {"wholly past the surfaces", 6, std::numeric_limits<std::size_t>::max(), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(empty_screen_indices(&scene, c.first, c.end), c.expected) << c.what;
  EXPECT_EQ(empty_screen_indices(nullptr, 0, 6), Indices{});
}

// Each case changes one thing in the second of two equal screens, so a comparison that stops after
// the first screen or skips a nested field is caught.
TEST(SameScreens, EveryFieldCountsAndBothListsStay) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  project::ScreenConfig base;
  base.name = "Wall";
  base.rules = {project::TagRule{"LED"}};
  base.masks = {project::Mask{{{{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}}}, false},
                project::Mask{{{{0.0f, 0.0f}, {1.0f, 1.0f}}}, true}};
  using Edit = void (*)(project::ScreenConfig&);
  struct Case {
    std::string_view what;
    Edit edit;
    bool same;
  };
  // The drop start is given the clock's zero time on purpose: an optional that holds zero still
  // differs from an empty one. The mask edits reach down to one coordinate, since comparing only
  // the number of masks or contours would miss them.
  const std::vector<Case> cases{
      {"nothing", [](project::ScreenConfig&) {}, true},
      {"name", [](project::ScreenConfig& s) { s.name += "!"; }, false},
      {"width", [](project::ScreenConfig& s) { s.rect[2] = 5.0f; }, false},
      {"drop start", [](project::ScreenConfig& s) { s.drop_started = project::ScreenConfig::Clock::time_point{}; },
       false},
      {"a mask point", [](project::ScreenConfig& s) { s.masks[0].contours[0][2][1] = 0.7f; }, false},
      {"a mask's side", [](project::ScreenConfig& s) { s.masks[1].keep_inside = false; }, false},
      {"a contour more", [](project::ScreenConfig& s) { s.masks[1].contours.emplace_back(); }, false},
      {"a mask less", [](project::ScreenConfig& s) { s.masks.pop_back(); }, false},
  };
  for (const Case& c : cases) {
    std::vector<project::ScreenConfig> a{base, base};
    std::vector<project::ScreenConfig> b = a;
    c.edit(b[1]);
    // Both lists are copied before the call so that a change made to either of them while
    // comparing would show.
    const std::vector<project::ScreenConfig> a_kept = a;
    const std::vector<project::ScreenConfig> b_kept = b;
    // The plain comparison has to run first, because the update further down makes a equal to b.
    EXPECT_EQ(same_screens(a, b), c.same) << c.what;
    EXPECT_EQ(a, a_kept) << c.what;
    EXPECT_EQ(b, b_kept) << c.what;
    // The kept copy brought up to date from the live list in the same pass.
    EXPECT_EQ(take_changed_screens(a, b), !c.same) << c.what;
    EXPECT_EQ(a, b_kept) << c.what;
    EXPECT_EQ(b, b_kept) << c.what;
  }
  std::vector<project::ScreenConfig> one{base};
  std::vector<project::ScreenConfig> two{base, base};
  // The first screens are equal here, so only the length tells the two lists apart.
  EXPECT_FALSE(same_screens(one, two));
  // A NaN the frame did not touch, in a mask point or in any number of the
  // screen, is no change (else every frame would make an undo step); a NaN
  // given a value is one.
  one[0].masks[0].contours[0][0][0] = kNaN;
  one[0].rect[1] = kNaN;
  one[0].turn[2] = kNaN;
  one[0].brightness = kNaN;
  // The optional must hold four points before one of them can be set to NaN.
  one[0].quad = std::array<project::RectPoint, 4>{};
  (*one[0].quad)[3][0] = kNaN;
  std::vector<project::ScreenConfig> copy = one;
  // The lists are not compared with == here, since NaN != NaN would make a list differ from its
  // own exact copy.
  EXPECT_TRUE(same_screens(one, copy));
  EXPECT_FALSE(take_changed_screens(copy, one));
  copy[0].rect[1] = 0.0f;
  EXPECT_FALSE(same_screens(one, copy));
  // Starting again from a fresh copy removes the rectangle's change, so the next check rests on
  // the corner point alone.
  copy = one;
  (*copy[0].quad)[3][0] = 1.0f;
  EXPECT_FALSE(same_screens(one, copy));
}

// The kept copy follows the live list whatever its length did: screens past
// its end go, new ones are appended, the rest are copied only where they
// differ (the storage of an unchanged screen stays where it was).
TEST(TakeChangedScreens, FollowsLengthAndCopiesOnlyWhatDiffers) {
  const auto list = [](std::initializer_list<std::string_view> names) {
    std::vector<project::ScreenConfig> out;
    for (const std::string_view n : names) {
      project::ScreenConfig s;
      // A short name may be stored inside the string object, where its address says nothing about
      // the text being replaced. A long one has a buffer of its own whose address can be followed.
      s.name = std::string(n) + " with a name too long for the string's own buffer";
      s.masks = {project::Mask{{{{0.1f, 0.2f}, {0.3f, 0.4f}}}, false}};
      out.push_back(s);
    }
    return out;
  };
  struct Case {
    std::string_view what;
    std::vector<project::ScreenConfig> kept;
    std::vector<project::ScreenConfig> live;
    bool changed;
  };
  const std::vector<Case> cases{
      {"same", list({"a", "b"}), list({"a", "b"}), false},
      {"both empty", {}, {}, false},
      {"one more", list({"a"}), list({"a", "b"}), true},
      {"one less", list({"a", "b", "c"}), list({"a", "b"}), true},
      {"from none", {}, list({"a", "b"}), true},
      {"to none", list({"a", "b"}), {}, true},
      {"swapped", list({"a", "b"}), list({"b", "a"}), true},
  };
  // Each case is taken by value because the call rewrites its kept list.
  for (Case c : cases) {
    const std::vector<project::ScreenConfig> live = c.live;
    // The address is only compared later, never read through, since growing the list may move its
    // elements and leave this pointer stale.
    const project::ScreenConfig* first = c.kept.empty() ? nullptr : &c.kept[0];
    const char* first_name = c.kept.empty() ? nullptr : c.kept[0].name.data();
    // This has to be worked out before the call; afterwards the kept list equals the live one and
    // the answer would be yes for every case where both have a first screen.
    const bool first_same = !c.kept.empty() && !c.live.empty() && c.kept[0] == c.live[0];
    EXPECT_EQ(take_changed_screens(c.kept, c.live), c.changed) << c.what;
    EXPECT_EQ(c.kept, live) << c.what;
    EXPECT_EQ(c.live, live) << c.what;
    // The name's address is checked only when the first screen was equal from the start and the
    // vector didn't move to new storage. Going from {a} to {a, b} may move it, and then an
    // unchanged address isn't asked for.
    if (first_same && c.kept.data() == first) {
      EXPECT_EQ(c.kept[0].name.data(), first_name) << c.what;
    }
  }
}

// Each step changes one thing a row's text is made from (or nothing): the
// kept text always reads as the text made afresh, and a step that changes
// nothing hands back the very same text, unmade.
TEST(KeptRowTexts, FollowEveryInputOfTheRowText) {
  using K = project::ScreenKind;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Step {
    std::string_view what;
    std::size_t row;
    std::string name;
    K kind;
    std::uint32_t input;
    float area;
    std::string_view language;
    bool remade;
  };
  // The name is longer than a string's built-in buffer, so an unchanged address means that the
  // text itself was left alone.
  const std::string wall = "Màn LED chính giữa, tên dài hơn bộ đệm của chuỗi";
  // Steps build on each other, so their order matters. Repeating the NaN area must not make the
  // text again, which a plain != on floats would do every time. Row 4 is asked for in Vietnamese
  // before row 0 returns in English with its old text, so the language has to be remembered for
  // each row and not just for the last call.
  const std::vector<Step> steps{
      {"first", 0, wall, K::Led, 0, 12.0f, "vi", true},
      {"nothing", 0, wall, K::Led, 0, 12.0f, "vi", false},
      {"name", 0, wall + "!", K::Led, 0, 12.0f, "vi", true},
      {"kind", 0, wall + "!", K::Gauze, 0, 12.0f, "vi", true},
      {"input", 0, wall + "!", K::Gauze, 3, 12.0f, "vi", true},
      {"area", 0, wall + "!", K::Gauze, 3, 12.4f, "vi", true},
      {"no faces", 0, wall + "!", K::Gauze, 3, 0.0f, "vi", true},
      {"language", 0, wall + "!", K::Gauze, 3, 0.0f, "en", true},
      {"same in English", 0, wall + "!", K::Gauze, 3, 0.0f, "en", false},
      {"NaN area", 0, wall + "!", K::Gauze, 3, nan, "en", true},
      {"NaN again", 0, wall + "!", K::Gauze, 3, nan, "en", false},
      {"another row", 4, "B", K::Kabuki, 1, 3.0f, "vi", true},
      {"first row kept", 0, wall + "!", K::Gauze, 3, nan, "en", false},
  };
  KeptRowTexts kept;
  // One address for each row, with room for the highest row used, 4.
  std::vector<const char*> last(8, nullptr);
  for (const Step& step : steps) {
    i18n::set_language(step.language);
    project::ScreenConfig screen;
    screen.name = step.name;
    screen.kind = step.kind;
    screen.input = step.input;
    const std::string& text = kept.get(step.row, screen, step.area);
    EXPECT_EQ(text, screen_row_text(screen, step.area)) << step.what;
    // The address is compared only on steps that must keep the text. A text made again may land in
    // the same buffer, so an equal address there would prove nothing.
    if (!step.remade) {
      EXPECT_EQ(text.data(), last[step.row]) << step.what;
    }
    last[step.row] = text.data();
  }
  // The steps set the global language directly, so it is put back by hand for the tests that
  // follow.
  i18n::set_language("vi");
}

// The primary leads, then the group follows in its own order without repeats or indices at or past
// the count. With primary 2 and {4, 2, 4, 9, 2, 0} over 5 screens, the second 4 and both 2s are
// repeats and 9 is out of range, which leaves 2, 4, 0. A primary past the count, such as 7, is
// dropped as well.
TEST(ScreenTurnTargets, PrimaryFirstThenNewMembersInRange) {
  const Indices multi{4, 2, 4, 9, 2, 0};
  EXPECT_EQ(screen_turn_targets(2, multi, 5), (Indices{2, 4, 0}));
  EXPECT_EQ(screen_turn_targets(std::nullopt, multi, 5), (Indices{4, 2, 0}));
  EXPECT_EQ(screen_turn_targets(7, Indices{}, 5), Indices{});
}

}  // namespace
}  // namespace tarnis::app
