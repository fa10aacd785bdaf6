#pragma once
// The window as one frame of the application sees it: what arrived in this
// frame (dropped files, key presses, a screenshot, whether the window is
// minimised) and what the frame asks of the window (close, repaint, title,
// full screen, size, a screenshot). The real window (SdlFrame) and the test
// harness's FakeFrame implement it, so the application object never names
// SDL and its frames run headless in tests.
//
// Requests take effect after the frame: the window loop reads them once the
// application's callbacks returned. A close that arrives during a frame is
// seen by the frame itself (close_arrived), so a slow frame does not hold
// the program's end. A screenshot is the back buffer read
// after the interface was drawn, delivered with the next frame's input.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnis::app {

// The keys the shortcuts read; everything else is Other.
enum class Key : std::uint8_t {
  Other,
  F11,
  Escape,
  F,
  Tab,
  V,
  Space,
  P,
  K,
  L,
  S,
  O,
  Z,
  Y,
  Num0,
  Num1,
  Num2,
  Num3,
  Num4,
  Num5,
  Num6,
  Num7,
  Num8,
  Num9,
  // The stage view's navigation and object keys.
  W,
  A,
  D,
  Q,
  E,
  C,
  G,
  R,
  T,
  H,
  Up,
  Down,
  Left,
  Right,
  Delete,
  Backspace,
  // The interface zoom chords: Ctrl + "+" or "=" (the same key on many
  // layouts), Ctrl + "−".
  Plus,
  Equals,
  Minus,
};

// One finger on a touch surface, in window points.
struct Touch {
  std::int64_t id = 0;
  float x = 0.0f;
  float y = 0.0f;
};

// One key-down event of the frame; auto-repeats arrive as further events.
struct KeyDown {
  Key key = Key::Other;
  bool ctrl = false;  // the platform's command modifier
  bool shift = false;
};

// A picture of the window, 8-bit RGBA, rows top first.
struct Screenshot {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// The smallest inner size of the window, in points: a smaller size asked
// for is raised to it.
inline constexpr float kMinInnerWidth = 640.0f;
inline constexpr float kMinInnerHeight = 420.0f;

class Frame {
 public:
  virtual ~Frame() = default;

  // ---- this frame's input
  // Files dropped on the window since the previous frame, in drop order.
  virtual std::span<const std::filesystem::path> dropped_files() const = 0;
  // Key-down events since the previous frame, in order.
  virtual std::span<const KeyDown> key_downs() const = 0;
  // The screenshot asked for earlier, once it exists; taken out by the call.
  virtual std::optional<Screenshot> take_screenshot() = 0;
  // Minimised or hidden: the interface is not drawn.
  virtual bool minimized() const = 0;
  // Whether `key` is held down now (walking and rolling act while held).
  virtual bool key_held(Key key) const = 0;
  // The fingers on the window now, in the order they touched down.
  virtual std::span<const Touch> touches() const = 0;
  // Whether the user closed the window, or the system asked the program to
  // quit, while this frame ran: it looks at what arrived since the frame's
  // input was taken, without taking any of it. A frame asks before its slow
  // steps (the view's render, an export frame, the outputs' read-backs) and
  // skips them once it holds: the window loop ends after such a frame, and
  // nobody would see their pictures. Stays true for the rest of the frame.
  virtual bool close_arrived() = 0;

  // ---- requests, carried out after the frame
  // Asks the window to close; the exit path (App::on_exit) follows.
  virtual void close() = 0;
  // Draw the next frame after `delay` (zero: at once, paced by the display).
  virtual void repaint_after(std::chrono::duration<double> delay) = 0;
  virtual void set_title(const std::string& title) = 0;
  virtual void set_fullscreen(bool on) = 0;
  // Inner size in points.
  virtual void set_inner_size(float width, float height) = 0;
  // A picture of the window after this frame's interface was drawn.
  virtual void request_screenshot() = 0;
};

}  // namespace tarnis::app
