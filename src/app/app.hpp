#pragma once
// The application object: the one `App` of the program. The window loop
// calls it once per frame (App::logic, then App::ui) and once at exit
// (App::on_exit).
//
// `App` is the shell (app/shell.hpp: the session, the shared state and the
// operations any panel may ask for) plus what only the frame needs: the
// frame driver, the keyboard shortcuts, the self-test runner and the list
// of panels. Its files:
//   app.cpp            construction and the GPU callbacks
//   frame_driver.cpp   App::ui, App::logic, App::draw_frame and the pacing
//   shortcuts.cpp      the keyboard shortcuts
//   autotest.cpp       the self-test runner and its commands
//
// A panel (tab, window, popup) is a class in its own header and source: it
// owns its state, is handed the shell by reference and draws itself. App
// names the panel classes here and holds one of each; only app.cpp, the
// frame driver and the panel's own tests include a panel's header.

#include <memory>

#include "app/shell.hpp"

namespace tarnis::app {

// ---- the panels (each declared in its own header)
class TagTab;  // app/tag_tab.hpp

// [A] LED Screens tab

// [B] pixel map and comps

// [C] Objects tab and the select-object popup
class ObjectsTab;  // app/objects_tab.hpp
class ObjectPicker;  // app/object_picker.hpp

// [D] Lights, Effects and detection

// [E] Songs, Audience, Cinematic, Render and Cameras tabs

// [F] windows: Resolume, WiFi, NDI, guide, export, timeline, GPU lost

// [G] frame chrome: top bar, toolbar, left panel, status bar, stage view, view tools


class App final : public Shell {
 public:
  // Builds the application in the fixed order (renderer, session, fonts,
  // style, channel, watchers, prefs, script, first document, crash notice,
  // panels, zoom, language). Fails only when the renderer cannot be built.
  static util::Result<std::unique_ptr<App>> new_(CreationContext context);
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // ---- frame entry points (frame_driver.cpp)
  // Work while the window is minimised: outputs, jobs, the show at their pace.
  void logic(Frame& frame);
  // One drawn frame, inside ImGui::NewFrame / ImGui::Render.
  void ui(Frame& frame);
  // The window is closing.
  void on_exit();
  void draw_frame(Frame& frame);
  void handle_shortcuts(Frame& frame);

  // ---- self-test (autotest.cpp)
  void run_autotest_step(Frame& frame);

  // ---- the panels (app_panels.cpp makes them and hands out the tabs)
  void draw_left_tab(LeftTab tab) override;
  TagTab& tag_tab() { return *tag_tab_; }

  // [A] LED Screens tab

  // [B] pixel map and comps

  // [C] Objects tab and the select-object popup
  ObjectsTab& objects_tab() { return *objects_tab_; }
  ObjectPicker& object_picker() { return *object_picker_; }
  void reset_object_search() override;
  // The "Chọn vật thể" window while a pick is shown (the frame's floating windows).
  void object_picker_window();

  // [D] Lights, Effects and detection

  // [E] Songs, Audience, Cinematic, Render and Cameras tabs

  // [F] windows: Resolume, WiFi, NDI, guide, export, timeline, GPU lost

  // [G] frame chrome: top bar, toolbar, left panel, status bar, stage view, view tools


 private:
  explicit App(std::pair<util::Sender<JobResult>, util::Receiver<JobResult>> jobs);

  std::unique_ptr<TagTab> tag_tab_;

  // [A] LED Screens tab

  // [B] pixel map and comps

  // [C] Objects tab and the select-object popup
  std::unique_ptr<ObjectsTab> objects_tab_;
  std::unique_ptr<ObjectPicker> object_picker_;

  // [D] Lights, Effects and detection

  // [E] Songs, Audience, Cinematic, Render and Cameras tabs

  // [F] windows: Resolume, WiFi, NDI, guide, export, timeline, GPU lost

  // [G] frame chrome: top bar, toolbar, left panel, status bar, stage view, view tools
};

}  // namespace tarnis::app
