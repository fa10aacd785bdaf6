// The GPU layer: passes with clear, resolve and asynchronous read-back;
// bind group checks; shader failures that name the program; and one
// full-screen pass through the renderer's own bindings.

#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "render/shaders.hpp"
#include "shared_renderer.hpp"
#include "support/gl/gl_test.hpp"

namespace tarnis::render {
namespace {

using A = RendererTestAccess;

// Runs the gpu wrappers against a live GL context and judges them by what comes back: pixel bytes,
// error texts and queried GL state. The picture tests share one path: create textures, build a
// pass over them, draw or clear between begin and end, then start a read-back and hand it to
// wait_and_take. The bind group and shader tests instead provoke failures and match the text of
// the error. The context outlives a single test, so tests that touch raw GL state put it back and
// end by checking glGetError.
class GpuLayer : public test::GlTest {};

// Widens a 16-bit half by hand: 5 exponent bits, 10 mantissa bits and a sign. For 0x3E00 the
// exponent is 15 and the mantissa 0x200, so the hidden bit makes 0x600 = 1536, and 1536 * 2^-10 =
// 1.5. Exponent 0 has no hidden bit and scales by 2^-24. Meant for finite values: exponent 31 is
// scaled like the others.
float half_to_float(std::uint16_t h) {
  const int exponent = (h >> 10) & 0x1F;
  const int mantissa = h & 0x3FF;
  const float value = exponent == 0 ? std::ldexp(static_cast<float>(mantissa), -24)
                                    : std::ldexp(static_cast<float>(mantissa | 0x400), exponent - 25);
  return (h & 0x8000) ? -value : value;
}

// Polls about once a millisecond, at most 4000 times, so a read-back that never finishes fails the
// test instead of hanging it. The sleeps may overrun, which makes four seconds the least wait
// before giving up. The value is returned even after a failed check, because EXPECT does not leave
// the function; callers therefore assert the byte count before they index.
std::vector<std::byte> wait_and_take(gpu::Readback& readback) {
  for (int i = 0; i < 4000 && readback.poll() == gpu::PollStatus::NotReady; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(readback.poll(), gpu::PollStatus::Ready);
  return readback.take();
}

TEST_F(GpuLayer, ClearsResolvesAndReadsBackAsynchronously) {
  using gpu::Format;
  using gpu::TextureKind;
  // Four samples where the driver has them, fewer where its limit is lower. The colour, id and
  // depth textures below must share this count and the 8 x 4 size to form one framebuffer.
  const std::uint32_t samples =
      std::min<std::uint32_t>(4, static_cast<std::uint32_t>(gpu::Device::create().value()->limits().max_samples));
  auto msaa = gpu::Texture::create("hdr_msaa", {TextureKind::D2Multisample, Format::RGBA16F, 8, 4, 1, 1, samples});
  auto ids = gpu::Texture::create("ids", {TextureKind::D2Multisample, Format::R32UI, 8, 4, 1, 1, samples});
  auto depth = gpu::Texture::create("depth", {TextureKind::D2Multisample, Format::Depth32F, 8, 4, 1, 1, samples});
  // The resolve targets are single-sampled and keep the formats of their sources; the read-backs
  // below start from these two, not from the multisampled ones.
  auto hdr = gpu::Texture::create("hdr", {TextureKind::D2, Format::RGBA16F, 8, 4, 1, 1, 1});
  auto resolved_ids = gpu::Texture::create("resolved ids", {TextureKind::D2, Format::R32UI, 8, 4, 1, 1, 1});

  // 1.5 and -2.0 lie outside 0..1, so they survive in a float target but not in a normalised one.
  // All four values are exact in half precision, which lets the loop below compare without a
  // tolerance.
  gpu::ColorAttachment colour{.texture = msaa, .clear = {1.5, -2.0, 0.25, 1.0}};
  // The clear value is given as floating point even for an integer target; it has to arrive as the
  // integer 7.
  gpu::ColorAttachment id{.texture = ids, .clear = {7.0, 0.0, 0.0, 0.0}};
  auto pass = gpu::RenderPass::create("main", {colour, id}, gpu::DepthAttachment{.texture = depth});
  ASSERT_TRUE(pass.ok()) << pass.error().text();
  // This pass is never begun here. It serves as the destination of resolve_into, and its
  // attachments stand in the same order as those of the main pass.
  auto target = gpu::RenderPass::create(
      "resolve", {{.texture = hdr, .load = gpu::LoadOp::Load}, {.texture = resolved_ids, .load = gpu::LoadOp::Load}},
      std::nullopt);
  ASSERT_TRUE(target.ok()) << target.error().text();
  EXPECT_EQ(gpu::label_of(gpu::ObjectKind::Framebuffer, pass.value()->framebuffer()), "main");

  pass.value()->begin();
  // The index picks the colour attachment: 0 is the HDR picture, 1 the ids. Both resolves happen
  // between begin and end, while the source pass is open.
  pass.value()->resolve_into(*target.value(), 0);
  pass.value()->resolve_into(*target.value(), 1);
  pass.value()->end();

  // Both read-backs are started before either is waited for, so two are in flight at once.
  auto colour_back = gpu::Readback::start(*hdr, 0);
  auto id_back = gpu::Readback::start(*resolved_ids, 0);
  const auto colour_bytes = wait_and_take(*colour_back);
  // 8 x 4 pixels of four 2-byte channels make 256 bytes, with no padding between rows.
  ASSERT_EQ(colour_bytes.size(), 8u * 4u * 8u);
  std::vector<std::uint16_t> halves(colour_bytes.size() / 2);
  std::memcpy(halves.data(), colour_bytes.data(), colour_bytes.size());
  // 32 pixels with four halves each; the alpha channel is not compared.
  for (std::size_t p = 0; p < 32; ++p) {
    EXPECT_EQ(half_to_float(halves[p * 4 + 0]), 1.5f);
    EXPECT_EQ(half_to_float(halves[p * 4 + 1]), -2.0f);
    EXPECT_EQ(half_to_float(halves[p * 4 + 2]), 0.25f);
  }
  const auto id_bytes = wait_and_take(*id_back);
  ASSERT_EQ(id_bytes.size(), 8u * 4u * 4u);
  std::uint32_t first_id = 0;
  std::memcpy(&first_id, id_bytes.data(), 4);
  EXPECT_EQ(first_id, 7u);
  EXPECT_TRUE(colour_back->take().empty()) << "a read-back hands its bytes out once";

  // The pass leaves the clip state the interface expects.
  GLint origin = 0;
  glGetIntegerv(GL_CLIP_ORIGIN, &origin);
  EXPECT_EQ(origin, GL_LOWER_LEFT);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GpuLayer, DeviceInstallsTheDebugCallbackAndTimestampsCount) {
  auto device = gpu::Device::create();
  ASSERT_TRUE(device.ok()) << device.error().text();
  EXPECT_TRUE(glIsEnabled(GL_DEBUG_OUTPUT));
  void* callback = nullptr;
  glGetPointerv(GL_DEBUG_CALLBACK_FUNCTION, &callback);
  EXPECT_NE(callback, nullptr);
  EXPECT_GT(device.value()->limits().max_uniform_block_size, 0);
  // Skipping comes after the debug and limit checks, so those still run on a driver without
  // timestamps.
  if (!device.value()->has_timestamps()) GTEST_SKIP() << "no timestamp queries on this driver";
  gpu::TimestampQuery before("before"), after("after");
  before.record();
  // Waiting here puts the first stamp in the past before the second is recorded. The glFinish
  // after the second makes both results available, so no polling is needed.
  glFinish();
  after.record();
  glFinish();
  ASSERT_TRUE(before.available() && after.available());
  // Equal stamps are accepted, as the clock may not tick between the two.
  EXPECT_GE(after.nanoseconds(), before.nanoseconds());
}

TEST_F(GpuLayer, BindGroupsMustFillTheirLayout) {
  // The layout asks for a uniform buffer at binding 0 and a texture at binding 1. Each group below
  // breaks this in one way, and the last one fulfils it.
  auto layout = std::make_shared<const gpu::BindGroupLayout>(gpu::BindGroupLayout{
      "test_bgl", 1, {{0, gpu::BindingKind::UniformBuffer, {4}}, {1, gpu::BindingKind::Texture, {9}}}});
  auto buffer = gpu::Buffer::create("u", 64, {});
  auto texture = gpu::Texture::create("t", {});
  const auto missing = gpu::BindGroup::create("test_bg", layout, {{.binding = 0, .buffer = buffer}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "bind group test_bg: binding 1 of test_bgl needs a texture");
  // Binding 1 is right here, so the complaint must be about the kind of resource at binding 0, not
  // about a missing entry.
  const auto wrong = gpu::BindGroup::create("test_bg", layout,
                                            {{.binding = 0, .texture = texture}, {.binding = 1, .texture = texture}});
  ASSERT_FALSE(wrong.ok());
  EXPECT_NE(wrong.error().text().find("binding 0 of test_bgl needs a uniform buffer"), std::string::npos);
  // Both required bindings are filled correctly; the surplus entry alone has to be refused.
  const auto extra = gpu::BindGroup::create(
      "test_bg", layout,
      {{.binding = 0, .buffer = buffer}, {.binding = 1, .texture = texture}, {.binding = 5, .texture = texture}});
  ASSERT_FALSE(extra.ok());
  EXPECT_NE(extra.error().text().find("no binding 5"), std::string::npos);
  // The counterpart to the failures: the same layout, buffer and texture are accepted once the
  // entries match exactly.
  EXPECT_TRUE(
      gpu::BindGroup::create("test_bg", layout, {{.binding = 0, .buffer = buffer}, {.binding = 1, .texture = texture}})
          .ok());
}

TEST_F(GpuLayer, ShaderFailuresNameTheProgramAndCarryTheLog) {
  // The call to an undeclared function puts a known word into the compiler's log, which the check
  // on the error text looks for.
  const std::string_view broken[] = {"#version 450 core\nvoid main() { undefined_call(); }\n"};
  const auto shader = gpu::Shader::compile("broken.wgsl", gpu::Stage::Fragment, broken);
  ASSERT_FALSE(shader.ok());
  EXPECT_NE(shader.error().text().find("broken.wgsl"), std::string::npos);
  EXPECT_NE(shader.error().text().find("undefined_call"), std::string::npos) << shader.error().text();

  // Maps each module name to the sources it is assembled from. The ghost entry lists a source that
  // does not exist, so its failure comes from looking up the text, before anything can be
  // compiled.
  ShaderLibrary library({{"scene.wgsl", {"common.glsl", "scene.glsl"}}, {"ghost.wgsl", {"ghost.glsl"}}});
  // No entry of that name: the fragment text has no main, which the linker reports.
  const auto unlinked = library.program("fs_nothing", "scene.wgsl", "vs_main", "fs_nothing");
  ASSERT_FALSE(unlinked.ok());
  EXPECT_EQ(unlinked.error().message(), "shader program \"fs_nothing\"");
  // The prefix is 29 characters long, so the text must exceed 49: a bare heading with an empty or
  // tiny linker log does not pass.
  EXPECT_GT(unlinked.error().text().size(), std::string("shader program \"fs_nothing\": ").size() + 20);
  const auto no_file = library.program("ghost", "ghost.wgsl", "vs_full", "fs_full");
  ASSERT_FALSE(no_file.ok());
  EXPECT_NE(no_file.error().text().find("ghost.glsl is not built into the program"), std::string::npos);
  // The same library still builds a good program after two failures, from the module whose link
  // failed above.
  EXPECT_TRUE(library.program("fs_single", "scene.wgsl", "vs_main", "fs_single").ok());
}

// The stream downscale through the renderer's own pipeline and bindings:
// a 64 x 36 picture, red above and blue below with a green corner, shrinks
// to 16 x 9 with uv (0, 0) at the top left and the top row read first.
TEST_F(GpuLayer, FullScreenPassKeepsThePictureUpright) {
  std::string error;
  Renderer* r = shared_renderer(&error);
  ASSERT_NE(r, nullptr) << error;
  // Both sides divide by 4 without a remainder, giving 16 x 9, so each small pixel stands for a 4
  // x 4 block of the source.
  constexpr std::uint32_t kW = 64, kH = 36;
  std::vector<std::uint8_t> picture(kW * kH * 4);
  for (std::uint32_t y = 0; y < kH; ++y) {
    for (std::uint32_t x = 0; x < kW; ++x) {
      std::uint8_t* p = &picture[(y * kW + x) * 4];
      // The 8 x 8 corner shrinks to 2 x 2 pixels. The block behind small pixel (0, 0) is source
      // 0..3 each way, well inside the green.
      const bool corner = x < 8 && y < 8;
      // Red fills rows 0 to 17 and blue rows 18 to 35. Small row 4 covers rows 16 to 19 and mixes
      // the two, which is why the checks use rows 0 and 8.
      p[0] = corner ? 0 : (y < kH / 2 ? 255 : 0);
      p[1] = corner ? 255 : 0;
      p[2] = corner ? 0 : (y < kH / 2 ? 0 : 255);
      p[3] = 255;
    }
  }
  auto source = gpu::Texture::create("view output", {gpu::TextureKind::D2, gpu::Format::RGBA8, kW, kH, 1, 1, 1});
  source->write(0, 0, 0, 0, kW, kH, 1, std::as_bytes(std::span(picture)));
  auto small = gpu::Texture::create("stream", {gpu::TextureKind::D2, gpu::Format::RGBA8, kW / 4, kH / 4, 1, 1, 1});
  // The layout and sampler are taken from the renderer, so the group fits the pipeline that is
  // bound below.
  auto group =
      gpu::BindGroup::create("blit_bg", A::group_layout(*r, GroupLayoutId::Mip),
                             {{.binding = 0, .texture = source}, {.binding = 1, .sampler = A::clamp_samp(*r)}});
  ASSERT_TRUE(group.ok()) << group.error().text();
  auto pass = gpu::RenderPass::create("blit", {{.texture = small}}, std::nullopt);
  ASSERT_TRUE(pass.ok()) << pass.error().text();

  const auto pipeline = A::pipeline(*r, PipelineId::BlitDown4);
  // The pass is opened first so that the draw lands in the small texture; pipeline and group must
  // both be in place before the draw.
  pass.value()->begin();
  pipeline->bind();
  group.value()->apply();
  pipeline->draw(3);
  pass.value()->end();

  auto back = gpu::Readback::start(*small, 0);
  const auto bytes = wait_and_take(*back);
  ASSERT_EQ(bytes.size(), std::size_t{kW / 4} * (kH / 4) * 4);
  const auto* px = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto pixel = [&](std::uint32_t x, std::uint32_t y) {
    // Rows are tightly packed, 16 pixels of 4 bytes, and row 0 is the first in memory.
    const std::uint8_t* p = px + (y * (kW / 4) + x) * 4;
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(pixel(0, 0), (std::array<int, 4>{0, 255, 0, 255}));   // the green corner, top left
  EXPECT_EQ(pixel(15, 0), (std::array<int, 4>{255, 0, 0, 255}));  // red above
  EXPECT_EQ(pixel(15, 8), (std::array<int, 4>{0, 0, 255, 255}));  // blue below
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  // Leaves the picture in the test's temporary directory to be looked at; no check depends on it.
  const std::filesystem::path png = std::filesystem::path(::testing::TempDir()) / "tarnis_blit_down4.png";
  stbi_write_png(png.c_str(), kW / 4, kH / 4, 4, px, static_cast<int>(kW / 4 * 4));
}

// A 2 x 2 block whose texture coordinates lie 10^4 apart (a nearly edge-on
// triangle's extrapolated corner does this) is what made Mesa's software
// anisotropic filter scan millions of texels for one pixel. Through the
// device's samplers such a draw stays quick: the software rasteriser gets
// no anisotropy at all. The bound guards against a stall of many seconds;
// the draw itself takes milliseconds.
TEST_F(GpuLayer, FarApartTextureCoordinatesDrawQuickly) {
  auto made = gpu::Device::create();
  ASSERT_TRUE(made.ok()) << made.error().text();
  const gpu::Device& device = *made.value();
  if (device.is_software()) {
    EXPECT_EQ(device.limits().max_anisotropy, 1.0f) << device.description();
  }
  // The device is passed along so that its anisotropy limit can be applied to the values asked
  // for.
  auto sampler = gpu::Sampler::create("far_uv",
                                      {gpu::Wrap::Repeat, gpu::Filter::Linear, gpu::Filter::Linear,
                                       gpu::Filter::Linear, 0.0f, 32.0f, 16.0f},
                                      device);
  GLfloat asked = 0.0f;
  // Asks GL itself, so the comparison shows that desc() reports the anisotropy in force rather
  // than the one requested.
  glGetSamplerParameterfv(sampler->name(), GL_TEXTURE_MAX_ANISOTROPY_EXT, &asked);
  EXPECT_EQ(asked, sampler->desc().anisotropy);
  if (device.is_software()) {
    EXPECT_EQ(asked, 1.0f);
  }

  // A side of 256 halves eight times down to 1, which makes nine levels.
  constexpr std::uint32_t kSide = 256, kLevels = 9;
  std::vector<std::uint8_t> texels(std::size_t{kSide} * kSide * 4);
  for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<std::uint8_t>((i * 37) ^ (i >> 9));
  auto texture = gpu::Texture::create("far_uv", {gpu::TextureKind::D2, gpu::Format::RGBA8, kSide, kSide, 1, kLevels, 1});
  texture->write(0, 0, 0, 0, kSide, kSide, 1, std::as_bytes(std::span(texels)));
  // The write fills level 0 alone; the other eight levels get their contents here, before the
  // trilinear sampler can read them.
  glGenerateTextureMipmap(texture->name());
  auto target = gpu::Texture::create("far_uv_out", {gpu::TextureKind::D2, gpu::Format::RGBA8, 64, 64, 1, 1, 1});
  auto pass = gpu::RenderPass::create("far_uv", {{.texture = target}}, std::nullopt);
  ASSERT_TRUE(pass.ok()) << pass.error().text();

  // u runs `scale` repeats per pixel across and a quarter of that down.
  const char* vs = R"(#version 450
    void main() {
      vec2 p = vec2(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0);
      gl_Position = vec4(p, 0.0, 1.0);
    })";
  // With a scale of 10^4, neighbouring pixels lie 10000 repeats apart in u and 2500 in v. The
  // explicit location and binding 0 match the glUniform1f, texture unit and sampler unit used in
  // the draw.
  const char* fs = R"(#version 450
    layout(binding = 0) uniform sampler2D t;
    layout(location = 0) uniform float scale;
    layout(location = 0) out vec4 colour;
    void main() { colour = texture(t, gl_FragCoord.xy * vec2(scale, 0.25 * scale)); })";
  const GLuint program = glCreateProgram();
  for (const auto& [kind, text] : {std::pair{GLenum(GL_VERTEX_SHADER), vs}, std::pair{GLenum(GL_FRAGMENT_SHADER), fs}}) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    glAttachShader(program, shader);
    // The shader is only marked for deletion while attached; it goes away with the program.
    // Compile errors surface in the link check below.
    glDeleteShader(shader);
  }
  glLinkProgram(program);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  ASSERT_EQ(linked, GL_TRUE);
  GLuint vao = 0;
  // The vertices come from gl_VertexID, yet a core profile still needs a vertex array bound to
  // draw.
  glCreateVertexArrays(1, &vao);

  const auto draw = [&](float scale) {
    pass.value()->begin();
    glUseProgram(program);
    glBindVertexArray(vao);
    glUniform1f(0, scale);
    glBindTextureUnit(0, texture->name());
    glBindSampler(0, sampler->name());
    // Vertex ids 0, 1 and 2 give (-1, -1), (3, -1) and (-1, 3), one triangle that covers the whole
    // target.
    glDrawArrays(GL_TRIANGLES, 0, 3);
    pass.value()->end();
    // The time returned is the wait in glFinish, which lasts until the commands issued so far are
    // complete.
    const auto started = std::chrono::steady_clock::now();
    glFinish();
    return std::chrono::steady_clock::now() - started;
  };
  draw(0.0f);  // the shader is compiled here, outside the measure
  const auto far_apart = draw(1.0e4f);
  EXPECT_LT(far_apart, std::chrono::seconds(1)) << device.description();

  // Sampler objects override a texture's own filtering for their unit, so a binding left behind
  // would change later draws on this context.
  glBindSampler(0, 0);
  glUseProgram(0);
  glBindVertexArray(0);
  glDeleteVertexArrays(1, &vao);
  glDeleteProgram(program);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
}  // namespace tarnis::render
