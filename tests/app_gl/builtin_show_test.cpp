// The built-in show section drawn in a window of its own over the headless
// App, on the project's own `fx`: what the program unlocks, and what the
// combos store.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>

#include "app/lights_tab.hpp"
#include "app_gl/support/app_harness.hpp"
#include "support/gl/gl_test.hpp"

namespace tarnis::app {
namespace {

// The custom look's controls, by id.
constexpr std::string_view kCustomIds[] = {"color", "movement", "dimmer", "gobo", "prism", "beam_prism", "frost"};
// Controls that stay live under every program.
constexpr std::string_view kSharedIds[] = {"program", "bpm", "size", "level", "strobes", "blinders", "follow"};

class BuiltinShowTest : public test::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    h_ = std::make_unique<test::AppHarness>(test::HarnessOptions{.width = 1280.0f, .height = 900.0f});
    ASSERT_TRUE(h_->ok()) << h_->error();
    // Another tab, so that only this window draws the section.
    h_->app().show_tab(LeftTab::Cameras);
    App* app = &h_->app();
    h_->extra_ui = [app] {
      ImGui::SetNextWindowPos(ImVec2(700.0f, 40.0f));
      ImGui::SetNextWindowSize(ImVec2(540.0f, 520.0f));
      ImGui::Begin("show", nullptr, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
      builtin_show_section(app->session().project.lights.fx);
      ImGui::End();
    };
    h_->frame();
  }

  project::Effects& fx() { return h_->app().session().project.lights.fx; }

  const ui::RecordedItem* by_id(std::string_view id) { return h_->recorder().find_id(id); }

  // Opens the combo labelled `combo` and clicks its entry `entry`.
  bool choose(std::string_view combo, std::string_view entry) {
    if (!h_->click(combo)) return false;
    h_->frame();  // the popup's entries are laid out
    return h_->click(entry);
  }

