#pragma once
// The "🎬 Render" tab: render quality, the ready-made looks, and the
// cinematic settings (AO and fog, haze clouds and wind, beams, lasers, lens
// and tone effects).

#include "app/panel.hpp"

namespace tarnis::session {
class Session;
}  // namespace tarnis::session

namespace tarnis::app {

class CinematicTab : public Panel {
 public:
  explicit CinematicTab(session::Session& session) : Panel("cinematic", LeftTab::Cinematic), session_(session) {}
  // The tab's contents, once per frame while it is the left panel's tab.
  void draw() override;

 private:
  // "Kiểu có sẵn:" and one button per ready-made look.
  void look_presets_row();

  session::Session& session_;
};

}  // namespace tarnis::app
