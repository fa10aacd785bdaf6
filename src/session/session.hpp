#pragma once
// The live show of the one open project: the document, the model as imported
// and with the user's edits applied, the built scene, the renderer, the
// audio player and the status log. Everything here runs on the interface
// thread; workers get their own shared references and answer through
// channels. No window or GUI type appears here: the interface calls these
// operations.
//
// The built show's installation (show_install.cpp) adds the light engine,
// the effect devices and the shadow-map job; the per-frame update and the
// rest of the composition inputs join this record as fields and operations
// of their own.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <glm/vec4.hpp>

#include "audio/player.hpp"
#include "ledmap/load_map.hpp"
#include "lights/engine.hpp"
#include "platform/worker.hpp"
#include "project/camera.hpp"
#include "project/project.hpp"
#include "project/sources.hpp"
#include "pyro/pyro.hpp"
#include "render/mask_plan.hpp"
#include "render/records.hpp"
#include "render/scene_gpu.hpp"
#include "render/view_lease.hpp"
#include "scene/scene.hpp"
#include "session/net_address.hpp"
#include "skp/model.hpp"
#include "util/channel.hpp"
#include "lights/screen_grid.hpp"
#include "session/comp_frames.hpp"
#include "util/result.hpp"
#include "video/frame.hpp"
#include "video/input.hpp"
#include "video/ndi_finder.hpp"
#include "video/pattern.hpp"

namespace tarnis::render {
class Renderer;
struct ShadowAtlas;
}
namespace tarnis::resolume {
class MaskGridCache;
}
namespace tarnis::occlusion {
class OcclusionGrid;
class ShadowCubes;
}
namespace tarnis::audio {
struct DecodedAudio;
}
namespace tarnis::song {
struct SongAnalysis;
}

namespace tarnis::session {

// The session's monotonic time source; tests replace it so they never sleep.
using Clock = std::function<std::chrono::steady_clock::time_point()>;

inline constexpr std::size_t kStatusLogLines = 200;

// What one "shadow-maps" job sends: the cubes of the installation numbered
// `generation`, as computed and as the renderer's atlas.
struct ShadowMaps {
  std::uint64_t generation = 0;
  std::shared_ptr<const occlusion::ShadowCubes> cubes;
  std::shared_ptr<const render::ShadowAtlas> atlas;
  std::uint32_t lights = 0;  // fixtures the cubes were made for
};

// The runtime side of one extra composition (not saved).
struct CompInput {
  project::CompSource source = project::NoSignal{};  // what the input was last started for
  std::optional<video::VideoInput> input;            // the running receiver
  std::uint64_t frames = 0;                          // frames taken and uploaded
  std::optional<video::VideoFrame> last_frame;       // after downscaling
  std::optional<std::pair<std::uint32_t, std::uint32_t>> size;  // as received; kept across source changes
  float rate = 0.0F;                                 // of the last frame; 0 after a source change
};

// What installing an LED map did.
struct LedMapInstalled {
  std::uint32_t assigned = 0;       // screens given a region of the new map
  std::vector<std::size_t> orphans;  // screens on an old region and on no new one, in list order
};

class Session {
 public:
  // Takes the renderer over and starts the audio player (its "audio-out"
  // thread); `clock` is the time every later rule of the session reads.
  explicit Session(std::unique_ptr<render::Renderer> renderer, Clock clock = {});
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Logs the line on "tarnis::session" and keeps the newest kStatusLogLines.
  void push_log(std::string line);

  // Installs a model with the edits applied: uploads its materials with the
  // project's opacities and makes it the drawn model. The model already
  // installed uploads nothing.
  void set_model(std::shared_ptr<const skp::SkpModel> model);

  // A freshly imported model from `path`: kept unedited as `source_model`,
  // installed with the project's edits applied; the renderer's texture cache
  // is emptied so the new model's textures are uploaded afresh.
  void load_model(std::shared_ptr<const skp::SkpModel> model, const std::filesystem::path& path);

  // The model's own view (its first scene, else its current camera) as an
  // orbit camera; none without a model or camera.
  std::optional<project::Camera> model_camera() const;

