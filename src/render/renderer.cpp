/*
 * Builds the stage renderer: it declares shader modules, binding layouts, vertex layouts and
 * pipeline recipes as data, then turns them into GPU objects. Renderer::new_ checks the device,
 * lets a RendererBuilder create the group and pipeline layouts, and runs the builder's steps in a
 * fixed order, stopping at the first error. The order matters because later steps take objects
 * that earlier ones stored in the renderer, such as samplers and the mip pipeline. Main-pass
 * recipes are kept with their linked programs so that rebuild_pipelines can remake those pipelines
 * for another sample count. The audience calls at the end pass straight on to the object that one
 * of the steps made.
 */
#include "render/renderer.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "render/fx.hpp"
#include "render/composition.hpp"
#include "render/readbacks.hpp"
#include "render/shaders.hpp"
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
  // The first string of an entry is the key that a Recipe's module field names, so renaming a
  // label here means renaming it in the recipes too. The sources are listed in dependency order:
  // people.wgsl, for instance, takes crowd.glsl before its own text.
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
  // OpenGL has one flat range of uniform slots rather than groups, so the entry keeps the binding
  // number and also the slot that the group and binding map to.
  return {binding, BindingKind::UniformBuffer, {gpu::uniform_slot(group, binding)}};
}
gpu::LayoutEntry tex(std::uint32_t group, std::uint32_t binding) {
  return {binding, BindingKind::Texture, {gpu::texture_unit(group, binding)}};
}
// A sampler serving the textures at `texture_bindings` of the same group.
gpu::LayoutEntry samp(std::uint32_t group, std::uint32_t binding,
                      std::initializer_list<std::uint32_t> texture_bindings) {
  // The sampler gets no slot of its own: in OpenGL a sampler object is bound to a texture unit, so
  // the entry lists the units of the textures it filters. samp(0, 4, {3}) gives binding 4 with the
  // one slot texture_unit(0, 3), the same unit that tex(0, 3) yields. A texture left out of the
  // list is not served by this sampler.
  gpu::LayoutEntry e{binding, BindingKind::Sampler, {}};
  for (std::uint32_t t : texture_bindings) e.slots.push_back(gpu::texture_unit(group, t));
  return e;
}

// The result is shared and const because one group layout is used by several pipeline layouts and
// also handed to the objects that make bind groups from it.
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
  // A vec4 of floats takes 16 bytes. With first_location 3 and count 6 this gives locations 3 to 8
  // at offsets 0 to 80, so the buffer's stride must be at least 96.
  for (std::uint32_t i = 0; i < count; ++i)
    layout.attribs.push_back(attr(first_location + i, buffer, AttribType::F32, 4, 16 * i));
}

// For draws without vertex buffers: the vertex shader has to make its positions itself. The
// full-screen passes and the ground use it.
VertexLayout no_vertices() { return {"none", {}, {}}; }

// Buffer 0 holds the mesh vertices and buffer 1 advances once per instance. The instance stride of
// 96 is exactly the six vec4s at locations 3 to 8, so adding an instance vec4 means raising the
// stride and the count together.
VertexLayout vs_in() {
  // Location 2 reads uv and its weight w as one vec3.
  VertexLayout l{"VsIn", {{static_cast<std::uint32_t>(sizeof(scene::SceneVertex)), false}, {96, true}}, {}};
  l.attribs = {attr(0, 0, AttribType::F32, 3, 0), attr(1, 0, AttribType::F32, 3, 12),
               attr(2, 0, AttribType::F32, 3, 24)};
  vec4_run(l, 1, 3, 6);
  return l;
}

// One tightly packed vertex buffer without instances: 12 + 12 + 8 + 8 bytes make the stride of 40.
// The last pair is read as unsigned integers, not converted to floats, so the shader input must be
// an integer type.
VertexLayout s_in() {
  return {"SIn",
          {{40, false}},
          {attr(0, 0, AttribType::F32, 3, 0), attr(1, 0, AttribType::F32, 3, 12), attr(2, 0, AttribType::F32, 2, 24),
           attr(3, 0, AttribType::U32, 2, 32)}};
}

