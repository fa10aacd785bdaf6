#pragma once
// The frame of every window of the interface: one place begins a window
// (its name, flags, place and size), draws the contents the window's owner
// gives and ends it. A floating window is a `WindowPanel`: the base checks
// whether it shows, frames it and calls the panel back for its contents,
// so a panel draws only what is inside. The frame's own parts (the top
// panel, the status bar, the stage view...) are placed by the frame driver
// and call `draw_window` with their frame and contents.
//
// How to add a window: derive it from WindowPanel and say how it is framed
// and what it holds,
//   class LogWindow final : public WindowPanel {
//    public:
//     explicit LogWindow(const float& ui_zoom) : WindowPanel("log"), ui_zoom_(ui_zoom) {}
//    private:
//     WindowFrame frame() override {
//       WindowFrame f;
//       f.name = window_name(i18n::tr("Nhật ký"), "log");
//       f.closable = true;
//       f.first_size = {{400.0f * ui_zoom_, 0.0f}};
//       return f;
//     }
//     void content() override;  // inside the window; no Begin, no End
//     const float& ui_zoom_;
//   };
// What the contents ask for (a click that changes the show, a close) is
// best kept in a member and carried out in after(), once the window has
// ended, so nothing the window reads changes while it is drawn. No ImGui
// in this header.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/panel.hpp"

namespace tarnis::app {

// What a window changes from the style for its frame and background: each
// field set is pushed for its Begin (see WindowFrame::look_held).
struct WindowLook {
  std::optional<std::array<float, 2>> padding;  // points
  std::optional<float> rounding;                // points
  std::optional<float> border;                  // the frame's width, points
  bool no_min_size = false;                     // below ImGui's 32-point minimum (a one-row bar)
  std::optional<std::uint32_t> background;      // ImGui's packed colour (IM_COL32)
};

// Where a window goes: its pivot at (x, y) of the display; its size, or
// none to keep the size it gives itself (points).
struct WindowPlace {
  float x = 0.0f, y = 0.0f;
  std::optional<std::array<float, 2>> size;
  std::array<float, 2> pivot{0.0f, 0.0f};  // (0, 0): its top left corner; (0.5, 1): its bottom middle
};

// How one frame begins a window.
struct WindowFrame {
  // ImGui's name of the window: the title as drawn and, after "###", an id
  // that keeps the window's place when the title's language changes.
  std::string name;
  int flags = 0;          // ImGuiWindowFlags
  bool closable = false;  // a close button in the title bar

  // A pinned window, placed at `pinned` every frame: no title bar, no
  // resize or collapse, not movable, nothing kept in the settings file.
  std::optional<WindowPlace> pinned;
  WindowLook look;
  // The look stays pushed until the window ends, so the tooltips and
  // popups its contents open share it; else it is popped after Begin.
  bool look_held = false;

  // A floating window, held inside the main window (fit_next_window): moved
  // to `placed` this frame (none: where it stands), its size the first
  // time it opens, and its size limits (min width, min height, max width,
  // max height; points).
  std::optional<WindowPlace> placed;
  std::optional<std::array<float, 2>> first_size;
  std::optional<std::array<float, 4>> limits;

  // A tool window: its width is the user's, starting at `first_width` and
  // following the window while it shows; its height is `height` (what the
  // contents took last frame; 0: ImGui fits it). Its title is logged as
  // shown text (`shown`, as window_name got it).
  struct Tool {
    float* width = nullptr;
    float first_width = 0.0f;
    float height = 0.0f;
    std::string shown;
  };
  std::optional<Tool> tool;
};

// `shown` (symbols drawn from the symbol font), "###" and `id`.
std::string window_name(std::string_view shown, std::string_view id);

// A closable tool window titled `shown` (see WindowFrame::Tool).
WindowFrame tool_window(std::string_view shown, std::string_view id, float* width, float first_width, float height);

// Begins the window `frame` describes, calls `content` while ImGui draws
// it (not collapsed, not clipped away) and ends it. False when its close
// button was clicked.
bool draw_window(const WindowFrame& frame, const std::function<void()>& content);

// A floating window of the panel list: the base checks whether it shows,
// frames it and calls the panel back for what is inside.
class WindowPanel : public Panel {
 public:
  // Every frame: before_frame(); then, while shown(), the window with its
  // content() and, once it ended, closed() when its close button was
  // clicked and after(); else hidden().
  void draw() final;

 protected:
  explicit WindowPanel(std::string_view id, Place place = Place::Window) : Panel(id, place) {}

  // Every frame, shown or not, before anything else.
  virtual void before_frame() {}
  // Whether the window shows this frame: while open, unless told otherwise.
  virtual bool shown() const { return open; }
  // A frame it does not show: what it kept for the open window goes.
  virtual void hidden() {}
  // How this frame begins the window (asked once per frame it shows).
  virtual WindowFrame frame() = 0;
  // What the window holds, inside it.
  virtual void content() = 0;
  // Its close button was clicked: the window closes.
  virtual void closed() { open = false; }
  // After the window ended: what its contents asked for is carried out.
  virtual void after() {}
};

}  // namespace tarnis::app
