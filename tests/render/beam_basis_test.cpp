// The beam's cross-section basis is built twice, by the light engine for
// prism splits and by the shaders for gobo projection: both must agree, on
// either side of the switch of the auxiliary axis near vertical.

#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec4.hpp>

#include "lights/beams.hpp"
#include "render/shader_sources.hpp"
#include "shared_renderer.hpp"

namespace tarnis::render {
namespace {

constexpr std::string_view kVertex = R"(#version 450 core
void main() {
  vec2 uv = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.0, 1.0);
}
)";

class BeamBasisTest : public SharedRendererTest {
 protected:
  // Pixel x of a float target: `expression` of texel x of the argument row `a`.
  std::vector<glm::vec4> evaluate(const std::string& expression, const std::vector<glm::vec4>& a) {
    const auto n = static_cast<std::uint32_t>(a.size());
    const std::string head = "#version 450 core\n#define STAGE_FRAGMENT 1\n";
    const std::string body =
        "\nlayout(binding = 20) uniform sampler2D harness_args;\n"
        "layout(location = 0) out vec4 harness_out;\n"
        "void main() {\n"
        "  vec4 a = texelFetch(harness_args, ivec2(int(gl_FragCoord.x), 0), 0);\n"
        "  harness_out = " +
        expression + ";\n}\n";
    const std::array<std::string_view, 3> fragment_parts = {head, shader_text("common.glsl").value(), body};
    const std::array<std::string_view, 1> vertex_parts = {kVertex};
    auto vs = gpu::Shader::compile("harness", gpu::Stage::Vertex, vertex_parts);
    auto fs = gpu::Shader::compile("harness", gpu::Stage::Fragment, fragment_parts);
    EXPECT_TRUE(vs.ok() && fs.ok()) << (fs.ok() ? "" : fs.error().text());
    if (!vs.ok() || !fs.ok()) return {};
    auto program = gpu::Program::link("harness", vs.value(), fs.value());
    EXPECT_TRUE(program.ok());
    if (!program.ok()) return {};

    auto args = gpu::Texture::create("harness_args", {gpu::TextureKind::D2, gpu::Format::RGBA32F, n, 1, 1, 1, 1});
    args->write(0, 0, 0, 0, n, 1, 1, std::as_bytes(std::span(a)));
    auto out = gpu::Texture::create("harness_out", {gpu::TextureKind::D2, gpu::Format::RGBA32F, n, 1, 1, 1, 1});
    auto pass = gpu::RenderPass::create("harness", {{.texture = out}}, {});
    EXPECT_TRUE(pass.ok());
    gpu::PipelineState state;
    state.targets = {{gpu::Format::RGBA32F, std::nullopt, true}};
    auto pipeline = gpu::Pipeline::create("harness", program.value(), std::make_shared<gpu::PipelineLayout>(),
                                          {"none", {}, {}}, state);
    RendererTestAccess::frame_buffer(r())->write(0, gpu::bytes_of(Frame{}));
    pass.value()->begin();
    pipeline->bind();
    RendererTestAccess::frame_bg(r())->apply();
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
};

TEST_F(BeamBasisTest, EngineAndShaderBuildTheSameBasis) {
  std::vector<glm::vec4> axes;
  for (const glm::vec3 raw : {glm::vec3(0.0F, 0.0F, -1.0F), glm::vec3(1.0F, 0.0F, 0.0F), glm::vec3(0.0F, -1.0F, 0.0F),
                              glm::vec3(0.3F, -0.5F, -0.7F), glm::vec3(-0.2F, 0.1F, 1.0F)}) {
    axes.emplace_back(glm::normalize(raw), 0.0F);
  }
  // |z| just below and just above the switch at 0.9, both signs.
  for (const float z : {0.8999F, 0.9001F, -0.8999F, -0.9001F}) {
    const float rest = std::sqrt(1.0F - z * z);
    axes.emplace_back(rest * 0.6F, rest * 0.8F, z, 0.0F);
  }
  const std::vector<glm::vec4> t = evaluate("vec4(beam_basis_t(a.xyz), 0.0)", axes);
  const std::vector<glm::vec4> b = evaluate("vec4(cross(a.xyz, beam_basis_t(a.xyz)), 0.0)", axes);
  ASSERT_EQ(t.size(), axes.size());
  ASSERT_EQ(b.size(), axes.size());
  for (std::size_t i = 0; i < axes.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "axis " << axes[i].x << ", " << axes[i].y << ", " << axes[i].z);
    const lights::engine::BeamBasis cpu = lights::engine::beam_basis(glm::vec3(axes[i]));
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(t[i][k], cpu.t[k], 1e-6F);
      EXPECT_NEAR(b[i][k], cpu.b[k], 1e-6F);
    }
  }
}

}  // namespace
}  // namespace tarnis::render
