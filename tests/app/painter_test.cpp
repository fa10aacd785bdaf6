/*
 * Runs one table of draw calls through RecordingPainter and DrawListPainter and asks both to drop
 * the same calls, those with values ImGui cannot draw, and to carry out the rest. The first is
 * judged by the primitives it lists, the second by the vertices and clip depth of a real ImGui
 * draw list. The second needs a live ImGui frame, which the fixture opens before each test and
 * closes after it.
 */
#include "app/painter.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace tarnis::app {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// So near the largest float that doubling it gives infinity: it passes a finite check, yet sums
// made from it may not.
constexpr float kHuge = 3.4e38f;  // finite, as a project file may hold
// The default colour needs some alpha, since ImGui adds no vertices for a fully transparent one
// and the kept rows would then fail.
constexpr Rgba kWhite{};

struct Case {
  const char* name;
  std::function<void(Painter&)> draw;
  bool kept;
};

// What overlays may be handed from a camera looking almost along a plane,
// a zero-sized window or a hostile file.
std::vector<Case> cases() {
  // Static because the lambdas use the arrays without capturing them and run after cases() has
  // returned.
  static const std::array<glm::vec2, 3> fine = {glm::vec2{0, 0}, {10, 5}, {20, 0}};
  static const std::array<glm::vec2, 3> nan_point = {glm::vec2{0, 0}, {kNaN, 5}, {20, 0}};
  // Finite is not enough for every shape: kHuge is kept as the end of a line but dropped as a
  // radius, a rounding or a text position, the last because converting it to int is undefined.
  // Zero thickness is kept, negative is dropped. A convex polygon needs at least three points.
  return {
      {"line", [](Painter& p) { p.line({0, 0}, {10, 10}, kWhite, 1.0f); }, true},
      {"line of zero thickness", [](Painter& p) { p.line({0, 0}, {10, 10}, kWhite, 0.0f); }, true},
      {"line far off screen", [](Painter& p) { p.line({0, 0}, {kHuge, -kHuge}, kWhite, 1.0f); }, true},
      {"line to NaN", [](Painter& p) { p.line({0, 0}, {kNaN, 10}, kWhite, 1.0f); }, false},
      {"line to infinity", [](Painter& p) { p.line({0, -kInf}, {10, 10}, kWhite, 1.0f); }, false},
      {"line of NaN thickness", [](Painter& p) { p.line({0, 0}, {10, 10}, kWhite, kNaN); }, false},
      {"line of negative thickness", [](Painter& p) { p.line({0, 0}, {10, 10}, kWhite, -1.0f); }, false},
      {"polyline", [](Painter& p) { p.polyline(fine, kWhite, true, 1.0f); }, true},
      {"polyline with a NaN point", [](Painter& p) { p.polyline(nan_point, kWhite, false, 1.0f); }, false},
      {"circle", [](Painter& p) { p.circle({50, 50}, 20.0f, kWhite, false, 1.0f); }, true},
      {"filled circle", [](Painter& p) { p.circle({50, 50}, 20.0f, kWhite, true, 1.0f); }, true},
      {"circle of negative radius", [](Painter& p) { p.circle({50, 50}, -20.0f, kWhite, true, 1.0f); }, false},
      {"circle of NaN radius", [](Painter& p) { p.circle({50, 50}, kNaN, kWhite, false, 1.0f); }, false},
      {"circle of infinite radius", [](Painter& p) { p.circle({50, 50}, kInf, kWhite, true, 1.0f); }, false},
      {"circle of huge radius", [](Painter& p) { p.circle({50, 50}, kHuge, kWhite, false, 1.0f); }, false},
      {"circle at NaN", [](Painter& p) { p.circle({kNaN, 50}, 20.0f, kWhite, true, 1.0f); }, false},
      {"rounded rect", [](Painter& p) { p.rect({0, 0}, {40, 20}, kWhite, false, 4.0f, 1.0f); }, true},
      {"rect of huge rounding", [](Painter& p) { p.rect({0, 0}, {kHuge, kHuge}, kWhite, true, kHuge, 1.0f); }, false},
      {"rect of negative rounding", [](Painter& p) { p.rect({0, 0}, {40, 20}, kWhite, true, -1.0f, 1.0f); }, false},
      {"rect to infinity", [](Painter& p) { p.rect({0, 0}, {kInf, 20}, kWhite, true, 0.0f, 1.0f); }, false},
      {"triangle", [](Painter& p) { p.triangle({0, 0}, {10, 0}, {5, 8}, kWhite, true, 1.0f); }, true},
      {"triangle at NaN", [](Painter& p) { p.triangle({0, 0}, {10, kNaN}, {5, 8}, kWhite, false, 1.0f); }, false},
      {"convex polygon", [](Painter& p) { p.convex(fine, kWhite); }, true},
      {"convex polygon with a NaN point", [](Painter& p) { p.convex(nan_point, kWhite); }, false},
      {"convex polygon of two points", [](Painter& p) { p.convex(std::span(fine).first(2), kWhite); }, false},
      {"text", [](Painter& p) { p.text({5, 5}, 13.0f, kWhite, "FOH"); }, true},
      {"text of NaN size", [](Painter& p) { p.text({5, 5}, kNaN, kWhite, "FOH"); }, false},
      {"text of negative size", [](Painter& p) { p.text({5, 5}, -13.0f, kWhite, "FOH"); }, false},
      {"text at infinity", [](Painter& p) { p.text({kInf, 5}, 13.0f, kWhite, "FOH"); }, false},
      {"text past the int range", [](Painter& p) { p.text({5, kHuge}, 13.0f, kWhite, "FOH"); }, false},
  };
}

