/*
 * Lends GL tests one renderer that outlives them all and keeps one test's changes from reaching
 * the next. shared_renderer builds it on the first call; SharedRendererTest wipes it through
 * RendererTestAccess before and after each test body. That struct reads and writes private members
 * of Renderer and of the objects it holds, such as its lights, composition, audience, materials
 * and read-backs. Because the renderer is not rebuilt between tests, state that a test changes has
 * to be put back by reset_frame_state or forget_views, or by the test itself.
 */
#pragma once
// One renderer per test process: construction links about twenty programs,
// which takes a while on the software rasteriser.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "render/gpu.hpp"
#include "render/composition.hpp"
#include "render/readbacks.hpp"
#include "render/renderer.hpp"
#include "scene/scene.hpp"
#include "support/gl/gl_test.hpp"
#include "support/gl/picture.hpp"

namespace tarnis::render {

// Reaches the renderer's private state from the tests.
struct RendererTestAccess {
  // The renderer's own workings that only tests look at.
  static void rebuild_pipelines(Renderer& x, std::uint32_t count) { x.rebuild_pipelines(count); }
  static std::uint32_t sample_count(const Renderer& x) { return x.sample_count(); }
  static const auto& pipeline(const Renderer& x, PipelineId id) { return x.pipeline(id); }
  static const auto& pipelines(const Renderer& x) { return x.pipelines(); }
  static const auto& main_targets(const Renderer& x) { return x.main_targets(); }
  // Needs no renderer, as it forwards to a static member. The three vectors are non-const
  // references, so a caller has to pass named ones and cannot count on them being unchanged
  // afterwards.
  static void create_geometry_buffers(std::vector<std::byte>& vertices, std::vector<std::byte>& indices,
                                      std::vector<GeometryChunk>& chunks) {
    Renderer::create_geometry_buffers(vertices, indices, chunks);
  }
  static const auto& screen_drops(const Renderer& x) { return x.screen_drops(); }
  static const auto& group_layout(const Renderer& x, GroupLayoutId id) { return x.group_layout(id); }
  // The accessors that name a member return a reference to it, not a copy. One kept across a reset
  // shows whatever has replaced the old buffer or bind group by then.
  static const auto& frame_buffer(const Renderer& x) { return x.frame_buffer_; }
  static const auto& spots_buffer(const Renderer& x) { return x.lights_->spots_buffer_; }
  static const auto& screens_buffer(const Renderer& x) { return x.screens_buffer_; }
  static const auto& crowd_params_buffer(const Renderer& x) { return x.audience_->params_buffer_; }
  static const auto& frame_bg(const Renderer& x) { return x.lights_->frame_bg_; }
  static const auto& screen_bg(const Renderer& x) { return x.comp_->screen_bg_; }
  static const auto& crowd_bg(const Renderer& x) { return x.audience_->crowd_bg_; }
  static const auto& shadow_maps(const Renderer& x) { return x.lights_->shadow_maps_; }
  static const auto& gobos(const Renderer& x) { return x.lights_->gobos_; }
  static const auto& haze_noise(const Renderer& x) { return x.lights_->haze_noise_; }
  static const auto& gobo_samp(const Renderer& x) { return x.lights_->gobo_samp_; }
  static const auto& noise_samp(const Renderer& x) { return x.lights_->noise_samp_; }
  static const auto& repeat_samp(const Renderer& x) { return x.repeat_samp_; }
  static const auto& comp_samp(const Renderer& x) { return x.comp_samp_; }
  static const auto& clamp_samp(const Renderer& x) { return x.clamp_samp_; }
  static const auto& composition(const Renderer& x) { return x.comp_->texture_; }
  static const auto& screen_masks(const Renderer& x) { return x.comp_->masks_; }
  static const auto& comp_slots(const Renderer& x) { return x.comp_->slots_; }
  static std::pair<std::uint32_t, std::uint32_t> comp_size(const Renderer& x) {
    return {x.comp_->width_, x.comp_->height_};
  }
  static const auto& crowd_vertices(const Renderer& x) { return x.audience_->crowd_vertices_; }
  static const auto& crowd_indices(const Renderer& x) { return x.audience_->crowd_indices_; }
  static const auto& crowd_ranges(const Renderer& x) { return x.audience_->crowd_ranges_; }
  static const auto& fixture_vertices(const Renderer& x) { return x.lights_->fixture_vertices_; }
  static const auto& fixture_indices(const Renderer& x) { return x.lights_->fixture_indices_; }
  static const auto& fixture_ranges(const Renderer& x) { return x.lights_->fixture_ranges_; }
  static const auto& cone_vertices(const Renderer& x) { return x.lights_->cone_vertices_; }
  static const auto& cone_indices(const Renderer& x) { return x.lights_->cone_indices_; }
  static const auto& white(const Renderer& x) { return x.materials_->white_; }
  static std::uint32_t variant_base(const Renderer& x) { return x.materials_->variant_base_; }
  static std::uint32_t inherit_slot(const Renderer& x) { return x.materials_->inherit_slot_; }
  static void reset_materials(Renderer& x) { x.materials_->reset_materials(); }
  static std::uint64_t targets_generation(const Renderer& x) { return x.targets_generation_; }
  static std::uint64_t screen_generation(const Renderer& x) { return x.comp_->generation_; }
  static std::uint32_t cone_index_count(const Renderer& x) { return x.lights_->cone_index_count_; }
  static std::uint32_t shadow_tiles_per_row(const Renderer& x) { return x.lights_->shadow_tiles_per_row_; }
  static bool shadow_maps_present(const Renderer& x) { return x.lights_->shadow_maps_present_; }
  static bool ground_present(const Renderer& x) { return x.ground_present_; }
  static const LightScales& light_scales(const Renderer& x) { return x.lights_->light_scales_; }
  static std::size_t saved_targets(const Renderer& x) { return x.leased_views_->held(); }
  // Swaps the pointer and nothing else: targets_generation_ keeps its value, so code that watches
  // the generation sees no change.
  static void set_main_targets(Renderer& x, std::shared_ptr<ViewTargets> t) { x.main_targets_ = std::move(t); }
  static LightScales& light_scales_mut(Renderer& x) { return x.lights_->light_scales_; }
  static const auto& beams_buffer(const Renderer& x) { return x.lights_->beams_buffer_; }
  static const auto& lasers_buffer(const Renderer& x) { return x.lights_->lasers_buffer_; }
  static const auto& particles_buffer(const Renderer& x) { return x.lights_->particles_buffer_; }
  static const auto& fixture_inst_buffer(const Renderer& x) { return x.lights_->fixture_inst_buffer_; }
  static std::array<float, 3> bounce(const Renderer& x) { return x.lights_->bounce_; }
  // The order is spots, beams, lasers, particles; callers index the array by it.
  static std::array<std::uint32_t, 4> light_counts(const Renderer& x) {
    const StageLights& l = *x.lights_;
    return {l.spot_count_, l.beam_count_, l.laser_count_, l.particle_count_};
  }
  // A lower texture limit than the device's (0: the device's again).
  static void set_texture_side(Renderer& x, std::uint32_t side) { x.texture_side_override_ = side; }
  static bool comp_mips_stale(const Renderer& x) { return x.comp_->mips_stale_; }
  static bool comp_frame_arrived(const Renderer& x) { return x.comp_->frame_arrived_; }
  static const MaskTileRecords& mask_records(const Renderer& x) { return x.comp_->mask_records_; }
  // The composition and the mask atlas as a fresh renderer has them.
  static void reset_screens(Renderer& x) {
    // These lines come before the early return below, so the texture limit, the drops and the
    // flags are cleared even when the textures can stay.
    x.texture_side_override_ = 0;
    x.screen_drops_.clear();
    CompositionAtlas& c = *x.comp_;
    c.unwritten_warned_.clear();
    c.mips_stale_ = false;
    c.frame_arrived_ = false;
    const bool comp_changed = c.width_ != Renderer::kCompositionWidth ||
                              c.height_ != Renderer::kCompositionHeight || !c.slots_.empty();
    // Spares most resets the cost of new textures. The values tested are the ones the full path
    // leaves behind, so a second reset in a row stops here. One slot added by a test is enough to
    // make comp_changed true and run everything below, even at the standard size.
    if (!comp_changed && c.mask_hash_ == 0 && c.generation_ == 1) return;
    c.slots_.clear();
    c.texture_ = CompositionAtlas::create_comp_texture(Renderer::kCompositionWidth, Renderer::kCompositionHeight);
    c.width_ = Renderer::kCompositionWidth;
    c.height_ = Renderer::kCompositionHeight;
    c.mip_steps_.clear();
    c.masks_ = CompositionAtlas::create_mask_texture(1, 1);
    c.mask_hash_ = 0;
    // The hash, records, layout and bytes all describe the mask texture. They are emptied together
    // with its replacement by a 1 x 1 one, so that none of them speaks of masks that are gone.
    c.mask_records_.fill(MaskTileRecord{});
    c.mask_layout_ = MaskAtlasLayout{};
    c.mask_bytes_.clear();
    // Has to follow both texture replacements: a bind group made earlier would still hold the old
    // composition and masks.
    c.rebuild_screen_bg();
    // Set after the rebuild, so that the counter ends at 1 whatever the steps above did to it; the
    // early return relies on that value.
    c.generation_ = 1;
    x.screens_buffer_->write(0, gpu::bytes_of(ScreenParams{}));
  }
  static std::vector<ScreenLight>& screen_lights(Renderer& x) { return x.screen_lights_; }
  // The hook stays installed until it is replaced. reset_frame_state sets it to null, so a lambda
  // that captures a test's locals by reference is not called once they are gone.
  static void set_after_main_pass(Renderer& x, std::function<void(ViewTargets&)> hook) {
    x.after_main_pass_ = std::move(hook);
  }
  // An empty scene, or none.
  static void set_scene_uploaded(Renderer& x, bool on) {
    if (on) {
      x.upload_scene(scene::Scene{});
    } else {
      x.scene_.reset();
    }
  }
  // Dereferences scene_ without a check, so a scene must have been uploaded first; each reset
  // leaves scene_ empty.
  static SceneGpu& scene_mut(Renderer& x) { return *x.scene_; }
  static const CullKey& cull_key(const Renderer& x) { return x.cull_key_; }
  static const std::shared_ptr<gpu::Buffer>& dark_material(const Renderer& x) { return x.materials_->dark_material_; }
  // Picking, read-backs and the GPU timer.
  static std::size_t readback_pool_size(const Renderer& x) { return x.readbacks_->pool_.size(); }
  // Returns null for a key that has no target. The result is an owning pointer, so the texture
  // outlives the clearing of targets_ for as long as the test holds it.
  static std::shared_ptr<gpu::Texture> stream_target(const Renderer& x, std::uint64_t key) {
    const auto it = x.readbacks_->targets_.find(key);
    return it == x.readbacks_->targets_.end() ? nullptr : it->second.texture;
  }
  // The renderer's timer, made now if nothing has made it yet; swap it out
  // to run without one.
  static std::unique_ptr<GpuTimer>& gpu_timer(Renderer& x) {
    // Called only for its effect of filling timer_. Neither reset touches that member, so a test
    // that swaps the timer has to put it back itself.
    x.readbacks_->timer();
    return x.readbacks_->timer_;
  }
  // The audience and the near people.
  static const auto& crowd_inst(const Renderer& x) { return x.audience_->crowd_inst_; }
  static const auto& people_gpu(const Renderer& x) { return x.audience_->people_; }
  static const auto& people_inst(const Renderer& x) { return x.audience_->people_inst_; }
  static const auto& people_draws(const Renderer& x) { return x.audience_->people_draws_; }
  // A lower array-layer limit than the device's (0: the device's again).
  static void set_array_layers(Renderer& x, std::uint32_t layers) { x.audience_->array_layers_override_ = layers; }
  static void reset_people(Renderer& x) {
    x.upload_crowd({}, {}, {});
    Audience& a = *x.audience_;
    // Written after the empty upload, so the defaults are what stays in the buffer whatever
    // upload_crowd put there.
    a.params_buffer_->write(0, gpu::bytes_of(CrowdParams{}));
    a.people_.reset();
    a.people_inst_.reset();
    a.people_draws_.clear();
    // Left set, these flags would carry one test's warnings into the next.
    a.pack_warned_ = a.count_warned_ = false;
    a.array_layers_override_ = 0;
  }
  // Back to the state of a fresh renderer between tests.
  static void reset_frame_state(Renderer& x) {
    x.settings_ = project::RenderSettings{};
    // Set directly as well as through the upload that follows, so upload_lights starts from
    // default scales and not from ones a test left through light_scales_mut.
    x.lights_->light_scales_ = LightScales{};
    x.lights().upload_lights({}, {}, LightScales{});
    x.lights().upload_lasers({});
    x.lights().upload_particles({});
    {
      std::vector<FixtureBody> none;
      x.lights().upload_fixtures(none);
    }
    x.lights().update_shadow_maps(nullptr);
    x.screen_lights_.clear();
    x.after_main_pass_ = nullptr;
    x.view_jitter_ = {0.0f, 0.0f};
    x.set_ground_plane(std::nullopt);
    x.scene_.reset();
    MaterialTable& m = *x.materials_;
    // reset_materials alone is not the whole reset: the variant base, the texture cache and the
    // dark material are put back separately here. A test that calls only the accessor of the same
    // name does not get these.
    m.reset_materials();
    m.variant_base_ = 1;
    m.texture_cache_.clear();
    m.dark_material_.reset();
    // Afterwards readback_pool_size is 0 and stream_target finds no key.
    x.readbacks_->pool_.clear();
    x.readbacks_->targets_.clear();
    reset_screens(x);
    reset_people(x);
  }
  // Drops every view and the sample count's changes: the state right after
  // construction, for the tests that check it.
  static void forget_views(Renderer& x) {
    // The sample count goes back first and the views are dropped after it, so no targets made for
    // a test's own count are left.
    x.rebuild_pipelines(Renderer::kInitialSampleCount);
    x.main_targets_.reset();
    x.leased_views_->drop_targets();
    // Comes last, so that nothing done above can leave the counter at another value.
    x.targets_generation_ = 0;
  }
};

// The stage look with every effect off: the picture goes through exposure,
// tone curve and sRGB only.
inline project::RenderSettings quiet_stage() {
  // Starts from the default settings and switches effects off one by one. An effect added to
  // RenderSettings that is on by default needs a line here too, or it changes the pictures of the
  // tests that use this look.
  project::RenderSettings rs;
  // One sample per pixel, so edges are not averaged by multisampling.
  rs.msaa = 1;
  rs.bloom = 0.0f;
  rs.glare = false;
  rs.ao = false;
  rs.atmosphere = 0.0f;
  rs.auto_exposure = false;
  rs.lens_flare = 0.0f;
  rs.dirt = 0.0f;
  rs.chromatic = 0.0f;
  rs.vignette = 0.0f;
  rs.led_haze = 0.0f;
  return rs;
}

// The process's renderer, built on first use; null when construction
// failed, with the reason in `error`.
Renderer* shared_renderer(std::string* error = nullptr);

using test::read_rgba8;
using test::write_png;

// A GL test on the process's renderer, reset to a fresh renderer's state
// before and after each test.
class SharedRendererTest : public test::GlTest {
 protected:
  void SetUp() override {
    test::GlTest::SetUp();
    // A skip or a fatal failure in the base SetUp returns only from that function, so it has to be
    // looked for here. renderer_ then stays null.
    if (IsSkipped() || HasFatalFailure()) return;
    std::string error;
    // A failed construction is not tried again: later tests get the same null and the same text at
    // once.
    renderer_ = shared_renderer(&error);
    ASSERT_NE(renderer_, nullptr) << error;
    RendererTestAccess::reset_frame_state(*renderer_);
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after SetUp has skipped or failed, and then there may be
    // nothing to reset.
    if (renderer_ == nullptr) return;
    RendererTestAccess::reset_frame_state(*renderer_);
    RendererTestAccess::forget_views(*renderer_);
  }
  Renderer& r() { return *renderer_; }

  // Not owned: shared_renderer keeps the renderer for the life of the process.
  Renderer* renderer_ = nullptr;
};

}  // namespace tarnis::render
