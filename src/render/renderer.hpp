#pragma once
// The stage renderer: owns every GPU resource of a session. Built once on the
// thread whose GL context is current (the UI thread) and used only there.
//
// The Renderer is the face: callers hand it plain data and ask for pictures.
// Behind it, each feature with state of its own is an object the renderer
// owns and forwards to: the effects chain (fx.hpp), the model's GPU state
// (scene_gpu.hpp), the composition atlas with the screen masks
// (composition.hpp), the audience (audience.hpp) and the stream read-backs
// with the GPU timer (readbacks.hpp). A new feature takes the same shape:
// its own header with the GPU objects it makes, built in Renderer::new_ from
// the layouts, pipelines and samplers it needs (pipeline_ids.hpp names
// them), and public methods here only for what callers above ask of it.

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "project/camera.hpp"
#include "project/render_settings.hpp"
#include "project/screen.hpp"
#include "render/audience.hpp"
#include "render/comp_plan.hpp"
#include "render/culling.hpp"
#include "render/fx.hpp"
#include "render/gpu.hpp"
#include "render/gpu_timer.hpp"
#include "render/mask_plan.hpp"
#include "render/pipeline_ids.hpp"
#include "render/materials.hpp"
#include "render/readback_plan.hpp"
#include "render/records.hpp"
#include "render/scene_gpu.hpp"
#include "render/view_lease.hpp"
#include "util/result.hpp"

namespace tarnis::render {

struct ViewTargets;
class FxChain;
class Readbacks;
class CompositionAtlas;

// One entry of the material table.
struct MaterialSlot {
  std::shared_ptr<gpu::BindGroup> bind_group;
  bool blended = false;
};

// Haze level, beam, surface and glow gains of the last lights upload.
struct LightScales {
  float haze = 0.0f;
  float beam_gain = 0.0f;
  float surface_gain = 0.0f;
  float glow_gain = 0.0f;
};

// Where construction spent its time.
struct ConstructionTimes {
  std::chrono::nanoseconds total{0};
  std::chrono::nanoseconds shaders{0};  // compiling and linking
  std::chrono::nanoseconds gobos{0};    // computing the gobo wheel
  std::chrono::nanoseconds haze{0};     // computing the haze volume
};

class Renderer {
 public:
  // Samples of the multisampled main-pass pipelines at construction.
  static constexpr std::uint32_t kInitialSampleCount = 4;
  static constexpr std::uint32_t kCompositionWidth = 1920;
  static constexpr std::uint32_t kCompositionHeight = 1080;
  static constexpr std::uint32_t kGoboSize = 256;
  static constexpr std::uint32_t kGoboSupersampling = 3;
  // The pipelines whose sample count follows the render settings, in the
  // order they are made.
  static constexpr std::array<PipelineId, 14> kMultisampledPipelines = {
      PipelineId::Crowd,         PipelineId::People,         PipelineId::Fixture,
      PipelineId::TwoSided,      PipelineId::FrontOnly,      PipelineId::Blended,
      PipelineId::Edges,         PipelineId::Screen,         PipelineId::Gauze,
      PipelineId::Ground,        PipelineId::DepthTwoSided,  PipelineId::DepthFrontOnly,
      PipelineId::TwoSidedAfterDepth, PipelineId::FrontOnlyAfterDepth};

  // Builds every module, layout, pipeline, buffer, texture, sampler and
  // built-in mesh. Fails, naming the cause, when the GPU's uniform blocks are
  // too small or a shader program does not compile or link.
  static util::Result<std::unique_ptr<Renderer>> new_(std::shared_ptr<gpu::Device> device,
                                                      ConstructionTimes* times = nullptr);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Makes the multisampled pipelines match `count` (1 or 4); no change
  // when it already does. A change drops the main view's targets.
  void rebuild_pipelines(std::uint32_t count);

