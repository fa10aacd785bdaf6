// The panel that takes the whole window once the GPU device is lost: the
// notice that the project was saved and the button that starts the program
// again. The frame driver draws nothing else while the device is lost.
#include <imgui.h>

#include <string>
#include <string_view>

#include "app/driver_windows.hpp"
#include "app/fonts.hpp"
#include "app/frame.hpp"
#include "app/window_panel.hpp"
#include "i18n/i18n.hpp"

namespace tarnis::app {

namespace {

constexpr float kDialogTextSize = 18.0f;  // points at zoom 1

// `text` centred in the window's width; wrapped at the window's edge
// instead when it is wider than the window.
void centred_text(std::string_view text) {
  const std::string shown = drawable(text);
  const float avail = ImGui::GetContentRegionAvail().x;
  const float width = ImGui::CalcTextSize(shown.data(), shown.data() + shown.size()).x;
  if (width <= avail) {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - width) * 0.5f);
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
  } else {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    ImGui::PopTextWrapPos();
  }
}

// The contents of the window-filling panel the frame driver opens while the
// device is lost.
void gpu_lost_contents(float ui_zoom, const std::function<void()>& relaunch, Frame& frame) {
  const float base = ImGui::GetFont()->FontSize;
  const float large = base > 0.0f ? kDialogTextSize * ui_zoom / base : 1.0f;
  ImGui::Dummy(ImVec2(0.0f, 80.0f * ui_zoom));
  ImGui::SetWindowFontScale(large);
  centred_text(i18n::tr(
      "Driver card đồ hoạ vừa bị lỗi / khởi động lại (thường do quá tải hoặc driver cũ). Project đã được lưu."));
  ImGui::Dummy(ImVec2(0.0f, 16.0f * ui_zoom));

  // A fixed id, so the button stays the same widget in every language.
  const std::string label = drawable(i18n::tr("↺ Mở lại app")) + "###relaunch";
  const float button_width = ImGui::CalcTextSize(label.c_str(), nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
  const float avail = ImGui::GetContentRegionAvail().x;
  if (button_width < avail) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - button_width) * 0.5f);
  if (ImGui::Button(label.c_str())) {
    // A start that fails stays silent: the window closes either way.
    if (relaunch) relaunch();
    frame.close();
  }
  ImGui::SetWindowFontScale(1.0f);
  ImGui::Dummy(ImVec2(0.0f, 8.0f * ui_zoom));
  centred_text(
      i18n::tr("Nên cập nhật driver card đồ hoạ; nếu lặp lại, giảm 'Độ phân giải render' ở tab Ánh sáng."));
}

}  // namespace

void draw_gpu_lost(float ui_zoom, const std::function<void()>& relaunch, Frame& frame) {
  const ImGuiIO& io = ImGui::GetIO();
  WindowFrame window;
  window.name = "gpu_lost";
  window.pinned = WindowPlace{0.0f, 0.0f, {{io.DisplaySize.x, io.DisplaySize.y}}};
  window.flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                 ImGuiWindowFlags_NoBringToFrontOnFocus;
  draw_window(window, [&] { gpu_lost_contents(ui_zoom, relaunch, frame); });
}

}  // namespace tarnis::app
