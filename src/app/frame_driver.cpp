// The per-frame driver: the fixed order of one drawn frame (App::draw_frame),
// the work done while the window is hidden (App::logic), and the recovery
// that keeps one failing frame from ending the program.
//
// Steps that belong to panels or outputs not built yet are marked where
// their call goes, so each later piece adds one call at its place in the
// order rather than re-deciding the order.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <utility>
#include <variant>

#include "app/app.hpp"
#include "app/driver_windows.hpp"
#include "app/edit_ops.hpp"
#include "app/left_panel.hpp"
#include "app/pacing.hpp"
#include "app/pixel_map_panel.hpp"
#include "app/stage_view.hpp"
#include "app/status_bar.hpp"
#include "app/status_items.hpp"
#include "app/timeline_ui/export_windows.hpp"
#include "app/timeline_ui/timeline_panel.hpp"
#include "app/timeline_ui/timeline_rules.hpp"
#include "app/timeline_ui/timeline_state.hpp"
#include "app/top_bar_labels.hpp"
#include "app/top_panel.hpp"
#include "app/work/outputs.hpp"
#include "app/work/resolume_link.hpp"
#include "i18n/format.hpp"
#include "i18n/i18n.hpp"
#include "platform/crash.hpp"
#include "render/renderer_face.hpp"
#include "stage/comp_layout.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace tarnis::app {

namespace {

constexpr auto kAutosaveEvery = std::chrono::seconds(10);

// ImGui's own notes while it closes what the failed frame left open.
void log_imgui_recovery(void*, const char* fmt, ...) {
  char line[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  util::logger("tarnis::app")->warn("{}", line);
}

// The payload of whatever was thrown: its text, or "?" when it carries none.
std::string current_exception_text() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "?";
  }
}

bool outputs_forward_a_comp(const project::NdiOutputs& outputs) {
  return std::any_of(outputs.outputs.begin(), outputs.outputs.end(), [](const project::NdiOutput& o) {
    return o.enabled && std::holds_alternative<std::uint32_t>(o.what);
  });
}

// A phone viewer watches: a server runs and its client table is not empty.
bool viewer_connected(const App& app) {
  return app.outputs().remote_server() && app.outputs().remote_server()->client_count() > 0;
}

// The pacing rule's delay for the next visible frame, asked of the window
// and remembered for the tests.
void ask_next_repaint(App& app, Frame& frame) {
  session::Session& s = app.session();
  const FrameParams params = frame_params(s.project.render, s.gpu_yield_wanted());
  // A running export renders one output frame per UI frame: it never waits
  // for the view's pace.
  const Seconds delay = app.outputs().export_job() ? Seconds{0.0}
                                                   : repaint_delay(params.cap, app.driver().last_view_render, app.now(),
                                                                   output_rate(enabled_output_fps(s.project.ndi_out)));
  frame.repaint_after(delay);
  app.driver().next_repaint = delay;
}

// The show's events: a curtain toggle asked by a cue and the next song
// once one ended.
void serve_session_requests(App& app) {
  session::Session& s = app.session();
  const session::Session::ShowEvents events = s.take_show_events();
  if (events.curtain) s.toggle_screen_drop();
  if (events.song_ended) {
    const project::SongList& songs = s.project.show;
    if (songs.auto_next && songs.current + 1 < songs.items.size())
      app.documents().load_song(static_cast<std::size_t>(songs.current + 1), true);
  }
}

// After a caught error: the crash file first (the log may be what fails
// next), then the log line, the count and the toast; ImGui's window and
// style stacks are closed so the next frame starts clean.
void recover(App& app, Frame& frame, std::string_view where) {
  const std::string message = current_exception_text();
  platform::write_crash_report(fmt::format("recovered from an error in {}: {}", where, message), app.documents().config_dir());
  util::logger("tarnis::app")->error("recovered from an error in {}: {}", where, message);
  ++app.driver().caught_errors;
  app.notifier().notify(i18n::deferred(i18n::key("Đã tự xử lý một lỗi ({msg}) — app vẫn chạy tiếp."), i18n::arg("msg", message)));
  if (ImGui::GetCurrentContext() != nullptr) ImGui::ErrorCheckEndFrameRecover(log_imgui_recovery, nullptr);
  // The failed frame never reached its repaint request; without one the
  // window could wait for input before it tries again.
  ask_next_repaint(app, frame);
}

