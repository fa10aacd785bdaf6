// The phone viewer's side in the frame loop: starting and stopping its
// server, and once per frame applying what viewers asked for and feeding
// them pictures.
//
// Every picture a viewer sees is made here on the interface thread and read
// back asynchronously: a later frame takes the landed pixels and hands them
// to the server's encoder threads. Nothing here waits for the GPU. The
// mirror picture is a scaled copy of the main view as already rendered; own
// views cost one render each, so they are rationed (a budget per frame, a
// bound on the plans looked at, 30 ms between two renders of one viewer)
// and the plan list turns one place a frame so every viewer gets its share.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/work/outputs.hpp"
#include "app/embedded_images.hpp"
#include "app/top_bar_labels.hpp"
#include "app/wifi_rules.hpp"
#include "app/wifi_viewer.hpp"
#include "i18n/i18n.hpp"
#include "stage/stage_presets.hpp"
#include "remote/messages.hpp"
#include "render/renderer_face.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace tarnis::app {

namespace {

// Keeps the renderer's small-object cull at `raised` pixels or more for the
// life of the guard, and puts the window view's value back after, also when
// the render throws.
class CullRaise {
 public:
  CullRaise(render::Renderer& renderer, float raised) : renderer_(renderer), saved_(renderer.settings().cull_px) {
    renderer_.settings().cull_px = std::max(saved_, raised);
  }
  ~CullRaise() { renderer_.settings().cull_px = saved_; }
  CullRaise(const CullRaise&) = delete;
  CullRaise& operator=(const CullRaise&) = delete;

