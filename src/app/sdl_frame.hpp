#pragma once
// The real window: one SDL2 window with an OpenGL 4.5 core context, Dear
// ImGui's SDL2 and OpenGL3 back ends, and the loop that drives the App.
//
// SdlFrame is the window as one frame sees it (app/frame.hpp): the loop
// fills in the frame's input from SDL's events before the App runs and
// carries out the frame's requests after it returned. No SDL type shows in
// this header, so nothing that includes it needs SDL's headers.
//
// One pass of the loop (run_window):
//   events -> input of this frame (drops, key-downs, fingers, close)
//   GL reset status -> App::on_device_lost (once)
//   minimised or hidden: App::logic only
//   else: ImGui frame { App::logic, App::ui }, render, screenshot, swap
//   a close that arrived during the frame (close_arrived): out, undrawn
//   requests: title, full screen, inner size, close (App::on_exit, then out)
//   wait for an event until the repaint the frame asked for
// The App is destroyed (its session joins "audio-out") before SDL_Quit.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/frame.hpp"
#include "util/result.hpp"

struct SDL_Window;

namespace tarnis::app {

class SdlFrame final : public Frame {
 public:
  explicit SdlFrame(SDL_Window* window) : window_(window) {}

  // ---- Frame
  std::span<const std::filesystem::path> dropped_files() const override { return drops_; }
  std::span<const KeyDown> key_downs() const override { return keys_; }
  std::optional<Screenshot> take_screenshot() override;
  bool minimized() const override { return minimized_; }
  bool key_held(Key key) const override;
  std::span<const Touch> touches() const override { return touches_; }
  bool close_arrived() override;
  void close() override { close_requested_ = true; }
  void repaint_after(std::chrono::duration<double> delay) override;
  void set_title(const std::string& title) override { title_ = title; }
  void set_fullscreen(bool on) override { fullscreen_ = on; }
  void set_inner_size(float width, float height) override;
  void request_screenshot() override { screenshot_wanted_ = true; }

  // ---- the loop's side
  // Forgets the previous frame's input and requests (a screenshot already
  // delivered stays until taken); the events polled next are this frame's.
  void begin_frame();
  void set_minimized(bool minimized) { minimized_ = minimized; }
  void add_drop(std::filesystem::path path) { drops_.push_back(std::move(path)); }
  void add_key(KeyDown key) { keys_.push_back(key); }
  // Fingers persist from frame to frame: down adds (or moves) one, up
  // removes it. Positions in window points.
  void finger_down(std::int64_t id, float x, float y);
  void finger_moved(std::int64_t id, float x, float y);
  void finger_up(std::int64_t id);
  void clear_fingers() { touches_.clear(); }
  // A picture of the back buffer, handed out from the next frame on.
  void deliver_screenshot(Screenshot picture) { screenshot_ = std::move(picture); }
  bool screenshot_wanted() const { return screenshot_wanted_; }
  bool close_requested() const { return close_requested_; }
  // The earliest repaint asked for in this frame; none when none was.
  std::optional<std::chrono::steady_clock::time_point> repaint_deadline() const { return repaint_; }
  // Carries out title, full-screen and size requests on the window.
  void apply_window_requests();

 private:
  SDL_Window* window_ = nullptr;
  std::vector<std::filesystem::path> drops_;
  std::vector<KeyDown> keys_;
  std::optional<Screenshot> screenshot_;
  bool minimized_ = false;
  std::vector<Touch> touches_;  // kept up to date from the finger events

  bool close_arrived_ = false;  // once seen, the loop ends after the frame
  bool close_requested_ = false;
  bool screenshot_wanted_ = false;
  std::optional<std::chrono::steady_clock::time_point> repaint_;
  std::optional<std::string> title_;
  std::optional<bool> fullscreen_;
  std::optional<std::pair<float, float>> inner_size_;
};

// The keys the App reads, from SDL's key code; Other for the rest.
Key key_from_sdl(int keycode);
// The SDL key code of `key`; SDLK_UNKNOWN (0) for Other.
int sdl_key_code(Key key);

// Why the window did not run.
struct WindowFailure {
  util::Error error;
  // No display to show a window on: no X server or Wayland compositor could
  // be reached and SDL fell back to a driver that draws nowhere (which it
  // does at once, then runs unseen). No graphics back end can help.
  bool no_display = false;
};

// Opens the window, builds the App from `args` (the full command line) and
// runs until the window closes; none then. A failure when there is no
// display, or the window, its GL context or the App cannot be made:
// graphics failures read "OpenGL: ...", which the relaunch rule looks for.
std::optional<WindowFailure> run_window(const std::vector<std::string>& args);

// SDL's video drivers that show nothing on any screen.
bool draws_nowhere(std::string_view sdl_driver);

}  // namespace tarnis::app
