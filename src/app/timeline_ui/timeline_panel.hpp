#pragma once
// The camera timeline panel: the bottom "timeline" panel with its bar of
// controls (play, keys, loop, length, the export windows) and the strip
// under it, where keys are picked, dragged and flown to and the playhead is
// scrubbed. The playhead and the key choice are the shell's
// (CameraTimelineState), which the clock and the export share.

#include "app/layout.hpp"
// The playhead's state, for the files that still reach it through this header.
#include "app/timeline_ui/timeline_state.hpp"

namespace tarnis::app {

class Shell;
class WrapRow;

class TimelinePanel {
 public:
  explicit TimelinePanel(Shell& shell) : shell_(shell) {}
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

  Shell& shell_;
};

}  // namespace tarnis::app
