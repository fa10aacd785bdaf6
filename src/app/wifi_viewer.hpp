#pragma once
// The phone viewer's own state (wifi_streams.cpp, wifi_window.cpp): the
// pictures on their way to the viewers, the own views' bookkeeping and the
// WiFi window's choices. Outputs owns one beside the running server
// (Outputs::remote_server), which the toolbar, the frame driver and the
// self-test look at too; the window's own choices are the window's. None
// of it is saved.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "i18n/shown.hpp"
#include "remote/planning.hpp"
#include "render/readback_plan.hpp"
#include "render/view_lease.hpp"

namespace tarnis::app {

// A picture whose read-back runs, for the mirror or one viewer's own view.
struct PendingStream {
  remote::FrameTarget target;
  render::StreamReadback readback;
  std::uint8_t quality = 74;
  std::chrono::steady_clock::time_point captured_at{};  // the steady clock: frame ages count from it
};

struct WifiViewerState {
  // The message of the server's last failed start, the pictures whose
  // read-back runs, the frames during which a server ran, and when each
  // viewer's own view was last rendered (the injected clock).
  std::optional<i18n::Deferred> error;
  std::vector<PendingStream> pending;
  std::uint64_t tick = 0;
  std::string title;  // the page title the server was given last
  std::map<std::uint64_t, std::chrono::steady_clock::time_point> free_view_rendered_at;
  // The leases on the viewers' own views, by viewer id: dropped when the
  // viewer leaves or the server stops.
  std::map<std::uint64_t, render::ViewLease> free_view_leases;
  // Own-view renders and mirror read-backs started so far (tests, benchmarks).
  std::uint64_t own_renders = 0;
  std::uint64_t mirror_reads = 0;
};

}  // namespace tarnis::app
