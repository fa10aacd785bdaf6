// The quick toolbar's effects menu: a fire button per effect kind the rig
// holds, the automatic fire at the song's peaks, and the way to the
// Effects tab for everything else.
#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/effects_menu.hpp"
#include "app/effects_rules.hpp"
#include "app/shell_records.hpp"
#include "app/ui.hpp"
#include "i18n/i18n.hpp"
#include "session/session.hpp"
#include "pyro/pyro.hpp"

namespace tarnis::app {

void effects_menu(session::Session& s, Panels& panels) {
  const std::vector<project::PyroKind> in_use = pyro::kinds_in_use(pyro::kAllKinds, s.pyro_state.devices());
  std::optional<project::PyroKind> fire;
  for (std::size_t i = 0; i < in_use.size(); ++i) {
    const ui::IdScope scope("menu_fire", i);
    if (ui::button(pyro_kind_text(in_use[i]), "menu_kind")) fire = in_use[i];
  }
  if (fire) s.fire_effect(static_cast<std::uint8_t>(*fire));
  ui::separator();
  ui::checkbox(i18n::tr("Tự bắn lúc cao trào"), "menu_auto_fire", s.project.pyro.auto_fire);
  if (ui::button(i18n::tr("Cài đặt hiệu ứng…"), "menu_settings")) {
    panels.show_tab(LeftTab::Effects);
    ImGui::CloseCurrentPopup();
  }
}

}  // namespace tarnis::app