// The vertex is 12 + 12 + 4 + 8 = 36 bytes. The six instance vec4s fill locations 4 to 9 and need
// 96 bytes of kFixtureInstanceStride.
VertexLayout f_in() {
  VertexLayout l{"FIn", {{36, false}, {kFixtureInstanceStride, true}}, {}};
  l.attribs = {attr(0, 0, AttribType::F32, 3, 0), attr(1, 0, AttribType::F32, 3, 12),
               attr(2, 0, AttribType::U32, 1, 24), attr(3, 0, AttribType::F32, 2, 28)};
  vec4_run(l, 1, 4, 6);
  return l;
}

// The vertex is 12 + 12 + 4 = 28 bytes and the instance three blocks of 16, which makes 48. The
// last instance block holds four unsigned integers, which is why vec4_run, which writes floats
// only, does not serve here.
VertexLayout c_in() {
  return {"CIn",
          {{28, false}, {48, true}},
          {attr(0, 0, AttribType::F32, 3, 0), attr(1, 0, AttribType::F32, 3, 12), attr(2, 0, AttribType::U32, 1, 24),
           attr(3, 1, AttribType::F32, 4, 0), attr(4, 1, AttribType::F32, 4, 16), attr(5, 1, AttribType::U32, 4, 32)}};
}

// A packed vertex of 32 bytes: after the three floats come fields of 4 bytes each at offsets 12,
// 16, 20, 24 and 28. The Snorm8 and Unorm types reach the shader as floats scaled to -1..1 or
// 0..1, while the U8 ones stay integers. The instance is 16 bytes of integers followed by 16 of
// floats.
VertexLayout p_in() {
  return {
      "PIn",
      {{32, false}, {32, true}},
      {attr(0, 0, AttribType::F32, 3, 0), attr(1, 0, AttribType::Snorm8, 4, 12), attr(2, 0, AttribType::Unorm16, 2, 16),
       attr(3, 0, AttribType::U8, 4, 20), attr(4, 0, AttribType::Unorm8, 4, 24), attr(5, 0, AttribType::U8, 4, 28),
       attr(6, 1, AttribType::U32, 4, 0), attr(7, 1, AttribType::F32, 4, 16)}};
}

// The cone mesh has only a position of 12 bytes; the five instance vec4s at locations 1 to 5 take
// 80 bytes of kBeamInstanceStride.
VertexLayout beam_in() {
  VertexLayout l{"BeamIn", {{12, false}, {kBeamInstanceStride, true}}, {attr(0, 0, AttribType::F32, 3, 0)}};
  vec4_run(l, 1, 1, 5);
  return l;
}

// Reads the same instance stride and the same locations 1 to 5 as beam_in, but from buffer 0,
// because there is no mesh buffer. Location 0 stays unused, so a change to the beam instance data
// has to be made in both layouts.
VertexLayout glow_sprites() {
  VertexLayout l{"glow sprites", {{kBeamInstanceStride, true}}, {}};
  vec4_run(l, 0, 1, 5);
  return l;
}

// Lasers and particles share this layout and differ only in stride. The stride must cover the
// three vec4s, 48 bytes; anything beyond that in an instance is skipped.
VertexLayout streaks(std::uint32_t stride) {
  VertexLayout l{"lasers", {{stride, true}}, {}};
  vec4_run(l, 0, 1, 3);
  return l;
}

// ---- colour targets ----

ColorTarget plain(Format format) { return {format, std::nullopt, true}; }
// The target stays in the list although nothing is written to it, so that the pipeline's targets
// still match the attachments of the pass.
ColorTarget unwritten(Format format) { return {format, std::nullopt, false}; }
ColorTarget blended(Format format, BlendComponent color, BlendComponent alpha) {
  return {format, std::make_pair(color, alpha), true};
}
ColorTarget additive() {
  return blended(Format::RGBA16F, {BlendFactor::One, BlendFactor::One}, {BlendFactor::Zero, BlendFactor::One});
}

// Describes one pipeline before its program is linked. The string views do not own their text; the
// recipes here fill them from string literals, which live as long as the program.
struct Recipe {
  PipelineId id;
  std::string_view module;
  PipelineLayoutId layout;
  std::string_view vertex_entry;
  std::string_view fragment_entry;
  VertexLayout vertices;
  PipelineState state;
};

