// The row of tabs at the top of the left panel, drawn by the real App on
// the harness: each label selects its own tab (not the tab of its place in
// the row), the collapse button closes the panel and keeps the tab, and a
// narrow panel wraps the row without changing its order.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/quick_toolbar_rules.hpp"
#include "app/ui.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/quick_render.hpp"
#include "i18n/i18n.hpp"
#include "support/gl/gl_test.hpp"

namespace tarnis::app {
namespace {

class LeftTabBarTest : public test::GlTest {
 protected:
  static std::unique_ptr<test::AppHarness> loaded(test::HarnessOptions options = {}) {
    auto h = test::load_sample_stage(std::move(options));
    if (!h) return nullptr;
    h->app().session().project.render.render_scale = 0.25f;
    h->frame();
    return h;
  }

  // The tab buttons drawn in the left panel, in the order they were drawn.
  static std::vector<const ui::RecordedItem*> tab_items(const ui::Recorder& recorder) {
    std::vector<const ui::RecordedItem*> out;
    for (const ui::RecordedItem& item : recorder.items)
      if (item.kind == ui::ItemKind::Selectable && item.id.starts_with("tab_")) out.push_back(&item);
    return out;
  }
};

TEST_F(LeftTabBarTest, EachLabelSelectsItsOwnTab) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  const struct {
    std::string_view label;
    LeftTab tab;
  } clicks[] = {
      {"Góc nhìn", LeftTab::Cameras},   // fourth in the row, value 5
      {"Ánh sáng", LeftTab::Render},    // the render look...
      {"🎬 Render", LeftTab::Cinematic},  // ...and the render export are not swapped
      {"Tag", LeftTab::Tag},
  };
  for (const auto& c : clicks) {
    ASSERT_TRUE(h->click(c.label)) << c.label;
    EXPECT_EQ(app.panels().left_tab, c.tab) << c.label;
    h->frame();
    const ui::RecordedItem* item = h->item(c.label);
    ASSERT_NE(item, nullptr) << c.label;
    EXPECT_TRUE(item->selected) << c.label;
  }
  // Clicking the selected tab changes nothing.
  ASSERT_TRUE(h->click("Tag"));
  EXPECT_EQ(app.panels().left_tab, LeftTab::Tag);
  for (const ui::RecordedItem* item : tab_items(h->recorder())) EXPECT_EQ(item->selected, item->shown == "Tag");
}

TEST_F(LeftTabBarTest, CollapseClosesThePanelAndKeepsTheTab) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  ASSERT_TRUE(h->click("Khán giả"));
  ASSERT_TRUE(h->click("◀"));
  EXPECT_FALSE(app.panels().window<LeftPanel>().open);
  h->frame();
  EXPECT_EQ(app.driver().layout.left.w, 0.0f);
  EXPECT_EQ(h->item("Khán giả"), nullptr) << "no tab bar while collapsed";

  app.panels().window<LeftPanel>().open = true;
  h->frame();
  const ui::RecordedItem* audience = h->item("Khán giả");
  ASSERT_NE(audience, nullptr);
  EXPECT_TRUE(audience->selected);
  EXPECT_EQ(app.panels().left_tab, LeftTab::Audience);
}

TEST_F(LeftTabBarTest, NarrowPanelWrapsTheRowInItsOrder) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  for (const float width : {kLeftPanelMin, 600.0f}) {
    app.panels().sizes.left = width;
    h->frame();
    const std::vector<const ui::RecordedItem*> items = tab_items(h->recorder());
    const std::span<const TabButton> buttons = tab_bar_buttons();
    ASSERT_EQ(items.size(), buttons.size()) << width;
    std::vector<float> line_tops;
    for (std::size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i]->shown, buttons[i].translated ? i18n::tr(buttons[i].label) : buttons[i].label);
      EXPECT_LE(items[i]->rect.x1, app.driver().layout.left.x + app.driver().layout.left.w) << items[i]->shown;
      if (line_tops.empty() || items[i]->rect.y0 > line_tops.back()) {
        line_tops.push_back(items[i]->rect.y0);
      } else {
        // Within a line, left to right.
        EXPECT_EQ(items[i]->rect.y0, line_tops.back()) << items[i]->shown;
        EXPECT_GE(items[i]->rect.x0, items[i - 1]->rect.x1) << items[i]->shown;
      }
    }
    if (width == kLeftPanelMin) {
      EXPECT_GT(line_tops.size(), 1u) << "the narrowest panel wraps";
      const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / "left_tab_bar_narrow.png";
      ASSERT_TRUE(h->shot(file));
    }
  }
}

}  // namespace
}  // namespace tarnis::app