  // Draws one finished picture of the window's view into its targets'
  // `output` texture: false, with nothing drawn or made, when a side is
  // below 2 pixels. `time` is in seconds.
  bool render_frame(const project::Camera& camera, std::uint32_t width, std::uint32_t height, float time);
  // A lease on the off-screen view `view_id` (render/view_lease.hpp): the
  // view keeps its targets between renders while a lease on it is held.
  ViewLease lease_view(std::uint64_t view_id) { return LeasedViews::lease(leased_views_, view_id); }
  // The same as render_frame for a leased off-screen view, into its own
  // targets; the window's targets and the targets generation stay as they
  // were. False, drawing nothing, for an empty lease or another renderer's.
  bool render_view(const ViewLease& view, const project::Camera& camera, std::uint32_t width, std::uint32_t height,
                   float time);

  // The settings copy that the session overwrites before every frame.
  project::RenderSettings& settings() { return settings_; }
  const project::RenderSettings& settings() const { return settings_; }
  // Sub-pixel jitter (pixels) the session sets around an off-screen render.
  void set_jitter(float x, float y) { view_jitter_ = {x, y}; }
  // The session's ground plane: its height in metres, or none.
  void set_ground_plane(std::optional<float> height);
  // Raised whenever the window view's targets are made again.
  std::uint64_t targets_generation() const { return targets_generation_; }
  // The window view's finished picture, or null before its first frame.
  std::shared_ptr<gpu::Texture> output() const;

  // A bloom bind group over `source` with its own "post" buffer, which is
  // appended to `buffers`.
  util::Result<std::shared_ptr<gpu::BindGroup>> bloom_bind_groups(std::vector<std::shared_ptr<gpu::Buffer>>& buffers,
                                                                 std::shared_ptr<gpu::Texture> source,
                                                                 std::shared_ptr<gpu::Texture> bloom_tex) const;
  // One bloom pass with `pipeline` and `group` into the pass's target.
  static void bloom_pass(const gpu::RenderPass& pass, const gpu::Pipeline& pipeline, const gpu::BindGroup& group);

  // Replaces the model's GPU state with that of `scene`: geometry chunks,
  // instance records, draw list and the LED screen meshes.
  void upload_scene(const scene::Scene& scene);
  // The same in steps, the old scene drawn until the new one is complete:
  // `stage_scene_upload` takes a scene prepared anywhere (a newer one drops
  // an older), each `scene_upload_step` makes its buffers up to `byte_budget`
  // bytes (at least one buffer) and says whether all are made, and
  // `commit_scene_upload` then draws it, its draw list remade for the
  // material table of the moment if the table changed since.
  void stage_scene_upload(PreparedScene prepared);
  bool scene_upload_step(std::size_t byte_budget);
  void commit_scene_upload(const scene::Scene& scene);
  void cancel_scene_upload() { staged_scene_.reset(); }
  bool scene_upload_staged() const { return staged_scene_.has_value(); }
  // The uploaded state, or null before the first upload.
  const SceneGpu* scene_gpu() const { return scene_ ? &*scene_ : nullptr; }
  // Closes a packed chunk: its "vertices" and "indices" buffers join
  // `chunks` and both byte arrays are emptied; nothing for an empty chunk.
  static void create_geometry_buffers(std::vector<std::byte>& vertices, std::vector<std::byte>& indices,
                                      std::vector<GeometryChunk>& chunks);
  // Starts editing the given placements (indices into the scene's
  // instances); those without a slot are left out.
  void begin_instance_edit(std::span<const std::uint32_t> mesh_instances);
  // The edit entries (saved record, sphere and slot) of the given
  // placements, in the given order; those without a slot are left out.
  static std::vector<EditInstance> collect_object_instances(std::span<const std::uint32_t> mesh_instances,
                                                            std::span<const std::uint32_t> slot_of_instance,
                                                            std::span<const ObjectInstance> instances,
                                                            std::span<const BoundingSphere> spheres);
  // Places every edited placement at `t` applied to its placement when the
  // edit began. A placement that `t` would make singular keeps its last
  // good transform; that is logged once per edit list.
  void transform_edit_instances(const glm::mat4& t);

