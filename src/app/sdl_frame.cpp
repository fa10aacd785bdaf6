#include "app/sdl_frame.hpp"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <stb_image.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/embedded_images.hpp"
#include "i18n/i18n.hpp"
#include "platform/folders.hpp"
#include "project/app_prefs.hpp"
#include "render/gpu.hpp"
#include "render/gui_bridge.hpp"
#include "util/log.hpp"

namespace tarnis::app {

namespace {

constexpr int kWindowWidth = 1600;
constexpr int kWindowHeight = 960;
// A frame that asked for no repaint still wakes now and then, so that
// something that ends on a clock (a toast) is not left on screen.
constexpr double kLongestWait = 1.0;

util::Error gl_error(std::string_view what) { return util::Error(fmt::format("OpenGL: {}", what)); }

// The window icon from the embedded PNG; nothing when it does not decode.
void set_icon(SDL_Window* window) {
  const std::span<const std::uint8_t> png = icon_png();
  if (png.empty()) return;
  int w = 0;
  int h = 0;
  int channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &channels, 4);
  if (pixels == nullptr) return;
  if (SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels, w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32)) {
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
  }
  stbi_image_free(pixels);
}

std::string_view reset_reason(render::ContextReset reset) {
  switch (reset) {
    case render::ContextReset::Guilty: return "guilty";
    case render::ContextReset::Innocent: return "innocent";
    default: return "unknown";
  }
}

bool is_ctrl(Uint16 mod) {
#if defined(__APPLE__)
  return (mod & KMOD_GUI) != 0;
#else
  return (mod & KMOD_CTRL) != 0;
#endif
}

// Everything the window owns, torn down in the reverse order of making.
struct Window {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  bool sdl_ready = false;
  bool imgui_ready = false;
  bool imgui_sdl_ready = false;
  bool imgui_gl_ready = false;
  std::string ini_path;  // ImGui keeps the pointer
  std::shared_ptr<render::gpu::Device> device;
  std::unique_ptr<App> app;

  // Each step of the end is logged (debug), so the time the program takes
  // after its window closed can be read from its own log.
  ~Window() {
    auto log = util::logger("tarnis::app");
    app.reset();  // joins the session's threads while SDL and GL still exist
    if (imgui_gl_ready) ImGui_ImplOpenGL3_Shutdown();
    if (imgui_sdl_ready) ImGui_ImplSDL2_Shutdown();
    if (imgui_ready) ImGui::DestroyContext();  // writes imgui.ini
    log->debug("end: the interface's GUI shut down");
    device.reset();
    log->debug("end: the graphics device released");
    if (context != nullptr) SDL_GL_DeleteContext(context);
    log->debug("end: the OpenGL context deleted");
    if (window != nullptr) SDL_DestroyWindow(window);
    if (sdl_ready) SDL_Quit();
    log->debug("end: the window destroyed and SDL ended");
  }
};

// A 4.5 core context, asked with robust access and reset notification first
// (a lost context must be told, not crash) and without them when the driver
// refuses those.
SDL_GLContext create_context(SDL_Window* window) {
  auto log = util::logger("tarnis::app");
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_ROBUST_ACCESS_FLAG);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_LOSE_CONTEXT);
  if (SDL_GLContext context = SDL_GL_CreateContext(window)) return context;
  log->warn("no robust OpenGL context ({}); trying a plain one", SDL_GetError());
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_NO_NOTIFICATION);
  return SDL_GL_CreateContext(window);
}

// The keep-awake request: the screen saver stays off for the life of the
// process.
void keep_awake() {
  SDL_DisableScreenSaver();
  const bool ok = SDL_IsScreenSaverEnabled() == SDL_FALSE;
  util::logger("tarnis::awake::win")->info("giữ màn hình không ngủ: {}", ok ? "ok" : "không được");
}

}  // namespace

// ------------------------------------------------------------------ SdlFrame