// Fields not set here keep the defaults of PipelineState, and callers change them on the returned
// value, as the edges do with their topology. Leaving out the depth argument means no depth test
// and no depth writes.
PipelineState state(std::vector<ColorTarget> targets, DepthMode depth = DepthMode::None) {
  PipelineState s;
  s.targets = std::move(targets);
  s.depth = depth;
  return s;
}

// Takes the state by value, so the caller's own copy is unchanged. The drawn screens and their
// picking pipeline both go through here, which keeps their depth handling alike.
PipelineState with_bias(PipelineState s) {
  s.depth_bias = true;
  return s;
}

// Both lists name the same two formats in the same order, so pipelines with either one fit the
// same attachments. depth_only masks both targets and leaves depth as the only output.
std::vector<ColorTarget> hdr_and_distance() { return {plain(Format::RGBA16F), plain(Format::R16F)}; }
std::vector<ColorTarget> depth_only() { return {unwritten(Format::RGBA16F), unwritten(Format::R16F)}; }

// The multisampled main-pass pipelines, in the order rebuild_pipelines makes them.
std::vector<Recipe> multisampled_recipes() {
  // Both put the source over the target, but one_over expects colour already multiplied by its
  // alpha and alpha_over multiplies it here. The alpha channel uses one_over in either case: 0.5
  // over 0.5 gives 0.5 + 0.5 * 0.5 = 0.75.
  const BlendComponent one_over{BlendFactor::One, BlendFactor::OneMinusSrcAlpha};
  const BlendComponent alpha_over{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha};
  // Edge lines write depth: the floor, the audience, light bodies and screens
  // come after them in the pass, and a line with no face behind it (a loose
  // edge) would otherwise be painted over wherever one of those lies behind it.
  PipelineState edges = state({plain(Format::RGBA16F), unwritten(Format::R16F)}, DepthMode::TestWrite);
  edges.topology = gpu::Topology::Lines;
  // The see-through pipelines, Blended and Gauze, test depth without writing it and leave the R16F
  // target alone, so that what lies behind them keeps its values there. The depth pre-pass
  // pipelines and their AfterDepth partners share vs_main and the same vertex layout; if the
  // positions of the two differed, the second pass could fail the test against its own surface.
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

// Clock is a steady clock, so the result cannot turn negative when the system time is set.
std::chrono::nanoseconds since(Clock::time_point start) { return Clock::now() - start; }

}  // namespace

// Renderer::new_ feature by feature: the binding plan's layouts first, then
// each feature's buffers, pipelines and objects in the order in which they
// use one another's.
struct RendererBuilder {
  // The device member is declared before shaders and so is initialised first; the shader library
  // reads it here, after dev has been moved from. Only a reference to the renderer is kept, so the
  // renderer must outlive the builder.
  RendererBuilder(Renderer& renderer, std::shared_ptr<gpu::Device> dev)
      : R(renderer), device(std::move(dev)), shaders(shader_modules(), device->is_software()) {}

  Renderer& R;
  std::shared_ptr<gpu::Device> device;
  ShaderLibrary shaders;
  ConstructionTimes spent;

  // The group number here must equal the place at which add_pipeline_layout lists this id, since
  // the slots of the entries were worked out from it.
  void add_group_layout(GroupLayoutId id, std::uint32_t group, std::vector<gpu::LayoutEntry> entries) {
    R.group_layouts_[index_of(id)] = make_group_layout(id, group, std::move(entries));
  }
  // Looks the groups up in the renderer, so their layouts must have been added before. The
  // position in the list is the group number: People lists Frame as 0, Crowd as 1 and People as 2.
  void add_pipeline_layout(PipelineLayoutId id, std::initializer_list<GroupLayoutId> groups) {
    auto layout = std::make_shared<gpu::PipelineLayout>();
    layout->label = std::string(pipeline_layout_label(id));
    for (GroupLayoutId g : groups) layout->groups.push_back(R.group_layout(g));
    R.pipeline_layouts_[index_of(id)] = std::move(layout);
  }
  // Stops at the first program that fails and returns its error. Pipelines made before that stay
  // in the renderer, which new_ then discards as a whole. The pipeline layouts must already exist,
  // as they are read by index.
  util::Result<void> make_pipelines(const std::vector<Recipe>& recipes) {
    for (const Recipe& recipe : recipes) {
      const std::string_view label = pipeline_label(recipe.id);
      auto program = shaders.program(label, recipe.module, recipe.vertex_entry, recipe.fragment_entry);
      if (!program) return std::move(program).error();
      R.pipelines_[index_of(recipe.id)] = gpu::Pipeline::create(
          label, program.value(), R.pipeline_layouts_[index_of(recipe.layout)], recipe.vertices, recipe.state);
    }
    return {};
  }
  static std::shared_ptr<gpu::Buffer> uniform_buffer(std::string_view label, std::size_t size) {
    return gpu::Buffer::create(label, size, {}, gpu::Buffer::kWritable);
  }

