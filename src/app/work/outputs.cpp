// The outputs' construction: each part's state made empty, the running
// parts (the viewer's server, the NDI senders, an export) started later by
// their own calls.
#include "app/work/outputs.hpp"

#include "app/ndi_ui/ndi_out_slot.hpp"
#include "app/timeline_ui/export_state.hpp"
#include "app/timeline_ui/timeline_state.hpp"
#include "app/wifi_viewer.hpp"
#include "app/work/export_job.hpp"

namespace tarnis::app {

Outputs::Outputs(session::Session& session, Notifier& notifier, project::Camera& camera,
                 std::optional<CameraFlight>& flight, FrameDriver& driver)
    : session_(session),
      notifier_(notifier),
      camera_(camera),
      flight_(flight),
      driver_(driver),
      ndi_out_(std::make_unique<NdiOutState>()),
      wifi_(std::make_unique<WifiViewerState>()),
      camera_timeline_(std::make_unique<CameraTimelineState>()),
      export_state_(std::make_unique<ExportState>()) {}

Outputs::~Outputs() = default;

}  // namespace tarnis::app
