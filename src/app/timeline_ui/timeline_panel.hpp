#pragma once
// The camera timeline panel: the bottom "timeline" panel with its bar of
// controls (play, keys, loop, length, the export windows) and the strip
// under it, where keys are picked, dragged and flown to and the playhead is
// scrubbed. The playhead and the key choice are the outputs'
// (CameraTimelineState), which the clock and the export share.

#include <functional>
#include <utility>

#include "app/layout.hpp"
#include "app/timeline_ui/kept_drawing.hpp"
#include "app/timeline_ui/timeline_rules.hpp"
// The playhead's state, for the files that still reach it through this header.
#include "app/timeline_ui/timeline_state.hpp"

namespace tarnis::project {
struct Camera;
}
namespace tarnis::session {
class Session;
}

namespace tarnis::app {

class Outputs;
struct Panels;
class WrapRow;

class TimelinePanel {
 public:
  // What the panel works on; every reference outlives it.
  struct Context {
    session::Session& session;
    // The playhead, the clock and the seeks.
    Outputs& outputs;
    // The panel's height and the export windows its buttons open.
    Panels& panels;
    // The view camera a new key takes.
    const project::Camera& camera;
    // Starts the view's flight to a key double-clicked on the strip.
    std::function<void(const project::Camera&)> fly_to;
  };
  explicit TimelinePanel(Context context) : c_(std::move(context)) {}
  // The bottom "timeline" panel in `region`, with its resize edge.
  void draw(const AreaRect& region);

 private:
  // The panel's body: the bar as a wrapping row, then the strip.
  void body();
  void bar();
  // Delete, update and ease of the selected key.
  void key_editor(WrapRow& row);
  // The strip's painting and its clicks, drags and double clicks.
  void strip_area();

  Context c_;
  // The strip's shapes, kept while the keys, the song and the strip's place
  // stay the same, and as drawn while the selection stays too.
  StripShapesCache strip_shapes_;
  KeptDrawing strip_drawing_;
};

}  // namespace tarnis::app
