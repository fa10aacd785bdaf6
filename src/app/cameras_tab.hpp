#pragma once
// The Cameras tab: ready-made stage views, the turn about the stage centre,
// the lens, exact turns and positions of the view camera, and the project's
// saved views.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "app/panel.hpp"

namespace tarnis::project {
struct Camera;
}  // namespace tarnis::project
namespace tarnis::session {
class Session;
}  // namespace tarnis::session

namespace tarnis::app {

struct ViewState;  // app/shell_records.hpp

class CamerasTab : public Panel {
 public:
  // Starts the one camera flight from the view camera to its argument.
  using FlyTo = std::function<void(const project::Camera&)>;

  // `camera` is the view camera; `view` holds the shared turn step and the
  // flight an exact turn stops.
  CamerasTab(session::Session& session, project::Camera& camera, ViewState& view, FlyTo fly_to)
      : Panel("cameras", LeftTab::Cameras), session_(session), camera_(camera), view_(view),
        fly_to_(std::move(fly_to)) {}
  // The tab's contents, once per frame while it is the left panel's tab.
  void draw() override;
  // The name typed for the next saved view.
  const std::string& new_view_name() const { return new_view_name_; }

 private:
  void camera_preset_buttons();
  void camera_turn_section();
  void saved_view_row(std::size_t index, std::optional<std::size_t>& fly, std::optional<std::size_t>& remove);
  void save_view_row();

  session::Session& session_;
  project::Camera& camera_;
  ViewState& view_;
  FlyTo fly_to_;
  std::string new_view_name_;
};

}  // namespace tarnis::app
