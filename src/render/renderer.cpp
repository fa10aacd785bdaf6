#include "render/renderer.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "render/fx.hpp"
#include "render/composition.hpp"
#include "render/meshes.hpp"
#include "render/readbacks.hpp"
#include "render/shaders.hpp"
#include "render/textures.hpp"
#include "render/view_targets.hpp"
#include "util/log.hpp"

namespace tarnis::render {

namespace {

using gpu::AttribType;
using gpu::BindingKind;
using gpu::BlendComponent;
using gpu::BlendFactor;
using gpu::ColorTarget;
using gpu::DepthMode;
using gpu::Format;
using gpu::PipelineState;
using gpu::VertexLayout;
using Clock = std::chrono::steady_clock;

// The shader modules: labels are the names the rest of the system uses for
// them; the common head goes first, the full-screen triangle before the
// picture passes that draw with it.
std::vector<ShaderModule> shader_modules() {
  return {
      {"crowd.wgsl", {"common.glsl", "crowd.glsl"}},
      {"scene.wgsl", {"common.glsl", "scene.glsl"}},
      {"screen.wgsl", {"common.glsl", "screen.glsl"}},
      {"beam.wgsl", {"common.glsl", "beam.glsl"}},
      {"beam_half.wgsl", {"common.glsl", "fullscreen.glsl", "beam_half.glsl"}},
      {"post.wgsl", {"fullscreen.glsl", "post.glsl"}},
      {"mip.wgsl", {"fullscreen.glsl", "mip.glsl"}},
      {"fixture.wgsl", {"common.glsl", "fixture.glsl"}},
      {"people.wgsl", {"common.glsl", "crowd.glsl", "people.glsl"}},
      {"fx.wgsl", {"common.glsl", "fullscreen.glsl", "fx.glsl"}},
  };
}

// ---- bind group layouts: the GL slots of the binding plan ----

gpu::LayoutEntry ubo(std::uint32_t group, std::uint32_t binding) {
  return {binding, BindingKind::UniformBuffer, {gpu::uniform_slot(group, binding)}};
}
gpu::LayoutEntry tex(std::uint32_t group, std::uint32_t binding) {
  return {binding, BindingKind::Texture, {gpu::texture_unit(group, binding)}};
}
// A sampler serving the textures at `texture_bindings` of the same group.
gpu::LayoutEntry samp(std::uint32_t group, std::uint32_t binding,
                      std::initializer_list<std::uint32_t> texture_bindings) {
  gpu::LayoutEntry e{binding, BindingKind::Sampler, {}};
  for (std::uint32_t t : texture_bindings) e.slots.push_back(gpu::texture_unit(group, t));
  return e;
}

std::shared_ptr<const gpu::BindGroupLayout> make_group_layout(GroupLayoutId id, std::uint32_t group,
                                                         std::vector<gpu::LayoutEntry> entries) {
  return std::make_shared<const gpu::BindGroupLayout>(
      gpu::BindGroupLayout{std::string(group_layout_label(id)), group, std::move(entries)});
}

// ---- vertex layouts ----

gpu::VertexAttrib attr(std::uint32_t location, std::uint32_t buffer, AttribType type, std::uint32_t components,
                       std::uint32_t offset) {
  return {location, buffer, type, components, offset};
}

// `count` vec4s from `first_location` on, one after the other from offset 0.
void vec4_run(VertexLayout& layout, std::uint32_t buffer, std::uint32_t first_location, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i)
    layout.attribs.push_back(attr(first_location + i, buffer, AttribType::F32, 4, 16 * i));
}

VertexLayout no_vertices() { return {"none", {}, {}}; }

VertexLayout vs_in() {
  // Location 2 reads uv and its weight w as one vec3.
  VertexLayout l{"VsIn", {{static_cast<std::uint32_t>(sizeof(scene::SceneVertex)), false}, {96, true}}, {}};
  l.attribs = {attr(0, 0, AttribType::F32, 3, 0), attr(1, 0, AttribType::F32, 3, 12),
               attr(2, 0, AttribType::F32, 3, 24)};
  vec4_run(l, 1, 3, 6);
  return l;
}

VertexLayout s_in() {
  return {"SIn",
          {{40, false}},
          {attr(0, 0, AttribType::F32, 3, 0), attr(1, 0, AttribType::F32, 3, 12), attr(2, 0, AttribType::F32, 2, 24),
           attr(3, 0, AttribType::U32, 2, 32)}};
}

VertexLayout f_in() {
  VertexLayout l{"FIn", {{36, false}, {kFixtureInstanceStride, true}}, {}};
  l.attribs = {attr(0, 0, AttribType::F32, 3, 0), attr(1, 0, AttribType::F32, 3, 12),
               attr(2, 0, AttribType::U32, 1, 24), attr(3, 0, AttribType::F32, 2, 28)};
  vec4_run(l, 1, 4, 6);
  return l;
}

VertexLayout c_in() {
  return {"CIn",
          {{28, false}, {48, true}},
          {attr(0, 0, AttribType::F32, 3, 0), attr(1, 0, AttribType::F32, 3, 12), attr(2, 0, AttribType::U32, 1, 24),
           attr(3, 1, AttribType::F32, 4, 0), attr(4, 1, AttribType::F32, 4, 16), attr(5, 1, AttribType::U32, 4, 32)}};
}

VertexLayout p_in() {
  return {
      "PIn",
      {{32, false}, {32, true}},
      {attr(0, 0, AttribType::F32, 3, 0), attr(1, 0, AttribType::Snorm8, 4, 12), attr(2, 0, AttribType::Unorm16, 2, 16),
       attr(3, 0, AttribType::U8, 4, 20), attr(4, 0, AttribType::Unorm8, 4, 24), attr(5, 0, AttribType::U8, 4, 28),
       attr(6, 1, AttribType::U32, 4, 0), attr(7, 1, AttribType::F32, 4, 16)}};
}

VertexLayout beam_in() {
  VertexLayout l{"BeamIn", {{12, false}, {kBeamInstanceStride, true}}, {attr(0, 0, AttribType::F32, 3, 0)}};
  vec4_run(l, 1, 1, 5);
  return l;
}

VertexLayout glow_sprites() {
  VertexLayout l{"glow sprites", {{kBeamInstanceStride, true}}, {}};
  vec4_run(l, 0, 1, 5);
  return l;
}

VertexLayout streaks(std::uint32_t stride) {
  VertexLayout l{"lasers", {{stride, true}}, {}};
  vec4_run(l, 0, 1, 3);
  return l;
}

// ---- colour targets ----

ColorTarget plain(Format format) { return {format, std::nullopt, true}; }
ColorTarget unwritten(Format format) { return {format, std::nullopt, false}; }
ColorTarget blended(Format format, BlendComponent color, BlendComponent alpha) {
  return {format, std::make_pair(color, alpha), true};
}
ColorTarget additive() {
  return blended(Format::RGBA16F, {BlendFactor::One, BlendFactor::One}, {BlendFactor::Zero, BlendFactor::One});
}

struct Recipe {
  PipelineId id;
  std::string_view module;
  PipelineLayoutId layout;
  std::string_view vertex_entry;
  std::string_view fragment_entry;
  VertexLayout vertices;
  PipelineState state;
};

PipelineState state(std::vector<ColorTarget> targets, DepthMode depth = DepthMode::None) {
  PipelineState s;
  s.targets = std::move(targets);
  s.depth = depth;
  return s;
}

PipelineState with_bias(PipelineState s) {
  s.depth_bias = true;
  return s;
}

std::vector<ColorTarget> hdr_and_distance() { return {plain(Format::RGBA16F), plain(Format::R16F)}; }
std::vector<ColorTarget> depth_only() { return {unwritten(Format::RGBA16F), unwritten(Format::R16F)}; }

// The multisampled main-pass pipelines, in the order rebuild_pipelines makes them.
std::vector<Recipe> multisampled_recipes() {
  const BlendComponent one_over{BlendFactor::One, BlendFactor::OneMinusSrcAlpha};
  const BlendComponent alpha_over{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha};
  // Edge lines write depth: the floor, the audience, light bodies and screens
  // come after them in the pass, and a line with no face behind it (a loose
  // edge) would otherwise be painted over wherever one of those lies behind it.
  PipelineState edges = state({plain(Format::RGBA16F), unwritten(Format::R16F)}, DepthMode::TestWrite);
  edges.topology = gpu::Topology::Lines;
  return {
      {PipelineId::Crowd, "crowd.wgsl", PipelineLayoutId::Crowd, "vs_crowd", "fs_crowd", c_in(),
       state(hdr_and_distance(), DepthMode::TestWrite)},
      {PipelineId::People, "people.wgsl", PipelineLayoutId::People, "vs_people", "fs_people", p_in(),
       state(hdr_and_distance(), DepthMode::TestWrite)},
      {PipelineId::Fixture, "fixture.wgsl", PipelineLayoutId::Fixture, "vs_fixture", "fs_fixture", f_in(),
       state(hdr_and_distance(), DepthMode::TestWrite)},
      {PipelineId::TwoSided, "scene.wgsl", PipelineLayoutId::Scene, "vs_main", "fs_double", vs_in(),
       state(hdr_and_distance(), DepthMode::TestWrite)},
      {PipelineId::FrontOnly, "scene.wgsl", PipelineLayoutId::Scene, "vs_main", "fs_single", vs_in(),
       state(hdr_and_distance(), DepthMode::TestWrite)},
      {PipelineId::Blended, "scene.wgsl", PipelineLayoutId::Scene, "vs_main", "fs_blend", vs_in(),
       state({blended(Format::RGBA16F, alpha_over, one_over), unwritten(Format::R16F)}, DepthMode::TestOnly)},
      {PipelineId::Edges, "scene.wgsl", PipelineLayoutId::Scene, "vs_edge", "fs_edge", vs_in(), edges},
      {PipelineId::Screen, "screen.wgsl", PipelineLayoutId::Screen, "vs_screen", "fs_screen", s_in(),
       with_bias(state(hdr_and_distance(), DepthMode::TestWrite))},
      {PipelineId::Gauze, "screen.wgsl", PipelineLayoutId::Screen, "vs_screen", "fs_screen_gauze", s_in(),
       with_bias(state({blended(Format::RGBA16F, one_over, one_over), unwritten(Format::R16F)}, DepthMode::TestOnly))},
      {PipelineId::Ground, "scene.wgsl", PipelineLayoutId::Ground, "vs_ground", "fs_ground", no_vertices(),
       state(hdr_and_distance(), DepthMode::TestWrite)},
      {PipelineId::DepthTwoSided, "scene.wgsl", PipelineLayoutId::Scene, "vs_main", "fs_depth_double", vs_in(),
       state(depth_only(), DepthMode::TestWrite)},
      {PipelineId::DepthFrontOnly, "scene.wgsl", PipelineLayoutId::Scene, "vs_main", "fs_depth_single", vs_in(),
       state(depth_only(), DepthMode::TestWrite)},
      // Nearer-or-equal passes the pixels whose depth the pre-pass wrote.
      {PipelineId::TwoSidedAfterDepth, "scene.wgsl", PipelineLayoutId::Scene, "vs_main", "fs_double", vs_in(),
       state(hdr_and_distance(), DepthMode::TestOnly)},
      {PipelineId::FrontOnlyAfterDepth, "scene.wgsl", PipelineLayoutId::Scene, "vs_main", "fs_single", vs_in(),
       state(hdr_and_distance(), DepthMode::TestOnly)},
  };
}

std::chrono::nanoseconds since(Clock::time_point start) { return Clock::now() - start; }

}  // namespace

