/*
 * Finds an embedded shader's text by exact name, scanning the list from the start.
 */
#include "render/shader_sources.hpp"

namespace tarnis::render {

std::optional<std::string_view> shader_text(std::string_view file) {
  for (const EmbeddedText& s : embedded_shaders()) {
    if (s.name == file) return s.text;
  }
  return std::nullopt;
}

}  // namespace tarnis::render
