/*
 * Runs the effects chain as three-vertex draws between textures, all sharing one bind group layout
 * and one buffer of pass records. FxChain::new_ builds the pipelines, then FxTargets::new_ wires a
 * view's textures into one group per use. In a frame, ao_and_haze and atmosphere change the HDR
 * picture in place, glare builds streaks from the first bloom level, and finish combines the
 * results into the output. The exposure texture and the fresh flag carry over from frame to frame,
 * so they belong to the view and not to the chain.
 */
#include "render/fx.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/shaders.hpp"
#include "render/textures.hpp"

namespace tarnis::render {

namespace {

using gpu::BlendComponent;
using gpu::BlendFactor;
using gpu::ColorTarget;
using gpu::Format;
using gpu::LoadOp;

constexpr std::array<double, 4> kOpaqueBlack = {0.0, 0.0, 0.0, 1.0};
constexpr std::array<double, 4> kWhite = {1.0, 1.0, 1.0, 1.0};

ColorTarget target(Format format, std::optional<std::pair<BlendComponent, BlendComponent>> blend = std::nullopt) {
  return {format, blend, true};
}

// Colour added, alpha kept.
std::pair<BlendComponent, BlendComponent> added() {
  return {{BlendFactor::One, BlendFactor::One}, {BlendFactor::Zero, BlendFactor::One}};
}

}  // namespace

// An even blade count gives as many rays as blades and an odd one twice as many: 6 gives 6, 5
// gives 10, 2 is raised to 3 and gives 6, and 9 would give 18 but is capped at 16. The cap also
// bounds the pass records glare() writes: 16 * 3 = 48 of the 72 slots.
std::uint32_t glare_rays(std::uint32_t blades) {
  std::uint32_t d = std::clamp(blades, 3u, 16u);
  if (blades < 4) d = 3;
  std::uint32_t n = d % 2 == 0 ? d : 2 * d;
  return std::min(n, 16u);
}

float exposure_weight(bool fresh, float time_step) {
  if (fresh) return 1.0f;
  // A step that is not finite counts as a full second. At 1/60 s the weight is 1 - exp(-0.03),
  // about 0.03. Because the decay is exponential, two half steps move the meter as far as one
  // whole step, so adaptation does not depend on the frame rate.
  const float dt = std::isfinite(time_step) ? std::clamp(time_step, 0.0f, 1.0f) : 1.0f;
  return 1.0f - std::exp(-1.8f * dt);
}

std::shared_ptr<gpu::Texture> fx_target(std::string_view label, std::uint32_t w, std::uint32_t h) {
  return gpu::Texture::create(label,
                              {gpu::TextureKind::D2, Format::RGBA16F, std::max(w, 1u), std::max(h, 1u), 1, 1, 1});
}

// ---- per-view targets ----

util::Result<std::unique_ptr<FxTargets>> FxTargets::new_(const FxChain& chain, std::uint32_t w, std::uint32_t h,
                                                         std::shared_ptr<gpu::Texture> hdr,
                                                         std::shared_ptr<gpu::Texture> dist,
                                                         std::vector<std::shared_ptr<gpu::Texture>> bloom) {
  auto t = std::make_unique<FxTargets>();
  t->width = w;
  t->height = h;
  t->hdr = std::move(hdr);
  t->dist = std::move(dist);
  t->bloom = std::move(bloom);
  const std::uint32_t hw = std::max(w / 2, 1u), hh = std::max(h / 2, 1u);
  t->ao = fx_target("fx_ao", hw, hh);
  t->haze = fx_target("fx_haze", hw, hh);
  // The streak targets take the size of bloom level 0, which the first streak pass reads; without
  // bloom they are half the view size.
  const std::uint32_t gw = t->bloom.empty() ? hw : t->bloom[0]->desc().width;
  const std::uint32_t gh = t->bloom.empty() ? hh : t->bloom[0]->desc().height;
  t->glare_a = fx_target("fx_glare_a", gw, gh);
  t->glare_b = fx_target("fx_glare_b", gw, gh);
  t->glare = fx_target("fx_glare", gw, gh);
  t->expo = fx_target("fx_expo", 1, 1);
  {
    // The meter blends into its previous value: start from a defined one.
    const std::array<std::uint16_t, 4> zero{};
    t->expo->write(0, 0, 0, 0, 1, 1, 1, std::as_bytes(std::span(zero)));
  }
  // The integer division can reach 0 for views under 64 pixels; fx_target raises that to 1.
  t->atmo4 = fx_target("fx_atmo4", w / 4, h / 4);
  t->atmo16 = fx_target("fx_atmo16", w / 16, h / 16);
  t->atmo64 = fx_target("fx_atmo64", w / 64, h / 64);

  // A missing bloom level yields null, which bind_group replaces with the placeholder.
  const auto level = [&](std::size_t k) { return k < t->bloom.size() ? t->bloom[k] : nullptr; };
  // The position in each array is the binding number, and slots left out are null. No group may
  // list the texture its own pass draws into, since reading and writing one texture in a pass is
  // undefined: "ao_apply" and "atmo" draw into the HDR picture and therefore do not bind it.
  const std::vector<std::pair<std::string, std::array<std::shared_ptr<gpu::Texture>, 6>>> uses = {
      {"ao", {nullptr, t->hdr}},
      {"ao_apply", {t->ao}},
      {"haze", {}},
      {"haze_apply", {t->haze}},
      {"streak1", {level(0)}},
      {"streak2", {t->glare_a}},
      {"streak3", {t->glare_b}},
      {"lum", {t->hdr}},
      {"down1", {t->hdr}},
      {"down2", {t->atmo4}},
      {"down3", {t->atmo16}},
      {"atmo", {t->atmo16, t->atmo64}},
      {"final", {t->hdr, level(0), t->glare, level(2), chain.lens_dirt(), t->expo}},
  };
  for (const auto& [use, views] : uses) {
    auto group = chain.bind_group(views, t->dist);
    // One failed group abandons the whole set, so a caller never receives targets with a group
    // missing.
    if (!group) return std::move(group).error().context("effects targets");
    t->groups[use] = group.value();
  }
  return t;
}

const gpu::RenderPass& FxTargets::pass(const std::shared_ptr<gpu::Texture>& target, gpu::LoadOp load,
                                       std::array<double, 4> clear) {
  // The clear colour is not part of the key. Two calls with the same target and load share one
  // pass object, and the later call's colour replaces the earlier one's.
  auto& slot = passes_[{target.get(), load}];
  if (!slot) {
    auto made = gpu::RenderPass::create(target->label(), {{.texture = target, .load = load, .clear = clear}}, {});
    // A single-sampled colour texture of a renderable format always
    // completes a framebuffer.
    slot = std::move(made).value();
  }
  slot->set_clear(0, clear);
  return *slot;
}

// ---- the chain ----

util::Result<std::unique_ptr<FxChain>> FxChain::new_(const gpu::Device& device,
                                                     std::shared_ptr<const gpu::BindGroupLayout> frame_layout,
                                                     ShaderLibrary& shaders) {
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<FxChain> c(new FxChain());
  // Group 1: t0..t5, the distance, the sampler, the frame values and the
  // dynamically offset pass record.
  gpu::BindGroupLayout layout{"fx_bgl", 1, {}};
  for (std::uint32_t b = 0; b <= 6; ++b)
    layout.entries.push_back({b, gpu::BindingKind::Texture, {gpu::texture_unit(1, b)}});
  gpu::LayoutEntry samp{7, gpu::BindingKind::Sampler, {}};
  // The sampler covers units 0 to 5 only; the distance texture at binding 6 is left out of it.
  for (std::uint32_t b = 0; b < 6; ++b) samp.slots.push_back(gpu::texture_unit(1, b));
  layout.entries.push_back(samp);
  layout.entries.push_back({8, gpu::BindingKind::UniformBuffer, {gpu::uniform_slot(1, 8)}});
  layout.entries.push_back({9, gpu::BindingKind::UniformBuffer, {gpu::uniform_slot(1, 9)}});
  c->group_layout_ = std::make_shared<const gpu::BindGroupLayout>(std::move(layout));
  auto pl = std::make_shared<gpu::PipelineLayout>();
  pl->label = "fx_layout";
  // The order sets the group numbers: the frame group is 0 and the effects group 1, matching the
  // unit and slot calls above.
  pl->groups = {std::move(frame_layout), c->group_layout_};
  c->pipeline_layout_ = pl;

  c->fx_frame_ = gpu::Buffer::create("fx_frame", sizeof(FxFrame), {}, gpu::Buffer::kWritable);
  // Each 32-byte record sits in its own 256-byte slot because dynamic uniform offsets must meet
  // the device's alignment. The buffer holds 72 * 256 = 18432 bytes.
  c->fx_pass_ = gpu::Buffer::create("fx_pass", std::size_t{kPassSlots} * kPassSlotSize, {}, gpu::Buffer::kWritable);
  c->lens_dirt_ = gpu::Texture::create(
      "lens_dirt", {gpu::TextureKind::D2, Format::RGBA8, textures::kLensDirtSide, textures::kLensDirtSide, 1, 1, 1});
  // Computed once per process, as the gobo wheel and the haze volume are.
  static const std::vector<std::uint8_t> dirt = textures::lens_dirt();
  c->lens_dirt_->write(0, 0, 0, 0, textures::kLensDirtSide, textures::kLensDirtSide, 1, std::as_bytes(std::span(dirt)));
  c->dummy_ = fx_target("fx_dummy", 1, 1);
  {
    const std::array<std::uint16_t, 4> zero{};  // half floats 0
    c->dummy_->write(0, 0, 0, 0, 1, 1, 1, std::as_bytes(std::span(zero)));
  }
  c->sampler_ = gpu::Sampler::create(
      "fx_samp",
      {gpu::Wrap::ClampToEdge, gpu::Filter::Linear, gpu::Filter::Linear, gpu::Filter::Nearest, 0.0f, 32.0f, 1.0f},
      device);

  const BlendComponent keep_alpha{BlendFactor::Zero, BlendFactor::One};
  struct Entry {
    FxPipelineId id;
    std::string entry;
    ColorTarget target;
  };
  // Each pipeline id that is drawn needs a row here; without one its pointer stays null and the
  // draw methods dereference it. Streak and StreakAdd share a shader and differ only in blending.
  const std::vector<Entry> entries = {
      {FxPipelineId::Ao, "fs_ao", target(Format::RGBA16F)},
      {FxPipelineId::AoApply, "fs_ao_apply",
       target(Format::RGBA16F, std::make_pair(BlendComponent{BlendFactor::Zero, BlendFactor::Src}, keep_alpha))},
      {FxPipelineId::Haze, "fs_haze", target(Format::RGBA16F)},
      {FxPipelineId::HazeApply, "fs_haze_apply", target(Format::RGBA16F, added())},
      {FxPipelineId::Streak, "fs_streak", target(Format::RGBA16F)},
      {FxPipelineId::StreakAdd, "fs_streak", target(Format::RGBA16F, added())},
      {FxPipelineId::Lum, "fs_lum",
       target(Format::RGBA16F, std::make_pair(BlendComponent{BlendFactor::Constant, BlendFactor::OneMinusConstant},
                                              BlendComponent{BlendFactor::One, BlendFactor::Zero}))},
      {FxPipelineId::Down4, "fs_down4", target(Format::RGBA16F)},
      {FxPipelineId::Atmo, "fs_atmo", target(Format::RGBA16F, added())},
      {FxPipelineId::Final, "fs_final", target(Format::RGBA8)},
  };
  for (const Entry& e : entries) {
    auto program = shaders.program(e.entry, "fx.wgsl", "vs_fx", e.entry);
    if (!program) return std::move(program).error();
    gpu::PipelineState state;
    state.targets = {e.target};
    c->pipelines_[index_of(e.id)] =
        gpu::Pipeline::create(e.entry, program.value(), c->pipeline_layout_, {"none", {}, {}}, std::move(state));
  }
  return c;
}

util::Result<std::shared_ptr<gpu::BindGroup>> FxChain::bind_group(std::array<std::shared_ptr<gpu::Texture>, 6> views,
                                                                  std::shared_ptr<gpu::Texture> dist) const {
  std::vector<gpu::BindResource> resources;
  // Every binding of the layout gets a resource, so a pass that needs no texture still has a
  // complete group.
  for (std::uint32_t b = 0; b < 6; ++b) resources.push_back({.binding = b, .texture = views[b] ? views[b] : dummy_});
  resources.push_back({.binding = 6, .texture = dist ? std::move(dist) : dummy_});
  resources.push_back({.binding = 7, .sampler = sampler_});
  resources.push_back({.binding = 8, .buffer = fx_frame_});
  // The bound window is a single record; the dynamic offset given to draw() moves it from slot to
  // slot.
  resources.push_back({.binding = 9, .buffer = fx_pass_, .size = sizeof(FxPass)});
  return gpu::BindGroup::create("fx_bg", group_layout_, std::move(resources));
}

void FxChain::draw(const gpu::RenderPass& pass, const gpu::Pipeline& pipeline, const gpu::BindGroup& frame_bg,
                   const gpu::BindGroup& group, std::size_t dynamic_offset) const {
  pass.begin();
  pipeline.bind();
  frame_bg.apply();
  group.apply(9, dynamic_offset);
  // The pipelines have no vertex inputs, so the vertex shader must derive its three corners from
  // the vertex index.
  pipeline.draw(3);
  pass.end();
}

void FxChain::ao_and_haze(const gpu::BindGroup& frame_bg, FxTargets& t, const FrameOptions& options) const {
  if (options.ao) {
    draw(t.pass(t.ao, LoadOp::Clear, kWhite), *pipeline(FxPipelineId::Ao), frame_bg, t.group("ao"));
    // Load keeps the main pass's picture, which this draw multiplies. It has to follow the draw
    // above, whose output it reads.
    draw(t.pass(t.hdr, LoadOp::Load), *pipeline(FxPipelineId::AoApply), frame_bg, t.group("ao_apply"));
  }
  if (options.led_haze) {
    draw(t.pass(t.haze, LoadOp::Clear, kOpaqueBlack), *pipeline(FxPipelineId::Haze), frame_bg, t.group("haze"));
  }
}

// Opens no pass of its own: the caller must already have one begun on the target that receives the
// glow. The haze target must have been filled by ao_and_haze in this frame, or old contents are
// added.
void FxChain::draw_haze_apply(const gpu::BindGroup& frame_bg, const FxTargets& t) const {
  const gpu::Pipeline& p = *pipeline(FxPipelineId::HazeApply);
  p.bind();
  frame_bg.apply();
  t.group("haze_apply").apply(9, 0);
  p.draw(3);
}

void FxChain::atmosphere(const gpu::BindGroup& frame_bg, FxTargets& t, const FrameOptions& options) const {
  if (!options.atmosphere) return;
  const gpu::Pipeline& down = *pipeline(FxPipelineId::Down4);
  // Each step reads the one before, so the order is fixed: a 1920 wide view shrinks to 480, 120
  // and 30. The last draw adds the two smallest to the HDR picture.
  draw(t.pass(t.atmo4, LoadOp::Clear, kOpaqueBlack), down, frame_bg, t.group("down1"));
  draw(t.pass(t.atmo16, LoadOp::Clear, kOpaqueBlack), down, frame_bg, t.group("down2"));
  draw(t.pass(t.atmo64, LoadOp::Clear, kOpaqueBlack), down, frame_bg, t.group("down3"));
  draw(t.pass(t.hdr, LoadOp::Load), *pipeline(FxPipelineId::Atmo), frame_bg, t.group("atmo"));
}

void FxChain::glare(const gpu::BindGroup& frame_bg, FxTargets& t, const FrameOptions& options) const {
  if (!options.glare) return;
  // fx_frame_values divides the intensity by the same function of the blade count. If the two
  // counts differed, the total glare brightness would be off.
  const std::uint32_t n = glare_rays(options.glare_blades);
  // Length 0 to 1 maps to an attenuation of 0.86 to 0.97, so it stays below 1 and the streak fades
  // along its way.
  const float a = 0.86f + 0.11f * std::clamp(options.glare_length, 0.0f, 1.0f);
  const auto gw = static_cast<float>(t.glare->desc().width), gh = static_cast<float>(t.glare->desc().height);
  std::vector<std::byte> records(std::size_t{n} * 3 * kPassSlotSize);
  for (std::uint32_t i = 0; i < n; ++i) {
    const float theta = options.glare_rotation + 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
    // The step is one glare texel along the ray. Dividing by width and height separately keeps its
    // length the same in pixels when the target is not square.
    const glm::vec2 s(std::cos(theta) / gw, std::sin(theta) / gh);
    // The three passes step 1, 4 and 16 texels, each stretching the result of the one before. Only
    // the first applies the threshold; a second cut would remove light that had already passed it.
    const std::array<FxPass, 3> passes = {
        FxPass{{s, a, 1.0f}, {options.glare_threshold, 0.0f, 0.0f, 0.0f}},
        FxPass{{4.0f * s, a, 4.0f}, {-1.0f, 0.0f, 0.0f, 0.0f}},
        FxPass{{16.0f * s, a, 16.0f}, {-1.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (std::size_t k = 0; k < 3; ++k) {
      std::memcpy(records.data() + (std::size_t{i} * 3 + k) * kPassSlotSize, &passes[k], sizeof(FxPass));
    }
  }
  // All records are uploaded once before the first draw. Each draw has its own slot, so no record
  // is overwritten while it is needed.
  fx_pass_->write(0, records);
  const gpu::Pipeline& first = *pipeline(FxPipelineId::Streak);
  const gpu::Pipeline& accumulate = *pipeline(FxPipelineId::StreakAdd);
  for (std::uint32_t i = 0; i < n; ++i) {
    // 768 is three slots of 256 bytes; this and the two offsets below must change together with
    // kPassSlotSize.
    const std::size_t base = std::size_t{768} * i;
    draw(t.pass(t.glare_a, LoadOp::Clear, kOpaqueBlack), first, frame_bg, t.group("streak1"), base);
    draw(t.pass(t.glare_b, LoadOp::Clear, kOpaqueBlack), first, frame_bg, t.group("streak2"), base + 256);
    // The first ray clears the sum and later ones add to it. The two intermediate targets are
    // reused, so a ray must finish all three passes before the next one starts.
    draw(t.pass(t.glare, i == 0 ? LoadOp::Clear : LoadOp::Load, kOpaqueBlack), accumulate, frame_bg, t.group("streak3"),
         base + 512);
  }
}

void FxChain::finish(const gpu::BindGroup& frame_bg, FxTargets& t, const std::shared_ptr<gpu::Texture>& output,
                     const FrameOptions& options) const {
  if (options.auto_exposure) {
    const float k = exposure_weight(t.fresh, options.time_step);
    // Cleared only when the meter really runs, so a view whose auto exposure is switched on late
    // still starts at full weight.
    t.fresh = false;
    gpu::set_blend_constant(k, k, k, k);
    draw(t.pass(t.expo, LoadOp::Load), *pipeline(FxPipelineId::Lum), frame_bg, t.group("lum"));
  }
  // The final group binds the glare target whether or not glare ran. Beginning and ending an empty
  // pass clears it, which keeps streaks from an earlier frame out of the picture.
  if (!options.glare) {
    const gpu::RenderPass& clear = t.pass(t.glare, LoadOp::Clear, kOpaqueBlack);
    clear.begin();
    clear.end();
  }
  // Has to be the last draw, as it reads the HDR picture, the bloom, the glare and the exposure
  // written before it.
  draw(t.pass(output, LoadOp::Clear, kOpaqueBlack), *pipeline(FxPipelineId::Final), frame_bg, t.group("final"));
}

}  // namespace tarnis::render
