#pragma once
// What the show sends out of the program, once per frame on the interface
// thread: the NDI outputs, the phone viewer's streams, an export run and the
// camera timeline's clock that an export takes over. It owns their state;
// panels reach it through `App::outputs()` and draw from the accessors.
//
// It is made with the few things it works on (the session and its renderer,
// the notices, the view camera and its flight, the frame driver's view
// figures), not the whole shell, so the loops run against a session without
// an App: the export's GPU steps go through `ExportSampler`, and the clock
// reads the session's injected clock.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/navigation.hpp"
#include "app/notifier.hpp"
#include "app/shell_records.hpp"
#include "app/work/job_results.hpp"
#include "project/camera.hpp"
#include "project/outputs.hpp"
#include "remote/planning.hpp"
#include "remote/server.hpp"
#include "session/session.hpp"
#include "util/result.hpp"

namespace tarnis::app {

// Each part's own state, declared in the header beside its name.
struct NdiOutState;          // app/ndi_ui/ndi_out_slot.hpp
struct WifiViewerState;      // app/wifi_viewer.hpp
struct CameraTimelineState;  // app/timeline_ui/timeline_state.hpp
struct ExportState;          // app/timeline_ui/export_state.hpp

class Outputs {
 public:
  // `camera` and `flight` are the view's: viewers steer it and the timeline
  // keys move it (a flight then ends). `driver` gives the main view's size,
  // its last update and whether a new frame of it waits for the mirror.
  Outputs(session::Session& session, Notifier& notifier, project::Camera& camera, std::optional<CameraFlight>& flight,
          FrameDriver& driver);
  ~Outputs();
  Outputs(const Outputs&) = delete;
  Outputs& operator=(const Outputs&) = delete;

  // ---- export windows and runs (work/export_run.cpp)
  // The still window's settings; not saved.
  enum class StillFormat : std::uint8_t { Png, Jpeg, Hdr, Exr };
  struct StillSettings {
    std::uint32_t width = 3840;
    std::uint32_t height = 2160;
    std::uint32_t samples = 16;
    float exposure_time = 2.0f;  // seconds of a long exposure
    float trail = 0.6f;          // 0..1: from the samples' mean toward their brightest
    StillFormat format = StillFormat::Png;
    bool long_exposure = false;
  };
  // The one running export (app/work/export_job.hpp).
  struct ExportJob;
  // What the open save dialog is for: a video (format: an ExportFormat) or
  // a still (a StillFormat).
  struct PendingExport {
    bool still = false;
    std::uint8_t format = 0;
  };
  // The export frame step's two GPU steps: render one sample into the
  // export view (false: nothing drawn) and read its picture back (none: no
  // such view). Empty members use the session and the renderer; tests put
  // failures and wrong sizes here.
  struct ExportSampler {
    std::function<bool(const project::Camera& camera, std::uint32_t width, std::uint32_t height, float time,
                       std::array<float, 2> jitter)>
        render;
    std::function<std::optional<RgbaPicture>()> read_back;
  };
  // Checks the request and makes the export job writing to `path`; the
  // error text otherwise (nothing changed then). A running job is first
  // ended as a cancel would end it.
  std::optional<std::string> start_export(bool still, std::uint8_t format, const std::filesystem::path& path);
  // Finishes a job taken out of the run: the MP4 closed, the buffers freed;
  // the output path (a sequence's first file), or the finishing error.
  util::Result<std::filesystem::path> take_export_result(ExportJob&& job);
  // Drops the job and the show-time override, frees the export view and
  // reports the result ("Đã xuất: {}", for a sequence its folder and first
  // file, or "Không render được: {e}").
  void finish_export(const util::Result<std::filesystem::path>& result, bool sequence = false);
  // Ends the running job with `reason` as its error (failures).
  void stop_export(std::string reason);
  // Ends the running job at the user's word: what was written stays (a
  // partial MP4 plays, a sequence's files are there) and the toast says
  // where, or that nothing was written.
  void cancel_export();
  // Step 16 while a job runs: samples within the step's time budget, and
  // at most one output frame finished.
  void export_frame_step();
  // An output frame has some of its samples and not all: the screens'
  // inputs keep their pictures until it is finished, as if its samples had
  // been rendered in one go.
  bool export_between_samples() const;
  // The running export (at most one); null while idle.
  const ExportJob* export_job() const { return export_job_.get(); }

  // ---- the camera timeline's playhead (work/timeline_clock.cpp)
  // The playhead (and a followed song and the view) to time t within 0..L.
  void timeline_seek(float t);
  // One tick of the playhead clock (no export running).
  void timeline_clock_step();
  // The show length L with the player's song.
  float timeline_length() const;
  // The song the timeline follows (in the player, with samples, `follow` of
  // the song list on): its length in seconds; none otherwise.
  std::optional<double> followed_song_length() const;