  // Every group and pipeline layout of the fixed binding plan.
  void layouts() {
    // The three samplers at bindings 4, 6 and 8 each serve the texture one binding before them.
    // The texture at binding 2 has no sampler assigned.
    add_group_layout(GroupLayoutId::Frame, 0,
                     {ubo(0, 0), ubo(0, 1), tex(0, 2), tex(0, 3), samp(0, 4, {3}), tex(0, 5), samp(0, 6, {5}),
                      tex(0, 7), samp(0, 8, {7})});
    add_group_layout(GroupLayoutId::Beam, 1, {tex(1, 0)});
    add_group_layout(GroupLayoutId::BeamUp, 1, {tex(1, 0), tex(1, 1), tex(1, 2)});
    add_group_layout(GroupLayoutId::Material, 1, {ubo(1, 0), tex(1, 1), samp(1, 2, {1})});
    // The composition sampler also filters the mask atlas and the exposure.
    add_group_layout(GroupLayoutId::Screen, 1, {ubo(1, 0), tex(1, 1), samp(1, 2, {1, 3, 4}), tex(1, 3), tex(1, 4)});
    // Post and Mip sit at group 0 in place of Frame, so their pipelines cannot read the frame
    // uniforms. That fits their modules, which leave out common.glsl.
    add_group_layout(GroupLayoutId::Post, 0, {tex(0, 0), samp(0, 1, {0, 3}), ubo(0, 2), tex(0, 3)});
    add_group_layout(GroupLayoutId::Mip, 0, {tex(0, 0), samp(0, 1, {0})});
    add_group_layout(GroupLayoutId::Crowd, 1, {ubo(1, 0)});
    add_group_layout(GroupLayoutId::People, 2, {tex(2, 0), tex(2, 1), samp(2, 2, {0, 1}), tex(2, 3)});

    add_pipeline_layout(PipelineLayoutId::Scene, {GroupLayoutId::Frame, GroupLayoutId::Material});
    add_pipeline_layout(PipelineLayoutId::Screen, {GroupLayoutId::Frame, GroupLayoutId::Screen});
    add_pipeline_layout(PipelineLayoutId::Post, {GroupLayoutId::Post});
    add_pipeline_layout(PipelineLayoutId::Mip, {GroupLayoutId::Mip});
    add_pipeline_layout(PipelineLayoutId::Pick, {GroupLayoutId::Frame});
    add_pipeline_layout(PipelineLayoutId::Ground, {GroupLayoutId::Frame});
    add_pipeline_layout(PipelineLayoutId::Fixture, {GroupLayoutId::Frame});
    add_pipeline_layout(PipelineLayoutId::Crowd, {GroupLayoutId::Frame, GroupLayoutId::Crowd});
    add_pipeline_layout(PipelineLayoutId::People, {GroupLayoutId::Frame, GroupLayoutId::Crowd, GroupLayoutId::People});
    add_pipeline_layout(PipelineLayoutId::Beam, {GroupLayoutId::Frame, GroupLayoutId::Beam});
    add_pipeline_layout(PipelineLayoutId::BeamUp, {GroupLayoutId::Frame, GroupLayoutId::BeamUp});
  }

