// The wrapping row in a real ImGui frame (no renderer): where each item
// lands for a given row width.
#include "app/wrap_row.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

namespace tarnis::app {
namespace {

class WrapRowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no imgui.ini in the working folder
    io.DisplaySize = ImVec2(1000.0f, 1000.0f);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowPadding = ImVec2(8.0f, 8.0f);
    style.ItemSpacing = ImVec2(8.0f, 4.0f);
  }
  void TearDown() override { ImGui::DestroyContext(context_); }

  // The top-left corners of buttons of `widths` laid out by one WrapRow in
  // a window `window_width` wide (content from x = 8 to window_width − 8).
  std::vector<ImVec2> lay_out(float window_width, const std::vector<float>& widths) {
    std::vector<ImVec2> corners;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(window_width, 600.0f));
    ImGui::Begin("row", nullptr, ImGuiWindowFlags_NoDecoration);
    WrapRow row;
    for (std::size_t i = 0; i < widths.size(); ++i) {
      row.next(widths[i]);
      ImGui::PushID(static_cast<int>(i));
      ImGui::Button("##b", ImVec2(widths[i], 20.0f));
      ImGui::PopID();
      corners.push_back(ImGui::GetItemRectMin());
    }
    ImGui::End();
    ImGui::EndFrame();
    return corners;
  }

  ImGuiContext* context_ = nullptr;
};

TEST_F(WrapRowTest, ItemsWrapWhenTheNextWouldPassTheRightEdge) {
  // Content 8..192: two 60-point buttons fit (8..68, 76..136), a third
  // would end at 204 and starts the next line.
  const auto corners = lay_out(200.0f, {60.0f, 60.0f, 60.0f, 60.0f});
  ASSERT_EQ(corners.size(), 4u);
  EXPECT_EQ(corners[0].x, 8.0f);
  EXPECT_EQ(corners[1].x, 76.0f);
  EXPECT_EQ(corners[1].y, corners[0].y);
  EXPECT_EQ(corners[2].x, 8.0f);
  EXPECT_GT(corners[2].y, corners[0].y);
  EXPECT_EQ(corners[3].x, 76.0f);
  EXPECT_EQ(corners[3].y, corners[2].y);
}

TEST_F(WrapRowTest, AnItemExactlyReachingTheEdgeStaysAndOneTooWideGetsItsOwnLine) {
  // 8..68, then 76..192 ends on the edge itself.
  const auto fits = lay_out(200.0f, {60.0f, 116.0f});
  EXPECT_EQ(fits[1].y, fits[0].y);
  // A button wider than the row starts the row without a blank line above
  // it, and the next one goes below it.
  const auto wide = lay_out(200.0f, {300.0f, 20.0f});
  EXPECT_EQ(wide[0].x, 8.0f);
  EXPECT_EQ(wide[0].y, 8.0f);
  EXPECT_EQ(wide[1].x, 8.0f);
  EXPECT_GT(wide[1].y, wide[0].y);
}

}  // namespace
}  // namespace tarnis::app
