/*
 * Drives the real App frame by frame with no window, using a fake frame, a fake file dialog and a
 * clock that stands still until a test moves it. Input calls either write into ImGui's io or queue
 * keys in the harness; the next frame() hands them to the App's logic and then to its ui. While
 * the ui runs, a recorder notes where items were drawn, and the click helpers aim by those
 * records. Methods that touch ImGui make the harness's own context current first, while
 * draw_imgui_picture uses whichever context is current.
 */
#include "app_gl/support/app_harness.hpp"

#include <backends/imgui_impl_opengl3.h>
#include <epoxy/gl.h>
#include <imgui.h>

#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>

#include "render/gpu.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::test {

// ---- FakeFrame

void FakeFrame::clear_input() {
  // Only input that lasts a single frame goes; held keys and fingers set on the fake stay until
  // the test changes them.
  dropped.clear();
  keys.clear();
  screenshot.reset();
}

std::optional<app::Screenshot> FakeFrame::take_screenshot() {
  // A moved-from optional still holds a value, so without the reset a second call would return an
  // empty shell of a picture instead of nothing.
  std::optional<app::Screenshot> taken = std::move(screenshot);
  screenshot.reset();
  return taken;
}

void FakeFrame::set_title(const std::string& title) {
  // Recorded before the throw, so a refused title is still found in the list.
  titles.push_back(title);
  if (throw_on_title) throw std::runtime_error("title refused");
}

// ---- FakeDialog

void FakeDialog::answer(std::vector<std::filesystem::path> paths) {
  const std::lock_guard lock(mutex_);
  answers_.push_back(platform::DialogAnswer{std::move(paths), false});
}

void FakeDialog::answer_unavailable() {
  const std::lock_guard lock(mutex_);
  answers_.push_back(platform::DialogAnswer{{}, true});
}

std::vector<FakeDialog::Call> FakeDialog::calls() const {
  const std::lock_guard lock(mutex_);
  return calls_;
}

platform::DialogAnswer FakeDialog::run(const platform::FileDialog& dialog, platform::DialogMode mode) {
  const std::lock_guard lock(mutex_);
  // Noted before the answers are looked at, so calls() also lists dialogs that had no answer
  // waiting. Answers are then used up in the order they were queued, and with none left a default
  // answer comes back at once instead of blocking.
  calls_.push_back(Call{dialog, mode});
  if (answers_.empty()) return {};
  platform::DialogAnswer next = std::move(answers_.front());
  answers_.pop_front();
  return next;
}

// ---- AppHarness

namespace {

// Makes `context` current for the scope and restores the previous one, so
// two harnesses alive at once do not draw into each other.
class ImGuiScope {
 public:
  // The previous context is read before it is replaced, so nested scopes unwind in order.
  explicit ImGuiScope(ImGuiContext* context) : previous_(ImGui::GetCurrentContext()) {
    ImGui::SetCurrentContext(context);
  }
  ~ImGuiScope() { ImGui::SetCurrentContext(previous_); }
  ImGuiScope(const ImGuiScope&) = delete;
  ImGuiScope& operator=(const ImGuiScope&) = delete;