Renderer::~Renderer() = default;

util::Result<std::unique_ptr<Renderer>> Renderer::new_(std::shared_ptr<gpu::Device> device, ConstructionTimes* times) {
  const Clock::time_point start = Clock::now();
  if (!device) return util::Error("The renderer needs a graphics device");

  // The LED screen uniforms are the largest block and exceed the 16 KiB
  // that OpenGL guarantees; real drivers offer 64 KiB.
  constexpr std::size_t kLargestBlock = sizeof(ScreenParams);
  static_assert(kLargestBlock >= sizeof(Frame) && kLargestBlock >= sizeof(Spots) &&
                kLargestBlock >= sizeof(CrowdParams));
  if (device->limits().max_uniform_block_size < static_cast<std::int64_t>(kLargestBlock)) {
    return util::Error(fmt::format("the graphics driver ({}) allows uniform blocks of {} bytes, but the LED screen "
                                   "uniforms need {} bytes",
                                   device->description(), device->limits().max_uniform_block_size, kLargestBlock))
        .context("The stage renderer cannot start");
  }

  std::unique_ptr<Renderer> r(new Renderer());
  Renderer& R = *r;
  R.device_ = device;
  R.software_path_ = device->is_software();
  ShaderLibrary shaders(shader_modules(), device->is_software());
  ConstructionTimes spent;
  const auto fail = [](util::Error e) { return std::move(e).context("The stage renderer cannot start"); };

  const auto add_group_layout = [&](GroupLayoutId id, std::uint32_t group, std::vector<gpu::LayoutEntry> entries) {
    R.group_layouts_[index_of(id)] = make_group_layout(id, group, std::move(entries));
  };
  const auto add_pipeline_layout = [&](PipelineLayoutId id, std::initializer_list<GroupLayoutId> groups) {
    auto layout = std::make_shared<gpu::PipelineLayout>();
    layout->label = std::string(pipeline_layout_label(id));
    for (GroupLayoutId g : groups) layout->groups.push_back(R.group_layout(g));
    R.pipeline_layouts_[index_of(id)] = std::move(layout);
  };
  const auto make_pipeline = [&](const Recipe& recipe) -> util::Result<void> {
    const std::string_view label = pipeline_label(recipe.id);
    auto program = shaders.program(label, recipe.module, recipe.vertex_entry, recipe.fragment_entry);
    if (!program) return std::move(program).error();
    R.pipelines_[index_of(recipe.id)] =
        gpu::Pipeline::create(label, program.value(), R.pipeline_layouts_[index_of(recipe.layout)],
                              recipe.vertices, recipe.state);
    return {};
  };
  const auto make_pipelines = [&](const std::vector<Recipe>& recipes) -> util::Result<void> {
    for (const Recipe& recipe : recipes) {
      if (auto made = make_pipeline(recipe); !made) return made;
    }
    return {};
  };
  const auto uniform_buffer = [](std::string_view label, std::size_t size) {
    return gpu::Buffer::create(label, size, {}, gpu::Buffer::kWritable);
  };

  // 1. The shader modules are compiled entry by entry as the pipelines ask.
  // 2. Frame bind group layout.
  add_group_layout(GroupLayoutId::Frame, 0,
                   {ubo(0, 0), ubo(0, 1), tex(0, 2), tex(0, 3), samp(0, 4, {3}), tex(0, 5), samp(0, 6, {5}), tex(0, 7),
                    samp(0, 8, {7})});

  // 3. Until the first shadow maps, nothing blocks any light.
  const float far = 150.0f;
  R.shadow_maps_ = R.create_shadow_texture(1, 1, std::span<const float>(&far, 1));

  // 4. Gobo wheel.
  {
    const Clock::time_point t0 = Clock::now();
    const std::vector<textures::MipChain> chains =
        textures::gobo_images(kGoboSize, kGoboSupersampling, 0, textures::kGoboTypes);
    spent.gobos = since(t0);
    const auto levels = static_cast<std::uint32_t>(chains.front().size());
    R.gobos_ = gpu::Texture::create("gobos", {gpu::TextureKind::D2Array, Format::R8, kGoboSize, kGoboSize,
                                              static_cast<std::uint32_t>(chains.size()), levels, 1});
    for (std::size_t layer = 0; layer < chains.size(); ++layer) {
      for (std::uint32_t level = 0; level < levels; ++level) {
        const std::uint32_t side = std::max(kGoboSize >> level, 1u);
        R.gobos_->write(level, 0, 0, static_cast<std::uint32_t>(layer), side, side, 1,
                        std::as_bytes(std::span(chains[layer][level])));
      }
    }
  }

  // 5. Haze clouds.
  {
    const Clock::time_point t0 = Clock::now();
    const std::vector<std::uint8_t> volume = textures::haze_noise();
    spent.haze = since(t0);
    constexpr auto kSide = static_cast<std::uint32_t>(textures::kHazeSide);
    R.haze_noise_ = gpu::Texture::create("haze_noise", {gpu::TextureKind::D3, Format::R8, kSide, kSide, kSide, 1, 1});
    R.haze_noise_->write(0, 0, 0, 0, kSide, kSide, kSide, std::as_bytes(std::span(volume)));
  }

  // 6. Their samplers.
  using gpu::Filter;
  using gpu::Wrap;
  R.gobo_samp_ = gpu::Sampler::create(
      "gobo_samp", {Wrap::ClampToEdge, Filter::Linear, Filter::Linear, Filter::Linear, 0.0f, 32.0f, 1.0f}, *device);
  R.noise_samp_ = gpu::Sampler::create(
      "noise_samp", {Wrap::Repeat, Filter::Linear, Filter::Linear, Filter::Nearest, 0.0f, 32.0f, 1.0f}, *device);
  // Integer texels are read whole; a filtering sampler would leave the
  // cells incomplete.
  R.cells_samp_ = gpu::Sampler::create(
      "cells_samp", {Wrap::ClampToEdge, Filter::Nearest, Filter::Nearest, Filter::Nearest, 0.0f, 0.0f, 1.0f}, *device);
  R.spot_cells_ = gpu::Texture::create("spot_cells", {gpu::TextureKind::D3, Format::RGBA32UI, 1, 1, 1, 1, 1});

  // 7. Layouts of the beams, materials, screens, bloom and mips.
  add_group_layout(GroupLayoutId::Beam, 1, {tex(1, 0)});
  add_group_layout(GroupLayoutId::BeamUp, 1, {tex(1, 0), tex(1, 1), tex(1, 2)});
  add_group_layout(GroupLayoutId::Material, 1, {ubo(1, 0), tex(1, 1), samp(1, 2, {1})});
  // The composition sampler also filters the mask atlas and the exposure.
  add_group_layout(GroupLayoutId::Screen, 1, {ubo(1, 0), tex(1, 1), samp(1, 2, {1, 3, 4}), tex(1, 3), tex(1, 4)});
  add_group_layout(GroupLayoutId::Post, 0, {tex(0, 0), samp(0, 1, {0, 3}), ubo(0, 2), tex(0, 3)});
  add_group_layout(GroupLayoutId::Mip, 0, {tex(0, 0), samp(0, 1, {0})});

  // 8. Frame uniforms and the frame bind group.
  R.frame_buffer_ = uniform_buffer("frame", sizeof(Frame));
  R.spots_buffer_ = uniform_buffer("spots", sizeof(Spots));
  {
    auto bg = R.make_frame_bg(R.shadow_maps_);
    if (!bg) return fail(std::move(bg).error());
    R.frame_bg_ = bg.value();
  }

  // 9. The effects chain.
  {
    auto chain = FxChain::new_(*device, R.group_layout(GroupLayoutId::Frame), shaders);
    if (!chain) return fail(std::move(chain).error());
    R.fx_ = std::move(chain).value();
  }

  // 10. Bloom and mip pipelines.
  add_pipeline_layout(PipelineLayoutId::Scene, {GroupLayoutId::Frame, GroupLayoutId::Material});
  add_pipeline_layout(PipelineLayoutId::Screen, {GroupLayoutId::Frame, GroupLayoutId::Screen});
  add_pipeline_layout(PipelineLayoutId::Post, {GroupLayoutId::Post});
  add_pipeline_layout(PipelineLayoutId::Mip, {GroupLayoutId::Mip});
  {
    const BlendComponent one_one{BlendFactor::One, BlendFactor::One};
    const BlendComponent one_over{BlendFactor::One, BlendFactor::OneMinusSrcAlpha};
    PipelineState mip = state({plain(Format::SRGB8_A8)});
    mip.srgb_write = true;
    if (auto made = make_pipelines({
            {PipelineId::Prefilter, "post.wgsl", PipelineLayoutId::Post, "vs_full", "fs_prefilter", no_vertices(),
             state({plain(Format::RGBA16F)})},
            {PipelineId::Down, "post.wgsl", PipelineLayoutId::Post, "vs_full", "fs_down", no_vertices(),
             state({plain(Format::RGBA16F)})},
            {PipelineId::Up, "post.wgsl", PipelineLayoutId::Post, "vs_full", "fs_up", no_vertices(),
             state({blended(Format::RGBA16F, one_one, one_over)})},
            {PipelineId::BlitDown4, "mip.wgsl", PipelineLayoutId::Mip, "vs_full", "fs_down4", no_vertices(),
             state({plain(Format::RGBA8)})},
            {PipelineId::Mip, "mip.wgsl", PipelineLayoutId::Mip, "vs_full", "fs_mip", no_vertices(), mip},
        });
        !made) {
      return fail(std::move(made).error());
    }
  }

  // 11. Shared samplers.
  R.repeat_samp_ = gpu::Sampler::create(
      "repeat", {Wrap::Repeat, Filter::Linear, Filter::Linear, Filter::Linear, 0.0f, 32.0f, 8.0f}, *device);
  R.comp_samp_ = gpu::Sampler::create(
      "comp", {Wrap::ClampToEdge, Filter::Linear, Filter::Linear, Filter::Linear, 0.0f, 32.0f, 16.0f}, *device);
  R.clamp_samp_ = gpu::Sampler::create(
      "clamp", {Wrap::ClampToEdge, Filter::Linear, Filter::Linear, Filter::Linear, 0.0f, 32.0f, 1.0f}, *device);
  R.readbacks_ = std::make_unique<Readbacks>(device, R.pipeline(PipelineId::BlitDown4), R.group_layout(GroupLayoutId::Mip),
                                             R.clamp_samp_);

  // 12. LED screens: composition, uniforms, mask atlas.
  R.screens_buffer_ = uniform_buffer("screens", sizeof(ScreenParams));
  {
    auto atlas = CompositionAtlas::new_(kCompositionWidth, kCompositionHeight,
                                        {R.screens_buffer_, R.group_layout(GroupLayoutId::Screen), R.comp_samp_,
                                         R.pipeline(PipelineId::Mip), R.group_layout(GroupLayoutId::Mip), R.clamp_samp_});
    if (!atlas) return fail(std::move(atlas).error());
    R.comp_ = std::move(atlas).value();
  }

  // 13. Picking.
  add_pipeline_layout(PipelineLayoutId::Pick, {GroupLayoutId::Frame});
  add_pipeline_layout(PipelineLayoutId::Ground, {GroupLayoutId::Frame});
  {
    const std::vector<ColorTarget> ids = {plain(Format::R32UI), plain(Format::R32F)};
    if (auto made = make_pipelines({
            {PipelineId::Pick, "scene.wgsl", PipelineLayoutId::Pick, "vs_pick", "fs_pick", vs_in(), state(ids, DepthMode::TestWrite)},
            {PipelineId::PickScreen, "screen.wgsl", PipelineLayoutId::Pick, "vs_screen_pick", "fs_screen_pick", s_in(),
             with_bias(state(ids, DepthMode::TestWrite))},
            {PipelineId::PickFixture, "fixture.wgsl", PipelineLayoutId::Pick, "vs_fixture_pick", "fs_fixture_pick", f_in(),
             state(ids, DepthMode::TestWrite)},
        });
        !made) {
      return fail(std::move(made).error());
    }
  }

  // 14. Light bodies: all kinds in one vertex and one index buffer.
  add_group_layout(GroupLayoutId::Crowd, 1, {ubo(1, 0)});
  add_pipeline_layout(PipelineLayoutId::Fixture, {GroupLayoutId::Frame});
  {
    FixtureMesh all;
    for (std::uint32_t code = 0; code < kFixtureMeshCodes; ++code) {
      const FixtureMesh mesh = fixture_mesh(code);
      R.fixture_ranges_[code] = {static_cast<std::uint32_t>(all.vertices.size()),
                                 static_cast<std::uint32_t>(all.indices.size()),
                                 static_cast<std::uint32_t>(mesh.indices.size())};
      all.vertices.insert(all.vertices.end(), mesh.vertices.begin(), mesh.vertices.end());
      all.indices.insert(all.indices.end(), mesh.indices.begin(), mesh.indices.end());
    }
    R.fixture_vertices_ =
        gpu::Buffer::create("fixture_v", all.vertices.size() * sizeof(FixtureVertex), gpu::bytes_of(all.vertices), 0);
    R.fixture_indices_ =
        gpu::Buffer::create("fixture_i", all.indices.size() * sizeof(std::uint32_t), gpu::bytes_of(all.indices), 0);
  }

  // 15. Audience and people.
  add_pipeline_layout(PipelineLayoutId::Crowd, {GroupLayoutId::Frame, GroupLayoutId::Crowd});
  add_group_layout(GroupLayoutId::People, 2, {tex(2, 0), tex(2, 1), samp(2, 2, {0, 1}), tex(2, 3)});
  add_pipeline_layout(PipelineLayoutId::People, {GroupLayoutId::Frame, GroupLayoutId::Crowd, GroupLayoutId::People});
  {
    auto audience = Audience::new_(device, R.group_layout(GroupLayoutId::Crowd), R.group_layout(GroupLayoutId::People));
    if (!audience) return fail(std::move(audience).error());
    R.audience_ = std::move(audience).value();
  }

  // 16. The beams pass.
  add_pipeline_layout(PipelineLayoutId::Beam, {GroupLayoutId::Frame, GroupLayoutId::Beam});
  add_pipeline_layout(PipelineLayoutId::BeamUp, {GroupLayoutId::Frame, GroupLayoutId::BeamUp});
  {
    PipelineState beam = state({additive()});
    beam.cull = gpu::Cull::Front;  // the back faces of the cone are drawn
    if (auto made = make_pipelines({
            {PipelineId::Beam, "beam.wgsl", PipelineLayoutId::Beam, "vs_beam", "fs_beam", beam_in(), beam},
            {PipelineId::Glow, "beam.wgsl", PipelineLayoutId::Beam, "vs_glow", "fs_glow", glow_sprites(), state({additive()})},
            {PipelineId::Lasers, "beam.wgsl", PipelineLayoutId::Beam, "vs_laser", "fs_laser", streaks(kLaserInstanceStride),
             state({additive()})},
            {PipelineId::Particles, "beam.wgsl", PipelineLayoutId::Beam, "vs_particle", "fs_particle", streaks(kParticleInstanceStride),
             state({additive()})},
            {PipelineId::BeamDist, "beam_half.wgsl", PipelineLayoutId::Beam, "vs_full", "fs_beam_dist", no_vertices(),
             state({plain(Format::R16F)})},
            {PipelineId::BeamUp, "beam_half.wgsl", PipelineLayoutId::BeamUp, "vs_full", "fs_beam_up", no_vertices(),
             state({additive()})},
        });
        !made) {
      return fail(std::move(made).error());
    }
  }

  // 17. The beam cone.
  {
    const ConeMesh cone = beam_cone_mesh();
    R.cone_vertices_ =
        gpu::Buffer::create("cone_v", cone.vertices.size() * sizeof(ConeVertex), gpu::bytes_of(cone.vertices), 0);
    R.cone_indices_ =
        gpu::Buffer::create("cone_i", cone.indices.size() * sizeof(std::uint32_t), gpu::bytes_of(cone.indices), 0);
    R.cone_index_count_ = static_cast<std::uint32_t>(cone.indices.size());
  }

  // 18. No GPU frame timer yet: the read-backs make it on first use.
  // 19. Everything else starts empty (the fields' initial values).

  // 20. The multisampled pipelines and the material table.
  for (const Recipe& recipe : multisampled_recipes()) {
    auto program =
        shaders.program(pipeline_label(recipe.id), recipe.module, recipe.vertex_entry, recipe.fragment_entry);
    if (!program) return fail(std::move(program).error());
    R.msaa_recipes_[recipe.id] = PipelineRecipe{
        program.value(), R.pipeline_layouts_[index_of(recipe.layout)], recipe.vertices, recipe.state};
  }
  R.rebuild_pipelines(kInitialSampleCount);
  R.reset_materials();

  spent.shaders = shaders.time_spent();
  spent.total = since(start);
  if (times != nullptr) *times = spent;
  util::logger("tarnis::render")
      ->debug("renderer built in {:.1f} ms ({:.1f} ms compiling shaders) on {}",
              std::chrono::duration<double, std::milli>(spent.total).count(),
              std::chrono::duration<double, std::milli>(spent.shaders).count(), device->description());
  return r;
}

