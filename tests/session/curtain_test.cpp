// Curtain drops on a session with a real renderer and a test clock: which
// fabric screens a toggle moves, the fall's start times, and the screens
// handed to the renderer again while a fall animates.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "render/gpu.hpp"
#include "render/renderer.hpp"
#include "render/shared_renderer.hpp"
#include "session/session.hpp"
#include "support/shared_session.hpp"

namespace tarnis::session {
namespace {

using render::RendererTestAccess;
using TimePoint = std::chrono::steady_clock::time_point;
using std::chrono::milliseconds;

// Ten hours past the epoch, so the starts the tests place up to 900 ms earlier are still ordinary
// times well clear of a default TimePoint.
const TimePoint kStart = TimePoint{} + std::chrono::hours(10);

// The tests move time by assigning now_, and read what reached the renderer through sent() after
// forget_sent() has emptied its list.
class CurtainTest : public test::SharedSessionTest {
 protected:
  // The lambda needs no capture because now_ is static, and it reads the value afresh at each
  // call, so assigning now_ is enough to move the session's time.
  CurtainTest() : SharedSessionTest([] { return now_; }) {}

  void SetUp() override {
    test::SharedSessionTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here before s() is touched.
    if (IsSkipped() || HasFatalFailure()) return;
    now_ = kStart;
    s().project = project::Project{};
    s().scene.reset();
    s().screen_lights.clear();
    s().main_frame.reset();
    s().comp_inputs.clear();
    // Comes last: the renderer may still hold the list an earlier test sent, and
    // NoTargetChangesNothingAndSendsNothing relies on starting from an empty one.
    forget_sent();
  }

  // Empties the renderer's screen list so the next hand-over shows.
  static void forget_sent() {
    // The renderer is given an empty list, then the project gets its screens back without a second
    // send. Project and renderer disagree on purpose until the code under test sends again.
    const std::vector<project::ScreenConfig> kept = s().project.screens;
    s().project.screens.clear();
    s().send_screens();
    s().project.screens = kept;
  }
  // Tells a hand-over by a list that is not empty, so it means something only after forget_sent()
  // and with at least one screen in the project.
  static bool sent() { return !RendererTestAccess::screen_drops(s().renderer()).empty(); }

  // drop_started stays unset, so dropped = true alone describes a fabric that is down with no fall
  // to animate.
  static project::ScreenConfig screen(project::ScreenKind kind, bool enabled = true, bool dropped = false) {
    project::ScreenConfig c;
    c.kind = kind;
    c.enabled = enabled;
    c.dropped = dropped;
    c.rect = {0.0F, 0.0F, 100.0F, 100.0F};
    return c;
  }

