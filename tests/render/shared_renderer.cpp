#include "shared_renderer.hpp"

#include <epoxy/gl.h>
#include <stb_image_write.h>

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

namespace tarnis::render {

Renderer* shared_renderer(std::string* error) {
  struct State {
    std::unique_ptr<Renderer> renderer;
    std::string error;
    bool tried = false;
  };
  // Never destroyed: the shared GL context goes away before static
  // destructors would run.
  static State& state = *new State();
  if (!state.tried) {
    state.tried = true;
    auto device = gpu::Device::create();
    if (!device) {
      state.error = device.error().text();
    } else {
      auto made = Renderer::new_(device.value());
      if (made) {
        state.renderer = std::move(made).value();
      } else {
        state.error = made.error().text();
      }
    }
  }
  if (error != nullptr) *error = state.error;
  return state.renderer.get();
}

std::vector<std::uint8_t> read_rgba8(const gpu::Texture& t) {
  std::vector<std::uint8_t> out(std::size_t{t.desc().width} * t.desc().height * 4);
  glGetTextureImage(t.name(), 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(out.size()), out.data());
  return out;
}

void write_png(const std::string& name, const gpu::Texture& t) {
  const std::vector<std::uint8_t> rgba = read_rgba8(t);
  const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / name;
  stbi_write_png(file.c_str(), static_cast<int>(t.desc().width), static_cast<int>(t.desc().height), 4, rgba.data(),
                 static_cast<int>(t.desc().width * 4));
}

}  // namespace tarnis::render
