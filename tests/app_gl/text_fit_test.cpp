// Every tab of the left panel at its narrowest, in every interface
// language, with every section open (those closed at start too): no text
// runs past the edge of the panel (or of the child list it is drawn in).
// Long labels wrap instead; a control's own text clipped to the control (a
// button, a combo's closed text) is not counted, nor is a list row or a
// section title that ends its text in an ellipsis and shows it whole on
// hover: both are recorded as drawn, up to where they end inside the panel.
// The top panel (the bar and the quick toolbar) is checked at the window's
// narrowest as well; there nothing may end in an ellipsis either, since its
// rows wrap instead.
// The English and German tabs are also written as pictures for a reader to
// look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>

#include "app/font_loader.hpp"
#include "app/fonts.hpp"
#include "app/layout.hpp"
#include "app/ui.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/open_fixtures.hpp"
#include "app_gl/support/quick_render.hpp"
#include "i18n/i18n.hpp"
#include "support/gl/gl_test.hpp"
#include "util/text.hpp"

namespace tarnis::app {
namespace {

namespace fs = std::filesystem;

constexpr float kTallWindow = 3000.0f;
// The narrowest the window can be made.
constexpr float kNarrowestWindow = 640.0f;

struct TabName {
  LeftTab tab;
  const char* name;
};
constexpr TabName kTabs[] = {
    {LeftTab::LedScreens, "led"}, {LeftTab::Tag, "tag"},           {LeftTab::Objects, "objects"},
    {LeftTab::Render, "look"},    {LeftTab::Audience, "audience"}, {LeftTab::Cameras, "cameras"},
    {LeftTab::Lights, "lights"},  {LeftTab::Effects, "effects"},   {LeftTab::Songs, "songs"},
    {LeftTab::Cinematic, "render"},
};

class TextFitTest : public test::GlTest {
 protected:
  void TearDown() override { i18n::set_language("vi"); }

