#pragma once
// Runs the application object headless, frame by frame, on the GL test
// program's shared EGL context: the tests of the App drive it through this.
//
//   AppHarness h({.args = {"stage.skp"}});   // fresh data folder, fake clock
//   h.run_until([&] { return h.app().session().model != nullptr; });
//   h.fake().keys = {{app::Key::F11}};      // input of the next frame
//   h.frame();                               // one frame: logic + ui
//   h.advance(10.0);                         // the injected clock moves
//
// What is fake and what is real:
//   - the window is a FakeFrame: it records every request the App makes
//     (close, repaint delays, titles, full screen, sizes, screenshots) and
//     hands the App the input set on it for the next frame (drops, key
//     downs, minimised, a screenshot), cleared after that frame;
//   - the clock is injected (CreationContext::clock): time only moves when
//     the test calls advance() (or passes a step to run_until);
//   - the file dialog is injected: every call is recorded with its mode and
//     answered with the next preset answer, else as cancelled;
//   - the data folder is a fresh temporary folder per harness (or the one
//     given), so prefs, autosave and crash files never touch the user's;
//   - GL, ImGui, the session, its workers and the audio player are real
//     (workers are real threads: wait for them with run_until).
// ImGui has a context of its own per harness with the OpenGL3 renderer back
// end (no platform back end: the harness sets the ImGuiIO fields). The draw
// data is rendered only when the App asked for a screenshot, into an
// off-screen target, and the picture is delivered with the next frame.
//
// A harness whose App::new_ failed keeps the error (ok() false); app() must
// not be called then. Tests derive their fixture from test::GlTest, so they
// are skipped (or fail in CI) without GL.

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/frame.hpp"
#include "platform/file_dialog.hpp"

struct ImGuiContext;

namespace tarnis::test {

class TempDir;

// The window as the tests see it.
class FakeFrame final : public app::Frame {
 public:
  // ---- input of the next frame (cleared once that frame ran)
  std::vector<std::filesystem::path> dropped;
  std::vector<app::KeyDown> keys;
  std::optional<app::Screenshot> screenshot;  // taken by the App's take_screenshot
  // Persistent: the window stays minimised until the test clears it.
  bool is_minimized = false;
  // set_title throws std::runtime_error (a fault inside a frame).
  bool throw_on_title = false;
  // Persistent: keys held down and fingers on the window until changed.
  std::set<app::Key> held;
  std::vector<app::Touch> fingers;

  // ---- requests the App made, in order, over the whole run
  int close_requests = 0;
  std::vector<std::chrono::duration<double>> repaint_delays;
  std::vector<std::string> titles;
  std::vector<bool> fullscreen_values;
  std::vector<std::pair<float, float>> inner_sizes;
  int screenshot_requests = 0;
  // A screenshot asked for and not yet rendered: the harness renders it
  // after the frame and hands it over with the next one (a test may ask
  // through request_screenshot() before a frame too).
  bool screenshot_pending = false;

  void clear_input();

  std::span<const std::filesystem::path> dropped_files() const override { return dropped; }
  std::span<const app::KeyDown> key_downs() const override { return keys; }
  std::optional<app::Screenshot> take_screenshot() override;
  bool minimized() const override { return is_minimized; }
  bool key_held(app::Key key) const override { return held.contains(key); }
  std::span<const app::Touch> touches() const override { return fingers; }
  void close() override { ++close_requests; }
  void repaint_after(std::chrono::duration<double> delay) override { repaint_delays.push_back(delay); }
  void set_title(const std::string& title) override;
  void set_fullscreen(bool on) override { fullscreen_values.push_back(on); }
  void set_inner_size(float width, float height) override { inner_sizes.emplace_back(width, height); }
  void request_screenshot() override {
    ++screenshot_requests;
    screenshot_pending = true;
  }
};

// The injected file dialog. It runs on the App's "dialog" worker, so it is
// locked; read it from the test once the answer arrived (run_until).
class FakeDialog {
 public:
  struct Call {
    platform::FileDialog dialog;
    platform::DialogMode mode = platform::DialogMode::PickFile;
  };
  // Queues the answer of the next call: picked paths, cancelled ({}), or
  // "no dialog program" (unavailable).
  void answer(std::vector<std::filesystem::path> paths);
  void answer_cancelled() { answer({}); }
  void answer_unavailable();

  std::vector<Call> calls() const;
  platform::DialogAnswer run(const platform::FileDialog& dialog, platform::DialogMode mode);

 private:
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::deque<platform::DialogAnswer> answers_;
};

struct HarnessOptions {
  // Arguments after the program path (which the harness puts first).
  std::vector<std::string> args;
  // Data folder; empty: a fresh temporary folder removed with the harness.
  std::filesystem::path config_dir;
  float width = 1280.0f;  // io.DisplaySize
  float height = 720.0f;
  // Runs before App::new_, with the data folder ready (files to plant, the
  // dialog's answers...).
  std::function<void(const std::filesystem::path& config_dir)> before_start;
};

class AppHarness {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit AppHarness(HarnessOptions options = {});
  ~AppHarness();
  AppHarness(const AppHarness&) = delete;
  AppHarness& operator=(const AppHarness&) = delete;

  // App::new_ succeeded; else error() says why.
  bool ok() const { return app_ != nullptr; }
  const std::string& error() const { return error_; }

  app::App& app() { return *app_; }
  FakeFrame& fake() { return frame_; }
  FakeDialog& dialog() { return *dialog_; }
  const std::filesystem::path& config_dir() const { return config_dir_; }

  // One frame: App::logic, and unless minimised an ImGui frame with
  // App::ui around it. The clock does not move; the frame's input is
  // cleared afterwards.
  void frame();
  // Moves the injected clock.
  void advance(double seconds);
  TimePoint now() const { return *clock_; }

  // Runs frames until `done` holds (checked before each frame and after the
  // last), at most `max_frames` of them and `real_timeout` of wall time
  // (workers are real threads); the clock moves `step_seconds` per frame.
  bool run_until(const std::function<bool()>& done, int max_frames = 2000,
                 std::chrono::duration<double> real_timeout = std::chrono::seconds(30), double step_seconds = 0.0);

  // run_until a model is installed and no load or rebuild is pending: the
  // first document of App::new_, or a model opened since, is ready.
  bool run_until_loaded(int max_frames = 2000, std::chrono::duration<double> real_timeout = std::chrono::seconds(60));

  // App::on_exit, then the App is dropped (the ImGui context stays).
  void exit();
  // exit() when needed, then a new App::new_ on the same data folder with
  // `args` (after the program path); returns ok().
  bool restart(std::vector<std::string> args = {});

 private:
  bool start(std::vector<std::string> args);
  void render_screenshot();

  std::unique_ptr<TempDir> temp_;
  std::filesystem::path config_dir_;
  float width_;
  float height_;
  std::shared_ptr<TimePoint> clock_;
  std::shared_ptr<FakeDialog> dialog_;
  FakeFrame frame_;
  ImGuiContext* imgui_ = nullptr;
  TimePoint last_frame_{};
  std::unique_ptr<app::App> app_;
  std::string error_;
};

// The last frame's ImGui draw data rendered off screen (cleared to the
// window's clear colour), top row first.
app::Screenshot draw_imgui_picture(std::uint32_t width, std::uint32_t height);

}  // namespace tarnis::test
