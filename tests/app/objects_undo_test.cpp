/*
 * Pins down how UndoHistory records, merges, drops and gives back steps. A test pushes the state
 * as it stands before a change, changes its own copies, then hands them to undo_redo, which writes
 * the recorded state into them and keeps what they held for the opposite list. Time comes in
 * through the points passed to push, so merging is tested without waiting. The test's copies count
 * as the current state in each call, so the order of pushes, changes and undos decides what an
 * expectation means.
 */
#include "app/objects/undo.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <deque>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace tarnis::app::objects {
namespace {

using project::Edits;
using project::ObjectEdit;
using project::ScreenConfig;
using Screens = std::vector<ScreenConfig>;

// The injected clock: seconds after an arbitrary start.
UndoClock::time_point at(double seconds) {
  return UndoClock::time_point{} + std::chrono::duration_cast<UndoClock::duration>(
                                       std::chrono::duration<double>(seconds + 1000.0));
}

// Two calls with the same name must give equal screens, since tests compare restored lists with
// freshly built ones.
ScreenConfig screen(const std::string& name) {
  return ScreenConfig::new_(name, project::TagRule{name}, 1920, 1080);
}

// One edit for the object whose path is the single id, with no transform. Different ids give
// unequal edits, so a test can tell which recorded state came back.
Edits hidden(std::uint64_t id) {
  Edits e;
  e.objects.push_back(ObjectEdit{{id}, std::nullopt, true, false, std::nullopt});
  return e;
}

std::vector<std::string> labels(const std::deque<UndoStep>& steps) {
  std::vector<std::string> out;
  for (const UndoStep& s : steps) out.push_back(s.label);
  return out;
}

struct Push {
  std::string label;
  double at = 0.0;
};
using Script = std::vector<Push>;

// One push per frame at 60 Hz for `seconds`.
Script drag(const std::string& label, double from, double seconds) {
  Script s;
  for (double t = from; t <= from + seconds; t += 1.0 / 60.0) s.push_back({label, t});
  return s;
}

Script operator+(Script a, const Script& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Whether a push merges depends on its label and on the time since the last push, not since the
// step began: a 5 s drag stays one step although two pushes must be less than 0.8 s apart to
// merge.
TEST(Undo, PushesMergeOrMakeSteps) {
  Script distinct;
  std::vector<std::string> newest200;
  // Labels differ and lie 2 s apart, so none of the 201 can merge. Label 0 is the one over the
  // bound, hence the expected list runs from 1 to 200.
  for (int i = 0; i < 201; ++i) distinct.push_back({std::to_string(i), i * 2.0});
  for (int i = 1; i < 201; ++i) newest200.push_back(std::to_string(i));

  const struct {
    const char* name;
    Script pushes;
    std::vector<std::string> steps;
  } cases[] = {
      {"a 5 s drag is one step", drag("Dời vật", 0, 5), {"Dời vật"}},
      {"a second drag after 1 s", drag("Dời vật", 0, 5) + drag("Dời vật", 6, 2),
       {"Dời vật", "Dời vật"}},
      {"two labels within 0.8 s", {{"Dời vật", 0}, {"Xoay vật", 0.1}}, {"Dời vật", "Xoay vật"}},
      {"0.79 s apart merges", {{"Xoay vật", 0}, {"Xoay vật", 0.79}}, {"Xoay vật"}},
      {"0.8 s apart does not", {{"Xoay vật", 0}, {"Xoay vật", 0.8}}, {"Xoay vật", "Xoay vật"}},
      {"a clock that went back counts 0", {{"Xoay vật", 10}, {"Xoay vật", 5}}, {"Xoay vật"}},
      {"201 pushes keep the newest 200", distinct, newest200},
  };
  for (const auto& c : cases) {
    UndoHistory history;
    // Screens and edits are empty on each push, so label and time alone decide.
    for (const Push& p : c.pushes) history.push(p.label, at(p.at), {}, {});
    EXPECT_EQ(labels(history.undo_steps()), c.steps) << c.name;
  }
}

TEST(Undo, StepHoldsTheStateBeforeAndUndoRedoSwapIt) {
  UndoHistory history;
  Screens screens{screen("A")};
  Edits edits;
  history.push("Ẩn / hiện vật", at(0), screens, edits);
  // Changed only after the push, which must have copied the state: were it holding references, the
  // undo would find hidden(7) and two screens in the step.
  edits = hidden(7);
  screens.push_back(screen("B"));

  auto undone = history.undo_redo(false, screens, edits, std::nullopt);
  ASSERT_TRUE(undone);
  EXPECT_EQ(edits, Edits{});
  EXPECT_EQ(screens, Screens{screen("A")});
  EXPECT_TRUE(undone->edits_changed);
  EXPECT_TRUE(undone->screens_changed);
  EXPECT_EQ(undone->toast.shown(), "Hoàn tác: Ẩn / hiện vật");
  // The step's name is a key too: a language switch reaches the whole toast.
  i18n::set_language("de");
  EXPECT_EQ(undone->toast.shown(), "Rückgängig: Objekt aus-/einblenden");
  // The toast looks the language up on each call, so the setting is shared state. It goes back to
  // vi here and below because later expectations are in Vietnamese.
  i18n::set_language("vi");
  EXPECT_TRUE(history.undo_steps().empty());

  auto redone = history.undo_redo(true, screens, edits, std::nullopt);
  ASSERT_TRUE(redone);
  EXPECT_EQ(edits, hidden(7));
  EXPECT_EQ(screens.size(), 2u);
  EXPECT_EQ(redone->toast.shown(), "Làm lại: Ẩn / hiện vật");
  i18n::set_language("en");
  EXPECT_EQ(redone->toast.shown(), "Redo: Hide / show object");
  i18n::set_language("vi");
  EXPECT_EQ(labels(history.undo_steps()), std::vector<std::string>{"Ẩn / hiện vật"});

  EXPECT_FALSE(history.undo_redo(true, screens, edits, std::nullopt)) << "empty redo list";
}

// Settings travel only with the steps that hold them: undoing such a step
// puts them back and its redo sets them again, while undoing a plain step
// leaves a comp size set since alone.
TEST(Undo, SettingsComeBackOnlyWithTheStepsThatHoldThem) {
  UndoHistory history;
  Screens screens{screen("A")};
  Edits edits;
  UndoSettings settings{{1920, 1080}, std::nullopt, true, std::nullopt};
  history.push("Sửa màn LED", at(0), screens, edits);
  screens.push_back(screen("B"));
  history.forget_merge();
  history.push("Nhập slice Resolume", at(1), screens, edits, settings);
  const UndoSettings applied{{4000, 8800}, std::filesystem::path("/shows/AdvancedOutput.xml"), false, std::nullopt};
  settings = applied;
  screens[1].rect = {0, 0, 4000, 8800};

  // The last argument works both ways: the current settings are read from it for the way back, and
  // it is written only if the step holds settings.
  auto undone = history.undo_redo(false, screens, edits, std::nullopt, &settings);
  ASSERT_TRUE(undone);
  EXPECT_TRUE(undone->settings_changed);
  EXPECT_EQ(settings, (UndoSettings{{1920, 1080}, std::nullopt, true, std::nullopt}));
  settings.comp_size = {1280, 720};  // typed since, no step
  undone = history.undo_redo(false, screens, edits, std::nullopt, &settings);
  ASSERT_TRUE(undone);
  EXPECT_FALSE(undone->settings_changed);
  EXPECT_EQ(settings.comp_size, (std::array<std::uint32_t, 2>{1280, 720}));
  EXPECT_EQ(screens, Screens{screen("A")});

  ASSERT_TRUE(history.undo_redo(true, screens, edits, std::nullopt, &settings));
  EXPECT_EQ(settings.comp_size, (std::array<std::uint32_t, 2>{1280, 720}));
  auto redone = history.undo_redo(true, screens, edits, std::nullopt, &settings);
  ASSERT_TRUE(redone);
  EXPECT_TRUE(redone->settings_changed);
  EXPECT_EQ(settings, applied);
  EXPECT_EQ(screens[1].rect, (std::array<float, 4>{0, 0, 4000, 8800}));
  // The way back holds what the redo replaced.
  ASSERT_TRUE(history.undo_redo(false, screens, edits, std::nullopt, &settings));
  // Not the 1920 x 1080 recorded by the push: the redo swapped out the settings of that moment, in
  // which the comp size had been typed over.
  EXPECT_EQ(settings, (UndoSettings{{1280, 720}, std::nullopt, true, std::nullopt}));
}

// The comp list travels only with the steps that hold one: the caller hands
// the current list in, and gets back a list to install only from such a
// step; the way back of any other step holds none, so its redo never drops
// a comp added since.
TEST(Undo, CompsComeBackOnlyWithTheStepsThatHoldThem) {
  using Comps = std::vector<project::CompSource>;
  const Comps own{project::TestPattern{}};
  const Comps added{project::TestPattern{}, project::NdiStream{"HOST (Arena - Screen 1)"}};
  UndoHistory history;
  Screens screens{screen("A")};
  Edits edits;
  UndoSettings settings{{1920, 1080}, std::nullopt, true, std::nullopt};
  history.push("Nhập slice Resolume", at(0), screens, edits, settings);
  history.forget_merge();
  // The first step holds settings without a comp list, the second holds settings with own as its
  // list.
  UndoSettings with_comps = settings;
  with_comps.extra_comps = own;
  history.push("Nhập slice Resolume", at(1), screens, edits, with_comps);
  screens[0].input = 2;

  // extra_comps is both input and output: the caller's current list goes in, and what comes out is
  // the list to install, or nullopt when the step holds none and the current one has to stay.
  const auto undo_redo = [&](bool redo, const Comps& current) {
    settings.extra_comps = current;
    return history.undo_redo(redo, screens, edits, std::nullopt, &settings).has_value();
  };
  ASSERT_TRUE(undo_redo(false, added));
  EXPECT_EQ(settings.extra_comps, own);
  ASSERT_TRUE(undo_redo(false, own));
  EXPECT_EQ(settings.extra_comps, std::nullopt);
  const Comps own_and_later{project::TestPattern{}, project::NoSignal{}};
  ASSERT_TRUE(undo_redo(true, own_and_later));
  // The redone step holds no list, so the NoSignal comp in own_and_later survives; a list here
  // would have replaced it.
  EXPECT_EQ(settings.extra_comps, std::nullopt);
  ASSERT_TRUE(undo_redo(true, own_and_later));
  EXPECT_EQ(settings.extra_comps, added);
  EXPECT_EQ(screens[0].input, 2u);
  // Its way back holds the list the redo replaced.
  ASSERT_TRUE(undo_redo(false, added));
  EXPECT_EQ(settings.extra_comps, own_and_later);
}

// What an undo reports when the recorded state differs from the current one
// in one way.
TEST(Undo, UndoReportsWhatChanged) {
  Screens five;
  for (const char* n : {"1", "2", "3", "4", "5"}) five.push_back(screen(n));
  const Screens two(five.begin(), five.begin() + 2);
  Screens renamed = five;
  renamed[2].name = "Giữa";
  Screens new_rules = five;
  new_rules[2].rules.push_back(five[0].rules.front());
  Screens turned = five;
  turned[2].front_angle_deg = 60.0f;
  Screens auto_projection = five;
  auto_projection[2].projection_set = true;
  Screens moved = five;
  moved[2].rect[0] += 10.0f;

  // selected is the index before the undo. It survives only while it is in range: with two screens
  // left, 4 becomes nullopt and 1 stays. A new name or rectangle raises pattern_changed alone;
  // rules, front angle and projection choice raise screens_changed alone; a different number of
  // screens raises both.
  const struct {
    const char* name;
    Screens recorded;
    Edits recorded_edits;
    std::optional<std::size_t> selected;
    bool screens_changed;
    bool edits_changed;
    std::optional<std::size_t> selected_after;
    bool pattern_changed;
  } cases[] = {
      {"the same state", five, {}, 4, false, false, 4, false},
      {"the fifth of five to two", two, {}, 4, true, false, std::nullopt, true},
      {"the second of five to two", two, {}, 1, true, false, 1, true},
      {"only a name", renamed, {}, std::nullopt, false, false, std::nullopt, true},
      {"only a rectangle", moved, {}, std::nullopt, false, false, std::nullopt, true},
      {"a rules change", new_rules, {}, std::nullopt, true, false, std::nullopt, false},
      {"the front angle", turned, {}, std::nullopt, true, false, std::nullopt, false},
      {"whether the projection was chosen", auto_projection, {}, std::nullopt, true, false, std::nullopt, false},
      {"the object edits", five, hidden(3), std::nullopt, false, true, std::nullopt, false},
  };
  for (const auto& c : cases) {
    UndoHistory history;
    history.push("Sửa màn LED", at(0), c.recorded, c.recorded_edits);
    Screens screens = five;
    Edits edits;
    const auto outcome = history.undo_redo(false, screens, edits, c.selected);
    ASSERT_TRUE(outcome) << c.name;
    EXPECT_EQ(outcome->screens_changed, c.screens_changed) << c.name;
    EXPECT_EQ(outcome->edits_changed, c.edits_changed) << c.name;
    EXPECT_EQ(outcome->pattern_changed, c.pattern_changed) << c.name;
    EXPECT_EQ(outcome->selected_screen, c.selected_after) << c.name;
    EXPECT_EQ(outcome->toast.shown(), "Hoàn tác: Sửa màn LED") << c.name;
    // Restored whatever the key says.
    EXPECT_EQ(screens, c.recorded) << c.name;
    EXPECT_EQ(edits, c.recorded_edits) << c.name;
    // Also for the same state: an undo that alters nothing still uses up its step and can be
    // redone.
    EXPECT_EQ(history.redo_steps().size(), 1u) << c.name;
  }
}

TEST(Undo, PushAfterUndoEmptiesRedoAndNeverMerges) {
  UndoHistory history;
  Screens screens;
  Edits edits;
  history.push("Dời vật", at(0), screens, edits);
  edits = hidden(1);
  history.push("Xoay vật", at(2), screens, edits);
  edits = hidden(2);
  ASSERT_TRUE(history.undo_redo(false, screens, edits, std::nullopt));
  // The undo forgets the last push. Otherwise the push at 2.1, just 0.1 s after the one at 2 and
  // with its label, would merge although the step it belongs to has left the undo list, and no
  // step would hold the state before the next change.
  EXPECT_FALSE(history.last_push());

  // The same label as the push before the undo, at once: a new step.
  EXPECT_TRUE(history.push("Xoay vật", at(2.1), screens, edits));
  EXPECT_TRUE(history.redo_steps().empty());
  EXPECT_EQ(labels(history.undo_steps()), (std::vector<std::string>{"Dời vật", "Xoay vật"}));
}

TEST(Undo, MergedPushWithScreensDropsItsListAndForgetMergeSplits) {
  UndoHistory history;
  const Edits edits;
  // The return value says whether a step was made; false means the push joined the newest one.
  EXPECT_TRUE(history.push_with_screens("Sửa màn LED", at(0), {screen("A")}, edits));
  EXPECT_FALSE(history.push_with_screens("Sửa màn LED", at(0.5), {screen("B")}, edits));
  ASSERT_EQ(history.undo_steps().size(), 1u);
  // The list with B is dropped: the step keeps the state before the whole run, which is where an
  // undo of it must lead.
  EXPECT_EQ(history.undo_steps().back().screens, Screens{screen("A")});

  history.forget_merge();
  // Only 0.1 s after the last push and with the same label, so this would merge if forget_merge
  // had not been called.
  EXPECT_TRUE(history.push_with_screens("Sửa màn LED", at(0.6), {screen("C")}, edits));
  EXPECT_EQ(history.undo_steps().back().screens, Screens{screen("C")});
}

TEST(Undo, MemoryBoundDropsTheOldestAndKeepsTheNewest) {
  Edits big;
  for (std::uint64_t i = 0; i < 1000; ++i) big.objects.push_back(ObjectEdit{{i, i}, std::nullopt, true, false, {}});
  // The bounds below are sized from this cost. The labels pushed are one character long like this
  // one, so their steps cost the same.
  const std::size_t step = undo_bytes("0", {}, big);

  // Room for three steps and a half: a fourth goes over, so each push from the fourth on drops the
  // oldest, and 7, 8 and 9 remain.
  UndoHistory history(step * 3 + step / 2);
  for (int i = 0; i < 10; ++i) history.push(std::to_string(i), at(i), {}, big);
  EXPECT_EQ(labels(history.undo_steps()), (std::vector<std::string>{"7", "8", "9"}));
  EXPECT_LE(history.bytes(), step * 3 + step / 2);

  // One step over the whole bound is still kept: the newest is never dropped.
  UndoHistory tiny(step / 2);
  tiny.push("a", at(0), {}, big);
  tiny.push("b", at(1), {}, big);
  EXPECT_EQ(labels(tiny.undo_steps()), std::vector<std::string>{"b"});

  // Undo and redo share the bound.
  Screens screens;
  Edits current = big;
  ASSERT_TRUE(history.undo_redo(false, screens, current, std::nullopt));
  EXPECT_LE(history.bytes(), step * 3 + step / 2);
  EXPECT_EQ(history.redo_steps().size(), 1u);
}

// A push onto a full history refills the dropped oldest step in place.
// Generated states of every shape (lists longer and shorter than the
// recycled step's, screens with and without rules, steps with and without
// settings) are pushed well past the step bound; undoing every step then
// gives back exactly the states pushed, newest first.
TEST(Undo, StepsRefilledOnAFullHistoryHoldExactlyWhatWasPushed) {
  // A fixed seed, so a failing run can be repeated.
  std::mt19937_64 random(9091);
  const auto below = [&](std::uint64_t n) { return random() % n; };
  struct State {
    Screens screens;
    Edits edits;
    std::optional<UndoSettings> settings;
  };
  const auto make = [&] {
    State s;
    // n is drawn once, in the loop's first clause; in the condition it would be drawn anew on each
    // pass. Here it gives 0 to 3 screens, so empty lists occur too.
    for (std::uint64_t i = 0, n = below(4); i < n; ++i) {
      s.screens.push_back(screen(std::string(1 + below(20), static_cast<char>('a' + below(3)))));
      if (below(3) == 0) s.screens.back().rules.clear();
    }
    for (std::uint64_t i = 0, n = below(30); i < n; ++i) {
      project::ObjectPath path(1 + below(4));
      for (auto& id : path) id = below(5);
      const auto xf = below(2) == 0 ? std::optional(project::EditTransform{1.0 * i}) : std::nullopt;
      s.edits.objects.push_back(ObjectEdit{path, xf, below(2) == 0, below(4) == 0, std::nullopt});
    }
    for (std::uint64_t i = 0, n = below(5); i < n; ++i)
      s.edits.duplicates.push_back({project::ObjectPath(below(3), 7), 100 + i, project::EditTransform{2.0}});
    for (std::uint64_t i = 0, n = below(3); i < n; ++i)
      s.edits.materials.push_back({std::string(below(30), 'm'), project::EditColor{1, 2, 3}, below(2) == 0});
    // About one state in four holds settings, so a step with settings can be refilled without them
    // and the other way round.
    if (below(4) == 0)
      s.settings = UndoSettings{{static_cast<std::uint32_t>(below(4000)), 1080}, std::nullopt, false, std::nullopt};
    return s;
  };

  UndoHistory history;
  std::deque<State> pushed;
  for (std::size_t i = 0; i < kMaxUndoSteps + 150; ++i) {
    State s = make();
    // The label stays the same, but the pushes are 1 s apart, past the 0.8 s merge limit: each
    // must make a step, or the mirror list would no longer match the history.
    ASSERT_TRUE(history.push("Dời vật", at(static_cast<double>(i)), s.screens, s.edits, s.settings));
    pushed.push_back(std::move(s));
    // Drops the oldest just as the history does: once kMaxUndoSteps are held, each of the
    // remaining 150 pushes forces one out.
    if (pushed.size() > kMaxUndoSteps) pushed.pop_front();
  }
  ASSERT_EQ(history.undo_steps().size(), kMaxUndoSteps);

  Screens screens;
  Edits edits;
  while (!pushed.empty()) {
    UndoSettings settings;
    ASSERT_TRUE(history.undo_redo(false, screens, edits, std::nullopt, &settings));
    const State& want = pushed.back();
    EXPECT_EQ(screens, want.screens) << pushed.size();
    EXPECT_TRUE(edits == want.edits) << pushed.size();
    if (want.settings) {
      EXPECT_EQ(settings, *want.settings) << pushed.size();
    }
    pushed.pop_back();
  }
  EXPECT_FALSE(history.undo_redo(false, screens, edits, std::nullopt));
}

}  // namespace
}  // namespace tarnis::app::objects
