#pragma once
// The Cameras tab: ready-made stage views, the turn about the stage centre,
// the lens, exact turns and positions of the view camera, and the project's
// saved views.

#include <cstddef>
#include <optional>

namespace tarnis::app {

class Shell;

class CamerasTab {
 public:
  explicit CamerasTab(Shell& shell) : shell_(shell) {}
  // The tab's contents, once per frame while it is the left panel's tab.
  void draw();

 private:
  void camera_preset_buttons();
  void camera_turn_section();
  void saved_view_row(std::size_t index, std::optional<std::size_t>& fly, std::optional<std::size_t>& remove);
  void save_view_row();

  Shell& shell_;
};

}  // namespace tarnis::app