  // A view of the whole scene: the overview preset when the stage frame
  // exists, else from the scene's bounds; 30 m away at 50° without a scene.
  project::Camera default_camera() const;

  // Makes a built show live: geometry and audience to the renderer, types
  // and patch for new fixtures, a new light engine (taking the old one's DMX
  // input over) with its shadow maps started on a thread of their own, the
  // effect devices, and the summary lines in the status log.
  void finish_show_build(scene::Scene built);

  // The same for a show built and prepared on a worker, in steps: its
  // buffers go up about `install_bytes_per_frame` a frame (the first step at
  // once) while the current show stays drawn; once all are up, `model` (when
  // not null), the scene and everything above go live together and `on_live`
  // runs. A newer installation of either kind drops one in progress.
  void install_show(std::shared_ptr<const skp::SkpModel> model, scene::Scene built,
                    std::shared_ptr<render::PreparedScene> prepared, std::function<void()> on_live = {});
  // The frame's step of the installation in progress; true when it went live.
  bool advance_show_install();
  bool show_install_pending() const { return pending_install_.has_value(); }
  static constexpr std::size_t kInstallBytesPerFrame = std::size_t{16} << 20;
  std::size_t install_bytes_per_frame = kInstallBytesPerFrame;

  // Where the stage and the audience are, for the light engine's aim rules;
  // nothing without a scene or an engine.
  void update_engine_stage();

  // The audience and the performers again, after their settings changed.
  void rebuild_crowd();

  // A decoded song goes into the player; with an analysis, the song's entry
  // in the project takes it (and automatic cues when it has none).
  void load_song_audio(const std::filesystem::path& path, const audio::DecodedAudio& audio,
                       const std::optional<song::SongAnalysis>& analysis);
  // The same for music a worker prepared at the player's output rate: the
  // player takes it without resampling or copying it.
  void load_song_audio(const std::filesystem::path& path, std::shared_ptr<const audio::DecodedAudio> audio,
                       const std::optional<song::SongAnalysis>& analysis);

  // The one way the screens reach the renderer: the mask plan (grids filled
  // only when it changed), the light colours and the curtains' now.
  void send_screens();

  // The light colours of the screens shown by comp `comp` from `frame`;
  // `screen_lights` keeps one entry per screen.
  void update_comp_screen_lights(std::uint32_t comp, const video::VideoFrame& frame);

  // Screen colours from every comp's last frame, then the screens again.
  void rebind_screen_textures();

  // Takes the finished shadow maps of the current installation, without
  // waiting; true when they were installed.
  bool poll_shadow_maps();
  // Takes finished shadow maps as poll_shadow_maps does, after waiting up to
  // `wait` for a running job; true while maps for the current show are
  // still being made. An export waits on it: shadows turn the lights' aim,
  // so a picture taken before they land differs from the same one after.
  bool shadow_maps_coming(std::chrono::milliseconds wait = {});

  // ---- one frame of the show (show_update.cpp, render_entries.cpp)
  // Advances the live show to `now_t` (seconds since a fixed start; the
  // export passes its own frame times): shadow maps, the song clock and its
  // cues, the light engine, the effect devices and the audience parameters,
  // all handed to the renderer.
  void update_show(float now_t);
  // Starts the show afresh kSettleSeconds before `now_t` and runs it up to
  // there without drawing: the light engine's memories, the smoothed light
  // level, the effects' particles and generator and the song clock's last
  // position become those of that run, whatever was drawn before. An
  // export calls it before its first sample, so that a picture depends on
  // its time alone. A song position forced by `song_time_override` is run
  // up to the same way; a curtain cue met on the way is not acted on.
  void settle_show(float now_t);
  static constexpr float kSettleSeconds = 1.0f;
  // What the show's updates asked of the interface since it last took
  // them: a Fabric cue fired (the drop toggles), the song reached its end
  // (the next may play).
  struct ShowEvents {
    bool curtain = false;
    bool song_ended = false;
  };
  const ShowEvents& show_events() const { return show_events_; }
  // Hands the events over; the next ones start from none.
  ShowEvents take_show_events() { return std::exchange(show_events_, ShowEvents{}); }
  // Fires the effect devices of a kind byte (pyro::kEveryKind: all), outside
  // any cue.
  void fire_effect(std::uint8_t kind);
  // The window's view: settings for this picture, the show advanced, the
  // real people posed, then drawn; the renderer's answer.
  bool update_and_render_view(const project::Camera& camera, std::uint32_t width, std::uint32_t height, float time);
  // Any other picture (outputs, phone viewers, export): drawn at Ultra
  // quality into the leased view `view` with the sub-pixel `jitter`
  // (pixels) for this draw only; false when nothing was drawn.
  bool update_and_render_offscreen(const render::ViewLease& view, const project::Camera& camera, std::uint32_t width,
                                   std::uint32_t height, float time, std::array<float, 2> jitter);
  // Poses the real people nearest the orbit camera's eye, or clears them
  // when they are not drawn; `aspect` is width / height of the picture.
  void update_people(const project::Camera& camera, float aspect);
  // No real people this frame; the audience header keeps its values.
  void clear_people();

