#pragma once
// The services' private state, for tests and benchmarks that stage it the
// way a worker's answer or an earlier user step would have left it (a
// dialog held open, a rebuild asked, a load in flight). The services name
// these structs their friends; nothing in the program reaches them.
//
//   test::staged_work(app).dialog_open = true;   // as an open dialog leaves it

#include <optional>

#include "app/app.hpp"
#include "app/work/documents.hpp"
#include "app/work/object_editing.hpp"
#include "app/work/outputs.hpp"
#include "app/ndi_ui/ndi_out_slot.hpp"
#include "app/timeline_ui/export_state.hpp"
#include "app/timeline_ui/timeline_state.hpp"
#include "app/wifi_viewer.hpp"

namespace tarnis::app {

struct DocumentsTestAccess {
  static Work& work(Documents& documents) { return documents.work_; }
};

struct OutputsTestAccess {
  static CameraTimelineState& camera_timeline(Outputs& outputs) { return *outputs.camera_timeline_; }
  static ExportState& export_state(Outputs& outputs) { return *outputs.export_state_; }
  static NdiOutState& ndi_out(Outputs& outputs) { return *outputs.ndi_out_; }
  static WifiViewerState& wifi(Outputs& outputs) { return *outputs.wifi_; }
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
inline app::Work& staged_work(app::App& app) { return staged_work(app.documents()); }
inline app::CameraTimelineState& staged_timeline(app::App& app) {
  return app::OutputsTestAccess::camera_timeline(app.outputs());
}
inline app::ExportState& staged_export(app::App& app) { return app::OutputsTestAccess::export_state(app.outputs()); }
inline app::NdiOutState& staged_ndi_out(app::App& app) { return app::OutputsTestAccess::ndi_out(app.outputs()); }
inline app::WifiViewerState& staged_wifi(app::App& app) { return app::OutputsTestAccess::wifi(app.outputs()); }
inline app::ObjectEditor& staged_editor(app::App& app) { return app::ObjectEditingTestAccess::editor(app.objects()); }
// As a select-object pick leaves it.
inline std::optional<app::PickTarget>& staged_pick(app::App& app) {
  return app::ObjectEditingTestAccess::pick_target(app.objects());
}

}  // namespace tarnis::test
