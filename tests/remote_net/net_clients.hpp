#pragma once
// Clients of the viewer server for the socket tests: a raw TCP client that
// sends exactly the bytes it is given, a Beast WebSocket client, and the
// curl and nc programs. Every wait is bounded.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnis::remote::test {

using Ms = std::chrono::milliseconds;

// A TCP connection to 127.0.0.1:`port` from `local_ip` (port chosen by the
// system).
class RawClient {
 public:
  RawClient(std::uint16_t port, const std::string& local_ip = "127.0.0.1");
  ~RawClient();
  bool connected() const;
  bool send(const std::string& bytes);
  // Everything received until the server closes, or until `limit`; `closed`
  // tells which.
  std::string read_all(Ms limit, bool* closed = nullptr);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class WsClient {
 public:
  // Connects from `local_ip` and completes the handshake for `target`
  // ("/ws?k=…"); connected() false when either fails.
  WsClient(std::uint16_t port, const std::string& target, const std::string& local_ip = "127.0.0.1");
  ~WsClient();
  bool connected() const;
  // The next text message within `limit`; nothing on time-out or close.
  std::optional<std::string> read_text(Ms limit);
  bool closed() const;
  std::uint16_t close_code() const;
  std::string close_reason() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct ToolRun {
  bool started = false;
  int exit_code = -1;
  std::string out;
  Ms took{0};
};

// Runs /usr/bin/`tool` with `args` (no shell) and collects its standard
// output; the child is killed after `limit`.
ToolRun run_tool(const std::string& tool, const std::vector<std::string>& args, Ms limit = Ms(15000));

}  // namespace tarnis::remote::test