  // Rebuilds the material table from the model's materials, with the
  // project's opacity override by material index.
  void upload_materials(const skp::SkpModel& model, const OpacityOverride& opacity);
  // Forgets every cached model texture (a new model's textures are then
  // uploaded afresh); the current table keeps the ones it uses alive.
  void clear_texture_cache() { texture_cache_.clear(); }
  std::size_t texture_cache_size() const { return texture_cache_.size(); }
  std::uint32_t variant_base() const { return variant_base_; }
  std::uint32_t inherit_slot() const { return inherit_slot_; }

  // The material table becomes the one grey slot.
  void reset_materials();
  // A material's uniform buffer "material" and its bind group "material_bg".
  util::Result<std::shared_ptr<gpu::BindGroup>> material_bind_group(const Material& material,
                                                                    std::shared_ptr<gpu::Texture> view);
  // A new 1 x 1 white sRGB texture "white".
  std::shared_ptr<gpu::Texture> white_texture();

  // ---- the composition atlas: every composition input in one texture

  // Writes input `index`'s newest frame (w x h RGBA bytes, rows `stride`
  // bytes apart) into its slot, packing the inputs again when the size is
  // new; `nominal_w` x `nominal_h` is the picture size that the screens'
  // rectangles refer to. Nothing happens for a side of 0; a frame whose
  // rows would read past `rgba`, or larger than max_texture_side(), or
  // whose slot the texture limit cuts off, is not written (one warning per
  // input and size).
  void upload_comp_input(std::uint32_t index, std::uint32_t w, std::uint32_t h, std::size_t stride,
                         std::span<const std::uint8_t> rgba, std::uint32_t nominal_w, std::uint32_t nominal_h);
  // The slot of input `index` for a frame of w x h, made or moved as needed
  // (the texture is made again, and the other inputs' pixels moved, when
  // the packed size changes).
  CompSlot ensure_comp_slot(std::uint32_t index, std::uint32_t w, std::uint32_t h, std::uint32_t nominal_w,
                            std::uint32_t nominal_h);
  // Draws mips 1.. of the composition when a frame arrived since the last
  // time (every frame starts with this).
  void build_comp_mips();
  // Takes input `index`'s entry out of the slot list (later inputs move
  // down one place), or keeps only the first `count`; the texture and the
  // other slots stay as they are.
  void remove_comp_slot(std::uint32_t index);
  void truncate_comp_slots(std::uint32_t count);
  const std::vector<CompSlot>& comp_slots() const;
  // The composition texture (its desc gives the size and the number of
  // levels).
  const std::shared_ptr<gpu::Texture>& composition() const;
  // Where comp `k` (0 the main comp, k the extra comp k) has its latest
  // picture; none past the list or while it has no place in the texture.
  std::optional<CompSlot> comp_slot(std::uint32_t k) const;
  // Raised whenever the composition texture or the mask atlas is made anew;
  // whoever shows the texture through a view of its own makes it again then.
  std::uint64_t screen_generation() const;
  // The device's largest 2-D texture side.
  std::uint32_t max_texture_side() const;

  // ---- LED screens

  // The screens' uniforms, drop flags, screen lights and mask atlas for the
  // project's `screens` over `scene`'s surfaces (null: no scene). `colours`
  // are the screens' linear light colours (missing ones black), `masks` the
  // session's plan with its grids filled when its hash differs from
  // mask_hash(), `now` the time on the screens' clock (drops animate).
  void update_screens(std::span<const project::ScreenConfig> screens, const scene::Scene* scene,
                      std::span<const std::array<float, 3>> colours, const MaskPlan& masks,
                      project::ScreenConfig::Clock::time_point now);
  // The hash of the mask atlas's last build; 0 when it holds no tile.
  std::uint64_t mask_hash() const;
  // Per screen of the last update: [gauze, fallen].
  const std::vector<std::array<bool, 2>>& screen_drops() const { return screen_drops_; }
  const std::shared_ptr<gpu::Texture>& screen_masks() const;
  // The shadow-distance texture of w x h holding `texels` (metres).
  std::shared_ptr<gpu::Texture> create_shadow_texture(std::uint32_t w, std::uint32_t h, std::span<const float> texels);

