#include "app/painter.hpp"

namespace tarnis::app {

void DrawListPainter::line(glm::vec2, glm::vec2, Rgba, float) {}
void DrawListPainter::polyline(std::span<const glm::vec2>, Rgba, bool, float) {}
void DrawListPainter::circle(glm::vec2, float, Rgba, bool, float) {}
void DrawListPainter::rect(glm::vec2, glm::vec2, Rgba, bool, float, float) {}
void DrawListPainter::triangle(glm::vec2, glm::vec2, glm::vec2, Rgba, bool, float) {}
void DrawListPainter::text(glm::vec2, float, Rgba, std::string_view) {}
glm::vec2 DrawListPainter::text_size(float, std::string_view) const { return {}; }
void DrawListPainter::push_clip(glm::vec2, glm::vec2) {}
void DrawListPainter::pop_clip() {}

void RecordingPainter::line(glm::vec2, glm::vec2, Rgba, float) {}
void RecordingPainter::polyline(std::span<const glm::vec2>, Rgba, bool, float) {}
void RecordingPainter::circle(glm::vec2, float, Rgba, bool, float) {}
void RecordingPainter::rect(glm::vec2, glm::vec2, Rgba, bool, float, float) {}
void RecordingPainter::triangle(glm::vec2, glm::vec2, glm::vec2, Rgba, bool, float) {}
void RecordingPainter::text(glm::vec2, float, Rgba, std::string_view) {}
glm::vec2 RecordingPainter::text_size(float, std::string_view) const { return {}; }
void RecordingPainter::push_clip(glm::vec2, glm::vec2) {}
void RecordingPainter::pop_clip() {}

}  // namespace tarnis::app
