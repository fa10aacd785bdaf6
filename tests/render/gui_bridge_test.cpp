// The interface's door to GL: a texture's GUI id and the filter the GUI's
// back end scales it with (it binds no sampler, so the texture's own
// filter decides), and the reset status of a healthy context.

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "render/gui_bridge.hpp"
#include "support/gl/gl_test.hpp"

namespace tarnis::render {
namespace {

class GuiBridge : public test::GlTest {};

TEST_F(GuiBridge, TextureIdIsTheNameAndSetsTheFilterAsked) {
  const auto texture = gpu::Texture::create("gui_bridge", {gpu::TextureKind::D2, gpu::Format::RGBA8, 4, 4, 1, 1, 1});
  const auto filters = [&] {
    GLint min = 0, mag = 0;
    glGetTextureParameteriv(texture->name(), GL_TEXTURE_MIN_FILTER, &min);
    glGetTextureParameteriv(texture->name(), GL_TEXTURE_MAG_FILTER, &mag);
    return std::pair{min, mag};
  };
  const auto untouched = filters();

  EXPECT_EQ(gui_texture(*texture), GuiTexture{texture->name()});
  EXPECT_EQ(filters(), untouched) << "the plain id leaves the filter alone";
  EXPECT_EQ(gui_texture(*texture, gpu::Filter::Linear), GuiTexture{texture->name()});
  EXPECT_EQ(filters(), (std::pair<GLint, GLint>{GL_LINEAR, GL_LINEAR}));
  gui_texture(*texture, gpu::Filter::Nearest);
  EXPECT_EQ(filters(), (std::pair<GLint, GLint>{GL_NEAREST, GL_NEAREST}));

  EXPECT_EQ(context_reset(), ContextReset::None);
  flush();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace tarnis::render