  // ---- lights of the show: one upload of each list per frame, in the
  // order fixtures, lights, lasers, particles

  // Stores the light scales, the first MAX_SPOTS spots (the rest of
  // "spots" zeroed), the beams and the bounce colour they give the set.
  // No beams: bounce 0, count 0, the buffer left as it was.
  void upload_lights(std::span<const BeamInstance> beams, std::span<const Spot> spots, const LightScales& scales);
  // A count of 0 draws nothing and leaves the buffer as it was.
  void upload_lasers(std::span<const LaserInstance> lasers);
  void upload_particles(std::span<const ParticleInstance> particles);
  // Sorts `bodies` in place (stably, by mesh code) so that each mesh is one
  // instanced draw; codes above 6 share the last mesh's range.
  void upload_fixtures(std::vector<FixtureBody>& bodies);
  // Replaces the shadow texture: none (null, or an empty atlas) gives the
  // 1 x 1 texture of 150 m and shadows off. An atlas higher than the
  // device allows, or whose texels do not fill width x height, is refused
  // with a warning: the old texture stays and shadows are off.
  void update_shadow_maps(const ShadowAtlas* atlas);
  // The widest atlas update_shadow_maps accepts.
  std::uint32_t shadow_atlas_width_limit() const;
  // Per mesh code 0..7: first instance and count of the last bodies upload.
  const std::array<InstanceRange, 8>& fixture_instance_ranges() const { return fixture_instance_ranges_; }

  // ---- the audience and the near-camera people

  // Replaces the crowd instances with the three lists of figure kinds 0
  // (men), 1 (women in trousers) and 2 (women in skirts), drawn in this
  // order; three empty lists remove the crowd.
  void upload_crowd(std::span<const CrowdInstance> men, std::span<const CrowdInstance> women_trousers,
                    std::span<const CrowdInstance> women_skirts);
  // Writes the head of the crowd uniforms (the lanes before the grid, by
  // CrowdLane; time and beats wrapped into [0, 4096)) and, unless `grid` is
  // empty, its first 576 colours; an empty grid keeps the grid last written.
  void write_crowd_params(const std::array<glm::vec4, kCrowdHeadLanes>& header, std::span<const glm::vec4> grid);
  // Puts the people pack on the GPU once: true when it is there afterwards
  // (at once on later calls), false for null or for a pack the GPU cannot
  // hold (one warning).
  bool upload_people_pack(const PeopleUpload* pack);
  bool people_ready() const { return audience_->people_ready(); }
  // The most people one frame can pose: one bone-texture row each.
  std::uint32_t max_people() const;
  // This frame's near people: 60 texels (20 bones x 3 matrix rows) per
  // person, one instance per person and the runs that draw them. Draws
  // nobody when a list is empty, the pack is not on the GPU, or there are
  // more people than max_people() (one warning).
  void upload_people(std::span<const glm::vec4> bone_rows, std::span<const PeopleInstance> people,
                     std::span<const PeopleBatch> batches);

  // ---- picking, read-backs and the GPU frame timer (all wait-free
  // except pick, capture_view and read_texture, which wait for the GPU)