  // The loaders a language change started have installed their fonts, so
  // the texts are measured with the glyphs they are drawn with.
  static bool fonts_settled(test::AppHarness& h) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
      if (!h.app().fonts().loading()) {
        h.frame();
        if (h.app().fonts().in_force() == h.app().fonts().started()) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
};

// A text cut by the panel's edge: it ends past the right side of its clip
// rectangle (half a point of rounding allowed), whether it starts inside
// (cut) or past it (hidden whole, pushed out by what stands before it on
// its line).
bool cut_at_the_edge(const ui::PlacedText& placed) {
  return placed.rect.x1 > placed.clip.x1 + 0.5f && placed.rect.y1 > placed.clip.y0 &&
         placed.rect.y0 < placed.clip.y1;
}

// Whether `placed` was drawn inside `area` (a panel's window), in a clip
// rectangle inside it.
bool drawn_in(const ui::PlacedText& placed, const AreaRect& area) {
  return placed.rect.x0 >= area.x && placed.rect.y0 >= area.y && placed.rect.y0 < area.y + area.h &&
         placed.clip.x0 >= area.x - 0.5f && placed.clip.x1 <= area.x + area.w + 0.5f &&
         placed.clip.x1 > placed.clip.x0;
}

// Each text reaching past the edge is listed with its language and tab.
TEST_F(TextFitTest, EveryTabInEveryLanguageFitsTheNarrowestPanel) {
  // A window tall enough that every tab's rows are in view: only texts in
  // view are drawn and measured.
  test::HarnessOptions options;
  options.width = kNarrowestWindow;
  options.height = kTallWindow;
  auto h = test::load_sample_stage(std::move(options));
  ASSERT_TRUE(h);
  App& app = h->app();
  app.session().project.render.render_scale = 0.25f;
  app.panels().sizes.left = kLeftPanelMin;
  const fs::path shots = fs::path(testing::TempDir()) / "text_fit";
  fs::create_directories(shots);
  h->recorder().open_every_section = true;

  std::vector<std::string> faults;
  for (const i18n::Language& language : i18n::LANGS) {
    app.documents().set_language(language.code);
    ASSERT_TRUE(fonts_settled(*h)) << language.code;
    for (const TabName& tab : kTabs) {
      app.panels().left_tab = tab.tab;
      // Wrapped rows measure themselves in the first frame.
      h->frame();
      h->frame();
      const AreaRect& left = app.driver().layout.left;
      ASSERT_NEAR(left.w, kLeftPanelMin, 1.0f);
      const AreaRect& top = app.driver().layout.top;
      ASSERT_NEAR(top.w, kNarrowestWindow, 1.0f);
      for (const ui::PlacedText& placed : h->recorder().placed) {
        if (drawn_in(placed, left) && cut_at_the_edge(placed)) {
          faults.push_back(fmt::format("{} {}: \"{}\" reaches x {:.0f}, its clip ends at {:.0f}", language.code,
                                       tab.name, placed.shown, placed.rect.x1, placed.clip.x1));
        }
        // The top panel is the same for every tab: checked with the first.
        if (&tab == &kTabs[0] && drawn_in(placed, top) && (cut_at_the_edge(placed) || placed.shortened)) {
          faults.push_back(fmt::format("{} top panel: \"{}\" is cut (x {:.0f}, its clip ends at {:.0f})",
                                       language.code, placed.shown, placed.rect.x1, placed.clip.x1));
        }
      }
      if (language.code == "en" || language.code == "de") {
        const fs::path png = shots / fmt::format("{}_{}.png", language.code, tab.name);
        ASSERT_TRUE(h->shot(png)) << png;
      }
    }
  }
  std::printf("pictures: %s\n", shots.string().c_str());
  std::string all;
  for (const std::string& fault : faults) all += fault + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " texts cut by the panel's edge:\n" << all;
}

// A real model of nested components, its object tree open to the deepest
// group: no row's text is cut by the panel's edge in any language.
TEST_F(TextFitTest, TheObjectTreeOpenToItsDeepestGroupsFitsTheNarrowestPanel) {
  const fs::path model = fs::path(TARNIS_FIXTURES_DIR) / "skp" / "2021_lc.skp";
  if (!fs::exists(model)) GTEST_SKIP() << "the real SketchUp files are not here (" << model.string() << " missing)";
  test::HarnessOptions options;
  options.args = {model.string()};
  options.width = kNarrowestWindow;
  options.height = kTallWindow;
  test::AppHarness h(std::move(options));
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_TRUE(test::pump_loaded(h.app()));
  App& app = h.app();
  app.panels().sizes.left = kLeftPanelMin;
  app.panels().left_tab = LeftTab::Objects;
  h.recorder().open_every_section = true;
  const fs::path shots = fs::path(testing::TempDir()) / "text_fit";
  fs::create_directories(shots);

  std::vector<std::string> faults;
  for (const i18n::Language& language : i18n::LANGS) {
    app.documents().set_language(language.code);
    ASSERT_TRUE(fonts_settled(h)) << language.code;
    h.frame();
    h.frame();
    const AreaRect& left = app.driver().layout.left;
    // The rows of a group stand further in than the rows beside the group.
    float least_in = std::numeric_limits<float>::infinity();
    float most_in = -least_in;
    for (const ui::RecordedItem& item : h.recorder().items) {
      if (item.kind != ui::ItemKind::Selectable || item.id != "l") continue;
      least_in = std::min(least_in, item.rect.x0);
      most_in = std::max(most_in, item.rect.x0);
    }
    EXPECT_GT(most_in, least_in + 1.0f) << language.code << ": no group of the tree is drawn open";
    for (const ui::PlacedText& placed : h.recorder().placed) {
      if (!drawn_in(placed, left) || !cut_at_the_edge(placed)) continue;
      faults.push_back(fmt::format("{}: \"{}\" reaches x {:.0f}, its clip ends at {:.0f}", language.code,
                                   placed.shown, placed.rect.x1, placed.clip.x1));
    }
    if (language.code == "en" || language.code == "de") {
      const fs::path png = shots / fmt::format("{}_object_tree.png", language.code);
      ASSERT_TRUE(h.shot(png)) << png;
    }
  }
  std::string all;
  for (const std::string& fault : faults) all += fault + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " texts cut by the panel's edge:\n" << all;
}

// The tree, the search field, the pivot and the turn buttons: each symbol
// has a glyph of its own (not the box of a missing one) about as tall as
// the letters beside it.
TEST_F(TextFitTest, ButtonSymbolsHaveGlyphsOfTheTextSize) {
  test::AppHarness h;
  ASSERT_TRUE(h.ok()) << h.error();
  h.frame();
  const ImFont& font = *ImGui::GetIO().Fonts->Fonts[0];
  const ImFontGlyph* letter = font.FindGlyphNoFallback(static_cast<ImWchar>('H'));
  ASSERT_NE(letter, nullptr);
  const float cap = letter->Y1 - letter->Y0;
  for (const char* symbol : {"🌳", "🔍", "⌖", "⟲", "⟳"}) {
    const std::vector<char32_t> code = util::decode_utf8(drawable(symbol));
    ASSERT_EQ(code.size(), 1u) << symbol;
    const ImFontGlyph* glyph = font.FindGlyphNoFallback(static_cast<ImWchar>(code[0]));
    ASSERT_NE(glyph, nullptr) << symbol << " has no glyph";
    EXPECT_TRUE(glyph->Visible) << symbol;
    EXPECT_GE(glyph->Y1 - glyph->Y0, 0.9f * cap) << symbol << " is smaller than a capital letter";
    EXPECT_LE(glyph->Y1 - glyph->Y0, 1.6f * cap) << symbol;
  }
}

}  // namespace
}  // namespace tarnis::app
