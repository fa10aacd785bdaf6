#pragma once
// The stage renderer: owns every GPU resource of a session. Built once on the
// thread whose GL context is current (the UI thread) and used only there.
//
// The Renderer is the face: callers hand it plain data and ask for pictures.
// Behind it, each feature with state of its own is an object the renderer
// owns: the effects chain (fx.hpp), the model's GPU state (scene_gpu.hpp),
// the material table (material_table.hpp, which callers reach through
// materials()), the show's lights (stage_lights.hpp, through lights()), the
// composition atlas with the screen masks (composition.hpp, through
// composition()), the audience (audience.hpp) and the stream read-backs
// with the GPU timer (readbacks.hpp). A new feature takes the same shape:
// its own header with the GPU objects it makes, built by its own step of
// Renderer::new_ from the layouts, pipelines and samplers it needs
// (pipeline_ids.hpp names them), and public methods here only for what
// callers above ask of it; the feature's header says what each of them does.
//
// This header is the face alone: the features are declared, not included,
// so that the interface, which asks for views, picks and read-backs, is not
// rebuilt with them. A caller that reaches a feature includes its header;
// render/renderer.hpp gives the face with every feature's header.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "project/camera.hpp"
#include "project/render_settings.hpp"
#include "project/screen.hpp"
#include "render/culling.hpp"
#include "render/gpu.hpp"
#include "render/gpu_timer.hpp"
#include "render/pipeline_ids.hpp"
#include "render/readback_plan.hpp"
#include "render/records.hpp"
#include "render/scene_gpu.hpp"
#include "render/view_lease.hpp"
#include "util/result.hpp"

namespace tarnis::render {

struct FrameOptions;
struct MaskPlan;
struct ViewTargets;
class Audience;
class CompositionAtlas;
class FxChain;
class MaterialTable;
class Readbacks;
class StageLights;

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
  // Starts editing the given placements (indices into the scene's
  // instances); those without a slot are left out.
  void begin_instance_edit(std::span<const std::uint32_t> mesh_instances);
  // Places every edited placement at `t` applied to its placement when the
  // edit began. A placement that `t` would make singular keeps its last
  // good transform; that is logged once per edit list.
  void transform_edit_instances(const glm::mat4& t);

  // The features callers reach directly, each with its own header: the
  // material table (material_table.hpp: the model's materials and its
  // texture cache), the show's lights (stage_lights.hpp: one upload of each
  // list per frame, in the order fixtures, lights, lasers, particles; the
  // shadow maps under the device's texture limit) and the composition atlas
  // (composition.hpp: every composition input in one texture, with the
  // screens' mask atlas).
  MaterialTable& materials() { return *materials_; }
  const MaterialTable& materials() const { return *materials_; }
  StageLights& lights() { return *lights_; }
  const StageLights& lights() const { return *lights_; }
  CompositionAtlas& composition() { return *comp_; }
  const CompositionAtlas& composition() const { return *comp_; }
  // The device's largest 2-D texture side.
  std::uint32_t max_texture_side() const;

  // ---- LED screens

  // The screens' uniforms, drop flags, screen lights and mask atlas for the
  // project's `screens` over `scene`'s surfaces (null: no scene). `colours`
  // are the screens' linear light colours (missing ones black), `masks` the
  // session's plan with its grids filled when its hash differs from
  // composition().mask_hash(), `now` the time on the screens' clock (drops
  // animate).
  void update_screens(std::span<const project::ScreenConfig> screens, const scene::Scene* scene,
                      std::span<const std::array<float, 3>> colours, const MaskPlan& masks,
                      project::ScreenConfig::Clock::time_point now);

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
  bool people_ready() const;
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

 private:
  Renderer() = default;
  friend struct RendererTestAccess;
  // Builds each feature's part in Renderer::new_.
  friend struct RendererBuilder;

  // Makes the multisampled pipelines match `count` (1 or 4); no change
  // when it already does. A change drops the main view's targets.
  void rebuild_pipelines(std::uint32_t count);
  std::uint32_t sample_count() const { return sample_count_; }
  // A pipeline by its id (every id has one once construction succeeded).
  const std::shared_ptr<gpu::Pipeline>& pipeline(PipelineId id) const { return pipelines_[index_of(id)]; }
  const std::array<std::shared_ptr<gpu::Pipeline>, kPipelineCount>& pipelines() const { return pipelines_; }
  const std::shared_ptr<ViewTargets>& main_targets() const { return main_targets_; }
  // Closes a packed chunk: its "vertices" and "indices" buffers join
  // `chunks` and both byte arrays are emptied; nothing for an empty chunk.
  static void create_geometry_buffers(std::vector<std::byte>& vertices, std::vector<std::byte>& indices,
                                      std::vector<GeometryChunk>& chunks);
  // Per screen of the last update: [gauze, fallen].
  const std::vector<std::array<bool, 2>>& screen_drops() const { return screen_drops_; }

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
  bool beams_needed(const FrameOptions& options) const;
  // The beams pass: the cones (or, with `half`, their half-size picture
  // added), glows, lasers and particles.
  void draw_beams_pass(ViewTargets& view, const FrameOptions& options, bool half);
  // The beam cones into the view's half-size target (made on first use);
  // false when that target cannot be made.
  bool draw_beams_half(ViewTargets& view);
  void draw_bloom(ViewTargets& view, const FrameOptions& options);
  // The LED screens of the main pass: the opaque ones, or the gauze.
  void draw_screens(const ViewTargets& view, bool gauze);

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

  // The frame uniforms; the lights, whose frame group binds them.
  std::shared_ptr<gpu::Buffer> frame_buffer_;
  std::unique_ptr<StageLights> lights_;
  std::array<glm::vec3, 2> scene_box_{};  // the model's lowest and highest corner (world, m)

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

  // Effects chain.
  std::unique_ptr<FxChain> fx_;

  // The material table.
  std::unique_ptr<MaterialTable> materials_;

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
  bool ground_present_ = false;

  // The stream read-backs and the GPU timer.
  std::unique_ptr<Readbacks> readbacks_;
};

}  // namespace tarnis::render
