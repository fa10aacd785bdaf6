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
// Pointer and keyboard reach ImGui the way a platform back end would put
// them: the input calls write ImGuiIO (a test may set its fields itself).
// Position, buttons and modifiers persist until changed; wheel notches,
// typed characters and key presses belong to the next frame only (a pressed
// key is down for that frame and up for the one after). Every frame logs
// what the ui:: wrappers drew in recorder(). The helpers below
// (click, drag, type_into...) run the frames themselves; they find items by
// their shown text in the Recorder of the last full frame:
//
//   h.frame();
//   ASSERT_TRUE(h.click("Lưu"));                 // move, press, release
//   ASSERT_TRUE(h.type_into("Tên", "Góc 1"));    // the field keeps focus
//   h.press_enter();
//   h.drag({400, 300}, {500, 300});              // 100 points right
//
// The clock does not move in these helpers, so each of their frames is 1/60 s
// of ImGui time: double_click_at falls inside ImGui's double-click time,
// while click_at and drag always press as a first click (never the second
// of a double-click, however soon after an earlier one).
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
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>

#include "app/app.hpp"
#include "app/frame.hpp"
#include "app/ui.hpp"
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
  // Persistent: the user closed the window while the frames ran.
  bool close_pending = false;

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
  bool close_arrived() override { return close_pending; }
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
  // The central view's render scale (CreationContext::view_scale). Drawing
  // the 3D view is most of a test's time on a software renderer: a quarter
  // of each side unless the test reads the view's pixels or sizes. Empty:
  // the project's scale and the adaptive one, as the program does (what a
  // benchmark measures).
  std::optional<float> view_scale = 0.25f;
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

  // ---- input as ImGui sees it (positions in points)
  // These write ImGuiIO at once, so a test may also set its fields itself.
  // io.MousePos; off the window until the first move.
  void move_to(glm::vec2 point);
  glm::vec2 pointer() const;
  // io.MouseDown[button], button 0..2 (primary, secondary, middle).
  void hold_button(int button, bool down);
  // io.KeyCtrl / io.KeyShift, and the ctrl / shift flags of every KeyDown
  // the frames carry while held.
  void hold_modifiers(bool ctrl, bool shift);
  // io.MouseWheel of the next frame, in notches (positive: away from the user).
  void wheel(float notches);
  // Characters of the next frame (UTF-8). Those with a key of their own
  // (letters the shortcuts read, digits, space) also arrive as KeyDown
  // events, as they do from a real keyboard.
  void type(std::string_view text);
  // An ImGuiKey_ value (ImGuiKey_Enter, ImGuiKey_Backspace...): down for the
  // next frame, up for the one after.
  void press_key(int imgui_key);

  // ---- helpers that run frames
  // The item of the last full frame showing `shown`, a control before a
  // plain text (nullptr: none).
  const app::ui::RecordedItem* item(std::string_view shown) const;
  // Clicks the centre of item(shown), aiming again after the pointer's
  // first frame there (a popup lays its items out anew in its second
  // frame); false when there is none.
  bool click(std::string_view shown);
  // Moves there (one frame), presses (one frame), releases (one frame).
  bool click_at(glm::vec2 point, int button = 0);
  bool double_click_at(glm::vec2 point);
  // Presses at `from`, moves to `to` in `steps` frames, releases there.
  bool drag(glm::vec2 from, glm::vec2 to, int button = 0, int steps = 10);
  // Clicks the field showing `shown`, then types `text` in the next frame;
  // the field keeps the focus.
  bool type_into(std::string_view shown, std::string_view text);
  // Enter down for one frame, up for the next.
  void press_enter();

  // Drawn inside every ImGui frame after App::ui: tests of the widgets put
  // their own window here.
  std::function<void()> extra_ui;

  // What the wrappers drew in the last full frame (cleared at each frame's
  // start; empty after a minimised frame).
  app::ui::Recorder& recorder() { return recorder_; }
  // The last frame's ImGui draw data rendered off screen (as
  // draw_imgui_picture); none when no frame was drawn.
  std::optional<app::Screenshot> picture();
  // That picture written as a PNG at `png`; false when no frame was drawn or
  // the file could not be written.
  bool shot(const std::filesystem::path& png);

  // The window's size from the next frame on, as when the window system
  // delivers a resize (FakeFrame only records what was asked for).
  void resize(float width, float height) {
    width_ = width;
    height_ = height;
  }

  // App::on_exit, then the App is dropped (the ImGui context stays).
  void exit();
  // exit() when needed, then a new App::new_ on the same data folder with
  // `args` (after the program path); returns ok().
  bool restart(std::vector<std::string> args = {});

 private:
  bool start(std::vector<std::string> args);
  bool click_item(std::string_view shown, std::optional<app::ui::ItemKind> kind);
  void forget_last_click(int button);
  void render_screenshot();

  std::unique_ptr<TempDir> temp_;
  std::filesystem::path config_dir_;
  std::optional<float> view_scale_;
  float width_;
  float height_;
  std::shared_ptr<TimePoint> clock_;
  std::shared_ptr<FakeDialog> dialog_;
  FakeFrame frame_;
  ImGuiContext* imgui_ = nullptr;
  TimePoint last_frame_{};
  std::unique_ptr<app::App> app_;
  std::string error_;

  std::vector<int> key_presses_;  // down in the next frame
  std::vector<int> keys_down_;    // down in the last frame, released in the next
  bool drawn_ = false;            // the last frame drew the interface
  app::ui::Recorder recorder_;
};

// The last frame's ImGui draw data rendered off screen (cleared to the
// window's clear colour), top row first.
app::Screenshot draw_imgui_picture(std::uint32_t width, std::uint32_t height);

// How many pixels of `picture` lie within `tolerance` of (r, g, b) in every
// channel.
std::size_t pixels_near(const app::Screenshot& picture, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                        int tolerance);

}  // namespace tarnis::test
