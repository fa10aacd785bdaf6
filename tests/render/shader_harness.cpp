/*
 * Builds a throwaway GPU program around a GLSL expression and returns its value for each pair of
 * arguments. The arguments reach the shader as a two-row float texture, a triangle covering the n
 * by 1 target runs the fragment shader once per pixel, and the target is read back into a vector.
 * Build failures are recorded as test failures and give an empty result, so a caller has to check
 * the size before indexing.
 */
#include "shader_harness.hpp"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>

#include "render/shader_sources.hpp"

namespace tarnis::render {
namespace {

// Vertices 0, 1 and 2 land at (-1, 1), (3, 1) and (-1, -3), one triangle that covers the whole
// viewport without a vertex buffer.
constexpr std::string_view kVertex = R"(#version 450 core
void main() {
  vec2 uv = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.0, 1.0);
}
)";

std::string fragment_main(const std::string& expression) {
  return "\nlayout(binding = 20) uniform sampler2D harness_args;\n"
         "layout(location = 0) out vec4 harness_out;\n"
         "void main() {\n"
         "  int x = int(gl_FragCoord.x);\n"
         "  vec4 a = texelFetch(harness_args, ivec2(x, 0), 0);\n"
         "  vec4 b = texelFetch(harness_args, ivec2(x, 1), 0);\n"
         "  harness_out = " +
         expression + ";\n}\n";
}

}  // namespace

std::vector<glm::vec4> evaluate_expression(const std::string& expression, const std::vector<glm::vec4>& a,
                                           const std::vector<glm::vec4>& b,
                                           std::span<const std::string_view> modules,
                                           std::span<const gpu::BindGroup* const> groups) {
  const auto n = static_cast<std::uint32_t>(a.size());
  const std::string head = "#version 450 core\n#define STAGE_FRAGMENT 1\n";
  // Kept in a named string because fragment_parts holds only views, which must stay valid until
  // the compile.
  const std::string body = fragment_main(expression);
  // A module's functions follow the common text, as in its own programs.
  std::vector<std::string_view> fragment_parts = {head, shader_text("common.glsl").value()};
  for (const std::string_view module : modules) fragment_parts.push_back(shader_text(module).value());
  fragment_parts.push_back(body);
  const std::array<std::string_view, 1> vertex_parts = {kVertex};
  auto vs = gpu::Shader::compile("harness", gpu::Stage::Vertex, vertex_parts);
  auto fs = gpu::Shader::compile("harness", gpu::Stage::Fragment, fragment_parts);
  EXPECT_TRUE(vs.ok() && fs.ok()) << (fs.ok() ? "" : fs.error().text());
  if (!vs.ok() || !fs.ok()) return {};
  auto program = gpu::Program::link("harness", vs.value(), fs.value());
  EXPECT_TRUE(program.ok());
  if (!program.ok()) return {};

  auto args = gpu::Texture::create("harness_args", {gpu::TextureKind::D2, gpu::Format::RGBA32F, n, 2, 1, 1, 1});
  std::vector<glm::vec4> rows(a);
  rows.insert(rows.end(), b.begin(), b.end());
  // Pads a short b with zeros and drops what exceeds a: with three a and one b, four entries grow
  // to six, and b still starts at texel (0, 1).
  rows.resize(std::size_t{n} * 2);
  args->write(0, 0, 0, 0, n, 2, 1, std::as_bytes(std::span(rows)));
  auto out = gpu::Texture::create("harness_out", {gpu::TextureKind::D2, gpu::Format::RGBA32F, n, 1, 1, 1, 1});
  auto pass = gpu::RenderPass::create("harness", {{.texture = out}}, {});
  EXPECT_TRUE(pass.ok());
  gpu::PipelineState state;
  state.targets = {{gpu::Format::RGBA32F, std::nullopt, true}};
  auto pipeline = gpu::Pipeline::create("harness", program.value(), std::make_shared<gpu::PipelineLayout>(),
                                        {"none", {}, {}}, state);
  pass.value()->begin();
  pipeline->bind();
  for (const gpu::BindGroup* group : groups) group->apply();
  // Bound after the groups so that none of them can replace the texture on unit 20; sampler 0
  // takes off any sampler object left there.
  glBindTextureUnit(20, args->name());
  glBindSampler(20, 0);
  pipeline->draw(3);
  pass.value()->end();
  const std::vector<std::byte> bytes = out->read(0);
  std::vector<glm::vec4> values(n);
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(glm::vec4));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  return values;
}

}  // namespace tarnis::render
