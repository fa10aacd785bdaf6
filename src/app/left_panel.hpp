#pragma once
// The left side panel: its window, the row of tabs at its top, the edge that
// resizes it, the strip that opens it again once collapsed, and the selected
// tab drawn into its scroll area (each tab is a panel of its own, drawn
// through Shell::draw_left_tab).

#include "app/layout.hpp"

namespace tarnis::app {

class Shell;

class LeftPanel {
 public:
  explicit LeftPanel(Shell& shell) : shell_(shell) {}
  // The side panel in `region`, its resize edge, and the strip that reopens
  // it while collapsed.
  void draw(const AreaRect& region);
  // The row of tabs above the left panel's contents.
  void tab_bar();

 private:
  Shell& shell_;
};

}  // namespace tarnis::app
