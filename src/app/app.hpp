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

// [D] Lights, Effects and detection

// [E] Songs, Audience, Cinematic, Render and Cameras tabs

// [F] windows: Resolume, WiFi, NDI, guide, export, timeline, GPU lost

// [G] frame chrome: top bar, toolbar, left panel, status bar, stage view, view tools
class TopPanel;      // app/top_panel.hpp
class QuickToolbar;  // app/quick_toolbar.hpp
class LeftPanel;     // app/left_panel.hpp
class StatusBar;     // app/status_bar.hpp
class StageView;     // app/stage_view.hpp
class ViewTools;     // app/view_tools.hpp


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

  // [D] Lights, Effects and detection

  // [E] Songs, Audience, Cinematic, Render and Cameras tabs

  // [F] windows: Resolume, WiFi, NDI, guide, export, timeline, GPU lost

  // [G] frame chrome: top bar, toolbar, left panel, status bar, stage view, view tools
  TopPanel& top_panel() { return *top_panel_; }
  QuickToolbar& quick_toolbar() { return *quick_toolbar_; }
  LeftPanel& left_panel() { return *left_panel_; }
  // The self-test's "tool" command reaches the view tools here.
  ViewTools& view_tools() { return *view_tools_; }


 private:
  explicit App(std::pair<util::Sender<JobResult>, util::Receiver<JobResult>> jobs);

  std::unique_ptr<TagTab> tag_tab_;

  // [A] LED Screens tab

  // [B] pixel map and comps

  // [C] Objects tab and the select-object popup

  // [D] Lights, Effects and detection

  // [E] Songs, Audience, Cinematic, Render and Cameras tabs

  // [F] windows: Resolume, WiFi, NDI, guide, export, timeline, GPU lost

  // [G] frame chrome: top bar, toolbar, left panel, status bar, stage view, view tools
  std::unique_ptr<QuickToolbar> quick_toolbar_;
  std::unique_ptr<TopPanel> top_panel_;
  std::unique_ptr<LeftPanel> left_panel_;
  std::unique_ptr<StatusBar> status_bar_;
  std::unique_ptr<ViewTools> view_tools_;
  std::unique_ptr<StageView> stage_view_;
};

}  // namespace tarnis::app
