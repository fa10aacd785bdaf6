#pragma once
// One phone viewer's session on an upgraded WebSocket connection: it
// registers the viewer in the client table, tells the page the server's
// name and whether steering is allowed, applies the page's messages to the
// viewer's entry and sends the newest stored frame whenever the viewer's
// flow-control window has room. It runs on the connection's own thread
// until the viewer leaves, the link fails, nothing has been heard for two
// minutes, or the stop flag turns true.
//
// Each pass waits at most `read_pass` for a message; storing a frame for the
// viewer (store_client_frame) ends the wait at once, so the frame goes out
// without delay while an idle session wakes only every `read_pass` to look
// at the stop flag. Sends are bounded by `send_timeout` and give up early
// when the flag turns true.

#include <atomic>
#include <chrono>
#include <string>

#include "remote/remote.hpp"
#include "remote/ws_connection.hpp"
#include "util/result.hpp"

namespace tarnis::remote {

struct SessionTiming {
  std::chrono::milliseconds read_pass{50};
  std::chrono::milliseconds send_timeout{4000};
  // A session that has received nothing for this long ends: the page pings
  // every 1.5 s while shown, and at least once a minute from a hidden tab.
  std::chrono::seconds idle_limit{120};
};

// Runs the session to its end; the entry is gone from the table and the
// connection closed (empty close payload) when it returns. `ip` and
// `device` are stored in the entry; `now` is the clock of every timed rule
// (empty: the steady clock). Frames' capture times must come from the
// same clock.
util::Result<> run_session(WsConnection& connection, std::string ip, std::string device, RemoteShared& shared,
                           const std::atomic<bool>& stop, const NowFn& now = {}, SessionTiming timing = {});

}  // namespace tarnis::remote
