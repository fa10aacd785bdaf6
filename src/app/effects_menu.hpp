#pragma once
// The quick toolbar's "🎆" drop-down: a fire button per effect kind the rig
// holds, the automatic fire at the song's peaks, and the way to the Effects
// tab for everything else. Its body only; the toolbar owns the popup.

namespace tarnis::session {
class Session;
}

namespace tarnis::app {

struct Panels;

// The drop-down's body over `session`'s effects; its last entry shows the
// Effects tab of `panels` and closes the popup.
void effects_menu(session::Session& session, Panels& panels);

}  // namespace tarnis::app
