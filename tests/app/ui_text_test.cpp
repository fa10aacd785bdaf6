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


// What one call drew: its vertices and indices, the item it left and where
// the next item goes.
struct Drawn {
  std::vector<ImDrawVert> vertices;
  std::vector<ImDrawIdx> indices;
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
  const int first_index = list->IdxBuffer.Size;
  ImGui::PushTextWrapPos(wrap_pos);
  draw();
  ImGui::PopTextWrapPos();
  Drawn out;
  out.vertices.assign(list->VtxBuffer.Data + first, list->VtxBuffer.Data + list->VtxBuffer.Size);
  out.indices.assign(list->IdxBuffer.Data + first_index, list->IdxBuffer.Data + list->IdxBuffer.Size);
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
  EXPECT_EQ(ours.indices, imgui.indices);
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
      for (int frame = 0; frame < 3; ++frame) {  // measured and drawn, then kept, then copied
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

// A text drawn again unchanged has its quads copied from the frame before
// rather than laid out anew: whatever changes between frames, what reaches
// the draw list is what ImGui itself draws that frame.
TEST(UiText, ATextDrawnAgainComesOutAsImGuiDrawsItWhateverChanges) {
  ImGuiContext* context = new_context([](ImFontAtlas& a) { interface_face(a, 13.0f); });
  struct Case {
    const char* name;
    std::string text;
    // Around the draw of one frame, in both windows: pushes, moves, edits
    // of the text in place.
    std::function<void(int frame, std::string& text, const std::function<void()>& draw)> around;
    // Before the frame starts (the fonts change only there).
    std::function<void(int frame)> before = [](int) {};
  };
  const auto plain = [](int, std::string&, const std::function<void()>& draw) { draw(); };
  const Case cases[] = {
      {"unchanged", "Khói và đèn · đang tự chạy", plain},
      {"with emoji", "🎭 Sân khấu 📐 Như SketchUp", plain},
      {"two lines", "two lines\nthe second a little longer", plain},
      {"another colour every other frame", "Pixel map",
       [](int frame, std::string&, const std::function<void()>& draw) {
         ImGui::PushStyleColor(ImGuiCol_Text, frame % 2 == 0 ? IM_COL32(255, 255, 255, 255) : IM_COL32(255, 0, 0, 255));
         draw();
         ImGui::PopStyleColor();
       }},
      {"moved a point each frame", "Pixel map",
       [](int frame, std::string&, const std::function<void()>& draw) {
         ImGui::SetCursorPosX(10.0f + static_cast<float>(frame));
         draw();
       }},
      {"moved by a quarter point from the third frame", "Pixel map",
       [](int frame, std::string&, const std::function<void()>& draw) {
         ImGui::SetCursorPosY(frame >= 2 ? 20.25f : 20.0f);
         draw();
       }},
      {"clipped through its letters from the third frame", "a text the clip rectangle cuts",
       [](int frame, std::string&, const std::function<void()>& draw) {
         const ImVec2 at = ImGui::GetCursorScreenPos();
         ImGui::PushClipRect(at, ImVec2(at.x + (frame >= 2 ? 37.5f : 400.0f), at.y + 200.0f), true);
         draw();
         ImGui::PopClipRect();
       }},
      {"edited in place, same length", "0:00.0",
       [](int frame, std::string& text, const std::function<void()>& draw) {
         if (frame == 3) text[5] = '7';
         draw();
       }},
      {"scaled from the third frame", "Pixel map",
       [](int frame, std::string&, const std::function<void()>& draw) {
         ImGui::SetWindowFontScale(frame >= 2 ? 1.5f : 1.0f);
         draw();
         ImGui::SetWindowFontScale(1.0f);
       }},
      {"fonts rebuilt at another size before the fourth frame", "Pixel map", plain,
       [](int frame) {
         if (frame == 3) interface_face(*ImGui::GetIO().Fonts, 17.0f);
       }},
      {"fonts rebuilt with another face at the same size before the fourth frame", "Pixel map", plain,
       [](int frame) {
         if (frame == 3) default_face(*ImGui::GetIO().Fonts, 13.0f);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    interface_face(*ImGui::GetIO().Fonts, 13.0f);
    std::string ours_text = c.text;
    std::string imgui_text = c.text;
    for (int frame = 0; frame < 6; ++frame) {
      SCOPED_TRACE(testing::Message() << "frame " << frame);
      c.before(frame);
      ImGui::NewFrame();
      const Drawn ours = draw_in_window("ours", -1.0f, [&] { c.around(frame, ours_text, [&] { ui::text(ours_text); }); });
      const Drawn imgui = draw_in_window("imgui", -1.0f, [&] {
        c.around(frame, imgui_text, [&] {
          const std::string shown = drawable(imgui_text);
          ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
        });
      });
      ImGui::EndFrame();
      expect_same(ours, imgui);
    }
  }
  ImGui::DestroyContext(context);
}

}  // namespace
}  // namespace tarnis::app
