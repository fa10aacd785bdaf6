// The window base in a real ImGui frame (no renderer): which hooks a window
// panel runs in which order, where a pinned window stands, whether its
// look reaches its contents, and the tool window's width.
#include "app/window_panel.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <string>
#include <vector>

#include "app/ui.hpp"

namespace tarnis::app {
namespace {

using Log = std::vector<std::string>;

class Probe final : public WindowPanel {
 public:
  explicit Probe(Log& log) : WindowPanel("probe"), log_(log) {}
  WindowFrame given;                 // the frame it hands the base
  ImVec2 padding_inside{-1.0f, -1.0f};  // the style's window padding while its contents drew

 private:
  void before_frame() override { log_.push_back("before"); }
  void hidden() override { log_.push_back("hidden"); }
  WindowFrame frame() override {
    log_.push_back("frame");
    return given;
  }
  void content() override {
    log_.push_back("content");
    padding_inside = ImGui::GetStyle().WindowPadding;
  }
  void after() override { log_.push_back("after"); }

  Log& log_;
};

class WindowPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1000.0f, 800.0f);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ImGui::GetStyle().WindowPadding = ImVec2(8.0f, 8.0f);
  }
  void TearDown() override { ImGui::DestroyContext(context_); }

  // One frame that draws `panel`; the style stacks must be back where
  // they were when it is done.
  void frame(Panel& panel) {
    ImGui::NewFrame();
    panel.draw();
    EXPECT_EQ(GImGui->StyleVarStack.Size, 0);
    EXPECT_EQ(GImGui->ColorStack.Size, 0);
    ImGui::EndFrame();
  }

  ImGuiContext* context_ = nullptr;
};

TEST_F(WindowPanelTest, AClosedWindowIsNeverBegunAndAnOpenOneRunsItsHooksInOrder) {
  Log log;
  Probe probe(log);
  probe.given.name = "Probe###probe";
  frame(probe);
  EXPECT_EQ(log, (Log{"before", "hidden"}));
  EXPECT_EQ(ImGui::FindWindowByName("Probe###probe"), nullptr);

  log.clear();
  probe.open = true;
  frame(probe);
  EXPECT_EQ(log, (Log{"before", "frame", "content", "after"}));
  EXPECT_NE(ImGui::FindWindowByName("Probe###probe"), nullptr);
  EXPECT_TRUE(probe.open) << "only its close button closes it";
}

TEST_F(WindowPanelTest, APinnedWindowStandsAtItsPivotAndItsLookReachesItsContentsOnlyWhenHeld) {
  const struct {
    std::array<float, 2> pivot;
    bool held;
    ImVec2 corner;  // where its top left corner lands for a 200 × 100 window at (500, 400)
  } cases[] = {
      {{0.0f, 0.0f}, false, {500.0f, 400.0f}},
      {{0.5f, 1.0f}, true, {400.0f, 300.0f}},
      {{1.0f, 0.5f}, false, {300.0f, 350.0f}},
  };
  for (const auto& c : cases) {
    Log log;
    Probe probe(log);
    probe.open = true;
    probe.given.name = "pinned";
    probe.given.pinned = WindowPlace{500.0f, 400.0f, {{200.0f, 100.0f}}, c.pivot};
    probe.given.look = {.padding = {{2.0f, 3.0f}}, .rounding = 0.0f, .background = IM_COL32(1, 2, 3, 255)};
    probe.given.look_held = c.held;
    frame(probe);
    const ImGuiWindow* window = ImGui::FindWindowByName("pinned");
    ASSERT_NE(window, nullptr);
    EXPECT_FLOAT_EQ(window->Pos.x, c.corner.x) << c.pivot[0];
    EXPECT_FLOAT_EQ(window->Pos.y, c.corner.y) << c.pivot[1];
    EXPECT_FLOAT_EQ(window->Size.x, 200.0f);
    EXPECT_FLOAT_EQ(window->Size.y, 100.0f);
    EXPECT_EQ((window->Flags & ImGuiWindowFlags_NoMove) != 0, true);
    EXPECT_EQ((window->Flags & ImGuiWindowFlags_NoTitleBar) != 0, true);
    // The frame took the look either way; the contents only while held.
    EXPECT_FLOAT_EQ(window->WindowPadding.x, 2.0f);
    EXPECT_FLOAT_EQ(probe.padding_inside.x, c.held ? 2.0f : 8.0f);
    EXPECT_FLOAT_EQ(probe.padding_inside.y, c.held ? 3.0f : 8.0f);
    ImGui::DestroyContext(context_);
    SetUp();
  }
}

TEST_F(WindowPanelTest, AToolWindowKeepsTheUsersWidthAndLogsItsTitle) {
  ui::Recorder recorder;
  ui::set_recorder(&recorder);
  float width = 0.0f;
  WindowFrame tool;
  tool.name = window_name("Công cụ", "tool");
  tool.closable = true;
  tool.tool = WindowFrame::Tool{&width, 300.0f, 120.0f, "Công cụ"};
  for (int i = 0; i < 2; ++i) {
    ImGui::NewFrame();
    EXPECT_TRUE(draw_window(tool, [] {}));
    ImGui::EndFrame();
  }
  EXPECT_FLOAT_EQ(width, 300.0f) << "the first width until the user resizes it";
  EXPECT_TRUE(recorder.drew("Công cụ"));

  // The width it has stays whatever the first width becomes (a new zoom).
  tool.tool->first_width = 600.0f;
  ImGui::NewFrame();
  draw_window(tool, [] {});
  ImGui::EndFrame();
  EXPECT_FLOAT_EQ(width, 300.0f);
  EXPECT_FLOAT_EQ(ImGui::FindWindowByName("Công cụ###tool")->Size.y, 120.0f);
  ui::set_recorder(nullptr);
}

}  // namespace
}  // namespace tarnis::app
