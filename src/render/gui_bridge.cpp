/*
 * Issues GL calls directly on the current context to hand textures to the GUI, start and read back
 * the window's frame, and report resets. Nothing is kept between calls but GL state, which the
 * frame functions set for themselves because the renderer shares the context. read_window has to
 * run before the buffers are swapped, since the back buffer's content is undefined afterwards.
 */
#include "render/gui_bridge.hpp"

#include <epoxy/gl.h>

#include <cstring>
#include <vector>

namespace tarnis::render {

GuiTexture gui_texture(const gpu::Texture& texture) { return GuiTexture{texture.name()}; }

GuiTexture gui_texture(const gpu::Texture& texture, gpu::Filter filter) {
  const GLint gl_filter = filter == gpu::Filter::Linear ? GL_LINEAR : GL_NEAREST;
  glTextureParameteri(texture.name(), GL_TEXTURE_MIN_FILTER, gl_filter);
  glTextureParameteri(texture.name(), GL_TEXTURE_MAG_FILTER, gl_filter);
  return gui_texture(texture);
}

void begin_window_frame(int width, int height, std::array<float, 4> rgba) {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // glClear obeys the scissor box and the colour mask, so leftovers from the renderer would keep
  // part of the window or some channels uncleared.
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glViewport(0, 0, width, height);
  glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
  glClear(GL_COLOR_BUFFER_BIT);
}

Picture read_window(int width, int height) {
  Picture shot;
  if (width <= 0 || height <= 0) return shot;
  shot.width = static_cast<std::uint32_t>(width);
  shot.height = static_cast<std::uint32_t>(height);
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  // The window's framebuffer has its bottom row first.
  std::vector<std::uint8_t> bottom_first(row * static_cast<std::size_t>(height));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);  // the renderer's read-backs may leave one bound
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_first.data());
  shot.bytes.resize(bottom_first.size());
  // Turns the rows over: with a height of 3, output row 0 copies GL row 2 and output row 2 copies
  // GL row 0.
  for (int y = 0; y < height; ++y) {
    std::memcpy(shot.bytes.data() + static_cast<std::size_t>(y) * row,
                bottom_first.data() + static_cast<std::size_t>(height - 1 - y) * row, row);
  }
  return shot;
}

ContextReset context_reset() {
  switch (glGetGraphicsResetStatus()) {
    case GL_NO_ERROR: return ContextReset::None;
    case GL_GUILTY_CONTEXT_RESET: return ContextReset::Guilty;
    case GL_INNOCENT_CONTEXT_RESET: return ContextReset::Innocent;
    default: return ContextReset::Unknown;
  }
}

void flush() { glFlush(); }

}  // namespace tarnis::render