 private:
  ImGuiContext* previous_;
};

bool finite(glm::vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The key a typed character also presses on a real keyboard, for the keys
// the shortcuts and the view read.
std::optional<app::Key> key_of_char(char c) {
  using app::Key;
  // Counts on the digit keys following one another in the enum: '7' becomes Num0 + 7.
  if (c >= '0' && c <= '9') return static_cast<Key>(static_cast<int>(Key::Num0) + (c - '0'));
  // Lower case folds to upper, so 'w' and 'W' both give Key::W. The bytes of a multi-byte UTF-8
  // character match no case and press no key.
  switch (c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) {
    case ' ': return Key::Space;
    case 'A': return Key::A;
    case 'C': return Key::C;
    case 'D': return Key::D;
    case 'E': return Key::E;
    case 'F': return Key::F;
    case 'G': return Key::G;
    case 'H': return Key::H;
    case 'K': return Key::K;
    case 'L': return Key::L;
    case 'O': return Key::O;
    case 'P': return Key::P;
    case 'Q': return Key::Q;
    case 'R': return Key::R;
    case 'S': return Key::S;
    case 'T': return Key::T;
    case 'V': return Key::V;
    case 'W': return Key::W;
    case 'Y': return Key::Y;
    case 'Z': return Key::Z;
    default: return std::nullopt;
  }
}

}  // namespace

AppHarness::AppHarness(HarnessOptions options)
    : view_scale_(options.view_scale),
      width_(options.width),
      height_(options.height),
      clock_(std::make_shared<TimePoint>(std::chrono::steady_clock::now())),
      dialog_(std::make_shared<FakeDialog>()) {
  if (options.config_dir.empty()) {
    temp_ = std::make_unique<TempDir>("tarnis-app");
    config_dir_ = temp_->path();
  } else {
    config_dir_ = options.config_dir;
    std::filesystem::create_directories(config_dir_);
  }
  // The first frame therefore sees no elapsed time and falls back to a step of 1/60 s.
  last_frame_ = *clock_;

  imgui_ = ImGui::CreateContext();
  {
    const ImGuiScope scope(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no imgui.ini in the test's working folder
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(width_, height_);
    io.DeltaTime = 1.0f / 60.0f;
    // No platform back end: press_key writes io.KeysDown at the ImGuiKey_
    // value itself.
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
    ImGui_ImplOpenGL3_Init("#version 450");
  }
  // Runs once the folder exists and before the App is made, so a test can put files there for the
  // App to find.
  if (options.before_start) options.before_start(config_dir_);
  start(std::move(options.args));
}

AppHarness::~AppHarness() {
  {
    const ImGuiScope scope(imgui_);
    app_.reset();  // the App goes before the ImGui context it filled
    ImGui_ImplOpenGL3_Shutdown();
  }
  // Destroyed after the scope has closed: if this context was already the current one, the scope's
  // destructor would otherwise make a freed context current again.
  ImGui::DestroyContext(imgui_);
}

bool AppHarness::start(std::vector<std::string> args) {
  const ImGuiScope scope(imgui_);
  error_.clear();
  auto device = render::gpu::Device::create();
  if (!device) {
    error_ = device.error().text();
    return false;
  }
  app::CreationContext context;
  context.device = std::move(*device);
  context.args.reserve(args.size() + 1);
  // Stands in the program name's place, as the first entry of a command line.
  context.args.emplace_back("tarnis");
  for (std::string& a : args) context.args.push_back(std::move(a));
  // The lambda shares ownership of the time point, so advance() moves the time the App reads and
  // the pointer stays valid as long as the App keeps the clock.
  context.clock = [clock = clock_] { return *clock; };
  context.dialog = [dialog = dialog_](const platform::FileDialog& d, platform::DialogMode mode) {
    return dialog->run(d, mode);
  };
  context.config_dir = config_dir_;
  context.relaunch = [] {};
  context.view_scale = view_scale_;
  auto made = app::App::new_(std::move(context));
  if (!made) {
    error_ = made.error().text();
    return false;
  }
  app_ = std::move(*made);
  // App::new_ built the atlas: upload it (again, after a restart).
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui_ImplOpenGL3_CreateFontsTexture();
  return true;
}

void AppHarness::frame() {
  const ImGuiScope scope(imgui_);
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(width_, height_);
  // ImGui needs a step above zero. Frames run without advance() count as 1/60 s each, while
  // advance(8.0) followed by a frame gives one step of 8 s, although the App's own clock moves
  // only by what was advanced.
  const double elapsed = std::chrono::duration<double>(*clock_ - last_frame_).count();
  io.DeltaTime = elapsed > 0.0 ? static_cast<float>(elapsed) : 1.0f / 60.0f;
  last_frame_ = *clock_;

  // Pointer, buttons, wheel and characters were written into io by the
  // input calls (or by a test straight into io); keys pressed last frame go
  // up now.
  for (const int k : keys_down_) io.KeysDown[k] = false;
  // Releases come first, so a key queued again for this frame ends up down. A press lasts one
  // frame: it moves to keys_down_ here and is let go by the next call.
  for (const int k : key_presses_) io.KeysDown[k] = true;
  keys_down_ = std::move(key_presses_);
  key_presses_.clear();
  // Keys a test put straight into the frame pick up the modifiers held now; a modifier already set
  // on the key is kept.
  for (app::KeyDown& k : frame_.keys) {
    k.ctrl = k.ctrl || io.KeyCtrl;
    k.shift = k.shift || io.KeyShift;
  }

  // Pointers to recorded items, such as those from item(), are good only until the next frame.
  recorder_.clear();
  app::ui::Recorder* const previous_recorder = app::ui::recorder();
  app::ui::set_recorder(&recorder_);
  // Done in a destructor so that the previous recorder comes back even when the App throws during
  // the frame.
  struct RecorderReset {
    app::ui::Recorder* previous;
    ~RecorderReset() { app::ui::set_recorder(previous); }
  } const recorder_reset{previous_recorder};

  app_->logic(frame_);
  // A minimised frame still runs the logic but draws nothing, and picture() then returns nothing
  // rather than an older frame.
  drawn_ = false;
  if (!frame_.is_minimized) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    app_->ui(frame_);
    if (extra_ui) extra_ui();
    ImGui::Render();
    drawn_ = true;
  }
  // Must come before the screenshot is rendered, because clear_input() also drops the screenshot.
  // The new picture thus survives for the App to take in the next frame.
  frame_.clear_input();
  if (frame_.screenshot_pending && !frame_.is_minimized) render_screenshot();
  frame_.screenshot_pending = false;
}

std::size_t pixels_near(const app::Screenshot& picture, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                        int tolerance) {
  std::size_t count = 0;
  for (std::size_t i = 0; i + 3 < picture.rgba.size(); i += 4) {
    // The bytes widen to int, so the difference may be negative. With a tolerance of 10, a wanted
    // 200 accepts 190 to 210; alpha is not compared.
    const auto near = [&](std::size_t c, std::uint8_t want) { return std::abs(picture.rgba[i + c] - want) <= tolerance; };
    if (near(0, r) && near(1, g) && near(2, b)) ++count;
  }
  return count;
}

app::Screenshot draw_imgui_picture(std::uint32_t width, std::uint32_t height) {
  const auto w = static_cast<GLsizei>(width);
  const auto h = static_cast<GLsizei>(height);
  GLuint texture = 0;
  GLuint fbo = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &texture);
  glTextureStorage2D(texture, 1, GL_RGBA8, w, h);
  glCreateFramebuffers(1, &fbo);
  glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, texture, 0);
  GLint previous = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
  // Binds the framebuffer for reading as well as drawing, which glReadPixels below depends on.
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glViewport(0, 0, w, h);
  glClearColor(8.0f / 255.0f, 8.0f / 255.0f, 8.0f / 255.0f, 180.0f / 255.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());

  app::Screenshot shot;
  shot.width = width;
  shot.height = height;
  shot.rgba.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  // Rows are packed without padding, so they lie exactly w * 4 bytes apart, as the row swap
  // assumes.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, shot.rgba.data());
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &texture);

  // GL reads bottom row first; the frame hands pictures top row first.
  const std::size_t row = static_cast<std::size_t>(w) * 4;
  std::vector<std::uint8_t> swap(row);
  // Swaps rows from the outside in: with 5 rows, 0 with 4 and 1 with 3, leaving the middle one
  // alone.
  for (std::size_t y = 0; y < static_cast<std::size_t>(h) / 2; ++y) {
    std::uint8_t* a = shot.rgba.data() + y * row;
    std::uint8_t* b = shot.rgba.data() + (static_cast<std::size_t>(h) - 1 - y) * row;
    std::memcpy(swap.data(), a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, swap.data(), row);
  }
  return shot;
}