  // ---- composition inputs (comp 0 is the main comp, comp n the extra
  // source n - 1). Each comp has one receiver, restarted when its source
  // changes; only its newest frame is ever uploaded.

  // Makes `source` the project's main source and restarts the main input.
  void set_main_source(project::CompSource source);
  // Restarts extra comp `index` (0-based into extra_sources) from its saved
  // source; nothing past the end.
  void apply_comp_source(std::size_t index);
  // Appends and starts an extra comp; the number of extra comps after it.
  std::uint32_t add_comp(project::CompSource source);
  // Removes extra comp `index` (0-based), its atlas slot, and renumbers the
  // screens that named later comps; nothing past the end.
  void remove_comp(std::size_t index);
  // Replaces extra comp `index`'s source and restarts it; nothing past the end.
  void set_extra_source(std::size_t index, project::CompSource source);
  // Every extra comp started again from the project (after a project load).
  void restart_extra_comps();
  // The user's name of comp `comp` (shown one higher, "Comp 1" is the main).
  std::string comp_label(std::uint32_t comp) const;
  // Takes and uploads the newest frame of every comp; true when any arrived.
  bool poll_video_inputs();
  // The comps fed by the test pattern show its frame of `t` seconds (an
  // export sample's own time) instead of their feeder's newest, which
  // follows the wall clock: a picture drawn for a time depends on that time
  // alone. The screens' light colours, the light engine's grid and the
  // audience's sticks follow that frame as they follow a received one. A
  // frame drawn for `t` is not uploaded again while no received frame has
  // replaced it. Other sources are left as they are.
  void show_test_patterns_at(float t);
  // Every enabled screen whose comp has a source (not NoSignal, and started)
  // has been given at least one frame of it, so none draws black for want
  // of a picture. An export waits for this before its first frame.
  bool screens_have_pictures() const;

  // Loads the NDI runtime once and starts discovery; a failure is kept in
  // ndi_error and tried again on the next call.
  void ensure_ndi();
  // Discovery again with the project's current extra addresses.
  void restart_ndi_finder();
  // The address discovery last saw for the source named `name`, byte for byte.
  std::optional<std::string> ndi_source_url(std::string_view name) const;
  // The discovered sources' names in list order, as discovery last
  // published them (never null; empty without discovery). Taking it costs a
  // pointer copy under the finder's lock; the list never changes while held.
  video::ndi::SourceNames ndi_source_list() const;

  // Installs an LED pixel map: the comp size becomes the map's, the main
  // comp's screens are re-assigned to its regions when a scene is loaded;
  // answers how many were, and which screens sat on a region of the old map
  // and sit on none of the new one. A map without regions would only
  // shrink the comp and strand the screens: it is refused (none), and
  // nothing changes.
  std::optional<LedMapInstalled> set_led_map(project::LedMap map);

