#pragma once
// The Render tab: the everyday look (LED screens, materials, environment
// light), the speed-ups and the GPU saver for sharing the machine with a
// media server.

#include "app/panel.hpp"

namespace tarnis::session {
class Session;
}  // namespace tarnis::session

namespace tarnis::app {

class EditShell;
class ResolumeLinkService;

class RenderTab : public Panel {
 public:
  // `resolume` says whether the media server runs on this machine.
  RenderTab(session::Session& session, EditShell& edits, const ResolumeLinkService& resolume)
      : Panel("render", LeftTab::Render), session_(session), edits_(edits), resolume_(resolume) {}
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

  session::Session& session_;
  EditShell& edits_;
  const ResolumeLinkService& resolume_;
};

}  // namespace tarnis::app