void AppHarness::render_screenshot() {
  frame_.screenshot = draw_imgui_picture(static_cast<std::uint32_t>(width_), static_cast<std::uint32_t>(height_));
}

// ---- input

void AppHarness::move_to(glm::vec2 point) {
  const ImGuiScope scope(imgui_);
  ImGui::GetIO().MousePos = ImVec2(point.x, point.y);
}

glm::vec2 AppHarness::pointer() const {
  const ImGuiScope scope(imgui_);
  const ImVec2 p = ImGui::GetIO().MousePos;
  return {p.x, p.y};
}

void AppHarness::hold_button(int button, bool down) {
  if (button < 0 || button >= 3) return;
  const ImGuiScope scope(imgui_);
  // The button stays down over all following frames until it is let go by another call.
  ImGui::GetIO().MouseDown[button] = down;
}

void AppHarness::hold_modifiers(bool ctrl, bool shift) {
  const ImGuiScope scope(imgui_);
  ImGuiIO& io = ImGui::GetIO();
  io.KeyCtrl = ctrl;
  io.KeyShift = shift;
}

// ImGui clears the wheel and the characters at the end of each frame.
void AppHarness::wheel(float notches) {
  const ImGuiScope scope(imgui_);
  // Adds up: turns of 1 and 2 before the same frame scroll by 3.
  ImGui::GetIO().MouseWheel += notches;
}

