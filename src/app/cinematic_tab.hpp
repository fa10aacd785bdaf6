#pragma once
// The "🎬 Render" tab: render quality, the ready-made looks, and the
// cinematic settings (AO and fog, haze clouds and wind, beams, lasers, lens
// and tone effects).

namespace tarnis::app {

class Shell;

class CinematicTab {
 public:
  explicit CinematicTab(Shell& shell) : shell_(shell) {}
  // The tab's contents, once per frame while it is the left panel's tab.
  void draw();

 private:
  // "Kiểu có sẵn:" and one button per ready-made look.
  void look_presets_row();

  Shell& shell_;
};

}  // namespace tarnis::app
