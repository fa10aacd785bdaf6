#pragma once
// The left side panel: its window, the row of tabs at its top, the edge that
// resizes it, the strip that opens it again once collapsed, and the selected
// tab drawn into its scroll area (each tab is a panel of its own, drawn
// through the shell's panel list: panels.tab(tab)).

#include "app/layout.hpp"
#include "app/panel.hpp"
#include "app/top_bar_kept.hpp"

namespace tarnis::app {

struct FrameDriver;
struct Panels;

class LeftPanel : public Panel {
 public:
  // Open until collapsed (the preferences may start it collapsed). It draws
  // the selected tab of `panels` and sizes itself through them; the frame's
  // layout gives its area.
  LeftPanel(Panels& panels, const FrameDriver& driver)
      : Panel("left", Place::Frame), panels_(panels), driver_(driver) {
    open = true;
  }
  // The side panel in `region`, its resize edge, and the strip that reopens
  // it while collapsed.
  void draw(const AreaRect& region);
  // The same in this frame's left area of the layout.
  void draw() override;
  // The row of tabs above the left panel's contents.
  void tab_bar();
  // The top bar's "☰ Bảng" switch.
  std::optional<BarToggle> bar_toggle() override {
    return BarToggle{.group = BarToggle::Group::Panels,
                     .id = "left_panel",
                     .shown = toggle_text_.get(i18n::key("☰ Bảng")),
                     .hover = i18n::key("Hiện / thu gọn bảng bên trái")};
  }

 private:
  Panels& panels_;
  const FrameDriver& driver_;
  KeptTranslation toggle_text_;
};

}  // namespace tarnis::app