// Step 11: a received composition size different from the project's becomes
// the project's (the test pattern is made at the project's size, so it never
// counts).
void follow_real_comp_size(App& app) {
  session::Session& s = app.session();
  app.driver().real_comp_size = s.main_size;
  if (!app.driver().real_comp_size) return;
  if (std::holds_alternative<project::TestPattern>(s.project.source)) return;
  const auto [w, h] = clamp_comp_size(*app.driver().real_comp_size);
  if (s.project.comp_size == std::array<std::uint32_t, 2>{w, h}) return;
  s.project.comp_size = {w, h};
  if (app.documents().pixel_map_layout().automatic() && s.scene) {
    stage::auto_layout_comp(s.project, *s.scene);
    s.push_log(i18n::tr_format("Comp thật {w}×{h}: đã xếp lại pixel map tự động", i18n::arg("w", w),
                               i18n::arg("h", h)));
  }
  follow_screens(app, ScreenTouch::Picture);
}

}  // namespace

std::string window_title(const std::optional<std::filesystem::path>& own_file,
                         const std::optional<std::filesystem::path>& model_path) {
  std::string title(kProductName);
  const std::optional<std::filesystem::path>& named = own_file ? own_file : model_path;
  if (named) {
    title += " — ";
    title += shown_file_name(*named);
  }
  return title;
}

void App::ui(Frame& frame) {
  try {
    draw_frame(frame);
  } catch (...) {
    recover(*this, frame, "ui");
  }
}

void App::logic(Frame& frame) {
  try {
    // SDL2 reports no occlusion: minimised or hidden is the hidden state.
    if (!frame.minimized()) return;
    fonts().poll();
    documents().poll_jobs([&frame] { return frame.close_arrived(); });
    serve_session_requests(*this);
    // Closed: the loop ends after this tick; an export frame or a hidden
    // render would only hold the end.
    if (frame.close_arrived()) return;

    session::Session& s = session();
    const std::optional<float> output_fps = output_rate(enabled_output_fps(s.project.ndi_out));
    Outputs& out = outputs();
    if (out.export_job()) {
      // A running export goes on while minimised, one output frame per
      // tick as in drawn frames; only its window waits for the return.
      if (!out.export_between_samples()) s.poll_video_inputs();
      out.export_frame_step();
      if (output_fps) out.send_ndi_outputs();
      out.update_remote_streams();
      frame.repaint_after(Seconds{0.0});
      driver().next_repaint = Seconds{0.0};
      return;
    }
    if (output_fps) {
      out.send_ndi_outputs();
    } else if (!viewer_connected(*this)) {
      s.poll_video_inputs();
      frame.repaint_after(kIdleTick);
      driver().next_repaint = kIdleTick;
      return;
    }
    if (!s.model || driver().view_width < 2) {
      s.poll_video_inputs();
      frame.repaint_after(kIdleTick);
      driver().next_repaint = kIdleTick;
      return;
    }
    s.poll_video_inputs();
    const FrameParams params = frame_params(s.project.render, s.gpu_yield_wanted());
    const auto now_t = now();
    if (hidden_render_due(params.cap, driver().last_view_render, now_t)) {
      const float show_time = std::chrono::duration<float>(now_t - driver().last_view_update).count();
      if (s.update_and_render_view(camera(), driver().view_width, driver().view_height, show_time)) {
        driver().last_view_render = now_t;
        driver().new_view_frame = true;
      }
    }
    out.update_remote_streams();
    const Seconds delay(1.0 / static_cast<double>(hidden_rate(params.cap, output_fps)));
    frame.repaint_after(delay);
    driver().next_repaint = delay;
  } catch (...) {
    recover(*this, frame, "logic");
  }
}