  // What pixel (x, y) of a w x h view of `camera` shows, drawn once more
  // into a 1 x 1 target: the object or LED screen under it and its depth.
  // The scene is culled for this camera and size first (free when the last
  // view used them), so an object's id - 1 indexes that culling's
  // visible_slots. None before a scene upload or for a pixel outside the
  // view; (0, 0) for a camera whose matrix is not finite.
  std::optional<PickHit> pick(const project::Camera& camera, std::uint32_t w, std::uint32_t h, std::uint32_t x,
                              std::uint32_t y);
  // The scene mesh instance an object id of `pick` names, through the
  // culling that pick used: ask right after it, as the next view's culling
  // replaces the tables. None for 0 (nothing), a screen or light body id, an
  // id past the visible list, or no scene.
  std::optional<std::uint32_t> picked_instance(std::uint32_t id) const;
  // The fixture (index in the light engine's list) whose body an id of
  // `pick` names, through the last bodies upload; none for any other id.
  std::optional<std::uint32_t> picked_fixture(std::uint32_t id) const;
  // The window view's finished picture; none before its first frame.
  std::optional<Picture> capture_view() const;
  // w x h texels of `texture`'s level 0 from its origin, `bytes_per_pixel`
  // each, rows packed tightly. None for a side of 0 or beyond the level, a
  // texel size other than the format's, or a multisampled texture.
  std::optional<Picture> read_texture(const gpu::Texture& texture, std::uint32_t w, std::uint32_t h,
                                      std::uint32_t bytes_per_pixel) const;
  // An off-screen view's targets (the export's "output" and "hdr"), or null.
  const ViewTargets* saved_view(std::uint64_t view_id) const;
  // Starts reading an output's picture of w x h: an off-screen view's own
  // picture (none unless it was rendered at exactly that size), or without
  // an id the window view's picture scaled on the GPU into the target
  // cached under `key`. None for a side of 0 or above max_texture_side(),
  // or before the view's first frame.
  std::optional<StreamReadback> start_stream_readback(std::optional<std::uint64_t> view_id, std::uint32_t w,
                                                      std::uint32_t h, std::uint64_t key);
  // Starts reading composition input `input`'s rectangle scaled to w x h
  // (a side of 0 counts as 1): straight from the composition when its slot
  // has that size. None for an unknown or not-live input, or a side above
  // max_texture_side().
  std::optional<StreamReadback> start_comp_crop_readback(std::uint32_t input, std::uint64_t key, std::uint32_t w,
                                                         std::uint32_t h);
  // The pixels of a stream read-back once its copy has landed; NotReady
  // before (Failed after 4 s). Ready and Failed end the record; after Ready
  // its buffer joins the pool while that holds fewer than 8.
  StreamFrame take_stream_frame(StreamReadback& record,
                                std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
  // The GPU time of the views measured since the last call; none when the
  // device has no timestamp queries.
  std::optional<GpuTime> gpu_time_ms();
  // The passes of the latest view measured since the last call, with their
  // GPU times; collects the measured views as gpu_time_ms does. Empty when
  // none is ready.
  std::vector<PassTime> take_pass_times();

  const gpu::Device& device() const { return *device_; }
  // The software rasteriser's cheaper path: the model's opaque faces drawn
  // in depth first, then shaded once per pixel; the beam cones drawn at half
  // the view's size and added to it. On by default on a software device only; a
  // GPU draws every pass as before.
  bool software_path() const { return software_path_; }
  void set_software_path(bool on) { software_path_ = on; }
  std::uint32_t sample_count() const { return sample_count_; }
  // A pipeline by its id (every id has one once construction succeeded).
  const std::shared_ptr<gpu::Pipeline>& pipeline(PipelineId id) const { return pipelines_[index_of(id)]; }
  const std::array<std::shared_ptr<gpu::Pipeline>, kPipelineCount>& pipelines() const { return pipelines_; }
  const std::vector<MaterialSlot>& materials() const { return materials_; }
  const std::shared_ptr<ViewTargets>& main_targets() const { return main_targets_; }
  const FxChain& fx() const { return *fx_; }

 private:
  Renderer() = default;
  friend struct RendererTestAccess;

  // What rebuild_pipelines needs to remake a multisampled pipeline.
  struct PipelineRecipe {
    std::shared_ptr<gpu::Program> program;
    std::shared_ptr<const gpu::PipelineLayout> layout;
    gpu::VertexLayout vertices;
    gpu::PipelineState state;
  };

  // The current view's targets for this size and sample count, made again
  // when they differ; null when they cannot be made.
  ViewTargets* ensure_targets(std::uint32_t width, std::uint32_t height, std::uint32_t samples);
  util::Result<std::shared_ptr<ViewTargets>> make_targets(std::uint32_t width, std::uint32_t height,
                                                          std::uint32_t samples) const;
  void draw_main_pass(ViewTargets& view);
  // Culls the scene's instances for a view of this camera and size, or
  // keeps the cached result.
  void cull_scene(const project::Camera& camera, std::uint32_t width, std::uint32_t height);
  // How the model's opaque faces are drawn: shaded as they come, their depth
  // alone, or shaded only where that depth says they are nearest.
  enum class FacePass { Shaded, DepthOnly, AfterDepth };
  // The draw list's entries of the given kinds (opaque and edges, or
  // blended); the depth-only pass leaves out the edges.
  void draw_scene(bool blended, FacePass faces = FacePass::Shaded);
  // A model texture with its mip chain, from the cache or made now.
  std::shared_ptr<gpu::Texture> material_texture(const std::shared_ptr<const skp::SkpTexture>& image);
  // The light bodies of the last upload, one instanced draw per mesh.
  // With PickFixture the pick pass draws them with their ids.
  void draw_fixtures(PipelineId id = PipelineId::Fixture);
  bool beams_needed(const FrameOptions& options) const;
  // The beams pass: the cones (or, with `half`, their half-size picture
  // added), glows, lasers and particles.
  void draw_beams_pass(ViewTargets& view, const FrameOptions& options, bool half);
  // Whether the beam cones are drawn this frame.
  bool cones_drawn() const;
  // The beam cones into the view's half-size target (made on first use);
  // false when that target cannot be made.
  bool draw_beams_half(ViewTargets& view);
  void draw_bloom(ViewTargets& view, const FrameOptions& options);
  // The LED screens of the main pass: the opaque ones, or the gauze.
  void draw_screens(const ViewTargets& view, bool gauze);
  // The frame bind group over these shadow maps and the current spot cells.
  util::Result<std::shared_ptr<gpu::BindGroup>> make_frame_bg(const std::shared_ptr<gpu::Texture>& shadow_maps) const;
  // The software path's spot cells for the spots of the last upload over the
  // scene's box and its floor, built when the spots changed; off elsewhere.
  void update_spot_cells();

  std::shared_ptr<gpu::Device> device_;
  bool software_path_ = false;

  // Layouts by id (bookkeeping for the fixed binding plan).
  const std::shared_ptr<const gpu::BindGroupLayout>& group_layout(GroupLayoutId id) const {
    return group_layouts_[index_of(id)];
  }
  std::array<std::shared_ptr<const gpu::BindGroupLayout>, kGroupLayoutCount> group_layouts_;
  std::array<std::shared_ptr<const gpu::PipelineLayout>, kPipelineLayoutCount> pipeline_layouts_;

  // Pipelines by id; the recipes of the multisampled ones, which
  // rebuild_pipelines remakes.
  std::array<std::shared_ptr<gpu::Pipeline>, kPipelineCount> pipelines_;
  std::map<PipelineId, PipelineRecipe> msaa_recipes_;

  // Frame data.
  std::shared_ptr<gpu::Buffer> frame_buffer_, spots_buffer_;
  std::shared_ptr<gpu::BindGroup> frame_bg_;
  std::shared_ptr<gpu::Texture> shadow_maps_;
  // The software path's spot cells (spot_cells.hpp), the spots they were
  // built for, whether those changed since, and whether the spots buffer
  // says the cells are in use.
  std::shared_ptr<gpu::Texture> spot_cells_;
  std::shared_ptr<gpu::Sampler> cells_samp_;
  std::vector<Spot> spots_;
  std::array<glm::vec3, 2> scene_box_{};  // the model's lowest and highest corner (world, m)
  bool spot_cells_stale_ = true;
  bool spot_cells_on_ = false;

  // Gobo wheel and haze clouds.
  std::shared_ptr<gpu::Texture> gobos_, haze_noise_;
  std::shared_ptr<gpu::Sampler> gobo_samp_, noise_samp_;

  // Shared samplers.
  std::shared_ptr<gpu::Sampler> repeat_samp_, comp_samp_, clamp_samp_;

  // LED screens: their uniforms, the composition atlas with the masks, and
  // the drop flags of the last update.
  std::shared_ptr<gpu::Buffer> screens_buffer_;
  std::unique_ptr<CompositionAtlas> comp_;
  // Tests lower the texture limit with this; 0 = the device's.
  std::uint32_t texture_side_override_ = 0;
  std::vector<std::array<bool, 2>> screen_drops_;

  // The audience and the near people.
  std::unique_ptr<Audience> audience_;

  // Light bodies and beams.
  std::shared_ptr<gpu::Buffer> fixture_vertices_, fixture_indices_;
  std::array<DrawRange, 8> fixture_ranges_{};
  std::shared_ptr<gpu::Buffer> cone_vertices_, cone_indices_;
  // Instance buffers of the lights uploads; they only grow.
  std::shared_ptr<gpu::Buffer> beams_buffer_, lasers_buffer_, particles_buffer_, fixture_inst_buffer_;
  std::array<InstanceRange, 8> fixture_instance_ranges_{};
  std::vector<std::uint32_t> fixture_of_body_;  // per body of the last upload, in drawn order
  std::vector<std::byte> fixture_block_;

  // Effects chain.
  std::unique_ptr<FxChain> fx_;

  // Materials.
  std::vector<MaterialSlot> materials_;
  std::shared_ptr<gpu::Texture> white_;
  std::uint32_t variant_base_ = 1;
  std::uint32_t inherit_slot_ = 0;
  std::shared_ptr<gpu::Buffer> dark_material_;
  // Model textures by the identity of the decoded picture, which each entry
  // keeps alive so that the key stays valid.
  struct CachedTexture {
    std::shared_ptr<const skp::SkpTexture> image;
    std::shared_ptr<gpu::Texture> texture;
  };
  std::map<const skp::SkpTexture*, CachedTexture> texture_cache_;

  // The model's GPU state and the culling cache's key.
  std::optional<SceneGpu> scene_;
  std::optional<StagedScene> staged_scene_;
  CullKey cull_key_;
  CullResult cull_result_;
  bool edit_refusal_logged_ = false;

  // Views.
  std::shared_ptr<ViewTargets> main_targets_;
  std::shared_ptr<LeasedViews> leased_views_ = std::make_shared<LeasedViews>();

  // The settings copy; the screen lights of the last screens update.
  project::RenderSettings settings_;
  std::vector<ScreenLight> screen_lights_;
  std::optional<float> ground_height_;
  // Tests write their own picture here, between the main pass and the effects.
  std::function<void(ViewTargets&)> after_main_pass_;

  // Renderer-wide values.
  std::uint32_t sample_count_ = kInitialSampleCount;
  std::uint64_t targets_generation_ = 0;
  std::array<float, 2> view_jitter_{0.0f, 0.0f};
  LightScales light_scales_;
  std::array<float, 3> bounce_{0.0f, 0.0f, 0.0f};
  std::uint32_t spot_count_ = 0, beam_count_ = 0, laser_count_ = 0, particle_count_ = 0;
  std::uint32_t shadow_tiles_per_row_ = 1;
  bool shadow_maps_present_ = false;
  bool ground_present_ = false;
  std::uint32_t cone_index_count_ = 0;

  // The stream read-backs and the GPU timer.
  std::unique_ptr<Readbacks> readbacks_;
};

}  // namespace tarnis::render
