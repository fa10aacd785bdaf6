/*
 * Draws the same set of shapes in two ways: one painter hands them to an ImGui draw list, the
 * other appends them to a list of primitives that can be inspected without a window. Both put a
 * shape through the same finiteness, size and radius tests first and silently drop one that fails.
 * Both also keep a stack of flags for the clips, so that a refused push is still matched by its
 * pop. A new shape needs its tests in both painters, or the recording stops telling what is drawn.
 */
#include "app/painter.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnis::app {

namespace {

bool finite(glm::vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }
bool finite_all(std::span<const glm::vec2> points) { return std::all_of(points.begin(), points.end(), finite); }
// A thickness or text size ImGui can take.
bool size_ok(float s) { return std::isfinite(s) && s >= 0.0f; }

// ImGui turns a circle's radius (and a rectangle's corner rounding) into an
// int to index its segment-count table: far past any screen the conversion
// overflows and the index goes negative. A million points is a circle
// thousands of windows wide.
constexpr float kMaxRadius = 1.0e6f;
// size_ok has already refused NaN, infinity and negatives, so only the upper bound is left to
// test.
bool radius_ok(float r) { return size_ok(r) && r <= kMaxRadius; }

// ImGui floors a text's position through an int as well.
constexpr float kMaxTextPos = 1.0e9f;
bool text_pos_ok(glm::vec2 p) { return finite(p) && std::abs(p.x) <= kMaxTextPos && std::abs(p.y) <= kMaxTextPos; }

ImVec2 im(glm::vec2 p) { return ImVec2(p.x, p.y); }
ImU32 im(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// An empty view may carry a null pointer; the literal gives one that can be pointed to and
// measured from.
const char* begin_of(std::string_view s) { return s.empty() ? "" : s.data(); }

// The points as ImGui takes them, in a list each thread keeps: a drag frame
// draws thousands of short polylines, and one allocation each showed.
const ImVec2* as_im(std::span<const glm::vec2> points) {
  // The pointer returned holds only until this thread's next call, which overwrites the points and
  // may move them. That is enough here: ImGui turns the points into vertices before its call
  // returns. Two lists cannot be held at once.
  thread_local std::vector<ImVec2> kept;
  // Shrinking a vector keeps its capacity, so after the longest polyline so far no further
  // allocation is needed.
  kept.resize(points.size());
  std::transform(points.begin(), points.end(), kept.begin(), [](glm::vec2 p) { return im(p); });
  return kept.data();
}

}  // namespace

// ---- DrawListPainter

void DrawListPainter::line(glm::vec2 a, glm::vec2 b, Rgba colour, float thickness) {
  if (!finite(a) || !finite(b) || !size_ok(thickness)) return;
  list_->AddLine(im(a), im(b), im(colour), thickness);
}

void DrawListPainter::polyline(std::span<const glm::vec2> points, Rgba colour, bool closed, float thickness) {
  // One bad point drops the whole polyline; skipping just that point would join its neighbours
  // with a line nobody asked for.
  if (!finite_all(points) || !size_ok(thickness)) return;
  // ImGui counts points in an int, and a larger count would turn into a wrong, possibly negative
  // one in the cast below.
  if (points.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return;
  list_->AddPolyline(as_im(points), static_cast<int>(points.size()), im(colour),
                     closed ? ImDrawFlags_Closed : ImDrawFlags_None, thickness);
}

void DrawListPainter::circle(glm::vec2 centre, float radius, Rgba colour, bool filled, float thickness) {
  // The thickness is tested for a filled circle too, though filling ignores it, so a NaN thickness
  // drops either kind. The rectangle and the triangle behave alike.
  if (!finite(centre) || !radius_ok(radius) || !size_ok(thickness)) return;
  if (filled) {
    list_->AddCircleFilled(im(centre), radius, im(colour));
  } else {
    // A segment count of 0 lets ImGui choose it from the radius, which is the table lookup that
    // radius_ok guards.
    list_->AddCircle(im(centre), radius, im(colour), 0, thickness);
  }
}

void DrawListPainter::rect(glm::vec2 min, glm::vec2 max, Rgba colour, bool filled, float rounding, float thickness) {
  if (!finite(min) || !finite(max) || !radius_ok(rounding) || !size_ok(thickness)) return;
  if (filled) {
    list_->AddRectFilled(im(min), im(max), im(colour), rounding);
  } else {
    list_->AddRect(im(min), im(max), im(colour), rounding, ImDrawFlags_None, thickness);
  }
}

void DrawListPainter::triangle(glm::vec2 a, glm::vec2 b, glm::vec2 c, Rgba colour, bool filled, float thickness) {
  if (!finite(a) || !finite(b) || !finite(c) || !size_ok(thickness)) return;
  if (filled) {
    list_->AddTriangleFilled(im(a), im(b), im(c), im(colour));
  } else {
    list_->AddTriangle(im(a), im(b), im(c), im(colour), thickness);
  }
}

void DrawListPainter::convex(std::span<const glm::vec2> points, Rgba colour) {
  // Fewer than three points enclose no area.
  if (!finite_all(points) || points.size() < 3) return;
  if (points.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return;
  list_->AddConvexPolyFilled(as_im(points), static_cast<int>(points.size()), im(colour));
}

// With an explicit end ImGui neither stops at "##" nor reads past the text.
void DrawListPainter::text(glm::vec2 pos, float size, Rgba colour, std::string_view text) {
  if (!text_pos_ok(pos) || !size_ok(size) || text.empty()) return;
  const char* begin = begin_of(text);
  list_->AddText(ImGui::GetFont(), size, im(pos), im(colour), begin, begin + text.size());
}

glm::vec2 DrawListPainter::text_size(float size, std::string_view text) const {
  if (!size_ok(size) || text.empty()) return {0.0f, 0.0f};
  const char* begin = begin_of(text);
  // The largest float as width and 0 as wrap width mean the text is measured without being cut or
  // wrapped.
  const ImVec2 s = ImGui::GetFont()->CalcTextSizeA(size, std::numeric_limits<float>::max(), 0.0f, begin,
                                                   begin + text.size());
  return {s.x, s.y};
}

// The `true` intersects the new rectangle with the current clip, so a nested clip can only narrow
// it. A rectangle that is not finite is not pushed, and what follows stays under the outer clip;
// the flag remembers this for pop_clip.
void DrawListPainter::push_clip(glm::vec2 min, glm::vec2 max) {
  const bool ok = finite(min) && finite(max);
  if (ok) list_->PushClipRect(im(min), im(max), true);
  clips_.push_back(ok);
}

void DrawListPainter::pop_clip() {
  // A pop without a push is ignored, so it cannot take away a clip that someone else put on the
  // ImGui list.
  if (clips_.empty()) return;
  // Popping only after a real push keeps ImGui's stack level: a good push, a refused one and two
  // pops make one PushClipRect and one PopClipRect.
  if (clips_.back()) list_->PopClipRect();
  clips_.pop_back();
}

// ---- RecordingPainter

void RecordingPainter::line(glm::vec2 a, glm::vec2 b, Rgba colour, float thickness) {
  if (!finite(a) || !finite(b) || !size_ok(thickness)) return;
  // The slots are filled by position: kind, points, one size, colour, filled, closed, text. What
  // the size means depends on the kind: here the thickness, for a circle the radius, for text its
  // height.
  primitives.push_back(Primitive{Kind::Line, {a, b}, thickness, colour, false, false, {}});
}

void RecordingPainter::polyline(std::span<const glm::vec2> points, Rgba colour, bool closed, float thickness) {
  if (!finite_all(points) || !size_ok(thickness)) return;
  // The span only borrows the caller's points, so they are copied to outlive the call.
  std::vector<glm::vec2> at(points.begin(), points.end());
  primitives.push_back(Primitive{Kind::Polyline, std::move(at), thickness, colour, false, closed, {}});
}

void RecordingPainter::circle(glm::vec2 centre, float radius, Rgba colour, bool filled, float thickness) {
  if (!finite(centre) || !radius_ok(radius) || !size_ok(thickness)) return;
  // The radius takes the one size slot; the thickness is tested, as when drawing, but not
  // recorded.
  primitives.push_back(Primitive{Kind::Circle, {centre}, radius, colour, filled, false, {}});
}

void RecordingPainter::rect(glm::vec2 min, glm::vec2 max, Rgba colour, bool filled, float rounding, float thickness) {
  if (!finite(min) || !finite(max) || !radius_ok(rounding) || !size_ok(thickness)) return;
  // The rounding can drop the rectangle but is not recorded, so two that differ only in rounding
  // leave equal records.
  primitives.push_back(Primitive{Kind::Rect, {min, max}, thickness, colour, filled, false, {}});
}

void RecordingPainter::triangle(glm::vec2 a, glm::vec2 b, glm::vec2 c, Rgba colour, bool filled, float thickness) {
  if (!finite(a) || !finite(b) || !finite(c) || !size_ok(thickness)) return;
  primitives.push_back(Primitive{Kind::Triangle, {a, b, c}, thickness, colour, filled, false, {}});
}

void RecordingPainter::convex(std::span<const glm::vec2> points, Rgba colour) {
  if (!finite_all(points) || points.size() < 3) return;
  // Recorded as filled and closed with thickness 0, as a convex shape has no outline of its own.
  primitives.push_back(Primitive{Kind::Convex, {points.begin(), points.end()}, 0.0f, colour, true, true, {}});
}

void RecordingPainter::text(glm::vec2 pos, float size, Rgba colour, std::string_view text) {
  // Unlike the drawing painter, this one records empty text as well, so a count of Text primitives
  // can be higher than what reaches the screen.
  if (!text_pos_ok(pos) || !size_ok(size)) return;
  primitives.push_back(Primitive{Kind::Text, {pos}, size, colour, false, false, std::string(text)});
}

// An estimate that needs no font: each code point is half the size wide. At size 20, "abc"
// measures 30 × 20, and an accented letter stored as one code point of two bytes still counts
// once. Empty text is 0 wide but keeps its height, where the drawing painter gives 0 for both.
glm::vec2 RecordingPainter::text_size(float size, std::string_view text) const {
  if (!size_ok(size)) return {0.0f, 0.0f};
  // Lead bytes only: one per code point.
  const auto points = std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0u) != 0x80u;
  });
  return {0.5f * size * static_cast<float>(points), size};
}

void RecordingPainter::push_clip(glm::vec2 min, glm::vec2 max) {
  const bool ok = finite(min) && finite(max);
  // A refused clip leaves no record, yet its flag is pushed, so PushClip and PopClip records pair
  // up as long as the caller pops each push.
  if (ok) primitives.push_back(Primitive{Kind::PushClip, {min, max}, 0.0f, {}, false, false, {}});
  clips_.push_back(ok);
}

void RecordingPainter::pop_clip() {
  if (clips_.empty()) return;
  if (clips_.back()) primitives.push_back(Primitive{Kind::PopClip, {}, 0.0f, {}, false, false, {}});
  clips_.pop_back();
}

}  // namespace tarnis::app
