#pragma once
// One WebSocket server connection of the phone viewer, behind a plain
// header: Asio and Beast stay inside ws_connection.cpp.
//
// Time-outs are deadlines on our own io_context, never socket options
// (Asio's blocking calls poll again on EAGAIN, and a Beast stream is dead
// after any read error). Each connection owns its io_context; one read
// stays pending across calls of read(), each call running it for at most
// its budget, so a message that arrives over several passes is read whole.
// Beast answers pings itself. Nothing here throws.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tarnis::remote {

class WsConnection {
 public:
  // A connected TCP socket's native handle (a file descriptor here, a
  // SOCKET on Windows).
  using NativeSocket = std::uintptr_t;

  // Largest message read; a bigger one ends the connection.
  static constexpr std::size_t kReadMessageMax = 64 * 1024;

  // Takes `socket` over (it is closed on failure too), reads the HTTP
  // request head still waiting on it and answers the RFC 6455 server
  // handshake, all within `deadline`. permessage-deflate is off.
  static util::Result<std::unique_ptr<WsConnection>> accept(NativeSocket socket, std::chrono::milliseconds deadline);

  ~WsConnection();
  WsConnection(const WsConnection&) = delete;
  WsConnection& operator=(const WsConnection&) = delete;

  enum class ReadStatus {
    Message,  // a whole message is in `data`
    Pending,  // nothing whole yet within the budget
    Closed,   // the peer closed, or the read failed (too big, not UTF-8, reset...)
  };
  // Runs the pending read for at most `budget`; a wake() ends the wait
  // early (Pending, unless a message came too).
  ReadStatus read(std::chrono::milliseconds budget, std::string& data, bool& binary);
  // Ends the current or the next wait of read() at once. Safe from any
  // thread while the connection lives.
  void wake();

  // Sends one message within `timeout`, waiting in slices of at most 50 ms
  // and giving up as soon as `stop` (when given) turns true. An error leaves
  // the connection unusable.
  util::Result<> send_text(std::string_view text, std::chrono::milliseconds timeout,
                           const std::atomic<bool>* stop = nullptr);
  util::Result<> send_binary(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout,
                             const std::atomic<bool>* stop = nullptr);

  // Closes with an empty close payload (browsers report 1005), or with
  // 4003 "bad key"; each waits at most `timeout` for the write.
  void close(std::chrono::milliseconds timeout = std::chrono::milliseconds(500));
  void close_bad_key(std::chrono::milliseconds timeout = std::chrono::milliseconds(500));

 private:
  struct Impl;
  explicit WsConnection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnis::remote
