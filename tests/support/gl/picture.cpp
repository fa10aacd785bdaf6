/*
 * Copies a texture's pixels from GL into a byte vector, which can then be encoded as a PNG.
 */
#include "support/gl/picture.hpp"

#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <filesystem>

namespace tarnis::test {

std::vector<std::uint8_t> read_rgba8(const render::gpu::Texture& t) {
  // Four bytes a pixel make each row a multiple of 4, so GL's default pack alignment adds no
  // padding.
  std::vector<std::uint8_t> out(std::size_t{t.desc().width} * t.desc().height * 4);
  glGetTextureImage(t.name(), 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(out.size()), out.data());
  return out;
}

void write_png(const std::string& name, const render::gpu::Texture& t) {
  const std::vector<std::uint8_t> rgba = read_rgba8(t);
  const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / name;
  stbi_write_png(file.c_str(), static_cast<int>(t.desc().width), static_cast<int>(t.desc().height), 4, rgba.data(),
                 static_cast<int>(t.desc().width * 4));
}

}  // namespace tarnis::test
