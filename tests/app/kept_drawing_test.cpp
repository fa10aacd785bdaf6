// Drawing kept as vertices: appended again it makes the same triangles,
// in the same order, under the same clip rectangle and texture as painting
// anew, wherever the list it goes into stands (past 65,536 vertices too);
// a new key or new list settings paint straight, the next call with them
// keeps the painting, and the calls after it only copy.
#include "app/timeline_ui/kept_drawing.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace tarnis::app {
namespace {

class KeptDrawingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800.0f, 600.0f);
    io.DeltaTime = 1.0f / 60.0f;
    // The renderer's own: large lists go on past 16-bit indices.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    ImGui::NewFrame();
  }
  void TearDown() override {
    ImGui::EndFrame();
    ImGui::DestroyContext(context_);
  }

  // A list as a window's stands at the start of its drawing.
  static void reset(ImDrawList& list) {
    list._ResetForNewFrame();
    list.Flags |= ImDrawListFlags_AllowVtxOffset;
    list.PushClipRect(ImVec2(10.0f, 20.0f), ImVec2(700.0f, 500.0f));
    list.PushTextureID(ImGui::GetIO().Fonts->TexID);
  }

 private:
  ImGuiContext* context_ = nullptr;
};

// One corner of a drawn triangle with what it is drawn under.
struct Corner {
  ImDrawVert vertex;
  ImVec4 clip;
  ImTextureID texture;
};

bool operator==(const Corner& a, const Corner& b) {
  return std::memcmp(&a.vertex, &b.vertex, sizeof(ImDrawVert)) == 0 &&
         std::memcmp(&a.clip, &b.clip, sizeof(ImVec4)) == 0 && a.texture == b.texture;
}

// The corners of every triangle of `list`, in drawing order, each vertex
// found through its command's vertex offset.
std::vector<Corner> triangles(const ImDrawList& list) {
  std::vector<Corner> out;
  for (const ImDrawCmd& cmd : list.CmdBuffer)
    for (unsigned int i = cmd.IdxOffset; i < cmd.IdxOffset + cmd.ElemCount; ++i)
      out.push_back({list.VtxBuffer[static_cast<int>(cmd.VtxOffset + list.IdxBuffer[static_cast<int>(i)])],
                     cmd.ClipRect, cmd.TextureId});
  return out;
}

// `count` shapes of every kind the strip draws, placed by `seed`.
std::function<void(Painter&)> shapes(unsigned seed, int count) {
  return [seed, count](Painter& p) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> at(0.0f, 600.0f);
    std::uniform_int_distribution<int> kind(0, 4);
    for (int i = 0; i < count; ++i) {
      const glm::vec2 a(at(rng), at(rng));
      const glm::vec2 b = a + glm::vec2(at(rng), at(rng)) * 0.05f;
      const Rgba colour{static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()), 200, 255};
      switch (kind(rng)) {
        case 0: p.rect(a, b, colour, true, 0.0f, 0.0f); break;
        case 1: p.line(a, b, colour, i % 2 ? 1.0f : 2.0f); break;
        case 2: p.triangle(a, b, {a.x, b.y}, colour, true, 0.0f); break;
        case 3: {
          const std::array<glm::vec2, 4> diamond{a, {a.x + 5.5f, a.y + 5.5f}, {a.x, a.y + 11.0f}, {a.x - 5.5f, a.y + 5.5f}};
          p.polyline(diamond, colour, true, 1.0f);
          break;
        }
        default: p.circle(a, 3.0f + 0.01f * at(rng), colour, i % 2 == 0, 1.0f);
      }
    }
  };
}

