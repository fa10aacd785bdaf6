#pragma once
// The shader files of src/render/shaders, embedded into the program when it
// is built.

#include <optional>
#include <span>
#include <string_view>

namespace tarnis::render {

struct EmbeddedText {
  std::string_view name;  // "scene.glsl"
  std::string_view text;
};

// Every embedded file, sorted by name.
std::span<const EmbeddedText> embedded_shaders();

// The text of one file, or nothing when no such file was embedded.
std::optional<std::string_view> shader_text(std::string_view file);

}  // namespace tarnis::render
