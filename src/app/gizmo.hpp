#pragma once
// The move, turn and scale handles over the selected objects in the view.

namespace tarnis::session {
class Session;
}
namespace tarnis::project {
struct Camera;
}

namespace tarnis::app {

class EditShell;
class ObjectEditing;
struct FrameDriver;
struct ViewState;

// What the handles work on; every reference outlives the call.
struct GizmoContext {
  session::Session& session;
  // The selection, the gizmo mode and the running drag.
  ObjectEditing& objects;
  EditShell& edits;  // the finished drag's edit
  const ViewState& view;
  const FrameDriver& driver;  // the view's pixel size
  const project::Camera& camera;
};

// The input pass (draw false) answers whether the handles took the pointer;
// the paint pass (draw true) draws them.
bool gizmo(const GizmoContext& c, bool draw);

}  // namespace tarnis::app
