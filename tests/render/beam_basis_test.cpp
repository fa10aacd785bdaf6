// The beam's cross-section basis is built twice, by the light engine for
// prism splits and by the shaders for gobo projection: both must agree, on
// either side of the switch of the auxiliary axis near vertical.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec4.hpp>

#include "lights/beams.hpp"
#include "shader_harness.hpp"
#include "shared_renderer.hpp"

namespace tarnis::render {
namespace {

class BeamBasisTest : public SharedRendererTest {
 protected:
  // Pixel x of a float target: `expression` of texel x of the argument row `a`.
  std::vector<glm::vec4> evaluate(const std::string& expression, const std::vector<glm::vec4>& a) {
    RendererTestAccess::frame_buffer(r())->write(0, gpu::bytes_of(Frame{}));
    const std::array<const gpu::BindGroup*, 1> groups = {RendererTestAccess::frame_bg(r()).get()};
    return evaluate_expression(expression, a, {}, {}, groups);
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
