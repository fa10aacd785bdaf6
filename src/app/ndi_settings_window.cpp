// The "NDI" window: whether the NDI runtime is loaded (from which file, which
// version) or why it is not, the load button, the extra addresses that
// discovery asks besides its own search, the restart of discovery, and the
// sources found. The runtime and discovery belong to the session; the
// window keeps no state and only shows and calls them.
//
// Everything below the separator comes from the network (source names, any
// bytes, any length): it is only ever shown as text, never an ImGui format
// or id, and the list is clipped to the rows in view.
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstddef>
#include <string>
#include <vector>

#include "app/layout.hpp"
#include "app/ndi_settings_window.hpp"
#include "app/ui.hpp"
#include "i18n/i18n.hpp"
#include "session/session.hpp"

namespace tarnis::app {

namespace {

constexpr ui::Rgb kErrorRed{255, 128, 128};
constexpr float kMinWidth = 420.0f;  // points at zoom 1
constexpr float kMaxWidth = 640.0f;
constexpr float kMaxDisplayShare = 0.8f;
constexpr float kLeastHeightCap = 200.0f;  // points at zoom 1, for a very small display

}  // namespace

WindowFrame NdiSettingsWindow::frame() {
  // The window follows its contents, so that sources found later show
  // without a resize: at least wide enough for the address label, at most
  // a readable width (a longer path or name is cut at the edge), and never
  // taller than most of the display (the list then scrolls).
  const float zoom = ui_zoom_;
  const float height_cap = std::max(ImGui::GetIO().DisplaySize.y * kMaxDisplayShare, kLeastHeightCap * zoom);
  WindowFrame f;
  // The title is the product's name in every language; the id keeps it apart
  // from any other window that shows the same word.
  f.name = "NDI###ndi_settings";
  f.flags = ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize;
  f.closable = true;
  f.limits = {{kMinWidth * zoom, 0.0f, kMaxWidth * zoom, height_cap}};
  return f;
}

void NdiSettingsWindow::content() {
  session::Session& s = session_;

  if (s.ndi) {
    ui::text(i18n::tr_format("Thư viện: {}", s.ndi->path()));
    ui::text(i18n::tr_format("Phiên bản: {}", s.ndi->version()));
  } else {
    // A load error names the paths it tried: it wraps at the window's edge.
    if (s.ndi_error) {
      ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(kErrorRed.r, kErrorRed.g, kErrorRed.b, 255));
      ui::wrapped(*s.ndi_error);
      ImGui::PopStyleColor();
    } else {
      ui::text(i18n::tr("Chưa nạp NDI."));
    }
    // On success this also starts discovery with the addresses below; the
    // path and version show from the next frame.
    if (ui::button(i18n::tr("Nạp NDI"), "ndi_load")) s.ensure_ndi();
  }

  ui::text(i18n::tr("IP máy chạy Resolume (nếu không tự thấy, cách nhau dấu phẩy):"));
  // Typing only edits the project: the running discovery keeps its
  // addresses until the restart below or the next load.
  ImGui::SetNextItemWidth(-FLT_MIN);
  ui::text_field({}, "ndi_extra_ips", s.project.ndi_extra_ips);
  // Does nothing while the runtime is not loaded.
  if (ui::button(i18n::tr("Tìm lại nguồn"), "ndi_refind")) s.restart_ndi_finder();

  ui::separator();
  // The list as published now: the finder's thread publishes a new one
  // beside it at any moment, never changing this one.
  const video::ndi::SourceNames listed = s.ndi_source_list();
  const std::vector<std::string>& names = *listed;
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(std::min<std::size_t>(names.size(), INT_MAX)));
  std::string shown;
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      shown.assign("• ");
      shown += names[static_cast<std::size_t>(i)];
      ui::text(shown);
    }
  }
}

}  // namespace tarnis::app