// Each character goes to ImGui as text and, where it has a key, to the App as a key-down with the
// modifiers held now. Nothing is delivered until the next frame.
void AppHarness::type(std::string_view text) {
  const ImGuiScope scope(imgui_);
  ImGuiIO& io = ImGui::GetIO();
  const std::string chars(text);
  io.AddInputCharactersUTF8(chars.c_str());
  for (const char c : text)
    if (const std::optional<app::Key> key = key_of_char(c))
      frame_.keys.push_back(app::KeyDown{*key, io.KeyCtrl, io.KeyShift});
}

void AppHarness::press_key(int imgui_key) {
  // Keeps frame(), which does not check the index, inside io.KeysDown.
  if (imgui_key >= 0 && imgui_key < 512) key_presses_.push_back(imgui_key);
}

namespace {

// A control before a plain text showing the same words.
const app::ui::RecordedItem* control(const app::ui::Recorder& recorder, std::string_view shown,
                                     std::optional<app::ui::ItemKind> kind) {
  const app::ui::RecordedItem* found = nullptr;
  for (const app::ui::RecordedItem& i : recorder.items) {
    if (i.shown != shown || (kind && i.kind != *kind)) continue;
    // Any control wins at once, even after a text: a label "Save" followed by a button "Save"
    // gives the button. The first matching text is remembered only as a fallback.
    if (i.kind != app::ui::ItemKind::Text) return &i;
    if (found == nullptr) found = &i;
  }
  return found;
}

glm::vec2 centre(const app::ui::Rect& r) { return {0.5f * (r.x0 + r.x1), 0.5f * (r.y0 + r.y1)}; }

}  // namespace

const app::ui::RecordedItem* AppHarness::item(std::string_view shown) const {
  return control(recorder_, shown, std::nullopt);
}

bool AppHarness::click_item(std::string_view shown, std::optional<app::ui::ItemKind> kind) {
  const app::ui::RecordedItem* found = control(recorder_, shown, kind);
  if (found == nullptr) return false;
  // A popup lays its items out again in its second frame: aim once more
  // where the frame under the pointer put the item.
  move_to(centre(found->rect));
  frame();
  // The frame emptied the recorder, so the earlier pointer is dead and the item has to be looked
  // up again; it may also have gone.
  found = control(recorder_, shown, kind);
  if (found == nullptr) return false;
  return click_at(centre(found->rect));
}

bool AppHarness::click(std::string_view shown) { return click_item(shown, std::nullopt); }

// Helpers run their frames without moving the clock, so ImGui would take a
// press soon after an earlier click as the second of a double-click (a
// word selected in a field, a flight in the view). A single click or a drag
// starts as after a pause: ImGui's own "long ago" mark on the last click.
void AppHarness::forget_last_click(int button) {
  const ImGuiScope scope(imgui_);
  ImGuiIO& io = ImGui::GetIO();
  // With ImGui's default double-click time of 0.3 s the mark is -0.6, far enough back even when
  // ImGui's own time is still 0.
  io.MouseClickedTime[button] = -2.0 * static_cast<double>(io.MouseDoubleClickTime);
}

bool AppHarness::click_at(glm::vec2 point, int button) {
  if (!finite(point) || button < 0 || button >= 3) return false;
  move_to(point);
  // The pointer rests on the spot for one frame before the press. Press and release then get a
  // frame each, since ImGui sees only the button state at the start of a frame.
  frame();
  forget_last_click(button);
  hold_button(button, true);
  frame();
  hold_button(button, false);
  frame();
  return true;
}