  // ---- curtain drops (curtain.cpp)
  // Drops every hanging fabric target, or raises them all when every one
  // has fallen; a fall keeps its start time (read on curtain_now()). Then
  // the screens go to the renderer. No target: nothing happens.
  void toggle_screen_drop();
  // At the start of a picture: while some dropped fabric screen is within
  // 0.85 s of its fall's start, the screens go to the renderer once so the
  // animation reaches it. True when they were sent.
  bool resend_falling_screens();
  // The instant the curtains' falls are read at and started from: the
  // session's clock, or while an export draws the show, the instant of the
  // picture it draws (drive_curtains_at).
  std::chrono::steady_clock::time_point curtain_now() const;
  // An export draws the show at its own time, not the wall's: from here on
  // the curtains' clock reads `at` (the sample's time mapped onto the
  // session's clock), so a fall takes 0.8 s of the picture's time whatever
  // the pace at which the pictures are drawn. Called before each sample.
  void drive_curtains_at(std::chrono::steady_clock::time_point at);
  // While an export drives the curtains, a Fabric cue that the picture's
  // show update met toggles the drop now, at the picture's instant and
  // before it is drawn, so a raise shows in that picture as a fall starts
  // there; live, the interface takes the cue on its next frame. True when
  // it did.
  bool act_on_curtain_cue();
  // The export has ended: the curtains follow the session's clock again.
  // Every fall's start moves by the gap between the two clocks, so a fall
  // goes on from where the export's last picture left it (an export ahead
  // of the wall would otherwise leave a fall waiting to start).
  void release_curtain_clock();

  // ---- GPU yield (gpu_yield.cpp)
  // Whether the media server runs on this machine, asked each time the
  // yield is decided: the interface hands in its watch once (none: it never
  // runs).
  void set_media_server_probe(std::function<bool()> probe) { media_server_probe_ = std::move(probe); }
  // Whether to lower the GPU load for a media server on this machine, by
  // the project's `gpu_mode`.
  bool gpu_yield_wanted();
  // Whether `source` comes from this machine: Syphon always, NDI when the
  // finder lists it at a local address.
  bool source_is_local(const project::CompSource& source);

  std::chrono::steady_clock::time_point now() const { return clock_(); }
  render::Renderer& renderer() { return *renderer_; }

  // Shadow jobs still running (their handles are kept until they end).
  std::size_t shadow_jobs_running() const;
  // Whether the current show's shadow maps wait for the lights to come on:
  // a show installed with its lights off makes none until a frame shows
  // them (a fixture type under test counts as on).
  bool shadow_maps_waiting() const { return shadow_grid_waiting_ != nullptr; }
  // Waits for every shadow job to end: the destructor's wait, open to the
  // shell's shutdown and to tests.
  void join_shadow_jobs();

 private:
  // Reached by the tests that stage the show's events.
  friend struct SessionTestAccess;

  void start_shadow_job(const lights::engine::LightEngine& next,
                        std::shared_ptr<const occlusion::OcclusionGrid> grid);
  // The grid of the current show while its shadow maps wait for the lights.
  std::shared_ptr<const occlusion::OcclusionGrid> shadow_grid_waiting_;

  // First: the player takes a copy of the clock.
  Clock clock_;
  // The curtains' instant while an export drives them; none: clock_.
  std::optional<std::chrono::steady_clock::time_point> curtain_clock_;
  ShowEvents show_events_;
  std::function<bool()> media_server_probe_;
  std::unique_ptr<render::Renderer> renderer_;
  // The mask grids of the last screens sent, so that a change remakes only
  // the grids of the tiles it touched.
  std::shared_ptr<resolume::MaskGridCache> mask_grids_;
  // Per screen, the picture and rectangle its light colour was last sampled
  // from, and that colour: a colour depends on those two alone, so an edit
  // of one screen among hundreds samples that one again, not all of them.
  // The picture is held so that its address is never another's.
  struct LightSample {
    video::Pixels pixels;
    std::array<float, 4> rect{};
    std::array<float, 3> colour{};
  };
  std::vector<LightSample> light_samples_;

  // Stopped by the destructor and joined within the worker's bound; a job
  // cut short ends within one cube face, and what it holds is its own.
  std::vector<platform::Worker> shadow_jobs_;

  // Everything of a built show but its GPU scene.
  void make_show_live(scene::Scene built);
  struct PendingInstall {
    std::shared_ptr<const skp::SkpModel> model;
    scene::Scene built;
    std::function<void()> on_live;
  };
  std::optional<PendingInstall> pending_install_;