bool SdlFrame::key_held(Key key) const {
  const SDL_Keycode code = sdl_key_code(key);
  if (code == SDLK_UNKNOWN) return false;
  // Through the key code, so a letter is the one printed on the key whatever
  // the layout (Z is where AZERTY has it).
  const SDL_Scancode scancode = SDL_GetScancodeFromKey(code);
  if (scancode == SDL_SCANCODE_UNKNOWN) return false;
  int count = 0;
  const Uint8* state = SDL_GetKeyboardState(&count);
  return state != nullptr && scancode < count && state[scancode] != 0;
}

void SdlFrame::finger_down(std::int64_t id, float x, float y) {
  for (Touch& t : touches_) {
    if (t.id == id) {
      t.x = x;
      t.y = y;
      return;
    }
  }
  touches_.push_back(Touch{id, x, y});
}

void SdlFrame::finger_moved(std::int64_t id, float x, float y) {
  for (Touch& t : touches_) {
    if (t.id == id) {
      t.x = x;
      t.y = y;
    }
  }
}

void SdlFrame::finger_up(std::int64_t id) {
  std::erase_if(touches_, [id](const Touch& t) { return t.id == id; });
}

bool SdlFrame::close_arrived() {
  if (close_arrived_ || window_ == nullptr) return close_arrived_;
  // Pumping moves what the window system sent, and the quit a SIGTERM left
  // pending, into SDL's queue; peeking takes nothing out of it, so the next
  // poll still hands every event to ImGui and to the frame's input.
  SDL_PumpEvents();
  if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0) return close_arrived_ = true;
  const int count = SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
  if (count <= 0) return false;
  std::vector<SDL_Event> events(static_cast<std::size_t>(count));
  const int peeked = SDL_PeepEvents(events.data(), count, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
  const Uint32 id = SDL_GetWindowID(window_);
  for (int i = 0; i < peeked; ++i) {
    const SDL_WindowEvent& e = events[static_cast<std::size_t>(i)].window;
    if (e.event == SDL_WINDOWEVENT_CLOSE && e.windowID == id) return close_arrived_ = true;
  }
  return false;
}

std::optional<Screenshot> SdlFrame::take_screenshot() {
  std::optional<Screenshot> out = std::move(screenshot_);
  screenshot_.reset();
  return out;
}

void SdlFrame::repaint_after(std::chrono::duration<double> delay) {
  // NaN and negatives: at once; beyond a day is as good as never.
  const double seconds = delay.count() > 0.0 ? std::min(delay.count(), 86400.0) : 0.0;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds));
  if (!repaint_ || deadline < *repaint_) repaint_ = deadline;
}

void SdlFrame::set_inner_size(float width, float height) {
  if (std::isfinite(width) && std::isfinite(height) && width >= 1.0f && height >= 1.0f) {
    inner_size_ = std::pair(width, height);
  }
}

void SdlFrame::begin_frame() {
  drops_.clear();
  keys_.clear();
  close_requested_ = false;
  screenshot_wanted_ = false;
  repaint_.reset();
  title_.reset();
  fullscreen_.reset();
  inner_size_.reset();
}

