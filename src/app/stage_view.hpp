#pragma once
// The central 3D view: a borderless window over everything the panels leave
// free, showing the picture the session renders into the renderer's output
// texture, with the view tools' window and overlays over it. The gizmo and
// the picks it starts are the shell's operations.

#include <functional>
#include <utility>

#include "app/layout.hpp"

namespace tarnis::session {
class Session;
}
namespace tarnis::project {
struct Camera;
}

namespace tarnis::app {

class Documents;
class EditShell;
class Frame;
class ObjectEditing;
class Outputs;
class ResolumeLinkService;
class ViewTools;
struct FrameDriver;
struct GizmoContext;
struct Panels;
struct ViewState;

class StageView {
 public:
  // What the view draws, steers and picks in; every reference outlives it.
  struct Context {
    session::Session& session;
    const Documents& documents;  // the empty state's failed open
    ObjectEditing& objects;
    const Outputs& outputs;  // a running export has the GPU
    // Whether the media server runs here (the GPU saver).
    const ResolumeLinkService& resolume;
    EditShell& edits;
    ViewState& view;
    FrameDriver& driver;
    project::Camera& camera;  // the view camera
    const Panels& panels;
    // The one camera flight to a camera (App::fly_to).
    std::function<void(const project::Camera&)> fly_to;
  };
  StageView(Context context, ViewTools& tools) : c_(std::move(context)), tools_(tools) {}
  // The central 3D view in `region` (points): flight, navigation, picks,
  // pacing, the picture and its texts.
  void draw(Frame& frame, const AreaRect& region);

 private:
  // The handles' view of the context.
  GizmoContext gizmo_context() const;

  Context c_;
  ViewTools& tools_;
};

}  // namespace tarnis::app
