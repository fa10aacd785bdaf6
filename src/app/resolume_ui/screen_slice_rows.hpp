#pragma once
// The Resolume slice rows of the LED Screens editor. The link they show and
// change is the link service's, which the Resolume window edits too.

#include <cstddef>

namespace tarnis::session {
class Session;
}

namespace tarnis::app {

class EditShell;
class PanelList;
class ResolumeLinkService;

// The slice rows of screen `index` in the LED Screens editor: the link's
// information, and its buttons, which answer whether they changed the screen
// (each change is an undo step of `edits`, told to `panels` so that the
// tab does not record it again).
void screen_slice_info(const session::Session& s, std::size_t index);
bool screen_slice_section(session::Session& s, EditShell& edits, ResolumeLinkService& resolume, const PanelList& panels,
                          std::size_t index);

}  // namespace tarnis::app