TEST(RecordingPainter, DropsWhatImGuiCannotDrawAndRecordsTheRest) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    RecordingPainter p;
    c.draw(p);
    EXPECT_EQ(p.primitives.size(), c.kept ? 1u : 0u);
  }
}

// The painter has to remember for each push whether it was kept. If the first pop closed the outer
// clip, the recorded order would be PushClip, PopClip, Line, and the line would go unclipped.
TEST(RecordingPainter, ClipsStayPairedWhenAPushIsDropped) {
  RecordingPainter p;
  p.push_clip({0, 0}, {100, 100});
  p.push_clip({0, 0}, {kNaN, 100});
  p.pop_clip();  // pairs with the dropped push
  p.line({0, 0}, {1, 1}, kWhite, 1.0f);
  p.pop_clip();
  p.pop_clip();  // nothing left to pop
  using K = RecordingPainter::Kind;
  std::vector<K> kinds;
  for (const auto& prim : p.primitives) kinds.push_back(prim.kind);
  EXPECT_EQ(kinds, (std::vector<K>{K::PushClip, K::Line, K::PopClip}));
}

TEST(RecordingPainter, KeepsTextVerbatimAndMeasuresCodePoints) {
  RecordingPainter p;
  const std::string odd = "50%d ##x \xff";
  p.text({1, 2}, 10.0f, kWhite, odd);
  ASSERT_EQ(p.primitives.size(), 1u);
  EXPECT_EQ(p.primitives[0].text, odd);
  // The width is half the size per code point: three at size 10 give 15, while counting the four
  // bytes would give 20.
  EXPECT_EQ(p.text_size(10.0f, "Góc"), glm::vec2(15.0f, 10.0f));  // "ó" is two bytes, one code point
}

// A bare ImGui context with its fonts built fills draw lists without any
// GL; the foreground list clips to the whole display.
class DrawListPainterTest : public ::testing::Test {
 protected:
  // The order matters: the context comes first, then the display size, time step and font atlas,
  // which NewFrame needs to find ready.
  void SetUp() override {
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Without a file name ImGui neither reads nor writes its settings file, so runs do not affect
    // each other.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800.0f, 600.0f);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    // Called for its side effect of building the atlas; the pixels go unused, as nothing is
    // uploaded.
    io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    ImGui::NewFrame();
  }
  void TearDown() override {
    ImGui::EndFrame();
    ImGui::DestroyContext(context_);
  }
  // To be used only inside the frame. The list keeps growing through a test, so tests compare with
  // a count taken before the call.
  static ImDrawList& list() { return *ImGui::GetForegroundDrawList(); }

 private:
  ImGuiContext* context_ = nullptr;
};

TEST_F(DrawListPainterTest, DropsWhatImGuiCannotDrawAndDrawsTheRest) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    DrawListPainter p(&list());
    const int before = list().VtxBuffer.Size;
    c.draw(p);
    if (c.kept) {
      EXPECT_GT(list().VtxBuffer.Size, before);
    } else {
      EXPECT_EQ(list().VtxBuffer.Size, before);
    }
  }
}

TEST_F(DrawListPainterTest, TextIsDrawnWholeThroughHashesAndPercents) {
  DrawListPainter p(&list());
  const int before = list().VtxBuffer.Size;
  p.text({10, 10}, 13.0f, kWhite, "a##b%d");
  // ImGui's label code hides what follows ## and its formatted text reads %d as a directive; the
  // full six quads, 24 vertices, show that neither path was taken.
  EXPECT_EQ(list().VtxBuffer.Size - before, 6 * 4) << "one quad per character";
  EXPECT_GT(p.text_size(13.0f, "a##b").x, p.text_size(13.0f, "a").x * 3.5f);
}

TEST_F(DrawListPainterTest, UnpairedPopsLeaveTheListsClipAlone) {
  DrawListPainter p(&list());
  const int depth = list()._ClipRectStack.Size;
  p.push_clip({0, 0}, {kNaN, 10});
  EXPECT_EQ(list()._ClipRectStack.Size, depth);
  // The first pop pairs with the dropped push, the second with nothing. Either one reaching the
  // list would remove the display-wide clip it starts with, which this painter did not push.
  p.pop_clip();
  p.pop_clip();
  EXPECT_EQ(list()._ClipRectStack.Size, depth);
  // The stray pop must not be remembered as a debt, or this push and pop would no longer balance.
  p.push_clip({0, 0}, {10, 10});
  EXPECT_EQ(list()._ClipRectStack.Size, depth + 1);
  p.pop_clip();
  EXPECT_EQ(list()._ClipRectStack.Size, depth);
}

}  // namespace
}  // namespace tarnis::app
