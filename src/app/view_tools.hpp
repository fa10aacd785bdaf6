#pragma once
// The view tools over the stage view: the tape measure, the lux map with
// its legend and the fixture labels. The stage view calls in for the small
// window of switches, the measure clicks and the overlays; the self-test
// runner drives the same tools through run_tool_command. The rules they
// follow (projection, texts, label places, the legend's ramp) are in
// tools_ui.hpp.

#include <cstdint>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "app/navigation.hpp"

namespace tarnis::project {
struct Camera;
}  // namespace tarnis::project
namespace tarnis::session {
class Session;
}  // namespace tarnis::session

namespace tarnis::app {

struct FrameDriver;  // app/shell_records.hpp
class Painter;

// The view tools' switches and the tape measure's points (world metres);
// none of it is saved.
struct ViewToolsState {
  bool measure_on = false;
  std::vector<glm::vec3> measure_points;
  bool lux_on = false;
  bool labels_on = false;
};

class ViewTools {
 public:
  // `camera` is the view camera; `driver` gives the view's rendered size.
  ViewTools(session::Session& session, const project::Camera& camera, const FrameDriver& driver)
      : session_(session), camera_(camera), driver_(driver) {}
  // The "view_tools" window with its top-left corner at `top_left`
  // (points), over the view.
  void draw(glm::vec2 top_left);
  // The tools' overlays over view rectangle `rect`, in the order measure,
  // labels, legend (a model is loaded).
  void paint(Painter& paint, const ViewRect& rect) const;
  // Picks pixel `pixel` of a w x h render of the view camera and appends
  // the hit point to the measured points; with `restart` a list already
  // holding two points is emptied first. False when nothing was hit.
  bool add_measure_point(ViewPixel pixel, std::uint32_t w, std::uint32_t h, bool restart);
  // The self-test "tool" command's argument text.
  void run_tool_command(std::string_view arg);
  // The switches and the measured points (the stage view and tests read
  // and set them).
  ViewToolsState& state() { return state_; }

 private:
  // The window's contents: the three switches.
  void row();

  session::Session& session_;
  const project::Camera& camera_;
  const FrameDriver& driver_;
  ViewToolsState state_;
};

}  // namespace tarnis::app
