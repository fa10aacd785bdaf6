#pragma once
// The interface state several panels, the frame driver and the self-test
// share: the panel list and what the frame shows of it, the central view's
// own state and the frame driver's clocks. A panel that reads one of these
// takes that record by reference instead of the whole shell.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/frame_stats.hpp"
#include "app/layout.hpp"
#include "app/navigation.hpp"
#include "app/panel.hpp"
#include "perf/perf_log.hpp"
#include "render/gui_bridge.hpp"

namespace tarnis::render::gpu {
class Texture;
}

namespace tarnis::app {

class LeftPanel;  // app/left_panel.hpp

// What the LED Screens tab, the pixel map and the panels that pick a
// screen share.
struct ScreenMapState {
  std::optional<std::size_t> selected_screen;
  // The comp the pixel map shows: 0 the main comp, k extra comp k.
  std::uint32_t pixel_map_comp = 0;
  // The LED map: clicking a region on the pixel map assigns it to the
  // selected screen.
  bool map_assign_mode = false;
  // The LED map's picture as the pixel map's texture ("ledmap"), and the
  // path it was read from.
  std::shared_ptr<render::gpu::Texture> map_picture_texture;
  std::optional<std::filesystem::path> map_picture_path;
};

// The panels (app/panel.hpp: each keeps its own open flag; App adds them)
// and what the frame shows of them.
struct Panels : PanelList {
  bool panels_visible = true;
  bool fullscreen = false;
  LeftTab left_tab = LeftTab::LedScreens;
  PanelSizes sizes;  // the resizable panels

  // Switches to `tab` and shows the panels and the left panel; the tab's
  // contents are its panel's (tab(tab)).
  void show_tab(LeftTab tab) {
    left_tab = tab;
    panels_visible = true;
    set_open<LeftPanel>(true);
  }
};

// The central view's own state: the flight, the texture ImGui paints, the
// pointer gestures that span frames and the Cameras tab's inputs.
struct ViewState {
  std::optional<CameraFlight> flight;
  // The renderer's output as the GUI's texture, and the renderer's target
  // generation when it was taken; taken again only when the view size or
  // the generation changes.
  render::GuiTexture texture = 0;
  std::uint64_t texture_source = 0;
  std::uint64_t texture_takes = 0;  // how often it was taken (tests, benchmarks)
  // The next click places custom performer `placing_index`.
  bool placing_performer = false;
  std::size_t placing_index = 0;
  TouchTracker touch;
  bool double_press = false;  // ImGui saw a double-click press on the view
  // The rectangle the view took this frame, points.
  AreaRect rect;
  // Shared by the turn buttons of the Cameras, Objects and LED Screens
  // tabs; degrees, not saved.
  float turn_step = 15.0f;
};

// The per-frame driver's clocks and the central view's bookkeeping.
struct FrameDriver {
  using TimePoint = std::chrono::steady_clock::time_point;
  bool saved_after_gpu_loss = false;
  TimePoint frame_started{};
  TimePoint last_view_render{};  // written by the stage view and the frame driver
  TimePoint last_view_update{};  // time base of the view's update interval
  std::optional<float> render_interval;  // seconds between the last two renders; taken once per frame
  float smoothed_fps = 0.0f;
  bool new_view_frame = false;
  std::uint32_t view_width = 0;  // pixel size of the central view
  std::uint32_t view_height = 0;
  bool has_view_texture = false;  // the view has been rendered at least once
  std::optional<std::pair<std::uint32_t, std::uint32_t>> real_comp_size;
  std::string title_shown;
  TimePoint last_autosave{};
  std::uint32_t caught_errors = 0;
  FrameStats stats;
  std::optional<float> fixed_view_scale;  // CreationContext::view_scale
  std::optional<perf::PerfLog> perf_log;
  std::chrono::duration<double> next_repaint{0.0};  // the last repaint delay asked for (tests read it)
  // Full screen as the frame began: Escape leaves full screen in the
  // shortcuts, before the stage view reads its own Escape.
  bool fullscreen_at_start = false;
  // Height in pixels of the bottom status bar drawn this frame (0 when the
  // panels are hidden): the central view fills the rest of the window.
  float status_bar_height = 0.0f;
  // This frame's panel areas, points.
  AreaLayout layout;
};

}  // namespace tarnis::app
