#pragma once
// The services' private state, for tests and benchmarks that stage it the
// way a worker's answer or an earlier user step would have left it (a
// dialog held open, a rebuild asked, a load in flight). The services name
// these structs their friends; nothing in the program reaches them.
//
//   test::staged_work(app).dialog_open = true;   // as an open dialog leaves it

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/font_loader.hpp"
#include "app/work/documents.hpp"
#include "app/work/object_editing.hpp"
#include "app/work/outputs.hpp"
#include "app/work/resolume_link.hpp"
#include "app/ndi_ui/ndi_out_slot.hpp"
#include "app/timeline_ui/export_state.hpp"
#include "app/timeline_ui/timeline_state.hpp"
#include "app/wifi_viewer.hpp"

namespace tarnis::app {

struct DocumentsTestAccess {
  static Work& work(Documents& documents) { return documents.work_; }
  static project::AppPrefs& prefs(Documents& documents) { return documents.prefs_; }
  static const util::Sender<JobResult>& job_tx(Documents& documents) { return documents.context_.job_tx(); }
  static SaveWriter& saves(Documents& documents) { return documents.saves_; }
};

struct FontsTestAccess {
  static float& zoom(Fonts& fonts) { return fonts.zoom_; }
  static std::filesystem::path& root(Fonts& fonts) { return fonts.root_; }
  static std::uint64_t& started(Fonts& fonts) { return fonts.started_; }
  static std::vector<platform::Worker>& loaders(Fonts& fonts) { return fonts.loaders_; }
};

struct ResolumeLinkTestAccess {
  static ResolumeLink& link(ResolumeLinkService& service) { return service.link_; }
};

struct AppTestAccess {
  static std::string& adapter_text(App& app) { return app.adapter_text; }
  static const std::shared_ptr<gpu::Texture>& logo_texture(App& app) { return app.logo_texture; }
  static std::function<void()>& relaunch(App& app) { return app.relaunch; }
  static std::atomic<bool>& gpu_lost(App& app) { return *app.gpu_lost; }
  static std::optional<std::string>& reveal_light_type(App& app) { return app.reveal_light_type; }
};

struct OutputsTestAccess {
  static CameraTimelineState& camera_timeline(Outputs& outputs) { return *outputs.camera_timeline_; }
  static ExportState& export_state(Outputs& outputs) { return *outputs.export_state_; }
  static NdiOutState& ndi_out(Outputs& outputs) { return *outputs.ndi_out_; }
  static WifiViewerState& wifi(Outputs& outputs) { return *outputs.wifi_; }
  static remote::RemoteServer* remote_server(Outputs& outputs) {
    return outputs.remote_server_ ? &*outputs.remote_server_ : nullptr;
  }
};

struct ObjectEditingTestAccess {
  static ObjectEditor& editor(ObjectEditing& editing) { return editing.editor_; }
  static std::optional<PickTarget>& pick_target(ObjectEditing& editing) { return editing.pick_target_; }
};

}  // namespace tarnis::app

namespace tarnis::session {

struct SessionTestAccess {
  static void raise(Session& session, const Session::ShowEvents& events) { session.show_events_ = events; }
};

}  // namespace tarnis::session

namespace tarnis::test {

// As the show's update raises them: a cue's curtain, the song's end.
inline void raise_show_events(session::Session& session, const session::Session::ShowEvents& events) {
  session::SessionTestAccess::raise(session, events);
}

inline app::Work& staged_work(app::Documents& documents) { return app::DocumentsTestAccess::work(documents); }
// As a worker answers: on the job channel, taken by the next poll_jobs.
inline void post_answer(app::Documents& documents, app::JobResult answer) {
  app::DocumentsTestAccess::job_tx(documents).send(std::move(answer));
}
// Returns once the autosave's writer has finished the save it is writing.
inline void wait_for_autosave(app::Documents& documents) { app::DocumentsTestAccess::saves(documents).wait(); }
inline project::AppPrefs& staged_prefs(app::App& app) { return app::DocumentsTestAccess::prefs(app.documents()); }
// The interface zoom, as a preference read at the start leaves it (no
// loader is started).
inline float& staged_zoom(app::App& app) { return app::FontsTestAccess::zoom(app.fonts()); }
// Where the fonts' loaders look for the system's font folders.
inline std::filesystem::path& staged_font_root(app::App& app) { return app::FontsTestAccess::root(app.fonts()); }
// The generation of the newest loader, as a loader's start advances it.
inline std::uint64_t& staged_font_generation(app::App& app) { return app::FontsTestAccess::started(app.fonts()); }
// The fonts' loader threads not yet reaped.
inline std::vector<platform::Worker>& staged_font_loaders(app::App& app) {
  return app::FontsTestAccess::loaders(app.fonts());
}
inline app::ResolumeLink& staged_link(app::App& app) { return app::ResolumeLinkTestAccess::link(app.resolume()); }
// What App's construction fills in and hands to the panels.
inline std::string& staged_adapter_text(app::App& app) { return app::AppTestAccess::adapter_text(app); }
inline const std::shared_ptr<gpu::Texture>& logo_texture(app::App& app) {
  return app::AppTestAccess::logo_texture(app);
}
inline std::function<void()>& staged_relaunch(app::App& app) { return app::AppTestAccess::relaunch(app); }
// As a context reset leaves it, without the log line of the real report.
inline void stage_device_lost(app::App& app) { app::AppTestAccess::gpu_lost(app).store(true); }
// As the select-object popup's light button leaves it for the Lights tab.
inline std::optional<std::string>& staged_reveal(app::App& app) { return app::AppTestAccess::reveal_light_type(app); }
inline app::Work& staged_work(app::App& app) { return staged_work(app.documents()); }
inline app::CameraTimelineState& staged_timeline(app::App& app) {
  return app::OutputsTestAccess::camera_timeline(app.outputs());
}
inline app::ExportState& staged_export(app::App& app) { return app::OutputsTestAccess::export_state(app.outputs()); }
inline app::NdiOutState& staged_ndi_out(app::App& app) { return app::OutputsTestAccess::ndi_out(app.outputs()); }
inline app::WifiViewerState& staged_wifi(app::App& app) { return app::OutputsTestAccess::wifi(app.outputs()); }
// The running viewer server (null while viewing is off), whose client table
// a test fills as viewers that never connect would.
inline remote::RemoteServer* staged_remote_server(app::App& app) {
  return app::OutputsTestAccess::remote_server(app.outputs());
}
inline app::ObjectEditor& staged_editor(app::App& app) { return app::ObjectEditingTestAccess::editor(app.objects()); }
// As a select-object pick leaves it.
inline std::optional<app::PickTarget>& staged_pick(app::App& app) {
  return app::ObjectEditingTestAccess::pick_target(app.objects());
}

}  // namespace tarnis::test