void App::on_exit() { documents().save_state(true); }

void App::draw_frame(Frame& frame) {
  session::Session& s = session();

  // 1. A lost GPU ends the session: save once, then only the dialog. The
  // save takes the exit path, which writes the own file too, because the
  // dialog promises the project was saved and a dying driver may not wait.
  if (gpu_lost->load()) {
    if (!driver().saved_after_gpu_loss) {
      driver().saved_after_gpu_loss = true;  // first: a failing save is not retried every frame
      documents().save_state(true);
    }
    draw_gpu_lost(fonts().zoom(), relaunch, frame);
    frame.repaint_after(kIdleTick);
    driver().next_repaint = kIdleTick;
    return;
  }

  // 2.
  driver().frame_started = now();
  const auto started = driver().frame_started;

  // 3. Loads make frames slow for reasons the render scale cannot help.
  if (documents().work().pending_load || documents().work().rebuild_running || documents().work().rebuild_requested) wake_stats(driver().stats, started);

  // 4, 5. The show's events; the media server's watch is asked where its
  // answer is used.
  serve_session_requests(*this);

  // 6. Statistics of the interval the stage view measured last frame.
  const bool yielding = s.gpu_yield_wanted();
  const FrameParams params = frame_params(s.project.render, yielding);
  if (const std::optional<float> interval = std::exchange(driver().render_interval, std::nullopt)) {
    const float dt = std::max(*interval, 0.0001f);
    driver().smoothed_fps = 0.92f * driver().smoothed_fps + 0.08f / dt;
    std::optional<float> gpu_ms;
    if (const auto gpu = s.renderer().gpu_time_ms(); gpu && gpu->count > 0) gpu_ms = gpu->sum_ms;
    frame_stats(driver().stats, dt, gpu_ms, yielding || s.project.render.auto_res, params, started);
    if (driver().perf_log && driver().perf_log->record_frame(dt * 1000.0f, started)) {
      perf::PerfRow row;
      row.status = session::input_status_text(s.main_input);
      row.frames_shown = s.main_frames;
      row.src_fps = s.comp_rate;
      row.input_age_ms = s.comp_delay_ms;
      row.grab_ms = read_shared_f32(s.main_input);
      if (const remote::RemoteServer* server = outputs().remote_server()) {
        const std::vector<remote::RemoteClient> clients = server->clients();
        row.viewers = clients.size();
        for (const remote::RemoteClient& client : clients) {
          row.viewer_fps += client.fps;
          row.viewer_latency_ms += client.latency_ms;
        }
        const float count = static_cast<float>(std::max<std::size_t>(clients.size(), 1));
        row.viewer_fps /= count;
        row.viewer_latency_ms /= count;
      }
      row.gpu_fraction = driver().stats.gpu_valid ? driver().stats.gpu_load : 0.0f;
      row.res_scale = driver().stats.res_scale;
      driver().perf_log->write_row(row, started);
    }
  }

  // 7. Jobs; the Resolume file's re-read joins here (ResolumeLinkService::update_from_file).
  fonts().poll();
  documents().poll_jobs([&frame] { return frame.close_arrived(); });
  // A first build the close stopped left a model without its show: this
  // frame draws nothing more, and the window loop ends after it.
  if (frame.close_arrived()) return;
  resolume().update_from_file();

  // 8.
  documents().start_rebuild_when_wanted();

  // 9. A capped frame that will not render leaves the inputs for the frame
  // that will, so the GPU stays free for a media server on this machine.
  // An export frame part-way through its samples keeps the pictures its
  // first samples saw.
  const bool inputs_wait = (params.cap > 0.0f && !render_due(params.cap, driver().last_view_render, started) &&
                            driver().has_view_texture && !outputs_forward_a_comp(s.project.ndi_out)) ||
                           outputs().export_between_samples();
  if (!inputs_wait) s.poll_video_inputs();

  // 10.
  run_autotest_step(frame);

  // 11.
  follow_real_comp_size(*this);

  // 12. A copy: opening may start work that outlives the frame's input.
  const std::vector<std::filesystem::path> dropped(frame.dropped_files().begin(), frame.dropped_files().end());
  for (const std::filesystem::path& path : dropped) documents().open_path(path);

  // 13.
  driver().fullscreen_at_start = panels().fullscreen;
  handle_shortcuts(frame);

  // 14. The status bar and the top panel set their own heights; hidden
  // panels leave the view the whole window. The pixel-map and timeline
  // panels pass their sizes to the layout below.
  driver().status_bar_height = 0.0f;
  if (panels().panels_visible) {
    status_bar_->draw();
    status_bar_->draw_toast();
  }
  const ImGuiIO& io = ImGui::GetIO();
  AreaSizes sizes;
  sizes.status = driver().status_bar_height;
  // The top panel is drawn before the layout, so the layout takes the
  // height its rows needed this very frame.
  if (panels().panels_visible) {
    const float drawn_height = top_panel_->height() > 0.0f ? top_panel_->height() : first_top_panel_height();
    top_panel_->draw(AreaRect{0.0f, 0.0f, io.DisplaySize.x, std::min(drawn_height, io.DisplaySize.y)});
    sizes.top = top_panel_->height();
  }
  // Whoever set the width, the panel is drawn within its bounds.
  if (panels().panels_visible && left_panel().open)
    sizes.left = std::clamp(panels().sizes.left, kLeftPanelMin, kLeftPanelMax);
  if (panels().panels_visible && pixel_map_panel().open)
    sizes.compmap = std::clamp(panels().sizes.compmap, kCompmapMin, kCompmapMax);
  if (panels().panels_visible && outputs().show_timeline())
    sizes.timeline = std::clamp(panels().sizes.timeline, kTimelineMin, kTimelineMax);
  driver().layout = layout_areas(io.DisplaySize.x, io.DisplaySize.y, sizes);
  if (const std::optional<bool> full = std::exchange(fullscreen_request, std::nullopt)) frame.set_fullscreen(*full);
  // Collapsed, the panel still owns the strip that opens it again.
  if (panels().panels_visible) left_panel().draw(driver().layout.left);
  if (panels().panels_visible && pixel_map_panel().open) pixel_map_panel().draw(frame, driver().layout.compmap);
  if (panels().panels_visible && outputs().show_timeline()) {
    timeline_panel_->draw(driver().layout.timeline);
  } else if (const CameraTimelineState& playhead = outputs().camera_timeline(); playhead.drag_key) {
    // Hidden in the middle of a key drag: the drag ends as a release would,
    // so the keys are in order again.
    outputs().select_timeline_key(end_key_drag(s.project.timeline, playhead.selected_key));
  }

  // 15, 16: the export windows and the timeline clock join here.
  draw_export_windows(panels());
  // Closed while this frame ran: the window loop ends after it, so the slow
  // steps from here on (an export frame, the view's render, the outputs'
  // read-backs) would only hold the end.
  if (frame.close_arrived()) return;
  if (outputs().export_job()) {
    outputs().export_frame_step();
  } else {
    outputs().timeline_clock_step();
  }

  // 17.
  stage_view_->draw(frame, driver().layout.view);
  if (frame.close_arrived()) return;
  outputs().send_ndi_outputs();
  outputs().update_remote_streams();

  // 18, 19: the floating windows (the outputs', the viewer's, the picker,
  // the guide...), in the order App added them.
  panels().each(Panel::Place::Window, [](Panel& window) { window.draw(); });

  // 20.
  std::optional<std::filesystem::path> model_path;
  if (s.model) model_path = s.project.skp_path;
  std::string title = window_title(s.own_file, model_path);
  if (title != driver().title_shown) {
    frame.set_title(title);
    driver().title_shown = std::move(title);
  }

  // 21. Whole seconds: a frame a little short of 10 s waits for the next.
  if (s.model && now() - driver().last_autosave >= kAutosaveEvery) documents().save_state(false);

  // 22.
  ask_next_repaint(*this, frame);
}

}  // namespace tarnis::app
