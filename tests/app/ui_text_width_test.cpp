// The wrappers keep the widths of the texts they measured from frame to
// frame: a width must follow the fonts whenever they change, whichever way
// they change.
#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <string>
#include <string_view>

#include "app/fonts.hpp"
#include "app/ui.hpp"

namespace tarnis::app {
namespace {

constexpr std::string_view kText = "Velmora Stage: 12 screens";

ImGuiContext* new_context(const std::function<void(ImFontAtlas&)>& fonts) {
  ImGuiContext* context = ImGui::CreateContext();
  ImGui::SetCurrentContext(context);  // CreateContext keeps the current one current
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(800.0f, 600.0f);
  io.DeltaTime = 1.0f / 60.0f;
  fonts(*io.Fonts);
  return context;
}

void build(ImFontAtlas& atlas) {
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  atlas.GetTexDataAsRGBA32(&pixels, &w, &h);
}

// ImGui's default face at `size` points.
void default_face(ImFontAtlas& atlas, float size) {
  atlas.Clear();
  ImFontConfig config;
  config.SizePixels = size;
  atlas.AddFontDefault(&config);
  build(atlas);
}

// The interface's own face at `size` points.
void interface_face(ImFontAtlas& atlas, float size) {
  atlas.Clear();
  ui_font_definitions(atlas, size);
  build(atlas);
}

// One frame: the wrapper's width of kText beside ImGui's own measure.
std::pair<float, float> measure_in_frame() {
  ImGui::NewFrame();
  ImGui::Begin("measure");
  const float ours = ui::text_width(kText);
  const float imgui = ImGui::CalcTextSize(kText.data(), kText.data() + kText.size()).x;
  ImGui::End();
  ImGui::EndFrame();
  return {ours, imgui};
}

TEST(UiTextWidth, FollowsTheFontsThroughEveryChange) {
  struct Case {
    const char* name;
    std::function<void(ImFontAtlas&)> first;
    // Changes the fonts of the current context between two frames.
    std::function<void()> change;
  };
  const auto swap_atlas = [](const std::function<void(ImFontAtlas&)>& fonts) {
    // The old atlas goes first: the new one may well take its addresses.
    ImGuiIO& io = ImGui::GetIO();
    IM_DELETE(io.Fonts);
    io.Fonts = IM_NEW(ImFontAtlas)();
    fonts(*io.Fonts);
  };
  const Case cases[] = {
      {"rebuilt at another size", [](ImFontAtlas& a) { default_face(a, 13.0f); },
       [] { default_face(*ImGui::GetIO().Fonts, 26.0f); }},
      {"rebuilt with another face, same size", [](ImFontAtlas& a) { default_face(a, 13.0f); },
       [] { interface_face(*ImGui::GetIO().Fonts, 13.0f); }},
      {"swapped for another face, same size", [](ImFontAtlas& a) { interface_face(a, 13.0f); },
       [&] { swap_atlas([](ImFontAtlas& a) { default_face(a, 13.0f); }); }},
      {"swapped for the same face at another size", [](ImFontAtlas& a) { interface_face(a, 13.0f); },
       [&] { swap_atlas([](ImFontAtlas& a) { interface_face(a, 15.0f); }); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImGuiContext* context = new_context(c.first);
    const auto [before, imgui_before] = measure_in_frame();
    EXPECT_FLOAT_EQ(before, imgui_before);
    EXPECT_FLOAT_EQ(measure_in_frame().first, before);  // kept: the same fonts
    c.change();
    const auto [after, imgui_after] = measure_in_frame();
    EXPECT_NE(imgui_after, imgui_before);  // the change is one a stale width would show
    EXPECT_FLOAT_EQ(after, imgui_after);
    ImGui::DestroyContext(context);
  }
}

}  // namespace
}  // namespace tarnis::app
