#pragma once
// What the recorder of the panels' widgets (ui.hpp) takes in beyond the
// frame's items, for tests that read every text a panel can show.

namespace tarnis::app::ui {

// While set (on this thread), every hover text is recorded as drawn whether
// its item is hovered or not; nothing more is drawn.
void record_every_hover_text(bool every);

}  // namespace tarnis::app::ui
