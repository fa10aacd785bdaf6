#include "app_gl/support/app_harness.hpp"

#include <backends/imgui_impl_opengl3.h>
#include <epoxy/gl.h>
#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "render/gpu.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::test {

// ---- FakeFrame

void FakeFrame::clear_input() {
  dropped.clear();
  keys.clear();
  screenshot.reset();
}

std::optional<app::Screenshot> FakeFrame::take_screenshot() {
  std::optional<app::Screenshot> taken = std::move(screenshot);
  screenshot.reset();
  return taken;
}

void FakeFrame::set_title(const std::string& title) {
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
  explicit ImGuiScope(ImGuiContext* context) : previous_(ImGui::GetCurrentContext()) {
    ImGui::SetCurrentContext(context);
  }
  ~ImGuiScope() { ImGui::SetCurrentContext(previous_); }
  ImGuiScope(const ImGuiScope&) = delete;
  ImGuiScope& operator=(const ImGuiScope&) = delete;

 private:
  ImGuiContext* previous_;
};

}  // namespace

AppHarness::AppHarness(HarnessOptions options)
    : width_(options.width),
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
  last_frame_ = *clock_;

  imgui_ = ImGui::CreateContext();
  {
    const ImGuiScope scope(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no imgui.ini in the test's working folder
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(width_, height_);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui_ImplOpenGL3_Init("#version 450");
  }
  if (options.before_start) options.before_start(config_dir_);
  start(std::move(options.args));
}

AppHarness::~AppHarness() {
  {
    const ImGuiScope scope(imgui_);
    app_.reset();  // the App goes before the ImGui context it filled
    ImGui_ImplOpenGL3_Shutdown();
  }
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
  context.args.emplace_back("tarnis");
  for (std::string& a : args) context.args.push_back(std::move(a));
  context.clock = [clock = clock_] { return *clock; };
  context.dialog = [dialog = dialog_](const platform::FileDialog& d, platform::DialogMode mode) {
    return dialog->run(d, mode);
  };
  context.config_dir = config_dir_;
  context.relaunch = [] {};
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
  const double elapsed = std::chrono::duration<double>(*clock_ - last_frame_).count();
  io.DeltaTime = elapsed > 0.0 ? static_cast<float>(elapsed) : 1.0f / 60.0f;
  last_frame_ = *clock_;

  app_->logic(frame_);
  if (!frame_.is_minimized) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    app_->ui(frame_);
    ImGui::Render();
  }
  frame_.clear_input();
  if (frame_.screenshot_pending && !frame_.is_minimized) render_screenshot();
  frame_.screenshot_pending = false;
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
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glViewport(0, 0, w, h);
  glClearColor(8.0f / 255.0f, 8.0f / 255.0f, 8.0f / 255.0f, 180.0f / 255.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());

  app::Screenshot shot;
  shot.width = width;
  shot.height = height;
  shot.rgba.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, shot.rgba.data());
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &texture);

  // GL reads bottom row first; the frame hands pictures top row first.
  const std::size_t row = static_cast<std::size_t>(w) * 4;
  std::vector<std::uint8_t> swap(row);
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

void AppHarness::advance(double seconds) {
  *clock_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

bool AppHarness::run_until(const std::function<bool()>& done, int max_frames,
                           std::chrono::duration<double> real_timeout, double step_seconds) {
  const auto deadline = std::chrono::steady_clock::now() + real_timeout;
  for (int i = 0; i < max_frames; ++i) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    frame();
    if (step_seconds > 0.0) advance(step_seconds);
    // Workers are real threads: give them the processor between frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

bool AppHarness::run_until_loaded(int max_frames, std::chrono::duration<double> real_timeout) {
  return run_until(
      [this] {
        const app::Work& w = app_->work;
        return app_->session().model != nullptr && !w.pending_load && !w.rebuild_running && !w.rebuild_requested;
      },
      max_frames, real_timeout);
}

void AppHarness::exit() {
  if (!app_) return;
  const ImGuiScope scope(imgui_);
  app_->on_exit();
  app_.reset();
}

bool AppHarness::restart(std::vector<std::string> args) {
  exit();
  return start(std::move(args));
}

}  // namespace tarnis::test
