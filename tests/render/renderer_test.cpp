// Renderer construction under the headless context: every program links,
// the objects carry their labels and initial contents, and the multisampled
// pipelines follow the sample count.

#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <glm/vector_relational.hpp>
#include <set>

#include "render/meshes.hpp"
#include "render/textures.hpp"
#include "render/view_targets.hpp"
#include "shared_renderer.hpp"
#include "support/gl/gl_test.hpp"

namespace tarnis::render {
namespace {

using A = RendererTestAccess;

// Looks inside a built renderer through the accessors of A and compares what it finds with tables
// written here, with answers from OpenGL itself and with the CPU generators of textures and
// meshes. The placeholder test expects a renderer that has drawn no view and taken no composition
// input. Two tests go further: one switches the sample count and back, the other draws a crowd
// figure with the renderer's own pipeline, bind groups and meshes and reads the pixels. The last
// one asks for a second renderer on a device with too small a limit and expects an error.
class RendererTest : public SharedRendererTest {};

// Reinterprets bytes read back from the GPU as values of T, which must be trivially copyable. The
// division rounds down, so trailing bytes that fill no whole T are dropped: 10 bytes as float give
// 2 values.
template <typename T>
std::vector<T> as(const std::vector<std::byte>& bytes) {
  std::vector<T> out(bytes.size() / sizeof(T));
  // Copied rather than cast, so that neither alignment nor aliasing rules are broken.
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
  return out;
}

// Asks OpenGL for the size of the storage instead of trusting the wrapper's own record. A failed
// query writes nothing, so the result is then 0.
GLint buffer_size(const gpu::Buffer& b) {
  GLint size = 0;
  glGetNamedBufferParameteriv(b.name(), GL_BUFFER_SIZE, &size);
  return size;
}

// Goes from each id to its program and from there to the attached shaders, reading the labels back
// from the OpenGL objects.
TEST_F(RendererTest, EveryPipelineLinksWithItsLabelsAndModule) {
  // Every id, its program's label and its module.
  const std::map<PipelineId, std::pair<std::string, std::string>> module_of = {
      {PipelineId::Prefilter, {"fs_prefilter", "post.wgsl"}},
      {PipelineId::Down, {"fs_down", "post.wgsl"}},
      {PipelineId::Up, {"fs_up", "post.wgsl"}},
      {PipelineId::BlitDown4, {"blit_down4", "mip.wgsl"}},
      {PipelineId::Mip, {"mip", "mip.wgsl"}},
      {PipelineId::Pick, {"pick", "scene.wgsl"}},
      {PipelineId::PickScreen, {"pick_screen", "screen.wgsl"}},
      {PipelineId::PickFixture, {"pick_fixture", "fixture.wgsl"}},
      {PipelineId::Beam, {"beam", "beam.wgsl"}},
      {PipelineId::Glow, {"glow", "beam.wgsl"}},
      {PipelineId::Lasers, {"lasers", "beam.wgsl"}},
      {PipelineId::Particles, {"particles", "beam.wgsl"}},
      {PipelineId::BeamDist, {"beam_dist", "beam_half.wgsl"}},
      {PipelineId::BeamUp, {"beam_up", "beam_half.wgsl"}},
      {PipelineId::Crowd, {"crowd", "crowd.wgsl"}},
      {PipelineId::People, {"people", "people.wgsl"}},
      {PipelineId::Fixture, {"fixture", "fixture.wgsl"}},
      {PipelineId::TwoSided, {"fs_double", "scene.wgsl"}},
      {PipelineId::FrontOnly, {"fs_single", "scene.wgsl"}},
      {PipelineId::Blended, {"fs_blend", "scene.wgsl"}},
      {PipelineId::Edges, {"edges", "scene.wgsl"}},
      {PipelineId::Screen, {"screen", "screen.wgsl"}},
      {PipelineId::Gauze, {"gauze", "screen.wgsl"}},
      {PipelineId::Ground, {"ground", "scene.wgsl"}},
      {PipelineId::DepthTwoSided, {"depth_double", "scene.wgsl"}},
      {PipelineId::DepthFrontOnly, {"depth_single", "scene.wgsl"}},
      {PipelineId::TwoSidedAfterDepth, {"fs_double_after_depth", "scene.wgsl"}},
      {PipelineId::FrontOnlyAfterDepth, {"fs_single_after_depth", "scene.wgsl"}},
  };
  // A map holds each id once, so an equal count means that every pipeline has its row; a new
  // pipeline without one fails here.
  EXPECT_EQ(module_of.size(), kPipelineCount);
  for (const auto& [id, names] : module_of) {
    const auto& [label, module] = names;
    SCOPED_TRACE(label);
    EXPECT_EQ(pipeline_label(id), label);
    const auto& p = A::pipeline(r(), id);
    ASSERT_NE(p, nullptr);
    const GLuint program = p->program()->name();
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    EXPECT_EQ(gpu::label_of(gpu::ObjectKind::Program, program), label);
    GLuint shaders[2] = {0, 0};
    GLsizei count = 0;
    glGetAttachedShaders(program, 2, &count, shaders);
    // Both shaders must still be attached after linking, or there would be nothing to read the
    // module from.
    ASSERT_EQ(count, 2);
    // The two stages come from the same module, so both carry its name.
    for (GLuint s : shaders) EXPECT_EQ(gpu::label_of(gpu::ObjectKind::Shader, s), module);
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Checks the fixed state that the passes depend on: culling, depth use, target formats, write
// masks and blending.
TEST_F(RendererTest, PipelineStateFollowsTheCatalogue) {
  const auto p = [&](PipelineId id) { return A::pipeline(r(), id)->state(); };
  // With front faces culled the far side of the cone is drawn, which stays in view when the camera
  // stands inside the beam.
  EXPECT_EQ(p(PipelineId::Beam).cull, gpu::Cull::Front);
  EXPECT_EQ(p(PipelineId::Edges).topology, gpu::Topology::Lines);
  // Target 1 of the main pass holds distances. Edges and blended surfaces leave it alone, so it
  // keeps the distance of what lies behind them.
  EXPECT_FALSE(p(PipelineId::Edges).targets[1].write);
  EXPECT_FALSE(p(PipelineId::Blended).targets[1].write);
  // Testing without writing lets a blended surface be hidden by solid ones without hiding what is
  // drawn after it.
  EXPECT_EQ(p(PipelineId::Blended).depth, gpu::DepthMode::TestOnly);
  // The software path's pre-pass writes depth alone; its shaded faces then
  // only test it.
  for (PipelineId id : {PipelineId::DepthTwoSided, PipelineId::DepthFrontOnly}) {
    EXPECT_EQ(p(id).depth, gpu::DepthMode::TestWrite);
    EXPECT_FALSE(p(id).targets[0].write || p(id).targets[1].write);
  }
  EXPECT_EQ(p(PipelineId::TwoSidedAfterDepth).depth, gpu::DepthMode::TestOnly);
  EXPECT_EQ(p(PipelineId::FrontOnlyAfterDepth).depth, gpu::DepthMode::TestOnly);
  EXPECT_EQ(p(PipelineId::TwoSided).depth, gpu::DepthMode::TestWrite);
  // Picking a screen needs the same bias flag as drawing it, so that both settle overlapping
  // depths alike.
  EXPECT_TRUE(p(PipelineId::Screen).depth_bias && p(PipelineId::Gauze).depth_bias && p(PipelineId::PickScreen).depth_bias);
  EXPECT_FALSE(p(PipelineId::Pick).depth_bias);
  // An unsigned integer target keeps picked values exact; they are neither filtered nor rounded.
  EXPECT_EQ(p(PipelineId::Pick).targets[0].format, gpu::Format::R32UI);
  EXPECT_EQ(p(PipelineId::Mip).targets[0].format, gpu::Format::SRGB8_A8);
  // With sRGB writing on, the shader puts out linear values and the hardware encodes them on the
  // way into the mip level.
  EXPECT_TRUE(p(PipelineId::Mip).srgb_write);
  EXPECT_EQ(p(PipelineId::BlitDown4).targets[0].format, gpu::Format::RGBA8);
  // Additive: colour one + one, alpha zero + one.
  const auto add = p(PipelineId::Particles).targets[0].blend;
  ASSERT_TRUE(add.has_value());
  EXPECT_EQ(add->first.src, gpu::BlendFactor::One);
  EXPECT_EQ(add->first.dst, gpu::BlendFactor::One);
  EXPECT_EQ(add->second.src, gpu::BlendFactor::Zero);
  EXPECT_EQ(add->second.dst, gpu::BlendFactor::One);
  EXPECT_EQ(A::pipeline(r(), PipelineId::People)->layout()->label, "people_layout");
  EXPECT_EQ(A::pipeline(r(), PipelineId::People)->layout()->groups.size(), 3u);
  EXPECT_EQ(A::pipeline(r(), PipelineId::Prefilter)->state().sample_count, 1u);
  // Construction uses 4 samples for the scene, while the post passes stay at 1.
  EXPECT_EQ(A::pipeline(r(), PipelineId::TwoSided)->state().sample_count, 4u);
}

// Sizes and labels are read from OpenGL, so they show what was really created, not what was asked
// for.
TEST_F(RendererTest, BuffersTexturesAndSamplersCarryTheirLabelsAndSizes) {
  // A size of -1 means that it is not compared here, as it follows from the meshes. The cone has
  // 50 vertices of 12 bytes, 600 in all, and 288 indices of 4 bytes.
  const std::vector<std::pair<const gpu::Buffer*, std::pair<std::string, GLint>>> buffers = {
      {A::frame_buffer(r()).get(), {"frame", 2880}},       {A::spots_buffer(r()).get(), {"spots", 8224}},
      {A::screens_buffer(r()).get(), {"screens", 18480}},  {A::crowd_params_buffer(r()).get(), {"crowd_params", 9312}},
      {A::cone_vertices(r()).get(), {"cone_v", 600}},      {A::cone_indices(r()).get(), {"cone_i", 288 * 4}},
      {A::fixture_vertices(r()).get(), {"fixture_v", -1}}, {A::fixture_indices(r()).get(), {"fixture_i", -1}},
      {A::crowd_vertices(r()).get(), {"crowd_v", -1}},     {A::crowd_indices(r()).get(), {"crowd_i", -1}},
  };
  for (const auto& [buffer, expected] : buffers) {
    ASSERT_NE(buffer, nullptr) << expected.first;
    EXPECT_EQ(gpu::label_of(gpu::ObjectKind::Buffer, buffer->name()), expected.first);
    if (expected.second >= 0) {
      EXPECT_EQ(buffer_size(*buffer), expected.second) << expected.first;
    }
  }
  const std::vector<std::pair<const gpu::Texture*, std::string>> textures = {
      {A::gobos(r()).get(), "gobos"},
      {A::haze_noise(r()).get(), "haze_noise"},
      {A::composition(r()).get(), "composition"},
      {A::screen_masks(r()).get(), "screen masks"},
      {A::shadow_maps(r()).get(), "shadow_maps"},
      {A::white(r()).get(), "white"},
  };
  for (const auto& [texture, label] : textures) {
    ASSERT_NE(texture, nullptr) << label;
    EXPECT_EQ(gpu::label_of(gpu::ObjectKind::Texture, texture->name()), label);
    GLint immutable = 0;
    glGetTextureParameteriv(texture->name(), GL_TEXTURE_IMMUTABLE_FORMAT, &immutable);
    // Immutable storage fixes the size, format and level count for the texture's whole life.
    EXPECT_EQ(immutable, GL_TRUE) << label;
  }
  const std::vector<std::pair<const gpu::Sampler*, std::string>> samplers = {
      {A::gobo_samp(r()).get(), "gobo_samp"}, {A::noise_samp(r()).get(), "noise_samp"},
      {A::repeat_samp(r()).get(), "repeat"},  {A::comp_samp(r()).get(), "comp"},
      {A::clamp_samp(r()).get(), "clamp"},
  };
  for (const auto& [sampler, label] : samplers) {
    EXPECT_EQ(gpu::label_of(gpu::ObjectKind::Sampler, sampler->name()), label);
    // The software rasteriser's anisotropic filter can hold a frame for
    // minutes: no sampler asks it for one.
    GLfloat anisotropy = 0.0f;
    // The variable starts at 0, which is no valid anisotropy, so a query that wrote nothing would
    // not pass for 1.
    glGetSamplerParameterfv(sampler->name(), GL_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
    if (r().device().is_software()) {
      EXPECT_EQ(anisotropy, 1.0f) << label;
    }
  }
  GLint wrap = 0, min_filter = 0;
  glGetSamplerParameteriv(A::noise_samp(r())->name(), GL_TEXTURE_WRAP_R, &wrap);
  glGetSamplerParameteriv(A::noise_samp(r())->name(), GL_TEXTURE_MIN_FILTER, &min_filter);
  // The third axis must repeat as well, since the haze volume tiles in all three directions.
  EXPECT_EQ(wrap, GL_REPEAT);
  EXPECT_EQ(min_filter, GL_LINEAR_MIPMAP_NEAREST);
  glGetSamplerParameteriv(A::gobo_samp(r())->name(), GL_TEXTURE_WRAP_S, &wrap);
  // Clamping keeps one edge of a gobo from bleeding into the opposite edge when filtered.
  EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
  const float max_aniso = r().device().limits().max_anisotropy;
  // 16 is wanted, held to the driver's limit and never below 1: a limit of 8 gives 8, a limit of 0
  // gives 1.
  EXPECT_FLOAT_EQ(A::comp_samp(r())->desc().anisotropy, std::min(16.0f, std::max(max_aniso, 1.0f)));
  EXPECT_FLOAT_EQ(A::gobo_samp(r())->desc().anisotropy, 1.0f);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Compares the uploaded wheel byte by byte with chains generated here. The arguments of
// gobo_images must be those the renderer uses, since another sample count would change the pixels
// at the rims.
TEST_F(RendererTest, GoboWheelHoldsEveryLevelOfEveryLayer) {
  const gpu::Texture& gobos = *A::gobos(r());
  GLint levels = 0;
  glGetTextureParameteriv(gobos.name(), GL_TEXTURE_IMMUTABLE_LEVELS, &levels);
  EXPECT_EQ(levels, 9);
  EXPECT_EQ(gobos.desc().depth_or_layers, 16u);
  EXPECT_EQ(gobos.desc().kind, gpu::TextureKind::D2Array);
  const std::vector<textures::MipChain> chains = textures::gobo_images(256, 3, 0, 16);
  for (std::uint32_t level = 0; level < 9; ++level) {
    // One read returns all layers of the level, one after another. The side shrinks from level to
    // level, but the layer count stays 16.
    const auto bytes = as<std::uint8_t>(gobos.read(level));
    const std::size_t side = std::max(256u >> level, 1u);
    ASSERT_EQ(bytes.size(), side * side * 16) << "level " << level;
    for (std::size_t layer = 0; layer < 16; ++layer) {
      // Cuts one layer out of the level: at level 1 the side is 128, so layer 2 starts at byte 2 *
      // 128 * 128 = 32768.
      const std::vector<std::uint8_t> got(bytes.begin() + static_cast<std::ptrdiff_t>(layer * side * side),
                                          bytes.begin() + static_cast<std::ptrdiff_t>((layer + 1) * side * side));
      EXPECT_EQ(got, chains[layer][level]) << "level " << level << " layer " << layer;
    }
  }
}

TEST_F(RendererTest, HazeVolumeIsUploaded) {
  const gpu::Texture& haze = *A::haze_noise(r());
  EXPECT_EQ(haze.desc().kind, gpu::TextureKind::D3);
  // Generates the volume a second time to compare with, which relies on the generator giving the
  // same bytes on every run.
  EXPECT_EQ(as<std::uint8_t>(haze.read(0)), textures::haze_noise());
}

// What the shaders find before a scene or any input is loaded. The bind groups are compared by
// object identity: each must hold the very texture, buffer or sampler that the renderer keeps, not
// one of equal contents.
TEST_F(RendererTest, PlaceholdersHoldTheirInitialValues) {
  // Shadow distances: 1 x 1 holding 150 m, at binding 2 of the frame group.
  const auto& shadow = A::shadow_maps(r());
  EXPECT_EQ(shadow->desc().width, 1u);
  EXPECT_EQ(shadow->desc().format, gpu::Format::R32F);
  // With a single texel, a lookup at any coordinate inside the texture gives 150.
  EXPECT_EQ(as<float>(shadow->read(0)), std::vector<float>{150.0f});
  EXPECT_EQ(A::frame_bg(r())->resource(2)->texture, shadow);
  EXPECT_EQ(A::frame_bg(r())->resource(3)->texture, A::gobos(r()));
  EXPECT_EQ(A::frame_bg(r())->resource(5)->texture, A::haze_noise(r()));

  // Mask atlas: 1 x 1 holding 255, at bindings 3 and 4 of the screen group.
  const auto& masks = A::screen_masks(r());
  EXPECT_EQ(masks->desc().width, 1u);
  EXPECT_EQ(as<std::uint8_t>(masks->read(0)), std::vector<std::uint8_t>{255});
  EXPECT_EQ(A::screen_bg(r())->resource(3)->texture, masks);
  // The same placeholder fills both mask bindings, so neither is left empty.
  EXPECT_EQ(A::screen_bg(r())->resource(4)->texture, masks);
  EXPECT_EQ(A::screen_bg(r())->resource(1)->texture, A::composition(r()));
  EXPECT_EQ(A::screen_bg(r())->resource(0)->buffer, A::screens_buffer(r()));

  // Composition: 1920 x 1080 sRGB with its full chain, no slots.
  const auto& comp = A::composition(r());
  EXPECT_EQ(comp->desc().width, 1920u);
  EXPECT_EQ(comp->desc().height, 1080u);
  EXPECT_EQ(comp->desc().format, gpu::Format::SRGB8_A8);
  GLint levels = 0;
  glGetTextureParameteriv(comp->name(), GL_TEXTURE_IMMUTABLE_LEVELS, &levels);
  // The longer side decides: 1920 can be halved ten times before it reaches 1, which makes 11
  // levels.
  EXPECT_EQ(levels, 11);
  EXPECT_EQ(A::comp_size(r()), std::make_pair(1920u, 1080u));
  EXPECT_TRUE(A::comp_slots(r()).empty());

  // Materials: one grey slot on the white texture.
  ASSERT_EQ(r().materials().slots().size(), 1u);
  const MaterialSlot& grey = r().materials().slots()[0];
  EXPECT_FALSE(grey.blended);
  EXPECT_EQ(grey.bind_group->label(), "material_bg");
  EXPECT_EQ(grey.bind_group->resource(1)->texture, A::white(r()));
  EXPECT_EQ(grey.bind_group->resource(2)->sampler, A::repeat_samp(r()));
  // Reads the uniform block back from the GPU, so the layout of Material is checked along with its
  // values.
  const auto material = as<Material>(grey.bind_group->resource(0)->buffer->read(0, sizeof(Material)));
  ASSERT_EQ(material.size(), 1u);
  EXPECT_EQ(material[0].color, glm::vec4(0.55f, 0.55f, 0.55f, 1.0f));
  EXPECT_EQ(material[0].params, glm::vec4(0.0f, 1.0f, 1.0f, 0.0f));
  EXPECT_EQ(material[0].params2, glm::vec4(0.0f));
  EXPECT_EQ(material[0].alt, glm::vec4(0.0f));
  EXPECT_EQ(gpu::label_of(gpu::ObjectKind::Buffer, grey.bind_group->resource(0)->buffer->name()), "material");
  EXPECT_EQ(as<std::uint8_t>(A::white(r())->read(0)), (std::vector<std::uint8_t>{255, 255, 255, 255}));
  // Slot 0 is the grey one, and variants start right after it at 1, the number of slots so far.
  EXPECT_EQ(A::inherit_slot(r()), 0u);
  EXPECT_EQ(A::variant_base(r()), 1u);

  // Renderer-wide values.
  EXPECT_EQ(A::targets_generation(r()), 0u);
  // The screen generation starts at 1, unlike that of the targets, which starts at 0.
  EXPECT_EQ(A::screen_generation(r()), 1u);
  EXPECT_EQ(A::shadow_tiles_per_row(r()), 1u);
  EXPECT_FALSE(A::shadow_maps_present(r()));
  EXPECT_FALSE(A::ground_present(r()));
  EXPECT_EQ(A::light_scales(r()).haze, 0.0f);
  EXPECT_EQ(A::saved_targets(r()), 0u);
  EXPECT_EQ(A::crowd_bg(r())->resource(0)->buffer, A::crowd_params_buffer(r()));
}

// All kinds share one vertex and one index buffer. The loops add up the mesh sizes in order of
// kind, and each range must start exactly where the one before it ended.
TEST_F(RendererTest, SharedMeshBuffersHoldEveryKindWithItsRange) {
  const auto fixture_v = as<FixtureVertex>(A::fixture_vertices(r())->read(0, A::fixture_vertices(r())->size()));
  const auto fixture_i = as<std::uint32_t>(A::fixture_indices(r())->read(0, A::fixture_indices(r())->size()));
  std::uint32_t vertices = 0, indices = 0;
  for (std::uint32_t code = 0; code < 8; ++code) {
    const FixtureMesh mesh = fixture_mesh(code);
    const DrawRange& range = A::fixture_ranges(r())[code];
    // The draw adds base_vertex to every index, so a wrong value would show vertices of another
    // kind.
    EXPECT_EQ(range.base_vertex, vertices) << code;
    EXPECT_EQ(range.first_index, indices) << code;
    EXPECT_EQ(range.index_count, mesh.indices.size()) << code;
    // Indices stay relative to the kind's own first vertex.
    EXPECT_TRUE(std::equal(mesh.indices.begin(), mesh.indices.end(), fixture_i.begin() + range.first_index)) << code;
    EXPECT_EQ(
        std::memcmp(&fixture_v[range.base_vertex], mesh.vertices.data(), mesh.vertices.size() * sizeof(FixtureVertex)),
        0);
    vertices += static_cast<std::uint32_t>(mesh.vertices.size());
    indices += static_cast<std::uint32_t>(mesh.indices.size());
  }
  // The sum of all kinds must fill the buffer, with no vertices left over at its end.
  EXPECT_EQ(fixture_v.size(), vertices);
  std::uint32_t crowd_vertices = 0;
  for (std::uint32_t kind = 0; kind < 3; ++kind) {
    const CrowdRange& range = A::crowd_ranges(r())[kind];
    EXPECT_EQ(range.base_vertex, crowd_vertices);
    EXPECT_EQ(range.index_count, crowd_person_mesh(kind).indices.size());
    // No audience has been placed yet, so there is nothing to draw for any kind.
    EXPECT_EQ(range.instance_count, 0u);
    crowd_vertices += static_cast<std::uint32_t>(crowd_person_mesh(kind).vertices.size());
  }
  EXPECT_EQ(A::crowd_vertices(r())->size(), crowd_vertices * sizeof(CrowdVertex));

  // 288 indices make 96 triangles.
  EXPECT_EQ(A::cone_index_count(r()), 288u);
  const auto cone = as<ConeVertex>(A::cone_vertices(r())->read(0, 600));
  ASSERT_EQ(cone.size(), 50u);
  // The last two vertices lie on the cone's axis, one at each end, after the 48 others.
  EXPECT_EQ(cone[48].unit, glm::vec3(0.0f, 0.0f, 0.0f));
  EXPECT_EQ(cone[49].unit, glm::vec3(0.0f, 0.0f, 1.0f));
}

// A change of the sample count must replace the multisampled pipelines alone and drop the main
// targets; a repeated call with the same count must touch nothing.
TEST_F(RendererTest, RebuildPipelinesFollowsTheSampleCount) {
  // Returns a copy, so an earlier snapshot keeps its entries while the renderer replaces its own.
  const auto snapshot = [&] { return A::pipelines(r()); };
  // Empty targets serve as a marker: a rebuild that takes effect drops them, one that has nothing
  // to do leaves them in place.
  auto targets = std::make_shared<ViewTargets>();
  A::set_main_targets(r(), targets);
  const auto before = snapshot();

  A::rebuild_pipelines(r(), 4);  // what construction made: nothing changes
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(A::main_targets(r()), targets);

  A::rebuild_pipelines(r(), 1);
  EXPECT_EQ(A::sample_count(r()), 1u);
  // Targets belong to one sample count, so those of the old count cannot be kept.
  EXPECT_EQ(A::main_targets(r()), nullptr);
  const auto after_one = snapshot();
  const std::set<PipelineId> msaa(Renderer::kMultisampledPipelines.begin(), Renderer::kMultisampledPipelines.end());
  for (std::size_t i = 0; i < kPipelineCount; ++i) {
    const auto id = static_cast<PipelineId>(i);
    SCOPED_TRACE(pipeline_label(id));
    const auto& pipeline = after_one[i];
    if (msaa.count(id) != 0) {
      EXPECT_NE(pipeline, before[i]);
      EXPECT_EQ(pipeline->state().sample_count, 1u);
      // Only the state differs, so the linked program is shared between the old and the new
      // pipeline.
      EXPECT_EQ(pipeline->program(), before[i]->program()) << "no recompile";
    } else {
      EXPECT_EQ(pipeline, before[i]);
    }
  }

  // The marker was dropped by the real rebuild, so it has to be set again before the repeated
  // call.
  A::set_main_targets(r(), targets);
  A::rebuild_pipelines(r(), 1);  // repeated: nothing changes
  EXPECT_EQ(snapshot(), after_one);
  EXPECT_EQ(A::main_targets(r()), targets);

  // Brings the sample count back to the 4 that construction chose.
  A::rebuild_pipelines(r(), 4);
  EXPECT_EQ(A::pipeline(r(), PipelineId::Ground)->state().sample_count, 4u);
  // The marker has no textures in it and must not stay behind as the renderer's main targets.
  A::set_main_targets(r(), nullptr);
}

// One audience figure through the "crowd" pipeline: the frame and crowd
// uniforms at their slots, the integer vertex and instance attributes, the
// shared mesh range and the two main-pass targets.
TEST_F(RendererTest, AudienceFigureDrawsThroughTheBindingPlan) {
  constexpr std::uint32_t kW = 96, kH = 96;
  using gpu::Format;
  // Colour and distance are attached in the order of the main pass: target 0 for colour, target 1
  // for distance.
  auto colour = gpu::Texture::create("hdr", {gpu::TextureKind::D2, Format::RGBA16F, kW, kH, 1, 1, 1});
  auto dist = gpu::Texture::create("dist", {gpu::TextureKind::D2, Format::R16F, kW, kH, 1, 1, 1});
  auto depth = gpu::Texture::create("depth", {gpu::TextureKind::D2, Format::Depth32F, kW, kH, 1, 1, 1});
  auto pass =
      gpu::RenderPass::create("main", {{.texture = colour}, {.texture = dist}}, gpu::DepthAttachment{.texture = depth});
  ASSERT_TRUE(pass.ok()) << pass.error().text();

  // Seen from -y: world x across, world z up (z 0..2 fills the height),
  // every point at clip depth 0.5. Hemisphere light of 1 shows the colours.
  Frame frame;
  // glm indexes by column, then row. The result is clip x = world x, clip y = world z - 1, depth
  // 0.5 and w 1, so a point at height 1.2 lands at clip y 0.2. World y has no influence on the
  // position.
  frame.view_proj = glm::mat4(0.0f);
  frame.view_proj[0][0] = 1.0f;
  frame.view_proj[2][1] = 1.0f;
  frame.view_proj[3] = glm::vec4(0.0f, -1.0f, 0.5f, 1.0f);
  // Distances are measured from here, 10 m in front of the figure, not from the projection above.
  frame.view_pos = glm::vec4(0.0f, -10.0f, 1.0f, 1.0f);
  // Sky and ground are equally bright, so a surface gets the same light whichever way it faces and
  // shows its own colour.
  frame.sky = glm::vec4(1.0f, 1.0f, 1.0f, 1.0f);
  frame.ground = glm::vec4(1.0f, 1.0f, 1.0f, 0.0f);
  A::frame_buffer(r())->write(0, gpu::bytes_of(frame));
  CrowdParams crowd;  // lightsticks off
  A::crowd_params_buffer(r())->write(0, gpu::bytes_of(crowd));
  CrowdInstance person;
  person.style = glm::vec4(1.0f, 0.0f, 0.0f, 0.0f);
  // Red sits in the lowest byte and alpha in the highest: 0xFF0000FF is opaque red, 0xFFFF0000
  // opaque blue.
  person.colors = {0xFF0000FFu, 0xFFFF0000u, 0xFF00FF00u, 0xFFFFFFFFu};  // top red, legs blue, skin green
  auto instances = gpu::Buffer::create("crowd_inst", sizeof(person), gpu::bytes_of(person));

  const auto pipeline = A::pipeline(r(), PipelineId::Crowd);
  const CrowdRange& man = A::crowd_ranges(r())[0];
  // The pass is begun first, then the pipeline is bound, and after that the groups and buffers are
  // attached for the draw.
  pass.value()->begin();
  pipeline->bind();
  A::frame_bg(r())->apply();
  A::crowd_bg(r())->apply();
  pipeline->set_vertex_buffer(0, *A::crowd_vertices(r()));
  pipeline->set_vertex_buffer(1, *instances);
  pipeline->set_index_buffer(*A::crowd_indices(r()));
  // first_index picks the figure's part of the shared index buffer, and base_vertex shifts its
  // indices to its own vertices.
  pipeline->draw_indexed(man.index_count, 1, man.first_index, static_cast<std::int32_t>(man.base_vertex), 0);
  pass.value()->end();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  std::vector<float> rgba(std::size_t{kW} * kH * 4), metres(std::size_t{kW} * kH);
  // OpenGL converts the half floats to 32-bit floats here. Rows of whole floats suit the default
  // pack alignment of 4, so no padding comes between them.
  glGetTextureImage(colour->name(), 0, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(rgba.size() * 4), rgba.data());
  glGetTextureImage(dist->name(), 0, GL_RED, GL_FLOAT, static_cast<GLsizei>(metres.size() * 4), metres.data());
  const auto at = [&](float x, float z) {  // world point to pixel, top row first
    const auto col = static_cast<std::size_t>((x * 0.5f + 0.5f) * kW);
    // Height 2 falls on row 0 and height 0 on the lower edge: z = 1.2 gives 0.8 * 0.5 * 96 = 38.4,
    // so row 38.
    const auto row = static_cast<std::size_t>((1.0f - (z - 1.0f)) * 0.5f * kH);
    return row * kW + col;
  };
  const auto rgb = [&](std::size_t i) { return glm::vec3(rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2]); };
  // The surface model adds a faint grazing sheen to the hemisphere light.
  const auto near = [](glm::vec3 a, glm::vec3 b) { return glm::all(glm::lessThan(glm::abs(a - b), glm::vec3(0.01f))); };
  EXPECT_TRUE(near(rgb(at(0.0f, 1.2f)), glm::vec3(1, 0, 0))) << "the top on the torso";
  EXPECT_TRUE(near(rgb(at(-0.1f, 0.45f)), glm::vec3(0, 0, 1))) << "trousers";
  EXPECT_TRUE(near(rgb(at(0.0f, 1.55f)), glm::vec3(0, 1, 0))) << "the face";
  // Compared exactly, since no part of the figure covers this pixel.
  EXPECT_EQ(rgb(at(0.7f, 1.0f)), glm::vec3(0, 0, 0)) << "nothing beside the figure";
  // The torso stands around y = 0 and the eye at y = -10; the tolerance leaves room for the depth
  // of the body.
  EXPECT_NEAR(metres[at(0.0f, 1.2f)], 10.0f, 0.3f);
  EXPECT_EQ(metres[at(0.7f, 1.0f)], 0.0f);

  std::vector<std::uint8_t> png(std::size_t{kW} * kH * 3);
  for (std::size_t i = 0; i < png.size(); ++i)
    png[i] = static_cast<std::uint8_t>(std::clamp(rgba[i / 3 * 4 + i % 3], 0.0f, 1.0f) * 255.0f);
  const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / "tarnis_crowd_figure.png";
  // The picture is there to be looked at; no expectation depends on it.
  stbi_write_png(file.c_str(), kW, kH, 3, png.data(), static_cast<int>(kW * 3));
}

// Builds a second renderer, leaving the one under r() alone, on a device that reports the limits
// given here.
TEST_F(RendererTest, TooSmallUniformBlocksFailConstructionClearly) {
  gpu::Limits limits = r().device().limits();
  // The screens block needs 18480 bytes and does not fit; the frame, spots and crowd blocks with
  // 2880, 8224 and 9312 bytes would.
  limits.max_uniform_block_size = 16384;  // what OpenGL guarantees
  auto made = Renderer::new_(gpu::Device::with_limits(limits, "test driver"));
  ASSERT_FALSE(made.ok());
  // The message must name both the size needed and the size offered, so that a user can tell what
  // the driver lacks.
  EXPECT_NE(made.error().text().find("18480"), std::string::npos) << made.error().text();
  EXPECT_NE(made.error().text().find("16384"), std::string::npos) << made.error().text();
}

}  // namespace
}  // namespace tarnis::render
