// Curtain drops: the fabric screens fall together on a toggle and rise
// together once all have fallen; while a fall animates, every picture hands
// the screens to the renderer again so it sees the fabric move. A fall is
// timed on the curtains' clock: the session's own, or an export's time
// while an export draws the show.

#include <algorithm>
#include <chrono>
#include <utility>

#include "render/renderer.hpp"
#include "session/session.hpp"

namespace tarnis::session {

namespace {

// The re-send window outlasts the 0.8 s fall so its last step reaches the
// renderer.
constexpr auto kResendWindow = std::chrono::milliseconds(850);

}  // namespace

std::vector<std::size_t> drop_target_screens(const std::vector<project::ScreenConfig>& screens) {
  std::vector<std::size_t> targets;
  for (std::size_t i = 0; i < screens.size(); ++i)
    if (screens[i].enabled && screens[i].kind != project::ScreenKind::Led) targets.push_back(i);
  return targets;
}

void Session::toggle_screen_drop() {
  const std::vector<std::size_t> targets = drop_target_screens(project.screens);
  if (targets.empty()) return;
  const bool all_dropped =
      std::all_of(targets.begin(), targets.end(), [&](std::size_t i) { return project.screens[i].dropped; });
  const auto started = curtain_now();
  // Hanging ones fall and fallen ones keep their start; only when all have
  // fallen do they all rise (without animation).
  for (std::size_t i : targets) {
    project::ScreenConfig& screen = project.screens[i];
    if (screen.dropped != all_dropped) continue;
    screen.dropped = !screen.dropped;
    if (screen.dropped)
      screen.drop_started = started;
    else
      screen.drop_started.reset();
  }
  rebind_screen_textures();
}

bool Session::resend_falling_screens() {
  const auto now = curtain_now();
  for (const project::ScreenConfig& screen : project.screens) {
    if (!screen.dropped || screen.kind == project::ScreenKind::Led || !screen.drop_started) continue;
    // A clock reading before the start counts as the fall's first moment.
    const auto elapsed = now > *screen.drop_started ? now - *screen.drop_started : decltype(now - now){};
    if (elapsed >= kResendWindow) continue;
    send_screens();
    return true;
  }
  return false;
}

std::chrono::steady_clock::time_point Session::curtain_now() const {
  return curtain_clock_ ? *curtain_clock_ : clock_();
}

void Session::drive_curtains_at(std::chrono::steady_clock::time_point at) { curtain_clock_ = at; }

bool Session::act_on_curtain_cue() {
  // Live, the interface takes the cue on its next frame.
  if (!curtain_clock_ || !std::exchange(show_events_.curtain, false)) return false;
  toggle_screen_drop();
  return true;
}

void Session::release_curtain_clock() {
  if (!curtain_clock_) return;
  const auto shift = clock_() - *curtain_clock_;
  curtain_clock_.reset();
  for (project::ScreenConfig& screen : project.screens) {
    if (screen.drop_started) *screen.drop_started += shift;
  }
}

}  // namespace tarnis::session
