#pragma once
// The move, turn and scale handles over the selected objects in the view.

namespace tarnis::app {

class Shell;

// The input pass (draw false) answers whether the handles took the pointer;
// the paint pass (draw true) draws them.
bool gizmo(Shell& shell, bool draw);

}  // namespace tarnis::app