  // The test pattern drawn for a time of its own, per comp (0 the main):
  // the base picture of the spec drawn last, and the time of the frame the
  // comp shows now (none once a received frame replaced it).
  struct TimedPattern {
    video::PatternSpec spec;
    video::pattern::Picture base;
    std::optional<float> shown_t;
  };
  std::vector<TimedPattern> timed_patterns_;
  void forget_timed_pattern(std::uint32_t comp);

 public:
  // ---- show and model
  project::Project project;
  // Where Save writes the project; none for a project never saved (the
  // autosave is not its own file).
  std::optional<std::filesystem::path> own_file;
  std::shared_ptr<const skp::SkpModel> model;         // edits applied; the one drawn
  std::shared_ptr<const skp::SkpModel> source_model;  // as imported
  std::optional<scene::Scene> scene;                  // the installed built show
  std::optional<lights::engine::LightEngine> engine;  // none when the show has no fixtures
  pyro::PyroState pyro_state{{}};
  std::optional<util::Receiver<ShadowMaps>> shadow_rx;  // the running shadow job's result
  std::uint64_t shadow_generation = 0;                  // installations that made a light engine

  // ---- per frame
  std::uint32_t people_count = 0;       // audience places of the installed crowd
  std::uint32_t near_people_count = 0;  // real people drawn this frame
  // The audience parameters of the last update: the head of
  // render::CrowdParams (animation, lightsticks, placement, ranges),
  // indexed by render::CrowdLane.
  std::array<glm::vec4, render::kCrowdHeadLanes> crowd_params{};
  float light_level = 0.0f;       // smoothed sum of fixture intensities
  float last_update_time = 0.0f;  // time argument of the previous show update, seconds
  bool lux_view = false;          // the stage view shows illuminance this frame
  // The GL driver rasterises in software (llvmpipe): it shades every sample
  // of a multisampled target, which makes the window's view several times
  // slower for a barely visible gain, so that view draws without it.
  bool software_gpu = false;
  // The sprites handed to the renderer (effects, then laser dots), kept
  // from frame to frame so that 60,000 of them are not allocated and zeroed
  // anew each frame.
  std::vector<render::ParticleInstance> frame_sprites;

  // ---- songs and audio
  audio::Player player;
  std::optional<std::filesystem::path> song_path;  // file in the player; finds its SongShow by path
  std::optional<float> song_time_override;         // forced song position (export frames), seconds
  float last_song_time = 0.0f;                     // song position at the previous update, seconds

  // ---- compositions and screens
  std::vector<CompInput> comp_inputs;              // extra comps: index n - 1 for comp n
  std::optional<video::VideoFrame> main_frame;     // last main-comp frame taken, after downscaling
  std::vector<std::array<float, 3>> screen_lights;  // linear light colour per screen
  // The tiles of the mask plan last sent, with the coverage grids the
  // renderer's mask atlas was made from.
  std::vector<render::MaskTile> mask_tiles;
  std::optional<video::VideoInput> main_input;     // receiver of the main comp
  std::uint64_t main_frames = 0;                   // main-comp frames taken
  // The main source delivers pictures: set by the first main-comp frame
  // taken, cleared whenever the main receiver is restarted.
  bool main_signal = false;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> main_size;  // as received, before downscaling
  float comp_delay_ms = 0.0F;  // smoothed publication-to-take delay of main-comp frames
  float comp_rate = 0.0F;      // rate of the last main-comp frame
  // The main comp's picture as a colour grid for the light engine; rebuilt
  // only while something samples it.
  std::optional<lights::engine::ScreenLightGrid> comp_light_grid;
  std::shared_ptr<const video::ndi::NdiLib> ndi;   // loaded at most once per session
  std::optional<std::string> ndi_error;            // why the last load failed
  std::optional<video::ndi::NdiFinder> ndi_finder;  // running discovery
  bool extra_comps_capped_logged = false;           // the 64-comp cap was reported

  // ---- log
  std::deque<std::string> status_log;  // oldest first

