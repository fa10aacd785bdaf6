#pragma once
// Viewer sessions on loopback for tests: a listener on 127.0.0.1 (an
// ephemeral port) that runs `remote::run_session` for each accepted
// connection on its own thread, and a Beast WebSocket client standing in
// for the page. Every wait is bounded.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "remote/remote.hpp"
#include "remote/session.hpp"

namespace tarnis::remote::test {

// One message as the client received it.
struct Received {
  bool binary = false;
  std::string data;
  std::chrono::steady_clock::time_point at;  // when the client had it
};

class ViewerClient {
 public:
  ~ViewerClient();
  ViewerClient(const ViewerClient&) = delete;
  ViewerClient& operator=(const ViewerClient&) = delete;

  // The next message within `timeout`; nothing on time-out or once the
  // connection is closed (see closed()). The default is a wait for a
  // message that should come, far past any delay of a loaded machine; a
  // test that expects none passes a short time-out of its own.
  std::optional<Received> read(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // The next text message, skipping binary frames.
  std::optional<std::string> read_text(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // The next binary message, skipping text messages.
  std::optional<Received> read_binary(std::chrono::milliseconds timeout = std::chrono::seconds(20));

  bool send_text(std::string_view text);
  // Bytes written as they are on the TCP connection (a hand-made frame).
  bool send_raw(std::span<const std::uint8_t> bytes);

  bool closed() const;
  // The close frame's status code; 0 when it carried none (1005 in a
  // browser). Meaningful once closed() is true after a close frame.
  std::uint16_t close_code() const;
  bool got_close_frame() const;

  struct Impl;
  explicit ViewerClient(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

// A masked client text frame (FIN set) of `payload`, at most 125 bytes.
std::vector<std::uint8_t> masked_text_frame(std::string_view payload);

class SessionHost {
 public:
  explicit SessionHost(RemoteShared& shared, NowFn now = {}, SessionTiming timing = {});
  // Sets the stop flag and waits for every session's thread.
  ~SessionHost();
  SessionHost(const SessionHost&) = delete;
  SessionHost& operator=(const SessionHost&) = delete;

  // Connects a client, accepts it, starts its session and completes the
  // WebSocket handshake. Null when any step fails.
  std::unique_ptr<ViewerClient> connect();

  std::atomic<bool> stop{false};
  // Sessions whose run_session has returned.
  int ended() const { return ended_.load(); }

 private:
  struct Listener;
  RemoteShared& shared_;
  NowFn now_;
  SessionTiming timing_;
  std::unique_ptr<Listener> listener_;
  std::vector<std::thread> sessions_;
  std::atomic<int> ended_{0};
};

// Stores `frame` as an encoder stores a mirror picture: in every entry
// that is not in Free mode.
void store_mirror_frame(RemoteShared& shared, const FramePtr& frame);

// A frame of `payload_bytes` bytes after the header, captured at `captured_at`,
// with the next sequence number of `shared`.
FramePtr make_test_frame(RemoteShared& shared, TimePoint captured_at, std::size_t payload_bytes = 64);

// Waits up to `limit` for `done`, checking every millisecond. The bound is
// far past any delay a loaded machine gives the threads waited for: it
// only ends a wait for what never comes.
template <class F>
bool eventually(F&& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace tarnis::remote::test