void Renderer::rebuild_pipelines(std::uint32_t count) {
  if (count == sample_count_ && pipeline(PipelineId::TwoSided)) return;
  // GL keeps the sample count with the framebuffer, so the programs stay;
  // the pipelines are remade so that they record the new count.
  for (PipelineId id : kMultisampledPipelines) {
    const auto recipe = msaa_recipes_.find(id);
    if (recipe == msaa_recipes_.end()) continue;
    gpu::PipelineState s = recipe->second.state;
    s.sample_count = count;
    pipelines_[index_of(id)] = gpu::Pipeline::create(pipeline_label(id), recipe->second.program,
                                                     recipe->second.layout, recipe->second.vertices, std::move(s));
  }
  sample_count_ = count;
  main_targets_.reset();
}

// ---- materials ----

std::shared_ptr<gpu::Texture> Renderer::white_texture() {
  auto white = gpu::Texture::create("white", {gpu::TextureKind::D2, Format::SRGB8_A8, 1, 1, 1, 1, 1});
  const std::array<std::uint8_t, 4> texel = {255, 255, 255, 255};
  white->write(0, 0, 0, 0, 1, 1, 1, std::as_bytes(std::span(texel)));
  return white;
}

util::Result<std::shared_ptr<gpu::BindGroup>> Renderer::material_bind_group(const Material& material,
                                                                            std::shared_ptr<gpu::Texture> view) {
  auto buffer = gpu::Buffer::create("material", sizeof(Material), gpu::bytes_of(material), gpu::Buffer::kWritable);
  return gpu::BindGroup::create("material_bg", group_layout(GroupLayoutId::Material),
                                {{.binding = 0, .buffer = std::move(buffer)},
                                 {.binding = 1, .texture = std::move(view)},
                                 {.binding = 2, .sampler = repeat_samp_}});
}