void SdlFrame::apply_window_requests() {
  if (window_ == nullptr) return;
  if (title_) SDL_SetWindowTitle(window_, title_->c_str());
  if (fullscreen_) SDL_SetWindowFullscreen(window_, *fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  if (inner_size_) {
    const auto clamp_side = [](float side) { return static_cast<int>(std::lround(std::min(side, 65535.0f))); };
    SDL_SetWindowSize(window_, clamp_side(inner_size_->first), clamp_side(inner_size_->second));
  }
}

namespace {

// The keys with an SDL key code of their own; the digits follow apart.
struct KeyCode {
  Key key;
  SDL_Keycode code;
};
constexpr KeyCode kKeyCodes[] = {
    {Key::F11, SDLK_F11},             {Key::Escape, SDLK_ESCAPE},       {Key::F, SDLK_f},
    {Key::Tab, SDLK_TAB},             {Key::V, SDLK_v},                 {Key::Space, SDLK_SPACE},
    {Key::P, SDLK_p},                 {Key::K, SDLK_k},                 {Key::L, SDLK_l},
    {Key::S, SDLK_s},                 {Key::O, SDLK_o},                 {Key::Z, SDLK_z},
    {Key::Y, SDLK_y},                 {Key::W, SDLK_w},                 {Key::A, SDLK_a},
    {Key::D, SDLK_d},                 {Key::Q, SDLK_q},                 {Key::E, SDLK_e},
    {Key::C, SDLK_c},                 {Key::G, SDLK_g},                 {Key::R, SDLK_r},
    {Key::T, SDLK_t},                 {Key::H, SDLK_h},                 {Key::Up, SDLK_UP},
    {Key::Down, SDLK_DOWN},           {Key::Left, SDLK_LEFT},           {Key::Right, SDLK_RIGHT},
    {Key::Delete, SDLK_DELETE},       {Key::Backspace, SDLK_BACKSPACE}, {Key::Plus, SDLK_PLUS},
    {Key::Equals, SDLK_EQUALS},       {Key::Minus, SDLK_MINUS},
};

}  // namespace

int sdl_key_code(Key key) {
  for (const KeyCode& k : kKeyCodes) {
    if (k.key == key) return k.code;
  }
  if (key >= Key::Num0 && key <= Key::Num9) return SDLK_0 + (static_cast<int>(key) - static_cast<int>(Key::Num0));
  return SDLK_UNKNOWN;
}

Key key_from_sdl(int keycode) {
  for (const KeyCode& k : kKeyCodes) {
    if (k.code == keycode) return k.key;
  }
  if (keycode >= SDLK_0 && keycode <= SDLK_9) return static_cast<Key>(static_cast<int>(Key::Num0) + (keycode - SDLK_0));
  if (keycode == SDLK_KP_0) return Key::Num0;
  if (keycode == SDLK_KP_PLUS) return Key::Plus;
  if (keycode == SDLK_KP_MINUS) return Key::Minus;
  if (keycode >= SDLK_KP_1 && keycode <= SDLK_KP_9) {
    return static_cast<Key>(static_cast<int>(Key::Num1) + (keycode - SDLK_KP_1));
  }
  return Key::Other;
}

// ---------------------------------------------------------------- the loop

bool draws_nowhere(std::string_view sdl_driver) {
  return sdl_driver == "offscreen" || sdl_driver == "dummy" || sdl_driver == "evdev";
}

namespace {

// Said in the user's language: the App, which sets it, is never made.
util::Error no_display_error() {
  const project::AppPrefs prefs = project::AppPrefs::load(platform::config_dir() / kPrefsName);
  i18n::set_language(prefs.language());
  return util::Error(std::string(i18n::tr(
      "Không có màn hình để mở cửa sổ: không kết nối được X server hay Wayland (biến DISPLAY, WAYLAND_DISPLAY). "
      "Hãy chạy chương trình trong phiên đồ họa.")));
}

// Whether a Wayland compositor could be reached at all: the client library
// needs XDG_RUNTIME_DIR (an absolute path) unless WAYLAND_DISPLAY names its
// socket by an absolute path or WAYLAND_SOCKET hands one over.
bool wayland_reachable() {
  const char* socket = SDL_getenv("WAYLAND_SOCKET");
  if (socket != nullptr && *socket != '\0') return true;
  const char* display = SDL_getenv("WAYLAND_DISPLAY");
  if (display != nullptr && display[0] == '/') return true;
  const char* runtime = SDL_getenv("XDG_RUNTIME_DIR");
  return runtime != nullptr && runtime[0] == '/';
}

// SDL tries Wayland after X11 whatever the environment holds; without a
// runtime folder the Wayland client library then prints an error of its own
// ("XDG_RUNTIME_DIR is invalid or not set") before the program can say
// that there is no display. Where Wayland cannot be reached, SDL is given
// its other drivers in its own order.
void skip_unreachable_wayland() {
  if (wayland_reachable()) return;
  std::string drivers;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const char* name = SDL_GetVideoDriver(i);
    if (name == nullptr || std::string_view(name) == "wayland") continue;
    if (!drivers.empty()) drivers += ',';
    drivers += name;
  }
  if (!drivers.empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
}

util::Result<void> open_and_run(const std::vector<std::string>& args, bool& no_display) {
  auto log = util::logger("tarnis::app");
  Window w;

  // A driver asked for by name (SDL_VIDEODRIVER, for tests and captures)
  // is the user's choice; one SDL fell back to is no display.
  const char* asked_hint = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  const bool asked = asked_hint != nullptr && *asked_hint != '\0';
  if (!asked) skip_unreachable_wayland();
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    if (!asked) {
      // No driver of the list could start: nothing to draw on.
      log->debug("no SDL video driver started: {}", SDL_GetError());
      no_display = true;
      return no_display_error();
    }
    return util::Error(SDL_GetError());
  }
  w.sdl_ready = true;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!asked && driver != nullptr && draws_nowhere(driver)) {
    log->debug("SDL's video driver is {}: no display", driver);
    no_display = true;
    return no_display_error();
  }
  keep_awake();
  if (SDL_GL_LoadLibrary(nullptr) != 0) return gl_error(SDL_GetError());

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);

  const std::string title(kProductName);
  w.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWindowWidth,
                              kWindowHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (w.window == nullptr) return util::Error(SDL_GetError());
  SDL_SetWindowMinimumSize(w.window, static_cast<int>(kMinInnerWidth), static_cast<int>(kMinInnerHeight));
  set_icon(w.window);

  w.context = create_context(w.window);
  if (w.context == nullptr) return gl_error(SDL_GetError());
  if (SDL_GL_MakeCurrent(w.window, w.context) != 0) return gl_error(SDL_GetError());
  SDL_GL_SetSwapInterval(1);  // an immediate repaint is paced by the display

  auto device = render::gpu::Device::create();
  if (!device) return gl_error(device.error().text());
  w.device = std::move(device).value();
  log->info("window created");

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  w.imgui_ready = true;
  ImGuiIO& io = ImGui::GetIO();
  w.ini_path = (platform::config_dir() / "imgui.ini").string();
  io.IniFilename = w.ini_path.c_str();
  io.IniSavingRate = 30.0f;
  if (!ImGui_ImplSDL2_InitForOpenGL(w.window, w.context)) return util::Error("ImGui SDL2 back end failed to start");
  w.imgui_sdl_ready = true;
  if (!ImGui_ImplOpenGL3_Init("#version 410")) return gl_error("ImGui's OpenGL back end failed to start");
  w.imgui_gl_ready = true;

  CreationContext creation;
  creation.device = w.device;
  creation.args = args;
  auto made = App::new_(std::move(creation));
  if (!made) return std::move(made).error();
  w.app = std::move(made).value();
  App& app = *w.app;

  SdlFrame frame(w.window);
  const Uint32 window_id = SDL_GetWindowID(w.window);
  bool device_objects_ready = false;
  bool first_frame_drawn = false;
  bool device_lost = false;
  bool quit = false;
  while (!quit) {
    frame.begin_frame();
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      ImGui_ImplSDL2_ProcessEvent(&event);
      switch (event.type) {
        case SDL_QUIT:
          quit = true;
          break;
        case SDL_WINDOWEVENT:
          if (event.window.event == SDL_WINDOWEVENT_CLOSE && event.window.windowID == window_id) quit = true;
          // Fingers lifted while another window had the focus never report it.
          if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) frame.clear_fingers();
          break;
        case SDL_DROPFILE:
          if (event.drop.file != nullptr) {
            // SDL hands out UTF-8 whatever the platform's own encoding.
            frame.add_drop(std::filesystem::path(reinterpret_cast<const char8_t*>(event.drop.file)));
            SDL_free(event.drop.file);
          }
          break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION: {
          // SDL gives finger positions as fractions of the window.
          int points_w = 0;
          int points_h = 0;
          SDL_GetWindowSize(w.window, &points_w, &points_h);
          const float x = event.tfinger.x * static_cast<float>(points_w);
          const float y = event.tfinger.y * static_cast<float>(points_h);
          if (event.type == SDL_FINGERDOWN) {
            frame.finger_down(event.tfinger.fingerId, x, y);
          } else {
            frame.finger_moved(event.tfinger.fingerId, x, y);
          }
          break;
        }
        case SDL_FINGERUP:
          frame.finger_up(event.tfinger.fingerId);
          break;
        case SDL_KEYDOWN: {
          const Uint16 mod = event.key.keysym.mod;
          frame.add_key(KeyDown{key_from_sdl(event.key.keysym.sym), is_ctrl(mod), (mod & KMOD_SHIFT) != 0});
          break;
        }
        default:
          break;
      }
    }
    if (quit) break;
    frame.set_minimized((SDL_GetWindowFlags(w.window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0);

    if (!device_lost) {
      const render::ContextReset status = render::context_reset();
      if (status != render::ContextReset::None) {
        device_lost = true;
        log->error("the OpenGL context was lost ({})", reset_reason(status));
        app.on_device_lost(reset_reason(status), "OpenGL context reset");
      }
    }

    if (frame.minimized()) {
      app.logic(frame);
    } else {
      // The App rebuilds the atlas when the zoom changes; the texture follows.
      if (device_objects_ready && !io.Fonts->IsBuilt()) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
      }
      ImGui_ImplOpenGL3_NewFrame();
      device_objects_ready = true;
      ImGui_ImplSDL2_NewFrame();
      ImGui::NewFrame();
      app.logic(frame);
      app.ui(frame);
      // Closed while the frame ran: its picture would never be seen, and
      // drawing it (seconds on a software rasteriser under load) would only
      // hold the end.
      if (frame.close_arrived()) {
        ImGui::EndFrame();
        break;
      }
      ImGui::Render();

      int width = 0;
      int height = 0;
      SDL_GL_GetDrawableSize(w.window, &width, &height);
      render::begin_window_frame(width, height, {8.0f / 255.0f, 8.0f / 255.0f, 8.0f / 255.0f, 180.0f / 255.0f});
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
      if (frame.screenshot_wanted()) {
        render::Picture shot = render::read_window(width, height);
        frame.deliver_screenshot({shot.width, shot.height, std::move(shot.bytes)});
      }
      SDL_GL_SwapWindow(w.window);
      if (!first_frame_drawn) {
        first_frame_drawn = true;
        log->info("first frame drawn");
      }
    }

    frame.apply_window_requests();
    if (frame.close_requested() || frame.close_arrived()) break;

    const auto deadline = frame.repaint_deadline();
    const double wait = deadline ? std::chrono::duration<double>(*deadline - std::chrono::steady_clock::now()).count()
                                 : kLongestWait;
    if (wait > 0.0) SDL_WaitEventTimeout(nullptr, static_cast<int>(std::ceil(wait * 1000.0)));
  }
  log->info("window closing");
  app.on_exit();
  log->debug("end: the exit save written");
  w.app.reset();
  log->info("window closed");
  return {};
}

}  // namespace

std::optional<WindowFailure> run_window(const std::vector<std::string>& args) {
  bool no_display = false;
  auto ran = open_and_run(args, no_display);
  if (ran) return std::nullopt;
  return WindowFailure{std::move(ran).error(), no_display};
}

}  // namespace tarnis::app