  // The frame uniforms and the lights, whose frame group binds them.
  util::Result<void> lights() {
    R.frame_buffer_ = uniform_buffer("frame", sizeof(Frame));
    // The callback captures the renderer's address and not the builder, because it may be called
    // after the builder is gone. The address stays valid since the renderer lives on the heap and
    // only its unique_ptr is moved.
    Renderer* renderer = &R;
    auto lights = StageLights::new_(*device,
                                    {R.frame_buffer_, R.group_layout(GroupLayoutId::Frame),
                                     [renderer] { return renderer->max_texture_side(); }},
                                    spent.gobos, spent.haze);
    if (!lights) return std::move(lights).error();
    R.lights_ = std::move(lights).value();
    return {};
  }

  util::Result<void> effects() {
    auto chain = FxChain::new_(*device, R.group_layout(GroupLayoutId::Frame), shaders);
    if (!chain) return std::move(chain).error();
    R.fx_ = std::move(chain).value();
    return {};
  }

  // Bloom and mip pipelines, the shared samplers and the read-backs.
  util::Result<void> post() {
    const BlendComponent one_one{BlendFactor::One, BlendFactor::One};
    const BlendComponent one_over{BlendFactor::One, BlendFactor::OneMinusSrcAlpha};
    PipelineState mip = state({plain(Format::SRGB8_A8)});
    // With an sRGB target this makes OpenGL encode the linear shader output when it is stored.
    // BlitDown4 writes plain RGBA8, where the values are stored as the shader gives them.
    mip.srgb_write = true;
    // Up adds its colour to what the target already holds, so that content must be there before
    // the draw. Prefilter and Down overwrite theirs.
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
      return made;
    }
    using gpu::Filter;
    using gpu::Wrap;
    R.repeat_samp_ = gpu::Sampler::create(
        "repeat", {Wrap::Repeat, Filter::Linear, Filter::Linear, Filter::Linear, 0.0f, 32.0f, 8.0f}, *device);
    R.comp_samp_ = gpu::Sampler::create(
        "comp", {Wrap::ClampToEdge, Filter::Linear, Filter::Linear, Filter::Linear, 0.0f, 32.0f, 16.0f}, *device);
    R.clamp_samp_ = gpu::Sampler::create(
        "clamp", {Wrap::ClampToEdge, Filter::Linear, Filter::Linear, Filter::Linear, 0.0f, 32.0f, 1.0f}, *device);
    // Needs the BlitDown4 pipeline and the clamp sampler from just above. The screens and
    // materials steps likewise use samplers made here, so this step has to run before them.
    R.readbacks_ = std::make_unique<Readbacks>(device, R.pipeline(PipelineId::BlitDown4),
                                               R.group_layout(GroupLayoutId::Mip), R.clamp_samp_);
    return {};
  }

  // LED screens: composition, uniforms, mask atlas.
  util::Result<void> screens() {
    R.screens_buffer_ = uniform_buffer("screens", sizeof(ScreenParams));
    Renderer* renderer = &R;
    auto atlas = CompositionAtlas::new_(
        Renderer::kCompositionWidth, Renderer::kCompositionHeight,
        {R.screens_buffer_, R.group_layout(GroupLayoutId::Screen), R.comp_samp_, R.pipeline(PipelineId::Mip),
         R.group_layout(GroupLayoutId::Mip), R.clamp_samp_, [renderer] { return renderer->max_texture_side(); }});
    if (!atlas) return std::move(atlas).error();
    R.comp_ = std::move(atlas).value();
    return {};
  }

  util::Result<void> picking() {
    // One integer and one float target. Integer targets cannot be blended or filtered, so the
    // number a shader writes arrives unchanged. The three pipelines use the Pick layout, which
    // binds the frame group alone, so their shader entries cannot use material or screen bindings.
    const std::vector<ColorTarget> ids = {plain(Format::R32UI), plain(Format::R32F)};
    return make_pipelines({
        {PipelineId::Pick, "scene.wgsl", PipelineLayoutId::Pick, "vs_pick", "fs_pick", vs_in(),
         state(ids, DepthMode::TestWrite)},
        {PipelineId::PickScreen, "screen.wgsl", PipelineLayoutId::Pick, "vs_screen_pick", "fs_screen_pick", s_in(),
         with_bias(state(ids, DepthMode::TestWrite))},
        {PipelineId::PickFixture, "fixture.wgsl", PipelineLayoutId::Pick, "vs_fixture_pick", "fs_fixture_pick",
         f_in(), state(ids, DepthMode::TestWrite)},
    });
  }

  util::Result<void> audience() {
    auto made = Audience::new_(device, R.group_layout(GroupLayoutId::Crowd), R.group_layout(GroupLayoutId::People));
    if (!made) return std::move(made).error();
    R.audience_ = std::move(made).value();
    return {};
  }

  // The beams pass.
  util::Result<void> beams() {
    // No depth mode is given here, so the depth test hides nothing in this pass. Drawing the back
    // faces keeps a cone visible when the camera is inside it, where its front faces lie behind
    // the viewer.
    PipelineState beam = state({additive()});
    beam.cull = gpu::Cull::Front;  // the back faces of the cone are drawn
    return make_pipelines({
        {PipelineId::Beam, "beam.wgsl", PipelineLayoutId::Beam, "vs_beam", "fs_beam", beam_in(), beam},
        {PipelineId::Glow, "beam.wgsl", PipelineLayoutId::Beam, "vs_glow", "fs_glow", glow_sprites(),
         state({additive()})},
        {PipelineId::Lasers, "beam.wgsl", PipelineLayoutId::Beam, "vs_laser", "fs_laser",
         streaks(kLaserInstanceStride), state({additive()})},
        {PipelineId::Particles, "beam.wgsl", PipelineLayoutId::Beam, "vs_particle", "fs_particle",
         streaks(kParticleInstanceStride), state({additive()})},
        {PipelineId::BeamDist, "beam_half.wgsl", PipelineLayoutId::Beam, "vs_full", "fs_beam_dist", no_vertices(),
         state({plain(Format::R16F)})},
        {PipelineId::BeamUp, "beam_half.wgsl", PipelineLayoutId::BeamUp, "vs_full", "fs_beam_up", no_vertices(),
         state({additive()})},
    });
  }

  // The multisampled pipelines of the main pass, at the initial sample count.
  util::Result<void> main_pass() {
    // Only links the programs and stores the recipes; rebuild_pipelines below makes the pipelines
    // from them. The layout, vertices and state are copied because the recipe list is a temporary
    // that ends with the loop.
    for (const Recipe& recipe : multisampled_recipes()) {
      auto program =
          shaders.program(pipeline_label(recipe.id), recipe.module, recipe.vertex_entry, recipe.fragment_entry);
      if (!program) return std::move(program).error();
      R.msaa_recipes_[recipe.id] = Renderer::PipelineRecipe{
          program.value(), R.pipeline_layouts_[index_of(recipe.layout)], recipe.vertices, recipe.state};
    }
    R.rebuild_pipelines(Renderer::kInitialSampleCount);
    return {};
  }

  // The material table of the one grey slot.
  util::Result<void> materials() {
    R.materials_ = std::make_unique<MaterialTable>(
        MaterialTable::Resources{R.group_layout(GroupLayoutId::Material), R.repeat_samp_});
    return {};
  }
};