  // ---- phone viewer (work/wifi_streams.cpp)
  // Starts the viewer's server from the project's viewer settings; a failed
  // start keeps its message in WifiViewerState::error and says it.
  void start_remote_server();
  // Stops it, abandons the read-backs in flight and frees the own views.
  void stop_remote_server();
  // Stops the server's threads and nothing else (the shell's end: the
  // project keeps its viewer switch for the next run).
  void end_remote_server() { remote_server_.reset(); }
  // The per-frame step: steering, presets, landed pictures to the encoders,
  // the mirror picture and the own views. Nothing without a server.
  void update_remote_streams();
  // Renders the due own views of `plans` within this frame's budget and
  // starts their read-backs (part of update_remote_streams).
  void render_own_views(std::vector<remote::FreeViewPlan>& plans, float show_time);
  // The viewer's running server; null while viewing is off.
  const remote::RemoteServer* remote_server() const { return remote_server_ ? &*remote_server_ : nullptr; }
  // Whether the viewers may steer the view camera, told to a running
  // server's viewers (the project keeps the setting).
  void allow_viewer_control(bool allow) {
    if (remote_server_) remote_server_->set_allow_control(allow);
  }

  // ---- NDI outputs (work/ndi_send.cpp): the sending every frame
  // One running output; app/ndi_ui/ndi_out_slot.hpp.
  struct NdiOutputSlot;
  // The picture size `output` sends: within the device's limit, a comp
  // fitted into its box, both sides even and at least 2.
  std::pair<std::uint32_t, std::uint32_t> ndi_output_send_size(const project::NdiOutput& output);
  // One frame of every enabled output: senders started and stopped, read
  // pictures handed over, new read-backs started at each output's rate.
  void send_ndi_outputs();
  // The off-screen view ids the enabled camera outputs render into.
  static std::vector<std::uint64_t> ndi_output_view_ids(std::span<const project::NdiOutput> outputs);

  // ---- export pictures (work/capture_hdr.cpp)
  // A view's linear colour: R, G, B floats per pixel, rows top first.
  struct HdrPicture {
    std::uint32_t width = 0, height = 0;
    std::vector<float> rgb;
  };
  // The linear colour of off-screen view `view_id` as last rendered (it
  // renders nothing): its "hdr" target read back, negatives and NaN as 0.
  // None for an id without a saved view or a failed read-back.
  std::optional<HdrPicture> capture_view_hdr(std::uint64_t view_id);

  // ---- each part's own state, for its panel's files and their tests;
  // they change it through the calls below
  const NdiOutState& ndi_out() const { return *ndi_out_; }
  const WifiViewerState& wifi() const { return *wifi_; }
  const CameraTimelineState& camera_timeline() const { return *camera_timeline_; }
  const ExportState& export_state() const { return *export_state_; }
  // The camera timeline bar is shown ("⏱ Timeline").
  bool show_timeline() const { return show_timeline_; }
  void set_timeline_shown(bool shown) { show_timeline_ = shown; }

  // ---- NDI senders (work/ndi_send.cpp)
  // Every sender stops (its thread ends on its own); send_ndi_outputs starts
  // the enabled outputs again on its next call.
  void stop_ndi_senders();
  // The failed starts are forgotten: the next call tries them at once.
  void forget_ndi_send_errors();

  // ---- the timeline bar's playhead and key editor (work/timeline_clock.cpp)
  // The playhead and the key editor as a newly opened project finds them.
  void reset_timeline();
  // The playhead to `t`, nothing following it (the self-test's seek).
  void place_playhead(float t);
  // The play button: the playhead plays or stops, and the followed song
  // with it.
  void toggle_timeline_play();
  // The key editor's key (checked against the list before each use); a
  // running key drag ends.
  void select_timeline_key(std::optional<std::size_t> key);
  // A press on the strip: on a key (`hit`) the key is picked and dragged;
  // elsewhere the press scrubs.
  void press_timeline_strip(std::optional<std::size_t> hit);

  // ---- the export windows' choices (work/export_run.cpp)
  void set_still_settings(const StillSettings& settings);
  // What the save dialog opened for an export is for; taken when its file
  // is chosen.
  void await_export_file(PendingExport pending);
  std::optional<PendingExport> take_pending_export();
  // The preview a new one replaced has been off screen since the last
  // frame: it goes.
  void drop_retired_preview();

 private:
  // Reached by the tests and benchmarks that stage a part's state (a
  // failing sampler, a playhead, a sender).
  friend struct OutputsTestAccess;

  session::Session& session_;
  Notifier& notifier_;
  project::Camera& camera_;
  std::optional<CameraFlight>& flight_;
  FrameDriver& driver_;

  std::shared_ptr<ExportJob> export_job_;
  // The rest of the viewer's state is WifiViewerState.
  std::optional<remote::RemoteServer> remote_server_;
  std::unique_ptr<NdiOutState> ndi_out_;
  std::unique_ptr<WifiViewerState> wifi_;
  std::unique_ptr<CameraTimelineState> camera_timeline_;
  std::unique_ptr<ExportState> export_state_;
  bool show_timeline_ = false;
};

}  // namespace tarnis::app