  static inline TimePoint now_ = kStart;
};

// Indexes 0 (LED) and 2 (disabled) are left out. Index 4 is already down and still counts, since a
// toggle has to see fallen fabric to know when to raise it.
TEST_F(CurtainTest, TargetsAreEnabledFabricScreensInOrder) {
  using project::ScreenKind;
  const std::vector<project::ScreenConfig> screens = {
      screen(ScreenKind::Led), screen(ScreenKind::Kabuki), screen(ScreenKind::Gauze, false),
      screen(ScreenKind::Gauze), screen(ScreenKind::Kabuki, true, true)};
  EXPECT_EQ(drop_target_screens(screens), (std::vector<std::size_t>{1, 3, 4}));
  EXPECT_TRUE(drop_target_screens({}).empty());
}

TEST_F(CurtainTest, HangingFabricFallsTogetherAndRisesOnlyWhenAllHaveFallen) {
  using project::ScreenKind;
  s().project.screens = {screen(ScreenKind::Kabuki), screen(ScreenKind::Kabuki),
                         screen(ScreenKind::Kabuki, false), screen(ScreenKind::Led)};
  // A reference into the live project, so the checks below see what each toggle wrote.
  auto& sc = s().project.screens;

  s().toggle_screen_drop();
  EXPECT_TRUE(sent());
  EXPECT_TRUE(sc[0].dropped && sc[1].dropped);
  EXPECT_EQ(sc[0].drop_started, kStart);
  EXPECT_EQ(sc[1].drop_started, kStart) << "one toggle, one start";

  // Raise one by hand: the next toggle drops it alone, the other keeps its fall.
  sc[1].dropped = false;
  // The flag and its start time are cleared together, as a raise by toggle does.
  sc[1].drop_started.reset();
  now_ = kStart + milliseconds(3000);
  s().toggle_screen_drop();
  EXPECT_TRUE(sc[0].dropped && sc[1].dropped);
  EXPECT_EQ(sc[0].drop_started, kStart);
  // The clock moved 3000 ms between the toggles, so equal starts would show that the second toggle
  // had restarted the fall of screen 0.
  EXPECT_EQ(sc[1].drop_started, now_);

  now_ += milliseconds(3000);
  // Both enabled fabrics are down now, so this toggle raises them. The disabled Kabuki still hangs
  // and does not hold the raise back.
  s().toggle_screen_drop();
  EXPECT_FALSE(sc[0].dropped || sc[1].dropped);
  EXPECT_FALSE(sc[0].drop_started || sc[1].drop_started) << "raising is not animated";

  for (const project::ScreenConfig& untouched : {sc[2], sc[3]}) {
    EXPECT_FALSE(untouched.dropped);
    EXPECT_FALSE(untouched.drop_started);
  }
}

TEST_F(CurtainTest, NoTargetChangesNothingAndSendsNothing) {
  using project::ScreenKind;
  // The second screen is an LED marked as dropped: with no target present, the toggle must not
  // clear that flag either.
  s().project.screens = {screen(ScreenKind::Led), screen(ScreenKind::Led, true, true),
                         screen(ScreenKind::Kabuki, false)};
  const std::vector<project::ScreenConfig> before = s().project.screens;
  s().toggle_screen_drop();
  EXPECT_FALSE(sent());
  ASSERT_EQ(s().project.screens.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(s().project.screens[i].dropped, before[i].dropped) << i;
    EXPECT_EQ(s().project.screens[i].drop_started, before[i].drop_started) << i;
  }
}

TEST_F(CurtainTest, ScreensAreResentOnlyWhileAFallAnimates) {
  using project::ScreenKind;
  struct Case {
    std::string what;
    project::ScreenConfig screen;
    // Counted back from kStart, where the clock stands throughout; -200 puts the start 200 ms in
    // the future.
    std::optional<int> started_ms_ago;  // none: no start time
    bool resent;
  };
  // The 840 and 900 ms rows bracket the end of the animation. Unlike a toggle, the resend goes by
  // dropped fabric with a start time and does not ask whether the screen is enabled.
  const Case cases[] = {
      {"0.5 s into a fall", screen(ScreenKind::Kabuki, true, true), 500, true},
      {"0.84 s into a fall", screen(ScreenKind::Gauze, true, true), 840, true},
      {"0.9 s after the start", screen(ScreenKind::Kabuki, true, true), 900, false},
      {"a clock before the start", screen(ScreenKind::Kabuki, true, true), -200, true},
      {"a disabled fabric still falls", screen(ScreenKind::Kabuki, false, true), 100, true},
      {"fallen without a start (loaded)", screen(ScreenKind::Kabuki, true, true), std::nullopt, false},
      {"raised with a stale start", screen(ScreenKind::Kabuki, true, false), 100, false},
      {"an LED screen never falls", screen(ScreenKind::Led, true, true), 100, false},
  };
  for (const Case& c : cases) {
    project::ScreenConfig falling = c.screen;
    if (c.started_ms_ago) falling.drop_started = kStart - milliseconds(*c.started_ms_ago);
    // The falling screen sits behind an LED, so looking at the first screen alone would miss it.
    s().project.screens = {screen(ScreenKind::Led), falling};
    forget_sent();
    // The answer and the renderer's list are checked separately, so a true without a hand-over, or
    // a hand-over answered with false, fails.
    EXPECT_EQ(s().resend_falling_screens(), c.resent) << c.what;
    EXPECT_EQ(sent(), c.resent) << c.what;
  }
}

TEST_F(CurtainTest, AToggledDropIsResentUntilItHasLanded) {
  s().project.screens = {screen(project::ScreenKind::Kabuki), screen(project::ScreenKind::Gauze)};
  s().toggle_screen_drop();
  now_ = kStart + milliseconds(500);
  // The toggle has already sent the screens, so the list is emptied to let the resend show by
  // itself.
  forget_sent();
  EXPECT_TRUE(s().resend_falling_screens());
  EXPECT_EQ(RendererTestAccess::screen_drops(s().renderer()).size(), 2U) << "sent once, with the whole list";
  now_ = kStart + milliseconds(900);
  forget_sent();
  EXPECT_FALSE(s().resend_falling_screens());
  EXPECT_FALSE(sent());
}

}  // namespace
}  // namespace tarnis::session