// Defined in this source file, so that members held by unique_ptr, such as readbacks_, are
// destroyed where their full type is included.
Renderer::~Renderer() = default;

// Returns either a complete renderer or an error, never a half-built one: when a step fails, the
// unique_ptr frees what was made so far. times may be null, and it is written only on success.
util::Result<std::unique_ptr<Renderer>> Renderer::new_(std::shared_ptr<gpu::Device> device, ConstructionTimes* times) {
  const Clock::time_point start = Clock::now();
  if (!device) return util::Error("The renderer needs a graphics device");

  // The LED screen uniforms are the largest block and exceed the 16 KiB
  // that OpenGL guarantees; real drivers offer 64 KiB.
  constexpr std::size_t kLargestBlock = sizeof(ScreenParams);
  // Proves at compile time that the one limit check below also covers the other blocks. If one of
  // them outgrows ScreenParams, the build fails here.
  static_assert(kLargestBlock >= sizeof(Frame) && kLargestBlock >= sizeof(Spots) &&
                kLargestBlock >= sizeof(CrowdParams));
  if (device->limits().max_uniform_block_size < static_cast<std::int64_t>(kLargestBlock)) {
    return util::Error(fmt::format("the graphics driver ({}) allows uniform blocks of {} bytes, but the LED screen "
                                   "uniforms need {} bytes",
                                   device->description(), device->limits().max_uniform_block_size, kLargestBlock))
        .context("The stage renderer cannot start");
  }

  std::unique_ptr<Renderer> r(new Renderer());
  r->device_ = device;
  r->software_path_ = device->is_software();
  // The shader modules are compiled entry by entry as the pipelines ask.
  RendererBuilder b(*r, device);
  b.layouts();
  // The GPU frame timer is made by the read-backs on first use; everything
  // else starts empty (the fields' initial values).
  using Step = util::Result<void> (RendererBuilder::*)();
  // The order carries the dependencies: post comes before screens and materials, which use its
  // samplers. The layouts are finished before the loop, since the steps read them from the
  // renderer.
  for (const Step step : {&RendererBuilder::lights, &RendererBuilder::effects, &RendererBuilder::post,
                          &RendererBuilder::screens, &RendererBuilder::picking, &RendererBuilder::audience,
                          &RendererBuilder::beams, &RendererBuilder::main_pass, &RendererBuilder::materials}) {
    if (auto made = (b.*step)(); !made) return std::move(made).error().context("The stage renderer cannot start");
  }

  // Read only after the steps, because programs are compiled while the steps ask for them.
  b.spent.shaders = b.shaders.time_spent();
  b.spent.total = since(start);
  if (times != nullptr) *times = b.spent;
  util::logger("tarnis::render")
      ->debug("renderer built in {:.1f} ms ({:.1f} ms compiling shaders) on {}",
              std::chrono::duration<double, std::milli>(b.spent.total).count(),
              std::chrono::duration<double, std::milli>(b.spent.shaders).count(), device->description());
  return r;
}

