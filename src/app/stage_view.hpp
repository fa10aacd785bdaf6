#pragma once
// The central 3D view: a borderless window over everything the panels leave
// free, showing the picture the session renders into the renderer's output
// texture, with the view tools' window and overlays over it. The gizmo and
// the picks it starts are the shell's operations.

#include "app/layout.hpp"

namespace tarnis::app {

class Shell;
class Frame;
class ViewTools;

class StageView {
 public:
  StageView(Shell& shell, ViewTools& tools) : shell_(shell), tools_(tools) {}
  // The central 3D view in `region` (points): flight, navigation, picks,
  // pacing, the picture and its texts.
  void draw(Frame& frame, const AreaRect& region);

 private:
  Shell& shell_;
  ViewTools& tools_;
};

}  // namespace tarnis::app