// Seeded cases, some far past 65,536 vertices, after up to 4,000 shapes of
// another drawing: painted anew, then through one KeptDrawing painted
// straight (a new key), kept (the same key again) and copied, each into a
// list holding the same earlier drawing.
TEST_F(KeptDrawingTest, CopiesDrawTheSameTrianglesAsPaintingAnew) {
  std::mt19937 rng(91);
  ImDrawList fresh(ImGui::GetDrawListSharedData());
  ImDrawList first(ImGui::GetDrawListSharedData());
  ImDrawList second(ImGui::GetDrawListSharedData());
  ImDrawList copied(ImGui::GetDrawListSharedData());
  bool crossed = false;
  for (int c = 0; c < 48; ++c) {
    const unsigned seed = static_cast<unsigned>(rng());
    const int before = std::uniform_int_distribution<int>(0, 4000)(rng);
    const int count = c % 12 == 0 ? 7000 : std::uniform_int_distribution<int>(0, 600)(rng);
    SCOPED_TRACE(testing::Message() << "case " << c << ": " << before << " shapes, then " << count);
    KeptDrawing kept;
    for (ImDrawList* list : {&fresh, &first, &second, &copied}) {
      reset(*list);
      DrawListPainter earlier(list);
      shapes(seed + 1, before)(earlier);
    }
    DrawListPainter anew(&fresh);
    shapes(seed, count)(anew);
    kept.draw(&first, {1, 2}, shapes(seed, count));
    kept.draw(&second, {1, 2}, shapes(seed, count));
    kept.draw(&copied, {1, 2}, [](Painter&) { ADD_FAILURE() << "painted a third time with the same key"; });
    EXPECT_EQ(kept.paints(), 2u);
    const std::vector<Corner> want = triangles(fresh);
    EXPECT_TRUE(triangles(first) == want);
    EXPECT_TRUE(triangles(second) == want);
    EXPECT_TRUE(triangles(copied) == want);
    crossed |= fresh.VtxBuffer.Size > 65536;
    // Drawing after the copy goes on from where it ended.
    for (ImDrawList* list : {&fresh, &copied}) {
      DrawListPainter after(list);
      shapes(seed + 2, 50)(after);
    }
    EXPECT_TRUE(triangles(copied) == triangles(fresh));
  }
  EXPECT_TRUE(crossed);
}

TEST_F(KeptDrawingTest, PaintsAgainWhenTheKeyOrTheListsSettingsChange) {
  ImDrawList list(ImGui::GetDrawListSharedData());
  KeptDrawing kept;
  int painted = 0;
  const auto paint = [&](Painter& p) {
    ++painted;
    shapes(7, 20)(p);
  };
  const struct {
    const char* what;
    KeptDrawing::Key key;
    ImDrawListFlags flags;
    bool paints;
  } steps[] = {
      {"first", {1, 0}, ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedFill, true},
      {"same: kept", {1, 0}, ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedFill, true},
      {"same: copied", {1, 0}, ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedFill, false},
      {"key's second half", {1, 3}, ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedFill, true},
      {"key's first half", {2, 3}, ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedFill, true},
      {"same again: kept", {2, 3}, ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedFill, true},
      {"fill without anti-aliasing", {2, 3}, ImDrawListFlags_AntiAliasedLines, true},
      {"same again: kept", {2, 3}, ImDrawListFlags_AntiAliasedLines, true},
      {"same again: copied", {2, 3}, ImDrawListFlags_AntiAliasedLines, false},
      {"lines without anti-aliasing", {2, 3}, ImDrawListFlags_None, true},
      {"back to the copied settings: painted anew", {2, 3}, ImDrawListFlags_AntiAliasedLines, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    reset(list);
    list.Flags = step.flags | ImDrawListFlags_AllowVtxOffset;
    const int before = painted;
    kept.draw(&list, step.key, paint);
    EXPECT_EQ(painted - before, step.paints ? 1 : 0);
    // What was appended is what these settings draw.
    ImDrawList fresh(ImGui::GetDrawListSharedData());
    reset(fresh);
    fresh.Flags = list.Flags;
    DrawListPainter p(&fresh);
    shapes(7, 20)(p);
    EXPECT_TRUE(triangles(list) == triangles(fresh));
  }
}

}  // namespace
}  // namespace tarnis::app