// Remakes the main-pass pipelines for a new sample count from the stored recipes, without
// compiling shaders again. main_pass must have filled msaa_recipes_ first.
void Renderer::rebuild_pipelines(std::uint32_t count) {
  // The count alone is not enough for the early return: on the first call the pipelines do not
  // exist yet, even if sample_count_ already equals count. TwoSided stands for the whole set,
  // which is made together.
  if (count == sample_count_ && pipeline(PipelineId::TwoSided)) return;
  // GL keeps the sample count with the framebuffer, so the programs stay;
  // the pipelines are remade so that they record the new count.
  for (PipelineId id : kMultisampledPipelines) {
    const auto recipe = msaa_recipes_.find(id);
    // An id without a stored recipe is skipped, and its pipeline slot is left as it was.
    if (recipe == msaa_recipes_.end()) continue;
    // Works on a copy, so the stored recipe can be used again for the next count.
    gpu::PipelineState s = recipe->second.state;
    s.sample_count = count;
    pipelines_[index_of(id)] = gpu::Pipeline::create(pipeline_label(id), recipe->second.program,
                                                     recipe->second.layout, recipe->second.vertices, std::move(s));
  }
  sample_count_ = count;
  // The main targets were made for the previous count and would not match the new pipelines, so
  // they are dropped here.
  main_targets_.reset();
}

// ---- the audience ----

void Renderer::upload_crowd(std::span<const CrowdInstance> men, std::span<const CrowdInstance> women_trousers,
                            std::span<const CrowdInstance> women_skirts) {
  // No null check is needed: new_ returns a renderer only after the audience step has succeeded.
  // The same holds for the other calls that forward to audience_.
  audience_->upload_crowd(men, women_trousers, women_skirts);
}

void Renderer::write_crowd_params(const std::array<glm::vec4, kCrowdHeadLanes>& header,
                                  std::span<const glm::vec4> grid) {
  audience_->write_params(header, grid);
}

bool Renderer::people_ready() const { return audience_->people_ready(); }

// The limit follows the texture size: if max_texture_side() is 16384, at most 16384 people are
// allowed. Both upload_people_pack and upload_people pass this value on, so they work with the
// same limit.
std::uint32_t Renderer::max_people() const { return max_texture_side(); }

bool Renderer::upload_people_pack(const PeopleUpload* pack) {
  return audience_->upload_pack(pack, max_people(), max_texture_side());
}

void Renderer::upload_people(std::span<const glm::vec4> bone_rows, std::span<const PeopleInstance> people,
                             std::span<const PeopleBatch> batches) {
  audience_->upload_people(bone_rows, people, batches, max_people());
}

}  // namespace tarnis::render