bool AppHarness::double_click_at(glm::vec2 point) {
  if (!click_at(point)) return false;
  // No forget_last_click() here: this press comes two frames, about 0.033 s, after the first at
  // the same point, so ImGui counts it as a double-click.
  hold_button(0, true);
  frame();
  hold_button(0, false);
  frame();
  return true;
}

bool AppHarness::drag(glm::vec2 from, glm::vec2 to, int button, int steps) {
  // A refused drag runs no frame; steps below 1 would also divide by zero.
  if (!finite(from) || !finite(to) || button < 0 || button >= 3 || steps < 1) return false;
  move_to(from);
  frame();
  forget_last_click(button);
  hold_button(button, true);
  frame();
  // With 4 steps the pointer stops at 0.25, 0.5, 0.75 and 1 of the way, so it reaches the end
  // before the button is let go.
  for (int i = 1; i <= steps; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(steps);
    move_to(from + (to - from) * t);
    frame();
  }
  hold_button(button, false);
  frame();
  return true;
}

bool AppHarness::type_into(std::string_view shown, std::string_view text) {
  // Restricted to text fields, so a label with the same words is not clicked instead.
  if (!click_item(shown, app::ui::ItemKind::TextField)) return false;
  type(text);
  frame();
  return true;
}

void AppHarness::press_enter() {
  // The first frame sees Enter down and the second lets it up, so another call counts as a new
  // press.
  press_key(ImGuiKey_Enter);
  frame();
  frame();
}

std::optional<app::Screenshot> AppHarness::picture() {
  if (!drawn_) return std::nullopt;
  const ImGuiScope scope(imgui_);
  if (ImGui::GetDrawData() == nullptr) return std::nullopt;
  // Redraws the last frame's draw data without running a frame, so taking a picture does not
  // change the App.
  return draw_imgui_picture(static_cast<std::uint32_t>(width_), static_cast<std::uint32_t>(height_));
}

bool AppHarness::shot(const std::filesystem::path& png) {
  const std::optional<app::Screenshot> drawn = picture();
  if (!drawn) return false;
  const int w = static_cast<int>(drawn->width);
  const int h = static_cast<int>(drawn->height);
  // The folder must already exist: the PNG writer does not create it, and a file that cannot be
  // opened gives false.
  return stbi_write_png(png.string().c_str(), w, h, 4, drawn->rgba.data(), w * 4) != 0;
}

void AppHarness::advance(double seconds) {
  *clock_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

bool AppHarness::run_until(const std::function<bool()>& done, int max_frames,
                           std::chrono::duration<double> real_timeout, double step_seconds) {
  // Measured on the real clock, because the harness's clock moves here only by step_seconds and
  // could not end a wait for a stuck worker.
  const auto deadline = std::chrono::steady_clock::now() + real_timeout;
  for (int i = 0; i < max_frames; ++i) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    frame();
    if (step_seconds > 0.0) advance(step_seconds);
    // Workers are real threads: give them the processor between frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Checks once more, so that the work of the last allowed frame counts.
  return done();
}

bool AppHarness::run_until_loaded(int max_frames, std::chrono::duration<double> real_timeout) {
  return run_until(
      [this] {
        const app::Work& w = app_->documents().work();
        // A model alone is not enough, as its rebuild may still be requested or running. If the
        // load fails and leaves no model, the wait ends at its limits with false.
        return app_->session().model != nullptr && !w.pending_load && !w.rebuild_running && !w.rebuild_requested;
      },
      max_frames, real_timeout);
}

void AppHarness::exit() {
  if (!app_) return;
  const ImGuiScope scope(imgui_);
  // The harness's destructor drops the App without this call, so a test that needs on_exit() to
  // run must call exit() or restart().
  app_->on_exit();
  app_.reset();
}

bool AppHarness::restart(std::vector<std::string> args) {
  // The config folder, clock, dialog and ImGui context are kept, so the new App starts on whatever
  // the old one left in the folder.
  exit();
  return start(std::move(args));
}

}  // namespace tarnis::test
