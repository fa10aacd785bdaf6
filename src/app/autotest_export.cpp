// The self-test's commands for the camera timeline and the export, the
// phone viewer and the Resolume link: each calls the operation the
// interface's own control calls.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/autotest_args.hpp"
#include "app/autotest_command_list.hpp"
#include "app/autotest_matchers.hpp"
#include "app/resolume_ui/link_state.hpp"
#include "app/timeline_ui/export_state.hpp"
#include "app/timeline_ui/export_windows.hpp"
#include "app/timeline_ui/timeline_state.hpp"
#include "app/work/outputs.hpp"
#include "app/work/resolume_link.hpp"
#include "remote/server.hpp"
#include "util/log.hpp"

namespace tarnis::app {

namespace {

// Shared by the commands below that report a failure or the viewer's addresses.
std::shared_ptr<spdlog::logger> app_log() { return util::logger("tarnis::app"); }

// How long an export may take before the script goes on without it.
constexpr auto kExportDeadline = std::chrono::seconds(7200);

}  // namespace

namespace autotest_cmd {

// ---- timeline

void tlopen(const CommandCall& call) { call.app.outputs().set_timeline_shown(unless_off(call.arg)); }

// Both windows are set on every call, so at most one of them is open afterwards, and any word
// other than `video` or `still`, or no word at all, closes both.
void tlwin(const CommandCall& call) {
  call.app.panels().set_open<VideoExportWindow>(call.arg == "video");
  call.app.panels().set_open<StillExportWindow>(call.arg == "still");
}

// The key takes the camera as it stands at this step, so a script moves the camera first and sets
// the key after it.
void tlkey(const CommandCall& call) {
  call.app.session().project.timeline.set_key(arg_finite(call.arg, 0), call.app.camera());
}

// Only the keys go; the loop range and the export settings kept in the same timeline stay as they
// are.
void tlclear(const CommandCall& call) { call.app.session().project.timeline.keys.clear(); }

// Giving a range also turns the loop on: `tlrange 2 8` loops from 2 to 8. A number that is not
// finite is stored as 0.
void tlrange(const CommandCall& call) {
  project::Timeline& timeline = call.app.session().project.timeline;
  timeline.loop_on = true;
  timeline.loop_in = arg_finite(call.arg, 0);
  timeline.loop_out = arg_finite(call.arg, 1);
}

void tlseek(const CommandCall& call) { call.app.outputs().place_playhead(arg_finite(call.arg, 0)); }

// ---- export

// The values go into the settings the export windows edit; the export's own
// checks bound them before anything is allocated.
void export_(const CommandCall& call) {
  App& app = call.app;
  const ExportWords words = export_words(call.arg);
  std::optional<std::string> failed;
  if (words.still) {
    // Works on a copy of the current settings, so a field that no script word covers keeps its
    // value, and hands the whole set back before the start: start_export itself is given only the
    // kind, the format and the path.
    Outputs::StillSettings still = app.outputs().export_state().still_settings;
    still.width = words.width;
    still.height = words.height;
    still.samples = words.samples;
    still.long_exposure = words.long_exposure;
    still.exposure_time = words.exposure_time;
    // The number comes from the file extension in export_words (0 to 3) and is cast straight to
    // the enumeration, so the two orders have to agree.
    still.format = static_cast<Outputs::StillFormat>(words.still_format);
    app.outputs().set_still_settings(still);
    failed = app.outputs().start_export(true, words.still_format, words.path);
  } else {
    // A reference into the project: unlike the still settings, these values are written in place
    // and stay in the timeline after the export.
    project::ExportSettings& video = app.session().project.timeline.export_;
    video.width = words.width;
    video.height = words.height;
    video.fps = words.fps;
    video.samples = words.samples;
    video.shutter_deg = words.shutter_deg;
    video.format = words.format;
    failed = app.outputs().start_export(false, static_cast<std::uint8_t>(words.format), words.path);
  }
  // A failed start is only logged and the wait begins all the same; the script then goes on when
  // the wait's own condition holds or the deadline passes.
  if (failed) app_log()->error("autotest export: {}", *failed);
  start_wait(call.state, "export", call.now, kExportDeadline);
}

// Replaces the wait that `export` set itself, so the full deadline counts again from this step.
void waitexport(const CommandCall& call) { start_wait(call.state, "export", call.now, kExportDeadline); }

// ---- phone viewer

void remote(const CommandCall& call) {
  App& app = call.app;
  project::RemoteSettings& settings = app.session().project.remote;
  const std::string_view sub = word_at(call.arg, 0);
  const std::vector<std::string_view> words = split_words(call.arg);
  if (sub == "on") {
    // The key is stored before the server is started; without a second word the project keeps the
    // token it has.
    if (words.size() > 1) settings.token = std::string(words[1]);
    // A server already running is kept, so a second `remote on` starts nothing and only logs the
    // addresses again.
    if (!app.outputs().remote_server()) app.outputs().start_remote_server();
    // The server is asked for once more because the start may have left none. The level test
    // spares building the list when it would not be logged.
    if (app.outputs().remote_server() && app_log()->should_log(spdlog::level::info)) {
      // The access key is a secret: logs and CI output show it masked.
      std::vector<std::string> urls;
      for (const remote::ViewerUrl& url : remote::viewer_urls(*app.outputs().remote_server())) {
        urls.push_back(mask_access_key(url.second));
      }
      app_log()->info("remote: {}", urls);
    }
  } else if (sub == "off") {
    app.outputs().stop_remote_server();
  } else if (sub == "window") {
    app.panels().set_open<WifiWindow>(unless_off(word_at(call.arg, 1)));
  } else if (sub == "control") {
    // Only the exact word `on` allows control; any other word, or none, withdraws it. The project
    // and the outputs are given the same value.
    settings.allow_control = word_at(call.arg, 1) == "on";
    app.outputs().allow_viewer_control(settings.allow_control);
  }
}

// ---- Resolume

void importxml(const CommandCall& call) {
  App& app = call.app;
  app.documents().pixel_map_layout().placed_by_hand();
  // The window opens only when import_xml reports success; the layout call above is made either
  // way.
  if (app.resolume().import_xml(std::filesystem::path(std::string(call.arg)))) app.panels().set_open<ResolumeWindow>(true);
}

void applyxml(const CommandCall& call) {
  App& app = call.app;
  if (!app.resolume().link().setup) return;
  // Any argument containing `out` counts, so `out` and `output` do the same. The choice has to be
  // made before apply_links runs.
  app.resolume().set_from_output(call.arg.find("out") != std::string_view::npos);
  app.resolume().apply_links();
}

void resolume(const CommandCall& call) {
  App& app = call.app;
  if (call.arg == "auto") {
    app.resolume().find_and_import();
    return;
  }
  // This runs for every argument but `auto`. With a path, that file is imported after it; without
  // one, this is all the command does.
  app.resolume().reimport_xml();
  if (!call.arg.empty()) app.resolume().import_xml(std::filesystem::path(std::string(call.arg)));
}

}  // namespace autotest_cmd

}  // namespace tarnis::app
