#pragma once
// The Cameras tab: ready-made stage views, the turn about the stage centre,
// the lens, exact turns and positions of the view camera, and the project's
// saved views.

#include <cstddef>
#include <optional>
#include <string>

#include "app/panel.hpp"

namespace tarnis::app {

class Shell;

class CamerasTab : public Panel {
 public:
  explicit CamerasTab(Shell& shell) : Panel("cameras", LeftTab::Cameras), shell_(shell) {}
  // The tab's contents, once per frame while it is the left panel's tab.
  void draw() override;
  // The name typed for the next saved view.
  const std::string& new_view_name() const { return new_view_name_; }

 private:
  void camera_preset_buttons();
  void camera_turn_section();
  void saved_view_row(std::size_t index, std::optional<std::size_t>& fly, std::optional<std::size_t>& remove);
  void save_view_row();

  Shell& shell_;
  std::string new_view_name_;
};

// "Bước" and the chips 1°, 5°, 15°, 45°, 90° bound to `step` (degrees);
// the turn rows of the Cameras, Objects and LED Screens tabs share it.
void turn_step_row(float& step);

}  // namespace tarnis::app
