// The one place that begins and ends the interface's windows (see
// window_panel.hpp).
#include "app/window_panel.hpp"

#include <imgui.h>

#include "app/fonts.hpp"
#include "app/layout.hpp"
#include "app/ui_recorder.hpp"

namespace tarnis::app {

namespace {

// What a pinned window never has.
constexpr ImGuiWindowFlags kPinned = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoSavedSettings;

// Pushes the look's fields; pop() takes back what it pushed.
class LookPush {
 public:
  explicit LookPush(const WindowLook& look) {
    // Each push is counted, so pop() removes exactly as many entries as were added. The value's
    // type must fit the variable: ImVec2 for padding and minimum size, float for rounding and
    // border.
    const auto push = [this](ImGuiStyleVar var, auto value) {
      ImGui::PushStyleVar(var, value);
      ++vars_;
    };
    if (look.padding) push(ImGuiStyleVar_WindowPadding, ImVec2((*look.padding)[0], (*look.padding)[1]));
    if (look.rounding) push(ImGuiStyleVar_WindowRounding, *look.rounding);
    if (look.border) push(ImGuiStyleVar_WindowBorderSize, *look.border);
    if (look.no_min_size) push(ImGuiStyleVar_WindowMinSize, ImVec2(0.0f, 0.0f));
    if (look.background) {
      ImGui::PushStyleColor(ImGuiCol_WindowBg, *look.background);
      colours_ = 1;
    }
  }
  // Clearing the counts makes a second call do nothing. No destructor pops, so draw_window has to
  // reach one of its two calls.
  void pop() {
    if (colours_ > 0) ImGui::PopStyleColor(colours_);
    if (vars_ > 0) ImGui::PopStyleVar(vars_);
    colours_ = vars_ = 0;
  }

 private:
  int vars_ = 0;
  int colours_ = 0;
};

}  // namespace

std::string window_name(std::string_view shown, std::string_view id) {
  std::string name = drawable(shown);
  name += "###";
  name += id;
  return name;
}

WindowFrame tool_window(std::string_view shown, std::string_view id, float* width, float first_width, float height) {
  WindowFrame f;
  f.name = window_name(shown, id);
  f.closable = true;
  // Only the pointer to the width is stored, so the caller's float must outlive the draw_window
  // call that reads and writes it.
  f.tool = WindowFrame::Tool{width, first_width, height, std::string(shown)};
  return f;
}

bool draw_window(const WindowFrame& frame, const std::function<void()>& content) {
  ImGuiWindowFlags flags = frame.flags;
  if (frame.pinned) {
    const WindowPlace& place = *frame.pinned;
    ImGui::SetNextWindowPos(ImVec2(place.x, place.y), ImGuiCond_Always, ImVec2(place.pivot[0], place.pivot[1]));
    if (place.size) ImGui::SetNextWindowSize(ImVec2((*place.size)[0], (*place.size)[1]));
    flags |= kPinned;
  } else {
    if (frame.placed) {
      const WindowPlace& place = *frame.placed;
      ImGui::SetNextWindowPos(ImVec2(place.x, place.y), ImGuiCond_Always, ImVec2(place.pivot[0], place.pivot[1]));
    }
    if (frame.first_size)
      ImGui::SetNextWindowSize(ImVec2((*frame.first_size)[0], (*frame.first_size)[1]), ImGuiCond_FirstUseEver);
    if (frame.limits) {
      const std::array<float, 4>& l = *frame.limits;
      ImGui::SetNextWindowSizeConstraints(ImVec2(l[0], l[1]), ImVec2(l[2], l[3]));
    }
    if (frame.tool) {
      float& width = *frame.tool->width;
      // Only an unset width takes first_width, so a later change of first_width, such as a new
      // zoom, leaves the window's width alone.
      if (!(width > 0.0f)) width = frame.tool->first_width;
      ImGui::SetNextWindowSize(ImVec2(width, frame.tool->height), ImGuiCond_Always);
      // ImGui's settings file is never used: a tool window opens where
      // and as wide as the program says.
      flags |= ImGuiWindowFlags_NoSavedSettings;
    }
    // Comes after the limits because it reads the pending size constraint, narrows it to the
    // display and sets it again; limits set later would replace that.
    fit_next_window(frame.name.c_str());
  }

  LookPush look(frame.look);
  bool kept = true;
  // Without a close button ImGui gets no pointer and kept stays true.
  const bool drawn = ImGui::Begin(frame.name.c_str(), frame.closable ? &kept : nullptr, flags);
  if (!frame.look_held) look.pop();
  if (frame.tool) {
    ui::detail::record_text(frame.tool->shown);  // the title bar's text
    // The user's resize is read back here and passed to SetNextWindowSize next frame; a window
    // that is not drawn keeps its last width.
    if (drawn) *frame.tool->width = ImGui::GetWindowWidth();
  }
  if (drawn) content();
  // ImGui wants an End for every Begin, even one that returned false.
  ImGui::End();
  if (frame.look_held) look.pop();
  return kept;
}

void WindowPanel::draw() {
  before_frame();
  if (!shown()) {
    hidden();
    return;
  }
  // A click on the close button does not skip after(), so what content() asked for in that same
  // frame is still carried out.
  const bool kept = draw_window(frame(), [this] { content(); });
  if (!kept) closed();
  after();
}

}  // namespace tarnis::app