  // ---- GPU yield
  LocalAddressCache local_addresses;  // the interface table the yield compares with
};

// Inclusive cap on started extra comps: each is a thread, perhaps an ffmpeg.
inline constexpr std::size_t kMaxExtraComps = 64;

// An LED map as a worker read it from a drawing.
struct LoadedLedMap {
  project::LedMap map;
  // The drawing decoded only in part (a JPEG cut short): its regions may be
  // missing or cut, and the user decides whether to use it.
  bool incomplete = false;
  // The PNG copy this read wrote where no file was; the read of a map the
  // user then drops takes it away again (discard_led_map_copy).
  std::optional<std::filesystem::path> copy_made;
};

// Loads an LED pixel map drawing (`target_width` is the page width of a PDF),
// finds its regions and keeps a PNG copy of its picture in `folder`. The
// drawing is decoded once; a picture cut short comes back marked. The copy
// never overwrites a different file: when the plain name is taken by other
// bytes, the name carries a hash of the drawing's absolute path. A drawing
// in which no region is found is an error, and no copy is written. Errors
// are translated where they are shown. Runs on a worker; touches no session.
util::Result<LoadedLedMap, ledmap::MapError> load_led_map(const std::filesystem::path& path,
                                                          const std::filesystem::path& folder,
                                                          std::uint32_t target_width);

// Removes the PNG copy that the read of a map the user dropped made
// (`copy_made`), unless `project`'s own map shows that file. Nothing else is
// ever removed.
void discard_led_map_copy(const project::Project& project, const std::optional<std::filesystem::path>& copy_made);

// The indices of the screens a curtain toggle moves: enabled and not LED,
// in list order.
std::vector<std::size_t> drop_target_screens(const std::vector<project::ScreenConfig>& screens);

// The effect devices' warm lights as spots of the renderer: no shadow,
// aimed down with a cone of nearly the whole sphere, colour × `size`.
std::vector<render::Spot> effect_spots(std::span<const pyro::EffectLight> lights, float size);

// The input's current status text in the interface language of the moment;
// empty without an input.
std::string input_status_text(const std::optional<video::VideoInput>& input);

// The most real people one frame poses: a third of `real_max` (at least 50)
// while the GPU is yielded to a media server, else `real_max`.
std::uint32_t real_people_limit(std::uint32_t real_max, bool yielding);

// The built show of `model` and `project` (a copy: the build may run on a
// worker): the scene with every show field filled. Touches no session.
scene::Scene build_show(const skp::SkpModel& model, const project::Project& project);
// The same build, which looks at `stop` between its steps: none once it was
// raised (the part built so far is dropped, never handed out).
std::optional<scene::Scene> build_show(const skp::SkpModel& model, const project::Project& project,
                                       const std::atomic<bool>& stop);

// The GPU-free half of installing `built`: its geometry packed and its draw
// list made for the material table `model` gets under `project`. Made where
// the show was built, it leaves the interface thread only the buffers.
// Its geometry chunks hold at most `chunk_limit` vertex bytes each, so that
// one goes up within a frame's share.
render::PreparedScene prepare_show_upload(const skp::SkpModel& model, const project::Project& project,
                                          const scene::Scene& built,
                                          std::size_t chunk_limit = Session::kInstallBytesPerFrame);

// The main screen: the largest enabled screen surface with an area (a later
// one wins a tie); none when no screen takes part.
std::optional<std::size_t> main_screen_index(const project::Project& project, const scene::Scene& scene);

// The floor the audience stands on when nothing better is known: the
// measured ground with `floor_auto`, else the settings' `floor_z`.
float floor_value(const project::Project& project, const scene::Scene& scene);

// The object paths of the detected moving heads (Spot, Beam and Wash
// groups), which are drawn as 3-D lights instead of model parts.
std::vector<project::ObjectPath> collect_moving_head_paths(const lights::detect::DetectionResult& fixtures);

// The top of the built show's stage deck (world z, metres); none when the
// show found no deck.
std::optional<float> deck_top(const scene::Scene& scene);

// The project's opacity for the model's material `index`: by its name in
// `material_opacity`; none when absent.
std::optional<float> material_opacity_of(const project::Project& project, const skp::SkpModel& model,
                                         std::uint32_t index);

}  // namespace tarnis::session
