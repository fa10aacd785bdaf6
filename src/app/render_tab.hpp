#pragma once
// The Render tab: the everyday look (LED screens, materials, environment
// light), the speed-ups and the GPU saver for sharing the machine with a
// media server.

#include "app/panel.hpp"

namespace tarnis::app {

class Shell;

class RenderTab : public Panel {
 public:
  explicit RenderTab(Shell& shell) : Panel("render", LeftTab::Render), shell_(shell) {}
  // The tab's contents, once per frame while it is the left panel's tab.
  void draw() override;

 private:
  // The "Nền:", "Khói:" and "Đèn:" colour buttons in one row.
  void render_env_colors();
  // The "Nhường GPU:" row: when the program yields the graphics card.
  void gpu_saver_combo();
  // The "fps khi nhường:" row.
  void saver_fps_row();
  // The "Giới hạn fps:" row.
  void fps_cap_row();

  Shell& shell_;
};

}  // namespace tarnis::app
