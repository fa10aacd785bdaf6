#pragma once
// Two-dimensional drawing for overlays (measure lines, labels, legends, the
// gizmo, the timeline strip): the overlay code draws through a Painter, which
// either paints into an ImGui draw list or records the primitives so tests
// can check what an overlay drew without reading pixels.
//
// Coordinates and sizes are in points. A primitive with a non-finite
// coordinate or size, or a negative size (thickness, radius, rounding, text
// size), is dropped: ImGui indexes tables with a circle's radius and would
// read out of bounds; for the same reason a radius or rounding past a
// million points, and a text placed past a billion, are dropped. A dropped push_clip drops its pop_clip too, and a
// pop_clip without a push is dropped, so clips stay paired.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>

struct ImDrawList;

namespace tarnis::app {

struct Rgba {
  std::uint8_t r = 255, g = 255, b = 255, a = 255;
  bool operator==(const Rgba&) const = default;
};

class Painter {
 public:
  virtual ~Painter() = default;
  virtual void line(glm::vec2 a, glm::vec2 b, Rgba colour, float thickness) = 0;
  virtual void polyline(std::span<const glm::vec2> points, Rgba colour, bool closed, float thickness) = 0;
  virtual void circle(glm::vec2 centre, float radius, Rgba colour, bool filled, float thickness) = 0;
  virtual void rect(glm::vec2 min, glm::vec2 max, Rgba colour, bool filled, float rounding, float thickness) = 0;
  virtual void triangle(glm::vec2 a, glm::vec2 b, glm::vec2 c, Rgba colour, bool filled, float thickness) = 0;
  // A filled convex polygon, its points in order. One shape, not a fan of
  // triangles: anti-aliased triangles sharing an edge leave a seam along it.
  virtual void convex(std::span<const glm::vec2> points, Rgba colour) = 0;
  // Text of `size` points with its top-left corner at `pos`, drawn verbatim.
  virtual void text(glm::vec2 pos, float size, Rgba colour, std::string_view text) = 0;
  // The size `text` takes at `size` points.
  virtual glm::vec2 text_size(float size, std::string_view text) const = 0;
  virtual void push_clip(glm::vec2 min, glm::vec2 max) = 0;
  virtual void pop_clip() = 0;
};

// Paints into an ImGui draw list with the current font.
class DrawListPainter final : public Painter {
 public:
  explicit DrawListPainter(ImDrawList* list) : list_(list) {}
  void line(glm::vec2 a, glm::vec2 b, Rgba colour, float thickness) override;
  void polyline(std::span<const glm::vec2> points, Rgba colour, bool closed, float thickness) override;
  void circle(glm::vec2 centre, float radius, Rgba colour, bool filled, float thickness) override;
  void rect(glm::vec2 min, glm::vec2 max, Rgba colour, bool filled, float rounding, float thickness) override;
  void triangle(glm::vec2 a, glm::vec2 b, glm::vec2 c, Rgba colour, bool filled, float thickness) override;
  void convex(std::span<const glm::vec2> points, Rgba colour) override;
  void text(glm::vec2 pos, float size, Rgba colour, std::string_view text) override;
  glm::vec2 text_size(float size, std::string_view text) const override;
  void push_clip(glm::vec2 min, glm::vec2 max) override;
  void pop_clip() override;

 private:
  ImDrawList* list_;
  std::vector<bool> clips_;  // per push_clip not yet popped: whether it reached the list
};

// Records what was drawn (dropped primitives are not recorded).
class RecordingPainter final : public Painter {
 public:
  enum class Kind : std::uint8_t { Line, Polyline, Circle, Rect, Triangle, Convex, Text, PushClip, PopClip };
  struct Primitive {
    Kind kind = Kind::Line;
    std::vector<glm::vec2> points;  // line: a, b; rect: min, max; circle: centre; text: pos; else the points
    float size = 0.0f;              // thickness, radius or text size
    Rgba colour;
    bool filled = false;
    bool closed = false;  // polylines
    std::string text;
  };
  std::vector<Primitive> primitives;

  void line(glm::vec2 a, glm::vec2 b, Rgba colour, float thickness) override;
  void polyline(std::span<const glm::vec2> points, Rgba colour, bool closed, float thickness) override;
  void circle(glm::vec2 centre, float radius, Rgba colour, bool filled, float thickness) override;
  void rect(glm::vec2 min, glm::vec2 max, Rgba colour, bool filled, float rounding, float thickness) override;
  void triangle(glm::vec2 a, glm::vec2 b, glm::vec2 c, Rgba colour, bool filled, float thickness) override;
  void convex(std::span<const glm::vec2> points, Rgba colour) override;
  void text(glm::vec2 pos, float size, Rgba colour, std::string_view text) override;
  // 0.5 × size per UTF-8 code point wide, `size` high: enough for layouts.
  glm::vec2 text_size(float size, std::string_view text) const override;
  void push_clip(glm::vec2 min, glm::vec2 max) override;
  void pop_clip() override;

 private:
  std::vector<bool> clips_;  // as in DrawListPainter
};

}  // namespace tarnis::app
