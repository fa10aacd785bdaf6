// The wrappers keep the widths of the texts they measured from frame to
// frame and lay plain texts out themselves: a width must follow the fonts
// whenever they change, whichever way they change, and a text must come
// out exactly as ImGui draws it, wrapped or not.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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


// What one call drew: its vertices, the item it left and where the next
// item goes.
struct Drawn {
  std::vector<ImDrawVert> vertices;
  ImVec2 item_min, item_max, cursor;
};

// `draw` in a window of its own at a fixed place, with the text wrap
// position `wrap_pos` (window coordinates; 0: its edge; negative: none).
Drawn draw_in_window(const char* window, float wrap_pos, const std::function<void()>& draw) {
  ImGui::SetNextWindowPos(ImVec2(10.0f, 10.0f));
  ImGui::SetNextWindowSize(ImVec2(300.0f, 500.0f));
  ImGui::Begin(window, nullptr, ImGuiWindowFlags_NoDecoration);
  ImDrawList* list = ImGui::GetWindowDrawList();
  const int first = list->VtxBuffer.Size;
  ImGui::PushTextWrapPos(wrap_pos);
  draw();
  ImGui::PopTextWrapPos();
  Drawn out;
  out.vertices.assign(list->VtxBuffer.Data + first, list->VtxBuffer.Data + list->VtxBuffer.Size);
  out.item_min = ImGui::GetItemRectMin();
  out.item_max = ImGui::GetItemRectMax();
  out.cursor = ImGui::GetCursorScreenPos();
  ImGui::End();
  return out;
}

void expect_same(const Drawn& ours, const Drawn& imgui) {
  EXPECT_EQ(ours.item_min.x, imgui.item_min.x);
  EXPECT_EQ(ours.item_min.y, imgui.item_min.y);
  EXPECT_EQ(ours.item_max.x, imgui.item_max.x);
  EXPECT_EQ(ours.item_max.y, imgui.item_max.y);
  EXPECT_EQ(ours.cursor.x, imgui.cursor.x);
  EXPECT_EQ(ours.cursor.y, imgui.cursor.y);
  ASSERT_EQ(ours.vertices.size(), imgui.vertices.size());
  for (std::size_t i = 0; i < ours.vertices.size(); ++i)
    ASSERT_EQ(std::memcmp(&ours.vertices[i], &imgui.vertices[i], sizeof(ImDrawVert)), 0) << "vertex " << i;
}

TEST(UiText, APlainTextComesOutAsImGuiDrawsItWrappedOrNot) {
  ImGuiContext* context = new_context([](ImFontAtlas& a) { interface_face(a, 13.0f); });
  const std::string long_text = [] {
    std::string t;
    while (t.size() <= 2100) t += "a line of the show's notes\n";
    return t;
  }();
  const std::string texts[] = {"",
                               "Pixel map",
                               "Khói và đèn · đang tự chạy",
                               "two lines\nthe second a little longer",
                               "trailing blanks   ",
                               "a title long enough to wrap at the narrow positions below, word by word",
                               long_text};
  for (const std::string& text : texts) {
    // No wrapping, the window's edge, and positions on either side of the
    // text's own width, where a wrap starts or stops breaking it.
    ImGui::NewFrame();
    const float width = ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
    ImGui::EndFrame();
    std::vector<float> wraps{-1.0f, 0.0f};
    for (const float off : {-8.0f, -1.0f, -0.5f, 0.0f, 0.5f, 1.0f, 1.01f, 1.5f, 2.0f, 8.0f})
      wraps.push_back(8.0f + width + off);  // the window's padding first
    for (const float wrap : wraps) {
      SCOPED_TRACE(testing::Message() << "text of " << text.size() << " bytes, wrap at " << wrap);
      for (int frame = 0; frame < 2; ++frame) {  // measured, then kept
        ImGui::NewFrame();
        const Drawn ours = draw_in_window("ours", wrap, [&] { ui::text(text); });
        const Drawn imgui =
            draw_in_window("imgui", wrap, [&] { ImGui::TextUnformatted(text.data(), text.data() + text.size()); });
        ImGui::EndFrame();
        expect_same(ours, imgui);
      }
    }
  }
  ImGui::DestroyContext(context);
}

}  // namespace
}  // namespace tarnis::app