 private:
  render::Renderer& renderer_;
  float saved_;
};

bool contains(const std::vector<std::uint64_t>& ids, std::uint64_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

void Outputs::start_remote_server() {
  session::Session& s = session_;
  const project::RemoteSettings settings = s.project.remote;
  // Only a key of the server's own form is used again; anything else (a
  // weak or hand-edited token) gives way to a new key.
  std::string key = token_is_key(settings.token) ? settings.token : std::string();
  const std::span<const std::uint8_t> icon = icon_png();
  auto started =
      remote::RemoteServer::start(settings.port, std::move(key), std::vector<std::uint8_t>(icon.begin(), icon.end()));
  if (!started) {
    i18n::Deferred message = i18n::deferred(i18n::key("Không mở được cổng {}: {e}"), settings.port,
                                            i18n::arg("e", started.error().text()));
    wifi_->error = message;
    notifier_.notify(std::move(message));
    return;
  }
  remote::RemoteServer server = std::move(started).value();
  server.set_allow_control(settings.allow_control);
  wifi_->title = viewer_title(s.model ? s.project.skp_path : std::nullopt);
  server.set_name(wifi_->title);
  s.project.remote.token = server.key();
  s.project.remote.enabled = true;
  s.push_log(i18n::tr_format("Xem qua WiFi: cổng {}", server.port()));
  // The one held before (a restart) stops and joins its threads here.
  remote_server_.reset();
  remote_server_.emplace(std::move(server));
  wifi_->error.reset();
}

void Outputs::stop_remote_server() {
  if (remote_server_) util::logger("tarnis::app::wifi")->info("viewer stopped on port {}", remote_server_->port());
  remote_server_.reset();
  wifi_->pending.clear();  // the read-backs are abandoned with their records
  wifi_->free_view_leases.clear();
  session_.project.remote.enabled = false;
}

void Outputs::update_remote_streams() {
  if (!remote_server_) return;
  ++wifi_->tick;
  session::Session& s = session_;
  render::Renderer& renderer = s.renderer();
  remote::RemoteServer& server = *remote_server_;
  // The page title follows the model and the interface language.
  if (std::string title = viewer_title(s.model ? s.project.skp_path : std::nullopt); title != wifi_->title) {
    wifi_->title = std::move(title);
    server.set_name(wifi_->title);
  }

  // Steering of the main camera by controlling viewers; it ends a flight.
  if (const std::optional<remote::CameraDeltas> deltas = server.take_camera_deltas()) {
    remote::apply_orbit_input(camera_, deltas->orbit_x, deltas->orbit_y, deltas->pan_x, deltas->pan_y, deltas->zoom);
    flight_.reset();
  }

  // View presets of free viewers: a stage preset by its name, else the main
  // camera.
  for (const remote::PresetRequest& request : server.take_presets()) {
    project::Camera chosen = camera_;
    if (s.scene) {
      if (const std::optional<std::size_t> index = stage::stage_preset_index(request.name)) {
        if (auto preset = stage::stage_preset(s.project, *s.scene, session::deck_top(*s.scene), *index))
          chosen = *preset;
      }
    }
    server.set_client_camera(request.client_id, chosen);
  }

  // Landed read-backs go to the encoders; a failed one frees its target.
  for (std::size_t i = 0; i < wifi_->pending.size();) {
    PendingStream& entry = wifi_->pending[i];
    render::StreamFrame frame = renderer.take_stream_frame(entry.readback);
    if (frame.state == render::StreamFrame::State::NotReady) {
      ++i;
      continue;
    }
    PendingStream taken = std::move(entry);
    if (i + 1 != wifi_->pending.size()) wifi_->pending[i] = std::move(wifi_->pending.back());
    wifi_->pending.pop_back();
    server.set_client_flag(taken.target.client, false);
    if (frame.state == render::StreamFrame::State::Ready) {
      remote::RemoteFrameJob job;
      job.target = taken.target;
      job.pixels = std::move(frame.pixels);
      job.width = taken.readback.width;
      job.height = taken.readback.height;
      job.quality = taken.quality;
      job.captured_at = taken.captured_at;
      server.submit_frame(std::move(job));
    }
  }

  if (!s.scene || driver_.view_width < 2) return;
  const float show_time = std::chrono::duration<float>(s.now() - driver_.last_view_update).count();

  // The mirror picture: the main view as already rendered, scaled.
  const bool mirror_pending = std::any_of(wifi_->pending.begin(), wifi_->pending.end(),
                                          [](const PendingStream& p) { return p.target.is_mirror(); });
  if (!mirror_pending && driver_.new_view_frame) {
    if (const std::optional<remote::MirrorPlan> plan =
            server.plan_mirror_stream(driver_.view_width, driver_.view_height)) {
      if (auto readback = renderer.start_stream_readback(std::nullopt, plan->width, plan->height, kMirrorStreamKey)) {
        driver_.new_view_frame = false;
        server.set_client_flag(std::nullopt, true);
        wifi_->pending.push_back(PendingStream{remote::FrameTarget::mirror(), std::move(*readback), plan->quality,
                                               std::chrono::steady_clock::now()});
        ++wifi_->mirror_reads;
      }
    }
  }

  // Own views.
  std::vector<remote::FreeViewPlan> plans = server.plan_free_views();
  if (!plans.empty()) render_own_views(plans, show_time);

  // Now and then, the views of viewers that left are freed.
  if (wifi_->tick % kCleanupEvery == 0) {
    std::vector<std::uint64_t> current;
    for (const remote::RemoteClient& client : server.clients()) current.push_back(client.id);
    const auto gone = [&](const auto& entry) { return !contains(current, entry.first); };
    std::erase_if(wifi_->free_view_leases, gone);
    std::erase_if(wifi_->free_view_rendered_at, gone);
  }
}

void Outputs::render_own_views(std::vector<remote::FreeViewPlan>& plans, float show_time) {
  session::Session& s = session_;
  render::Renderer& renderer = s.renderer();
  remote::RemoteServer& server = *remote_server_;
  std::rotate(plans.begin(), plans.begin() + static_cast<std::ptrdiff_t>(wifi_->tick % plans.size()), plans.end());
  const int budget = own_view_budget(driver_.smoothed_fps);
  const std::size_t examined = std::min<std::size_t>(plans.size(), std::max<std::uint32_t>(s.project.remote.max_free_views, 1));
  const auto now_t = s.now();
  int rendered = 0;
  bool people_cleared = false;
  for (std::size_t i = 0; i < examined && rendered < budget; ++i) {
    const remote::FreeViewPlan& plan = plans[i];
    const std::uint64_t id = plan.client_id;
    if (std::any_of(wifi_->pending.begin(), wifi_->pending.end(),
                    [&](const PendingStream& p) { return p.target.client == id; }))
      continue;
    if (const auto last = wifi_->free_view_rendered_at.find(id);
        last != wifi_->free_view_rendered_at.end() && !own_view_due(last->second, now_t))
      continue;
    if (!people_cleared) {
      // Own views show the audience, not the near people posed for the
      // window's camera.
      s.clear_people();
      people_cleared = true;
    }
    bool drawn = false;
    {
      const CullRaise coarse(renderer, kOwnViewCullPx);
      render::ViewLease& lease = wifi_->free_view_leases[id];
      if (!lease) lease = renderer.lease_view(id);
      drawn = renderer.render_view(lease, plan.camera, plan.width, plan.height, show_time);
    }
    if (!drawn) continue;
    wifi_->free_view_rendered_at[id] = now_t;
    ++wifi_->own_renders;
    auto readback = renderer.start_stream_readback(id, plan.width, plan.height, 0);
    if (!readback) continue;
    server.set_client_flag(id, true);
    wifi_->pending.push_back(PendingStream{remote::FrameTarget::of_client(id), std::move(*readback), plan.quality,
                                           std::chrono::steady_clock::now()});
    ++rendered;
  }
}

}  // namespace tarnis::app
