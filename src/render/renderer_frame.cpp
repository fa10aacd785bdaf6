// Frame rendering: the views' size-dependent targets, the per-frame uniform
// writes and the fixed order of passes from the main pass to the finished
// 8-bit picture.

#include <algorithm>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "render/frame_values.hpp"
#include "render/composition.hpp"
#include "render/fx.hpp"
#include "render/readbacks.hpp"
#include "render/renderer.hpp"
#include "render/view_targets.hpp"
#include "util/log.hpp"

namespace tarnis::render {

namespace {

using gpu::Format;
using gpu::LoadOp;
using gpu::StoreOp;
using gpu::TextureKind;

// Alpha is 1 here; draw_beams_half replaces this clear colour for its cone picture, which has to
// start with nothing in it.
constexpr std::array<double, 4> kOpaqueBlack = {0.0, 0.0, 0.0, 1.0};
// 60000 m: no surface in this pixel.
constexpr std::array<double, 4> kNoSurface = {60000.0, 0.0, 0.0, 0.0};

// More than one sample switches to the multisampled kind; the default of one gives a plain 2-D
// texture, the kind that bind groups and bloom passes here use.
std::shared_ptr<gpu::Texture> texture_2d(std::string_view label, Format format, std::uint32_t w, std::uint32_t h,
                                         std::uint32_t samples = 1) {
  const TextureKind kind = samples > 1 ? TextureKind::D2Multisample : TextureKind::D2;
  return gpu::Texture::create(label, {kind, format, w, h, 1, 1, samples});
}

// Returns null when the pass cannot be made and drops the error's text. The clear colour matters
// only with LoadOp::Clear, and a caller can still change it through set_clear.
std::unique_ptr<gpu::RenderPass> single_pass(std::string_view label, std::shared_ptr<gpu::Texture> target,
                                             LoadOp load) {
  auto made = gpu::RenderPass::create(label, {{.texture = std::move(target), .load = load, .clear = kOpaqueBlack}}, {});
  return made ? std::move(made).value() : nullptr;
}

// Steps along each view ray through a cone on the software path, at most:
// fewer than the Balanced quality's 14, a little more grain in the beams.
constexpr float kSoftwareBeamSteps = 10.0f;

// A bloom bind group over `source` with its own "post" buffer, which is
// appended to `buffers`.
util::Result<std::shared_ptr<gpu::BindGroup>> bloom_bind_groups(
    const std::shared_ptr<const gpu::BindGroupLayout>& layout, const std::shared_ptr<gpu::Sampler>& sampler,
    std::vector<std::shared_ptr<gpu::Buffer>>& buffers, std::shared_ptr<gpu::Texture> source,
    std::shared_ptr<gpu::Texture> bloom_tex) {
  // The buffer is not shared between bloom steps because render_frame writes them all before the
  // first draw: with one buffer, every step would run with the source size written last.
  auto post = gpu::Buffer::create("post", sizeof(PostParams), {}, gpu::Buffer::kWritable);
  buffers.push_back(post);
  return gpu::BindGroup::create("post_bg", layout,
                                {{.binding = 0, .texture = std::move(source)},
                                 {.binding = 1, .sampler = sampler},
                                 {.binding = 2, .buffer = std::move(post)},
                                 {.binding = 3, .texture = std::move(bloom_tex)}});
}

// One bloom pass with `pipeline` and `group` into the pass's target.
void bloom_pass(const gpu::RenderPass& pass, const gpu::Pipeline& pipeline, const gpu::BindGroup& group) {
  // The pass's own load operation decides whether the triangle lands on a cleared level or on top
  // of what the level already holds.
  pass.begin();
  pipeline.bind();
  group.apply();
  pipeline.draw(3);
  pass.end();
}

}  // namespace

// The height feeds the frame values and the spot cells, the flag decides whether draw_main_pass
// draws the floor; they are set together so that they cannot disagree.
void Renderer::set_ground_plane(std::optional<float> height) {
  ground_height_ = height;
  ground_present_ = height.has_value();
}

// The caller shares ownership, so a texture it holds outlives a resize, but it is then no longer
// the one being drawn into.
std::shared_ptr<gpu::Texture> Renderer::output() const { return main_targets_ ? main_targets_->output : nullptr; }

// Builds a complete set or returns the first error it meets. Nothing of the renderer is changed,
// so ensure_targets can keep the old set on failure.
util::Result<std::shared_ptr<ViewTargets>> Renderer::make_targets(std::uint32_t w, std::uint32_t h,
                                                                  std::uint32_t samples) const {
  auto v = std::make_shared<ViewTargets>();
  v->width = w;
  v->height = h;
  v->sample_count = samples;
  const bool msaa = samples > 1;
  // With several samples the main pass draws into the two msaa textures and a resolve fills hdr
  // and dist; with one sample it draws into hdr and dist directly. Either way the later passes
  // read the same two single-sample textures.
  if (msaa) v->hdr_msaa = texture_2d("hdr_msaa", Format::RGBA16F, w, h, samples);
  v->hdr = texture_2d("hdr", Format::RGBA16F, w, h);
  if (msaa) v->dist_msaa = texture_2d("dist_msaa", Format::R16F, w, h, samples);
  v->dist = texture_2d("dist", Format::R16F, w, h);
  // Takes the sample count of the colour targets, as attachments of one pass have to match.
  v->depth = texture_2d("depth", Format::Depth32F, w, h, samples);
  for (std::uint32_t k = 0; k < ViewTargets::kBloomLevels; ++k) {
    const auto [bw, bh] = bloom_level_size(w, h, k);
    v->bloom[k] = texture_2d(fmt::format("bloom{}", k), Format::RGBA16F, bw, bh);
  }
  v->output = texture_2d("output", Format::RGBA8, w, h);
  v->dummy = texture_2d("dummy", Format::RGBA16F, 1, 1);
  {
    // One RGBA16F texel is four 16-bit halves, 8 bytes, and all bits zero is 0.0 in each channel.
    const std::array<std::uint16_t, 4> zero{};
    v->dummy->write(0, 0, 0, 0, 1, 1, 1, std::as_bytes(std::span(zero)));
  }
  auto beam = gpu::BindGroup::create("beam_bg", group_layout(GroupLayoutId::Beam), {{.binding = 0, .texture = v->dist}});
  if (!beam) return std::move(beam).error();
  v->beam_bg = beam.value();

  // Bloom groups in the order of creation: prefilter, down 1..5, up 1..5.
  const auto bloom_groups = [&](std::shared_ptr<gpu::Texture> source, std::shared_ptr<gpu::Texture> bloom_tex) {
    return bloom_bind_groups(group_layout(GroupLayoutId::Post), clamp_samp_, v->post_buffers, std::move(source),
                             std::move(bloom_tex));
  };
  // The order in which these groups are made is a contract: each call appends its buffer to
  // post_buffers, and render_frame fills that list by a running index. A step added or moved here
  // must be added or moved there too.
  auto prefilter = bloom_groups(v->hdr, v->dummy);
  if (!prefilter) return std::move(prefilter).error();
  v->prefilter_bg = prefilter.value();
  for (std::size_t k = 0; k + 1 < ViewTargets::kBloomLevels; ++k) {
    // Group k reads level k and is drawn into level k + 1, so there is one group fewer than there
    // are levels.
    auto down = bloom_groups(v->bloom[k], v->dummy);
    if (!down) return std::move(down).error();
    v->down_bg[k] = down.value();
  }
  for (std::size_t j = 0; j + 1 < ViewTargets::kBloomLevels; ++j) {
    // Runs from the smallest level back up: with six levels, j = 0 reads level 5 for a draw into
    // level 4, and j = 4 reads level 1 for a draw into level 0.
    auto up = bloom_groups(v->bloom[ViewTargets::kBloomLevels - 1 - j], v->dummy);
    if (!up) return std::move(up).error();
    v->up_bg[j] = up.value();
  }

  // Shares hdr, dist and the bloom levels with the effects, so it has to follow their creation and
  // is remade along with them.
  auto fx = FxTargets::new_(*fx_, w, h, v->hdr, v->dist,
                            std::vector<std::shared_ptr<gpu::Texture>>(v->bloom.begin(), v->bloom.end()));
  if (!fx) return std::move(fx).error();
  v->fx = std::move(fx).value();

  // The depth is discarded when the pass ends, so later passes must take distances from dist. The
  // colour clear given here is a placeholder that draw_main_pass sets anew before each use.
  auto main = gpu::RenderPass::create(
      "main",
      {{.texture = msaa ? v->hdr_msaa : v->hdr, .clear = kOpaqueBlack},
       {.texture = msaa ? v->dist_msaa : v->dist, .clear = kNoSurface}},
      gpu::DepthAttachment{.texture = v->depth, .load = LoadOp::Clear, .clear = 0.0f, .store = StoreOp::Discard});
  if (!main) return std::move(main).error();
  v->main_pass = std::move(main).value();
  if (msaa) {
    // Serves draw_main_pass only as the destination of resolve_into. Its absence is how that
    // method knows there is nothing to resolve.
    auto resolve = gpu::RenderPass::create(
        "resolve", {{.texture = v->hdr, .load = LoadOp::Load}, {.texture = v->dist, .load = LoadOp::Load}}, {});
    if (!resolve) return std::move(resolve).error();
    v->resolve_pass = std::move(resolve).value();
  }
  // Loads instead of clearing, since the beams go on top of the picture already in hdr.
  v->beams_pass = single_pass("beams", v->hdr, LoadOp::Load);
  for (std::size_t k = 0; k < ViewTargets::kBloomLevels; ++k) {
    // Two passes per level: the clearing one for the way down, where a level is written afresh,
    // and the loading one for the way up, which must keep what the way down left there.
    v->bloom_clear[k] = single_pass("post", v->bloom[k], LoadOp::Clear);
    v->bloom_load[k] = single_pass("post", v->bloom[k], LoadOp::Load);
  }
  return v;
}

// Works on whatever set main_targets_ holds at the moment, which during render_view is the leased
// view's and not the window's.
ViewTargets* Renderer::ensure_targets(std::uint32_t w, std::uint32_t h, std::uint32_t samples) {
  if (main_targets_ && main_targets_->width == w && main_targets_->height == h &&
      main_targets_->sample_count == samples) {
    return main_targets_.get();
  }
  // The old set is released only after the new one exists, so both take up GPU memory for a
  // moment, and a failure leaves the old one in place.
  auto made = make_targets(w, h, samples);
  if (!made) {
    util::logger("tarnis::render")->error("view targets of {} x {}: {}", w, h, made.error().text());
    return nullptr;
  }
  main_targets_ = std::move(made).value();
  ++targets_generation_;
  return main_targets_.get();
}

bool Renderer::render_frame(const project::Camera& camera, std::uint32_t width, std::uint32_t height, float time) {
  if (width < 2 || height < 2) return false;
  const project::RenderSettings& rs = settings_;
  // The passes may change the clip state the interface relies on, so it is put back on both ways
  // out below. The size check above returns before anything is touched.
  const gpu::ClipState interface_clip = gpu::clip_state();

  comp_->build_mips();
  // Only 4 or 1 can result: a setting of 2 gives 1, a setting of 8 gives 4, and a device that
  // offers fewer than 4 samples gives 1.
  const std::uint32_t samples = rs.msaa >= 4 && device_->limits().max_samples >= 4 ? 4 : 1;
  // Must come before ensure_targets, because a changed sample count drops the current targets, and
  // pipelines and targets have to agree on the count.
  rebuild_pipelines(samples);
  ViewTargets* view = ensure_targets(width, height, samples);
  if (view == nullptr) {
    gpu::restore_clip_state(interface_clip);
    return false;
  }

  // The group is cached in the view because it also refers to the view's own fx->expo. If remaking
  // it fails, the recorded generation stays behind, so the next frame tries again.
  if (!view->screen_bg || view->screen_generation != comp_->generation()) {
    auto bg = comp_->view_screen_bg(view->fx->expo);
    if (bg) {
      view->screen_bg = bg.value();
      view->screen_generation = comp_->generation();
    }
  }
  cull_scene(camera, width, height);
  lights_->update_spot_cells(software_path_, scene_ ? std::optional(scene_box_) : std::nullopt, ground_height_);

  FrameInputs in;
  in.camera = camera;
  in.width = width;
  in.height = height;
  in.time = time;
  in.jitter = view_jitter_;
  lights_->frame_inputs(in);
  in.ground_height = ground_height_;
  in.screen_lights = screen_lights_;
  // Seconds since this view's last drawn frame. A NaN previous time counts as a full second, time
  // running backwards gives 0, and a gap of 5 s gives 1.
  const float time_step = std::isnan(view->previous_time) ? 1.0f : std::clamp(time - view->previous_time, 0.0f, 1.0f);
  const FrameOptions options = frame_options(rs, in, time_step);

  // Every write before the frame's commands.
  Frame frame = frame_values(rs, in);
  // The software path marches its half-size cones in fewer steps: each
  // step's haze, gobo and shadow lookups cost a software rasteriser on every
  // pixel of every cone, and the per-pixel jitter and the smooth upsampling
  // hide most of the coarser steps.
  if (software_path_) frame.atmo.z = std::min(frame.atmo.z, kSoftwareBeamSteps);
  frame_buffer_->write(0, gpu::bytes_of(frame));
  const std::array<glm::vec4, 2> tone = screen_tone_lanes(rs);
  // Writes the tone lanes alone, at their offset, leaving the rest of the screens' uniforms as
  // they were.
  screens_buffer_->write(offsetof(ScreenParams, tone), gpu::bytes_of(tone));
  fx_->write_frame(fx_frame_values(rs, in, options));
  {
    // Walks post_buffers in creation order, giving each the size of the texture its step reads.
    // With six levels: buffer 0 gets the view's size, 1 to 5 the sizes of levels 0 to 4, and 6 to
    // 10 those of levels 5 down to 1.
    std::size_t index = 0;
    const auto write_post = [&](std::uint32_t src_w, std::uint32_t src_h) {
      view->post_buffers[index++]->write(0, gpu::bytes_of(post_params(rs, src_w, src_h)));
    };
    write_post(width, height);
    for (std::size_t k = 0; k + 1 < ViewTargets::kBloomLevels; ++k)
      write_post(view->bloom[k]->desc().width, view->bloom[k]->desc().height);
    for (std::size_t j = 0; j + 1 < ViewTargets::kBloomLevels; ++j) {
      const auto& src = view->bloom[ViewTargets::kBloomLevels - 1 - j];
      write_post(src->desc().width, src->desc().height);
    }
  }

  // The GPU time of the view runs from the main pass to the final effects
  // pass; each pass is closed by a timestamp of its own for the watchdog.
  GpuTimer* timer = readbacks_->timer();
  // When the timer is missing or declines this view, the frame is drawn the same, just without
  // timestamps.
  const bool timed = timer != nullptr && timer->begin_view(width, height);
  const auto pass_done = [&](std::string_view pass) {
    if (timed) timer->end_pass(pass);
  };
  draw_main_pass(*view);
  if (after_main_pass_) after_main_pass_(*view);
  pass_done("main");
  fx_->ao_and_haze(*lights_->frame_bg(), *view->fx, options);
  pass_done("ao and haze");
  if (beams_needed(options)) {
    // On a software rasteriser the cones cost nearly all of a show frame's
    // time; drawn at a quarter of the pixels they are added back smoothly.
    const bool half = software_path_ && lights_->cones_drawn() && draw_beams_half(*view);
    if (half) pass_done("half-size beams");
    // If the half-size picture was not drawn, for whatever reason, this pass draws the cones at
    // full size instead.
    draw_beams_pass(*view, options, half);
    pass_done("beams");
  }
  fx_->atmosphere(*lights_->frame_bg(), *view->fx, options);
  pass_done("atmosphere");
  // Has to follow the beams: the prefilter reads hdr, so only light already added there can bloom.
  draw_bloom(*view, options);
  pass_done("glare and bloom");
  fx_->finish(*lights_->frame_bg(), *view->fx, view->output, options);
  if (timed) timer->end_view("finish");

  // Reached only by a frame that was drawn, so a failed one does not shorten the next time step.
  view->previous_time = time;
  gpu::restore_clip_state(interface_clip);
  return true;
}

std::vector<PassTime> Renderer::take_pass_times() {
  GpuTimer* timer = readbacks_->timer();
  if (timer == nullptr) return {};
  timer->on_timer_mapped();
  const GpuTimer::Slot* latest = nullptr;
  for (const GpuTimer::Slot& s : timer->slots())
    if (s.status == GpuTimer::kReady && (latest == nullptr || s.start_ticks > latest->start_ticks)) latest = &s;
  // The times are worked out before take(), because `latest` points into the timer's own slots.
  std::vector<PassTime> out = latest ? pass_times(*latest, timer->period_ns()) : std::vector<PassTime>{};
  timer->take();
  return out;
}

// Lends the leased view's targets to render_frame by swapping them into main_targets_, then swaps
// back. On a first render the entry may hold none, and ensure_targets makes them.
bool Renderer::render_view(const ViewLease& view, const project::Camera& camera, std::uint32_t width,
                           std::uint32_t height, float time) {
  LeasedViews::Entry* entry = leased_views_->entry_of(view);
  if (entry == nullptr) return false;
  std::shared_ptr<ViewTargets> window = std::move(main_targets_);
  const std::uint64_t generation = targets_generation_;
  main_targets_ = std::move(entry->targets);
  // The result is kept and not returned at once, since the window's targets and generation must be
  // put back after a failed render too.
  const bool drawn = render_frame(camera, width, height, time);
  // The render takes no lease, so the entry is still where it was.
  entry->targets = std::move(main_targets_);
  main_targets_ = std::move(window);
  targets_generation_ = generation;
  return drawn;
}

void Renderer::draw_main_pass(ViewTargets& view) {
  const project::RenderSettings& rs = settings_;
  std::array<double, 4> clear = {rs.background.x, rs.background.y, rs.background.z, 1.0};
  // Lux mode wins over the view mode: with lux_scale above 0 even the SketchUp view clears to
  // black. The background setting shows only when neither applies.
  if (rs.lux_scale > 0.0f) {
    clear = kOpaqueBlack;
  } else if (rs.view == project::ViewMode::SketchUp) {
    clear = {1.0, 1.0, 1.0, 1.0};
  }
  gpu::RenderPass& pass = *view.main_pass;
  pass.set_clear(0, clear);
  pass.set_clear(1, kNoSurface);
  pass.begin();
  lights_->frame_bg()->apply();
  // Without a scene nothing else is drawn in this pass, the floor included.
  // The crowd and the near people stand on the floor, before the light
  // bodies.
  if (scene_) {
    if (software_path_) {
      // The two calls cannot change places: the second shades faces only where the depth laid down
      // by the first says they are nearest.
      draw_scene(false, FacePass::DepthOnly);
      draw_scene(false, FacePass::AfterDepth);
    } else {
      draw_scene(false);
    }
    const auto ground = pipeline(PipelineId::Ground);
    if (rs.floor && ground_present_ && ground) {
      ground->bind();
      ground->draw(6);
    }
    audience_->draw_crowd(pipeline(PipelineId::Crowd));
    audience_->draw_people(pipeline(PipelineId::People));
    lights_->draw_fixtures(pipeline(PipelineId::Fixture));
    draw_screens(view, false);
    // See-through surfaces come last, once the opaque ones they blend over are in the picture:
    // first the model's blended faces, then the gauze screens.
    draw_scene(true);
    draw_screens(view, true);
  }
  pass.end();
  // Runs without a scene as well, so that the cleared colour and the 60000 m distance still reach
  // hdr and dist.
  if (view.resolve_pass) {
    pass.resolve_into(*view.resolve_pass, 0);
    pass.resolve_into(*view.resolve_pass, 1);
  }
}

// LED haze alone is enough to need the pass, because draw_beams_pass is also where that haze is
// applied. A flat look skips it even when beams are present.
bool Renderer::beams_needed(const FrameOptions& options) const {
  if (flat_look(settings_)) return false;
  return lights_->any_beams() || options.led_haze;
}

bool Renderer::draw_beams_half(ViewTargets& view) {
  const auto dist = pipeline(PipelineId::BeamDist);
  const auto beam = pipeline(PipelineId::Beam);
  // BeamUp is not used here but in draw_beams_pass, which dereferences it unchecked once this
  // method has returned true.
  if (!dist || !beam || !pipeline(PipelineId::BeamUp)) return false;
  if (!view.beam_half) {
    // Rounds up so that an odd side keeps its last column or row: 1919 pixels become 960, not 959.
    const std::uint32_t w = (view.width + 1) / 2, h = (view.height + 1) / 2;
    auto half_dist = texture_2d("beam_half_dist", Format::R16F, w, h);
    auto half = texture_2d("beam_half", Format::RGBA16F, w, h);
    auto dist_pass = single_pass("beam_dist", half_dist, LoadOp::Clear);
    auto half_pass = single_pass("beams_half", half, LoadOp::Clear);
    if (half_pass) half_pass->set_clear(0, {0.0, 0.0, 0.0, 0.0});
    auto dist_bg =
        gpu::BindGroup::create("beam_half_dist_bg", group_layout(GroupLayoutId::Beam), {{.binding = 0, .texture = half_dist}});
    auto up_bg = gpu::BindGroup::create("beam_up_bg", group_layout(GroupLayoutId::BeamUp),
                                        {{.binding = 0, .texture = view.dist},
                                         {.binding = 1, .texture = half},
                                         {.binding = 2, .texture = half_dist}});
    // All or nothing: the view receives these objects only when every one was made, so a set
    // beam_half vouches for the rest. After a failure it stays null and the next frame tries
    // again.
    if (!half_dist || !half || !dist_pass || !half_pass || !dist_bg || !up_bg) return false;
    view.beam_half_dist = std::move(half_dist);
    view.beam_half = std::move(half);
    view.beam_dist_pass = std::move(dist_pass);
    view.beam_half_pass = std::move(half_pass);
    view.beam_half_dist_bg = dist_bg.value();
    view.beam_up_bg = up_bg.value();
  }
  // First reduces the full-size distances to half size, so that the cones below are drawn against
  // distances matching their own target's pixels.
  view.beam_dist_pass->begin();
  lights_->frame_bg()->apply();
  view.beam_bg->apply();
  dist->bind();
  dist->draw(3);
  view.beam_dist_pass->end();

  view.beam_half_pass->begin();
  lights_->frame_bg()->apply();
  view.beam_half_dist_bg->apply();
  lights_->draw_cones(*beam);
  view.beam_half_pass->end();
  return true;
}


void Renderer::draw_beams_pass(ViewTargets& view, const FrameOptions& options, bool half) {
  const bool cones = lights_->cones_drawn();
  const gpu::RenderPass& pass = *view.beams_pass;
  pass.begin();
  lights_->frame_bg()->apply();
  if (options.led_haze) fx_->draw_haze_apply(*lights_->frame_bg(), *view.fx);
  if (half) {
    view.beam_up_bg->apply();
    const auto up = pipeline(PipelineId::BeamUp);
    up->bind();
    up->draw(3);
  }
  // Applied after the upsampling step, which binds a group of its own, so that the draws below run
  // with the full-size distances.
  view.beam_bg->apply();
  const auto beam = pipeline(PipelineId::Beam);
  // Skipped when the half-size picture was added above; otherwise the cones would be counted
  // twice.
  if (beam && cones && !half) lights_->draw_cones(*beam);
  lights_->draw_glows(pipeline(PipelineId::Glow));
  lights_->draw_streaks(pipeline(PipelineId::Lasers), pipeline(PipelineId::Particles));
  pass.end();
}

void Renderer::draw_bloom(ViewTargets& view, const FrameOptions& options) {
  const gpu::Pipeline& prefilter = *pipeline(PipelineId::Prefilter);
  const gpu::Pipeline& down = *pipeline(PipelineId::Down);
  const gpu::Pipeline& up = *pipeline(PipelineId::Up);
  bloom_pass(*view.bloom_clear[0], prefilter, *view.prefilter_bg);
  for (std::size_t k = 1; k < ViewTargets::kBloomLevels; ++k)
    bloom_pass(*view.bloom_clear[k], down, *view.down_bg[k - 1]);
  // Sits between the two loops because the levels now hold the plain downsampled picture; the way
  // up then draws over them.
  fx_->glare(*lights_->frame_bg(), *view.fx, options);
  for (std::size_t j = 0; j + 1 < ViewTargets::kBloomLevels; ++j) {
    const std::size_t target = ViewTargets::kBloomLevels - 2 - j;
    bloom_pass(*view.bloom_load[target], up, *view.up_bg[j]);
  }
}

}  // namespace tarnis::render
