// The keyboard shortcuts through whole frames: key-down events of the fake
// window, text focus as ImGui reports it, and what the App does with them.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <vector>

#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/quick_render.hpp"
#include "i18n/i18n.hpp"
#include "support/gl/gl_test.hpp"

namespace tarnis::app {
namespace {

using test::AppHarness;

class ShortcutsTest : public test::GlTest {
 protected:
  void SetUp() override {
    test::GlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    h_ = std::make_unique<AppHarness>(test::HarnessOptions{.width = 320.0f, .height = 200.0f});
    ASSERT_TRUE(h_->ok()) << h_->error();
    ASSERT_TRUE(h_->run_until([&] { return app().session().model != nullptr && !app().documents().work().pending_load; }));
    // Full screen hides the status bar and so resizes the view: keep its
    // renders cheap on a software rasteriser.
    test::use_quick_render(app());
  }

  // One frame with these key-down events; `typing`: a text field has the
  // keyboard (as ImGui reports it from the frame before).
  void press(std::vector<KeyDown> keys, bool typing = false) {
    // The harness's ImGui context stays current between its frames; ImGui
    // turns this request into io.WantTextInput at the next NewFrame.
    ImGuiContext* context = ImGui::GetCurrentContext();
    ASSERT_NE(context, nullptr);
    context->WantTextInputNextFrame = typing ? 1 : 0;
    h_->fake().keys = std::move(keys);
    h_->frame();
    if (typing) {
      EXPECT_TRUE(ImGui::GetIO().WantTextInput) << "the frame did not see the text focus";
    }
  }

  App& app() { return h_->app(); }
  std::unique_ptr<AppHarness> h_;
};

constexpr KeyDown kF11{Key::F11};
constexpr KeyDown kF{Key::F};
constexpr KeyDown kTab{Key::Tab};
constexpr KeyDown kEscape{Key::Escape};

TEST_F(ShortcutsTest, FIsIgnoredWhileTypingButF11Toggles) {
  press({kF}, true);
  EXPECT_FALSE(app().panels().fullscreen);
  EXPECT_TRUE(h_->fake().fullscreen_values.empty());

  press({kF11, kF}, true);
  EXPECT_TRUE(app().panels().fullscreen);
  EXPECT_FALSE(app().panels().panels_visible);
  EXPECT_EQ(h_->fake().fullscreen_values, std::vector<bool>{true});

  press({kEscape}, true);  // Escape leaves full screen, typing or not
  EXPECT_FALSE(app().panels().fullscreen);
  press({kEscape});        // and does nothing windowed
  EXPECT_FALSE(app().panels().fullscreen);
  EXPECT_EQ(h_->fake().fullscreen_values, (std::vector<bool>{true, false}));
}

TEST_F(ShortcutsTest, TabInFullScreenShowsThePanelsUntilTheNextToggle) {
  press({kF11});
  ASSERT_TRUE(app().panels().fullscreen);
  ASSERT_FALSE(app().panels().panels_visible);
  press({kTab});
  EXPECT_TRUE(app().panels().panels_visible);
  EXPECT_TRUE(app().panels().fullscreen);
  press({kTab});
  press({kF11});  // windowed: the toggle sets the panels from full screen
  EXPECT_FALSE(app().panels().fullscreen);
  EXPECT_TRUE(app().panels().panels_visible);
  press({kF11, kTab});  // Tab comes after the toggle in the same frame
  EXPECT_TRUE(app().panels().fullscreen);
  EXPECT_TRUE(app().panels().panels_visible);
}

TEST_F(ShortcutsTest, HeldFTogglesOnEveryRepeat) {
  for (int i = 0; i < 3; ++i) press({kF});
  EXPECT_EQ(h_->fake().fullscreen_values, (std::vector<bool>{true, false, true}));
}

TEST_F(ShortcutsTest, LCyclesTheLightsModeWithAToast) {
  project::LightsConfig& lights = app().session().project.lights;
  lights.enabled = true;
  lights.source = project::LightSource::Auto;
  struct Step {
    bool enabled;
    project::LightSource source;
    const char* toast;
    const char* german;  // the same toast after a switch to German: the mode's name too
  };
  const Step steps[] = {
      {true, project::LightSource::Dmx, "Đèn: Chỉ Art-Net / sACN", "Scheinwerfer: Nur Art-Net / sACN"},
      {true, project::LightSource::Builtin, "Đèn: Tự chạy (không cần bàn)",
       "Scheinwerfer: Auto-Show (ohne Lichtpult nutzbar)"},
      {false, project::LightSource::Off, "Đèn: Tắt đèn", "Scheinwerfer: Scheinwerfer aus"},
      {true, project::LightSource::Auto, "Đèn: Tự động (có bàn đèn thì theo bàn)",
       "Scheinwerfer: Automatisch (folgt dem Lichtpult)"},
  };
  for (const Step& step : steps) {
    press({{Key::L}});
    EXPECT_EQ(lights.enabled, step.enabled) << step.toast;
    EXPECT_EQ(lights.source, step.source) << step.toast;
    ASSERT_TRUE(app().notifier().toast().has_value());
    EXPECT_EQ(app().notifier().toast()->shown(), step.toast);
    i18n::set_language("de");
    EXPECT_EQ(app().notifier().toast()->shown(), step.german);
    i18n::set_language("vi");
  }
  press({{Key::L}}, true);
  EXPECT_EQ(lights.source, project::LightSource::Auto) << "not while typing";
}

TEST_F(ShortcutsTest, SpaceWithoutASongDoesNothingAndVSwitchesTheLook) {
  ASSERT_EQ(app().session().player.duration(), 0.0);
  press({{Key::Space}});
  EXPECT_FALSE(app().session().player.is_playing());

  project::RenderSettings& render = app().session().project.render;
  render.view = project::ViewMode::Stage;
  press({{Key::V}});
  EXPECT_EQ(render.view, project::ViewMode::SketchUp);
  press({{Key::V}});
  EXPECT_EQ(render.view, project::ViewMode::Stage);
}

TEST_F(ShortcutsTest, CtrlOOpensTheModelOrProjectDialog) {
  press({{Key::O, true}}, true);
  ASSERT_TRUE(h_->run_until([&] { return !h_->dialog().calls().empty() && !app().documents().work().dialog_open; }));
  const std::vector<test::FakeDialog::Call> calls = h_->dialog().calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].mode, platform::DialogMode::PickFile);
  ASSERT_EQ(calls[0].dialog.filters.size(), 1u);
  EXPECT_EQ(calls[0].dialog.filters[0].name, "SketchUp / Velmora Stage");
  EXPECT_EQ(calls[0].dialog.filters[0].extensions, (std::vector<std::string>{"skp", "json"}));
  // It says what it is for, in the interface's language.
  EXPECT_EQ(calls[0].dialog.title, dialog_title(DialogPurpose::OpenFile));
  EXPECT_FALSE(calls[0].dialog.title.empty());
  EXPECT_TRUE(calls[0].dialog.folder.empty());
}

}  // namespace
}  // namespace tarnis::app
