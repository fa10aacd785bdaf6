// The headless context end to end: a multisampled HDR target with reverse-Z,
// an explicit resolve, and an asynchronous read-back through a pixel-buffer
// object and a fence.

#include <epoxy/gl.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "support/gl/gl_test.hpp"

namespace tarnis::render {
namespace {

// With w = 1 the divide changes nothing, so the z of each vertex reaches the depth test as written
// once the clip range is zero to one.
constexpr const char* kVertex = R"(#version 450 core
layout(location = 0) in vec3 pos;
void main() { gl_Position = vec4(pos, 1.0); }
)";

// The explicit uniform location lets the test set the colour at location 0 without looking it up
// by name.
constexpr const char* kFragment = R"(#version 450 core
layout(location = 0) uniform vec4 color;
layout(location = 0) out vec4 out_color;
void main() { out_color = color; }
)";

// A failed compile is recorded as a non-fatal failure, since the fatal assertions cannot be used
// in a function that returns a value. The shader is returned either way, and the caller must
// delete it.
GLuint compile(GLenum stage, const char* source) {
  GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    std::array<char, 2048> log{};
    glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
    ADD_FAILURE() << log.data();
  }
  return shader;
}

// Converts one IEEE half float.
float half_to_float(std::uint16_t h) {
  // Exponent 0 marks zero and the subnormals, which have no implicit leading bit. Otherwise 0x400
  // restores that bit, and 25 is the bias of 15 plus the 10 mantissa bits. For 0x4200 the exponent
  // is 16 and the mantissa 512, so 1536 * 2^-9 = 3.
  const int exponent = (h >> 10) & 0x1F;
  const int mantissa = h & 0x3FF;
  float value = exponent == 0 ? std::ldexp(static_cast<float>(mantissa), -24)
                              : std::ldexp(static_cast<float>(mantissa | 0x400), exponent - 25);
  return (h & 0x8000) ? -value : value;
}

class GlSmoke : public test::GlTest {};