void Renderer::reset_materials() {
  if (!white_) white_ = white_texture();
  Material grey;
  grey.color = glm::vec4(0.55f, 0.55f, 0.55f, 1.0f);
  grey.params = glm::vec4(0.0f, 1.0f, 1.0f, 0.0f);
  auto bg = material_bind_group(grey, white_);
  materials_.clear();
  if (bg) {
    materials_.push_back(MaterialSlot{bg.value(), false});
  } else {
    util::logger("tarnis::render")->error("default material: {}", bg.error().text());
  }
  inherit_slot_ = 0;
}

// ---- the audience ----

void Renderer::upload_crowd(std::span<const CrowdInstance> men, std::span<const CrowdInstance> women_trousers,
                            std::span<const CrowdInstance> women_skirts) {
  audience_->upload_crowd(men, women_trousers, women_skirts);
}

void Renderer::write_crowd_params(const std::array<glm::vec4, kCrowdHeadLanes>& header,
                                  std::span<const glm::vec4> grid) {
  audience_->write_params(header, grid);
}

std::uint32_t Renderer::max_people() const { return max_texture_side(); }

bool Renderer::upload_people_pack(const PeopleUpload* pack) {
  return audience_->upload_pack(pack, max_people(), max_texture_side());
}

void Renderer::upload_people(std::span<const glm::vec4> bone_rows, std::span<const PeopleInstance> people,
                             std::span<const PeopleBatch> batches) {
  audience_->upload_people(bone_rows, people, batches, max_people());
}

// ---- textures that other steps replace ----

std::shared_ptr<gpu::Texture> Renderer::create_shadow_texture(std::uint32_t w, std::uint32_t h,
                                                              std::span<const float> texels) {
  const std::uint32_t width = std::max(w, 1u), height = std::max(h, 1u);
  auto t = gpu::Texture::create("shadow_maps", {gpu::TextureKind::D2, Format::R32F, width, height, 1, 1, 1});
  if (texels.size() >= std::size_t{width} * height) t->write(0, 0, 0, 0, width, height, 1, std::as_bytes(texels));
  return t;
}

}  // namespace tarnis::render
