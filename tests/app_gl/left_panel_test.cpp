// The left side panel on the harness: which tab a new App shows, the
// self-test word that brings a tab forward, the dispatcher drawing the tab
// with nothing before it, the resize edge and the strip that reopens the
// collapsed panel; and the cue order the Songs tab relies on.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "app/autotest_commands.hpp"
#include "app/quick_toolbar_rules.hpp"
#include "app/song_rules.hpp"
#include "app/ui.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/quick_render.hpp"
#include "support/gl/gl_test.hpp"

namespace tarnis::app {
namespace {

constexpr std::string_view kCamerasHeading = "Góc có sẵn — nhìn thẳng mặt sân khấu chính";

class LeftPanelTest : public test::GlTest {
 protected:
  // A harness with the sample stage loaded, cheap to render.
  static std::unique_ptr<test::AppHarness> loaded(test::HarnessOptions options = {}) {
    auto h = test::load_sample_stage(std::move(options));
    if (!h) return nullptr;
    // Every drag step resizes the view: keep its pictures small.
    h->app().session().project.render.render_scale = 0.25f;
    h->frame();
    return h;
  }

  // The first recorded item that lies inside `area` (points), past the
  // panel's own row of tabs.
  static const ui::RecordedItem* first_item_in(const ui::Recorder& recorder, const AreaRect& area) {
    for (const ui::RecordedItem& item : recorder.items) {
      if (item.id == "collapse" || item.id.starts_with("tab_")) continue;
      if (item.rect.x0 >= area.x && item.rect.x1 <= area.x + area.w && item.rect.y0 >= area.y &&
          item.rect.y1 <= area.y + area.h)
        return &item;
    }
    return nullptr;
  }

  // Runs the self-test line "WORD ARG" as the runner would.
  static void run_word(test::AppHarness& h, std::string_view word, std::string_view arg) {
    const AutotestCommand* command = find_autotest_command(word);
    ASSERT_NE(command, nullptr) << word;
    AutotestState state;
    command->run(CommandCall{h.app(), h.fake(), state, arg, h.now()});
  }
};

TEST_F(LeftPanelTest, NewAppShowsLedScreensAndTheTabWordDrawsTheCamerasTabFirstThing) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  EXPECT_EQ(app.panels().left_tab, LeftTab::LedScreens);
  EXPECT_FALSE(h->recorder().drew(kCamerasHeading));

  // From hidden panels: the word shows the panel along with the tab.
  app.panels().panels_visible = false;
  app.panels().window<LeftPanel>().open = false;
  ASSERT_NO_FATAL_FAILURE(run_word(*h, "tab", "cameras"));
  EXPECT_EQ(app.panels().left_tab, LeftTab::Cameras);
  EXPECT_TRUE(app.panels().panels_visible);
  EXPECT_TRUE(app.panels().window<LeftPanel>().open);