TEST_F(GlSmoke, ReverseZMultisampledTriangleReadsBack) {
  constexpr int kW = 64, kH = 36;
  GLint max_samples = 0;
  glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
  // Colour and depth share this count, because a framebuffer is incomplete when its attachments
  // differ in samples.
  const GLsizei samples = std::min(4, max_samples);

  GLuint msaa_color = 0, msaa_depth = 0, resolved = 0;
  glCreateTextures(GL_TEXTURE_2D_MULTISAMPLE, 1, &msaa_color);
  glTextureStorage2DMultisample(msaa_color, samples, GL_RGBA16F, kW, kH, GL_TRUE);
  glCreateTextures(GL_TEXTURE_2D_MULTISAMPLE, 1, &msaa_depth);
  glTextureStorage2DMultisample(msaa_depth, samples, GL_DEPTH_COMPONENT32F, kW, kH, GL_TRUE);
  glCreateTextures(GL_TEXTURE_2D, 1, &resolved);
  glTextureStorage2D(resolved, 1, GL_RGBA16F, kW, kH);

  GLuint draw_fbo = 0, resolve_fbo = 0;
  glCreateFramebuffers(1, &draw_fbo);
  glNamedFramebufferTexture(draw_fbo, GL_COLOR_ATTACHMENT0, msaa_color, 0);
  glNamedFramebufferTexture(draw_fbo, GL_DEPTH_ATTACHMENT, msaa_depth, 0);
  ASSERT_EQ(glCheckNamedFramebufferStatus(draw_fbo, GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  glCreateFramebuffers(1, &resolve_fbo);
  glNamedFramebufferTexture(resolve_fbo, GL_COLOR_ATTACHMENT0, resolved, 0);
  ASSERT_EQ(glCheckNamedFramebufferStatus(resolve_fbo, GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));

  GLuint program = glCreateProgram();
  GLuint vs = compile(GL_VERTEX_SHADER, kVertex);
  GLuint fs = compile(GL_FRAGMENT_SHADER, kFragment);
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  ASSERT_TRUE(linked);

  // Two triangles covering the left half: the far one (depth 0.2) is drawn
  // after the near one (depth 0.8), so with reverse-Z and GEQUAL the near
  // colour must survive. A lone triangle on the right sits over the clear.
  // Positions carry z directly as clip depth (w = 1).
  const std::array<float, 27> vertices = {
      -1.0f, -1.0f, 0.8f, 0.0f, -1.0f, 0.8f, -1.0f, 1.0f, 0.8f,   // near, left
      -1.0f, -1.0f, 0.2f, 0.0f, -1.0f, 0.2f, -1.0f, 1.0f, 0.2f,   // far, left
      0.2f,  0.2f,  0.5f, 1.0f, 0.2f,  0.5f, 1.0f,  1.0f, 0.5f,   // upper right in NDC
  };
  GLuint vbo = 0, vao = 0;
  glCreateBuffers(1, &vbo);
  glNamedBufferStorage(vbo, sizeof(vertices), vertices.data(), 0);
  glCreateVertexArrays(1, &vao);
  // Three tightly packed floats per vertex make nine vertices, which the draws below take in
  // threes from 0, 3 and 6.
  glVertexArrayVertexBuffer(vao, 0, vbo, 0, 3 * sizeof(float));
  glEnableVertexArrayAttrib(vao, 0);
  glVertexArrayAttribFormat(vao, 0, 3, GL_FLOAT, GL_FALSE, 0);
  glVertexArrayAttribBinding(vao, 0, 0);

  // The upper-left origin puts NDC +y in row 0, and the zero-to-one range stores z unchanged as
  // depth. The default range would turn 0.8 into 0.9.
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  glBindFramebuffer(GL_FRAMEBUFFER, draw_fbo);
  glViewport(0, 0, kW, kH);
  const std::array<float, 4> clear_color = {0.0f, 0.0f, 0.25f, 1.0f};
  // Zero is the farthest depth under reverse-Z. Clearing to 1 would make GEQUAL reject all three
  // triangles.
  const float clear_depth = 0.0f;
  glClearNamedFramebufferfv(draw_fbo, GL_COLOR, 0, clear_color.data());
  glClearNamedFramebufferfv(draw_fbo, GL_DEPTH, 0, &clear_depth);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_GEQUAL);
  glUseProgram(program);
  glBindVertexArray(vao);
  // The colours, like the clear colour, are exactly representable in half floats, which is why the
  // checks below can compare without a tolerance.
  glUniform4f(0, 3.0f, 0.5f, 0.0f, 1.0f);  // HDR: above 1 survives in RGBA16F
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glUniform4f(0, 0.0f, 1.0f, 0.0f, 1.0f);
  glDrawArrays(GL_TRIANGLES, 3, 3);
  glUniform4f(0, 0.0f, 0.0f, 2.0f, 1.0f);
  glDrawArrays(GL_TRIANGLES, 6, 3);
  glDisable(GL_DEPTH_TEST);
  // Clip control is context state, so the GL defaults are put back once drawing is done.
  glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);

  // This blit averages the samples into the single-sample texture. A multisampled source needs
  // equal rectangle sizes, and the texture itself could not be read with glGetTextureImage.
  glBlitNamedFramebuffer(draw_fbo, resolve_fbo, 0, 0, kW, kH, 0, 0, kW, kH, GL_COLOR_BUFFER_BIT, GL_NEAREST);

  // Asynchronous read-back: pack into a PBO, fence, poll, map.
  const GLsizeiptr bytes = kW * kH * 4 * static_cast<GLsizeiptr>(sizeof(std::uint16_t));
  GLuint pbo = 0;
  glCreateBuffers(1, &pbo);
  // The read bit must be given at creation, since immutable storage can only be mapped in the ways
  // it was created for.
  glNamedBufferStorage(pbo, bytes, nullptr, GL_MAP_READ_BIT);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, pbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // While a pack buffer is bound the null pointer means offset 0 in that buffer, so the copy is
  // queued and not written to client memory. The size is 64 * 36 * 4 * 2 = 18432 bytes.
  glGetTextureImage(resolved, 0, GL_RGBA, GL_HALF_FLOAT, static_cast<GLsizei>(bytes), nullptr);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  glFlush();
  GLenum wait = GL_TIMEOUT_EXPIRED;
  // Waits about four seconds at most. A failed wait also ends the loop, and the assertion below
  // rejects it along with a timeout.
  for (int i = 0; i < 4000 && wait == GL_TIMEOUT_EXPIRED; ++i) {
    wait = glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 1'000'000);  // 1 ms steps
  }
  glDeleteSync(fence);
  ASSERT_TRUE(wait == GL_ALREADY_SIGNALED || wait == GL_CONDITION_SATISFIED);

  const auto* mapped = static_cast<const std::uint16_t*>(glMapNamedBufferRange(pbo, 0, bytes, GL_MAP_READ_BIT));
  ASSERT_NE(mapped, nullptr);
  std::vector<float> pixels(static_cast<std::size_t>(kW * kH * 4));
  // The values are copied out here because the mapped pointer is invalid after the unmap.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = half_to_float(mapped[i]);
  glUnmapNamedBuffer(pbo);

  // Read-backs come top row first: row 0 is NDC +y.
  const auto pixel = [&](int x, int y) {
    const float* p = &pixels[static_cast<std::size_t>((y * kW + x) * 4)];
    return std::array<float, 4>{p[0], p[1], p[2], p[3]};
  };
  const auto near_color = std::array<float, 4>{3.0f, 0.5f, 0.0f, 1.0f};
  const auto right_color = std::array<float, 4>{0.0f, 0.0f, 2.0f, 1.0f};
  // Row 33 is near the bottom, about NDC (-0.92, -0.86), where both left triangles cover the whole
  // pixel, so the resolve cannot blend in the clear colour.
  EXPECT_EQ(pixel(2, kH - 3), near_color) << "the nearer triangle must win under reverse-Z";
  EXPECT_EQ(pixel(kW - 3, 10), right_color) << "NDC +y must land in the top rows";
  EXPECT_EQ(pixel(kW - 3, kH - 3), clear_color);
  // This pixel is about NDC (0.08, -0.03), in the gap between the left pair and the right
  // triangle.
  EXPECT_EQ(pixel(kW / 2 + 2, kH / 2), clear_color);

  // GL keeps an error flag until it is read, so one check here covers the calls before it.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  glDeleteBuffers(1, &pbo);
  glDeleteBuffers(1, &vbo);
  glDeleteVertexArrays(1, &vao);
  glDeleteProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
  glDeleteFramebuffers(1, &draw_fbo);
  glDeleteFramebuffers(1, &resolve_fbo);
  glDeleteTextures(1, &msaa_color);
  glDeleteTextures(1, &msaa_depth);
  glDeleteTextures(1, &resolved);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace
}  // namespace tarnis::render