  std::unique_ptr<test::AppHarness> h_;
};

TEST_F(BuiltinShowTest, OnlyManualUnlocksTheCustomLookAndOnlyAutoShowsBars) {
  const struct {
    project::FxProgram program;
    bool custom_enabled;
    bool bars_shown;
    std::string_view closed;
  } cases[] = {
      {project::FxAuto{}, false, true, "Tự động đổi kiểu theo nhịp"},
      {project::FxLook{14}, false, false, "Sóng lượn"},
      {project::FxManual{}, true, false, "Tự chọn (chỉnh bên dưới)"},
  };
  for (const auto& c : cases) {
    fx().program = c.program;
    fx().auto_bars = 4'000'000'000u;  // past the slider's range: shown, never rewritten
    h_->frame();
    const std::string_view closed = c.closed;
    SCOPED_TRACE(closed);
    EXPECT_TRUE(h_->recorder().drew(c.closed));
    for (const std::string_view id : kCustomIds) {
      const ui::RecordedItem* item = by_id(id);
      ASSERT_NE(item, nullptr) << id;  // visible under every program
      EXPECT_EQ(item->enabled, c.custom_enabled) << id;
    }
    for (const std::string_view id : kSharedIds) {
      const ui::RecordedItem* item = by_id(id);
      ASSERT_NE(item, nullptr) << id;
      EXPECT_TRUE(item->enabled) << id;
    }
    EXPECT_EQ(h_->item("ô nhịp mỗi kiểu") != nullptr, c.bars_shown);
    EXPECT_EQ(fx().auto_bars, 4'000'000'000u);
  }

  // A locked combo does not open.
  fx().program = project::FxAuto{};
  h_->frame();
  ASSERT_TRUE(h_->click("Màu"));
  h_->frame();
  EXPECT_EQ(h_->item("Một màu"), nullptr);
}

TEST_F(BuiltinShowTest, ProgramComboSetsEachKindAndKeepsTheCustomLook) {
  fx().program = project::FxManual{};
  fx().movement = project::Movement::Wave;
  fx().gobo = 7;
  h_->frame();

  if (const char* out = std::getenv("TARNIS_SHOT_DIR")) {
    ASSERT_TRUE(h_->click("Chương trình"));
    h_->frame();
    EXPECT_TRUE(h_->shot(std::filesystem::path(out) / "builtin_show_program.png"));
    ASSERT_TRUE(h_->click("Tự chọn (chỉnh bên dưới)"));
  }
  ASSERT_TRUE(choose("Chương trình", "Quét khán giả"));
  EXPECT_EQ(fx().program, project::FxProgram(project::FxLook{8}));
  h_->frame();
  EXPECT_EQ(h_->item("ô nhịp mỗi kiểu"), nullptr);

  ASSERT_TRUE(choose("Chương trình", "Tự động đổi kiểu theo nhịp"));
  EXPECT_EQ(fx().program, project::FxProgram(project::FxAuto{}));
  h_->frame();
  EXPECT_NE(h_->item("ô nhịp mỗi kiểu"), nullptr);

  ASSERT_TRUE(choose("Chương trình", "Tự chọn (chỉnh bên dưới)"));
  EXPECT_EQ(fx().program, project::FxProgram(project::FxManual{}));
  EXPECT_EQ(fx().movement, project::Movement::Wave);
  EXPECT_EQ(fx().gobo, 7);
  h_->frame();
  EXPECT_TRUE(by_id("movement")->enabled);
}

TEST_F(BuiltinShowTest, SingleShowsTheColourButtonAtOnceAndCompKeepsTheColour) {
  fx().program = project::FxManual{};
  fx().color = project::ColorMode::Comp;
  fx().single = {0.9f, 0.1f, 0.2f};
  h_->frame();
  EXPECT_EQ(by_id("single"), nullptr);

  ASSERT_TRUE(choose("Màu", "Một màu"));
  EXPECT_EQ(fx().color, project::ColorMode::Single);
  ASSERT_NE(by_id("single"), nullptr);  // in the frame that chose it
  EXPECT_TRUE(by_id("single")->enabled);

  if (const char* out = std::getenv("TARNIS_SHOT_DIR")) {
    h_->frame();
    EXPECT_TRUE(h_->shot(std::filesystem::path(out) / "builtin_show.png"));
  }

  ASSERT_TRUE(choose("Màu", "Theo comp Resolume"));
  EXPECT_EQ(fx().color, project::ColorMode::Comp);
  EXPECT_EQ(by_id("single"), nullptr);
  EXPECT_EQ(fx().single, glm::vec3(0.9f, 0.1f, 0.2f));

  // Under another program the button shows, locked.
  fx().color = project::ColorMode::Single;
  fx().program = project::FxAuto{};
  h_->frame();
  ASSERT_NE(by_id("single"), nullptr);
  EXPECT_FALSE(by_id("single")->enabled);
}

TEST_F(BuiltinShowTest, PrismItemsStoreExactFacetCounts) {
  fx().program = project::FxManual{};
  const struct {
    std::string_view entry;
    std::uint8_t facets;
  } items[] = {{"3 mặt (thẳng hàng)", 3}, {"5 mặt (vòng)", 5}, {"Không", 0}, {"8 mặt (vòng)", 8}};
  for (const std::string_view combo : {"Prism (spot)", "Prism (beam)"}) {
    // A count no item offers reads as the 8-facet prism until one is chosen.
    fx().prism = 4;
    fx().beam_prism = 4;
    h_->frame();
    EXPECT_TRUE(h_->recorder().drew("8 mặt (vòng)"));
    for (const auto& item : items) {
      ASSERT_TRUE(choose(combo, item.entry)) << combo << " " << item.entry;
      const std::uint8_t stored = combo == "Prism (spot)" ? fx().prism : fx().beam_prism;
      const std::uint8_t other = combo == "Prism (spot)" ? fx().beam_prism : fx().prism;
      EXPECT_EQ(stored, item.facets) << combo << " " << item.entry;
      EXPECT_EQ(other, 4) << combo;
    }
  }

  // A gobo saved past the table shows gobo 1, and an entry stores its value.
  fx().gobo = 17;
  h_->frame();
  EXPECT_TRUE(h_->recorder().drew("Chấm tròn"));
  ASSERT_TRUE(choose("Gobo (spot)", "Bông hoa"));
  EXPECT_EQ(fx().gobo, 7);
}

}  // namespace
}  // namespace tarnis::app