  h->frame();
  const AreaRect& left = app.driver().layout.left;
  EXPECT_GT(left.w, 0.0f);
  EXPECT_EQ(app.driver().layout.view.x, left.x + left.w) << "the view starts right of the panel";
  // The dispatcher adds no heading: the tab's own first text comes first.
  const ui::RecordedItem* first = first_item_in(h->recorder(), left);
  ASSERT_NE(first, nullptr) << "nothing drawn in the left panel";
  EXPECT_EQ(first->shown, kCamerasHeading);
}

// Every tab of the tab bar has its panel in the App's list, and no two
// panels share an id: a tab added to LeftTab without its panel would draw
// an empty left panel.
TEST_F(LeftPanelTest, EveryTabHasItsPanelAndIdsAreUnique) {
  test::AppHarness h;
  ASSERT_TRUE(h.ok()) << h.error();
  const PanelList& panels = h.app().panels();
  for (const TabButton& button : tab_bar_buttons()) {
    const Panel* tab = panels.tab(button.tab);
    ASSERT_NE(tab, nullptr) << button.id;
    EXPECT_EQ(tab->tab(), button.tab) << button.id;
    EXPECT_EQ(tab->place(), Panel::Place::Tab) << button.id;
  }
  std::set<std::string_view> ids;
  std::size_t count = 0;
  for (const Panel::Place place : {Panel::Place::Window, Panel::Place::Tab, Panel::Place::Frame}) {
    panels.each(place, [&](const Panel& panel) {
      ++count;
      EXPECT_TRUE(ids.insert(panel.id()).second) << panel.id();
    });
  }
  EXPECT_EQ(count, panels.size());
}

TEST_F(LeftPanelTest, RightEdgeDragResizesWithinBounds) {
  // Wide enough that the panel is never squeezed by the window.
  auto h = loaded({.width = 1920.0f, .height = 300.0f});
  ASSERT_TRUE(h);
  App& app = h->app();
  app.panels().sizes.left = 500.0f;
  h->frame();
  ASSERT_EQ(app.driver().layout.left.w, 500.0f);
  const float y = app.driver().layout.left.y + app.driver().layout.left.h * 0.5f;

  // The edge follows the pointer from where it was grabbed.
  ASSERT_TRUE(h->drag({497.0f, y}, {597.0f, y}));
  EXPECT_EQ(app.panels().sizes.left, 600.0f);
  h->frame();
  EXPECT_EQ(app.driver().layout.left.w, 600.0f);
  EXPECT_EQ(app.driver().layout.view.x, 600.0f);

  ASSERT_TRUE(h->drag({597.0f, y}, {1900.0f, y}));
  EXPECT_EQ(app.panels().sizes.left, kLeftPanelMax);
  h->frame();
  ASSERT_TRUE(h->drag({kLeftPanelMax - 3.0f, y}, {10.0f, y}));
  EXPECT_EQ(app.panels().sizes.left, kLeftPanelMin);

  // A drag that starts inside the panel, off its edge, resizes nothing.
  h->frame();
  ASSERT_TRUE(h->drag({100.0f, y}, {300.0f, y}));
  EXPECT_EQ(app.panels().sizes.left, kLeftPanelMin);
}

TEST_F(LeftPanelTest, CollapsedPanelReopensByDraggingTheWindowsLeftEdge) {
  auto h = loaded({.width = 960.0f, .height = 300.0f});
  ASSERT_TRUE(h);
  App& app = h->app();
  app.panels().window<LeftPanel>().open = false;
  h->frame();
  EXPECT_EQ(app.driver().layout.view.x, 0.0f) << "collapsed, the view takes the whole width";
  const float y = app.driver().layout.view.y + app.driver().layout.view.h * 0.5f;

  // A click on the strip is not a drag; a press further in is the view's.
  ASSERT_TRUE(h->click_at({kReopenStrip * 0.5f, y}));
  EXPECT_FALSE(app.panels().window<LeftPanel>().open);
  ASSERT_TRUE(h->drag({kReopenStrip + 20.0f, y}, {kReopenStrip + 120.0f, y}));
  EXPECT_FALSE(app.panels().window<LeftPanel>().open);

  ASSERT_TRUE(h->drag({kReopenStrip * 0.5f, y}, {80.0f, y}));
  EXPECT_TRUE(app.panels().window<LeftPanel>().open);
  h->frame();
  EXPECT_EQ(app.driver().layout.left.w, app.panels().sizes.left);
}

// Cue times in order, stable among equals, NaN after every number.
TEST(LeftPanelSort, CuesSortStablyByTimeWithNaNLast) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  project::SongShow song;
  song.cues = {
      {3.0f, project::cue::Look{3}},    {kNaN, project::cue::Fabric{}}, {1.0f, project::cue::Strobes{}},
      {1.0f, project::cue::Blinders{}}, {2.0f, project::cue::Haze{}},
  };
  sort_list(song);
  ASSERT_EQ(song.cues.size(), 5u);
  EXPECT_EQ(song.cues[0], (project::Cue{1.0f, project::cue::Strobes{}}));
  EXPECT_EQ(song.cues[1], (project::Cue{1.0f, project::cue::Blinders{}}));
  EXPECT_EQ(song.cues[2].t, 2.0f);
  EXPECT_EQ(song.cues[3].t, 3.0f);
  EXPECT_TRUE(std::isnan(song.cues[4].t));
  EXPECT_TRUE(std::holds_alternative<project::cue::Fabric>(song.cues[4].action));
}

}  // namespace
}  // namespace tarnis::app
