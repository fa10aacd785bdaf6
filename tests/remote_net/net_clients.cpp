/*
 * Blocking test clients built on asynchronous Asio and Beast operations, plus a runner for
 * command-line tools. Each client owns an io_context that turns only inside run_until, so a read
 * or handshake advances only while its caller waits. Completion handlers write into the caller's
 * locals, and run_until therefore returns only after the handler has run. A read that times out
 * costs the client its socket.
 */
#include "remote_net/net_clients.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <array>
#include <filesystem>

#include "platform/process.hpp"

namespace tarnis::remote::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

namespace {

// Binding before connecting fixes the source address the server sees; port 0 lets the system pick
// one. The first error skips the later steps.
bool connect_from(tcp::socket& socket, std::uint16_t port, const std::string& local_ip) {
  error_code ec;
  socket.open(tcp::v4(), ec);
  if (!ec) socket.bind(tcp::endpoint(asio::ip::make_address_v4(local_ip), 0), ec);
  if (!ec) socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port), ec);
  return !ec;
}

// Runs `io` until `done` or `limit`; a late operation is cancelled by
// closing `socket`, and its handler has run when this returns.
template <typename Done>
bool run_until(asio::io_context& io, tcp::socket& socket, Done done, Ms limit) {
  const Clock::time_point until = Clock::now() + limit;
  while (!done() && Clock::now() < until) {
    // A context that has run out of work stays stopped, and would return at once on the next
    // operation without this restart.
    if (io.stopped()) io.restart();
    io.run_one_until(until);
  }
  if (done()) return true;
  error_code ignored;
  socket.close(ignored);
  // Closing the socket makes the pending operation complete with an error. Its handler still holds
  // references to the caller's locals, so returning before it runs would let it write to a dead
  // stack frame.
  while (!done()) {
    if (io.stopped()) io.restart();
    io.run_one_for(Ms(10));
  }
  return false;
}

}  // namespace

struct RawClient::Impl {
  // Declared before the socket, so destroyed after it: the socket needs its context to the end.
  asio::io_context io;
  tcp::socket socket{io};
  bool connected = false;
};

RawClient::RawClient(std::uint16_t port, const std::string& local_ip) : impl_(std::make_unique<Impl>()) {
  impl_->connected = connect_from(impl_->socket, port, local_ip);
}
RawClient::~RawClient() = default;
bool RawClient::connected() const { return impl_->connected; }

bool RawClient::send(const std::string& bytes) {
  error_code ec;
  asio::write(impl_->socket, asio::buffer(bytes), ec);
  return !ec;
}

// All reads share one deadline: with a limit of 100 ms and data after 30 ms, the next read gets
// about 70. Any read error counts as closed, not just an orderly end.
std::string RawClient::read_all(Ms limit, bool* closed) {
  std::string out;
  std::array<char, 4096> chunk{};
  const Clock::time_point until = Clock::now() + limit;
  bool ended = false;
  while (!ended && Clock::now() < until) {
    bool done = false;
    error_code result;
    std::size_t got = 0;
    impl_->socket.async_read_some(asio::buffer(chunk), [&](error_code ec, std::size_t n) {
      result = ec;
      got = n;
      done = true;
    });
    const auto left = std::chrono::duration_cast<Ms>(until - Clock::now());
    if (!run_until(impl_->io, impl_->socket, [&] { return done; }, std::max(left, Ms(0)))) break;
    out.append(chunk.data(), got);
    if (result) ended = true;
  }
  if (closed) *closed = ended;
  return out;
}

struct WsClient::Impl {
  asio::io_context io;
  websocket::stream<tcp::socket> ws{io};
  // Handed to every read, so it must be empty again before the next one.
  beast::flat_buffer buffer;
  bool connected = false;
  bool closed = false;
};

WsClient::WsClient(std::uint16_t port, const std::string& target, const std::string& local_ip)
    : impl_(std::make_unique<Impl>()) {
  Impl& c = *impl_;
  if (!connect_from(c.ws.next_layer(), port, local_ip)) return;
  bool done = false;
  error_code result;
  c.ws.async_handshake("127.0.0.1", target, [&](error_code ec) {
    result = ec;
    done = true;
  });
  // A completed handshake does not mean the key was accepted: the server refuses a wrong key
  // afterwards, with a close code.
  c.connected = run_until(c.io, c.ws.next_layer(), [&] { return done; }, Ms(3000)) && !result;
}

WsClient::~WsClient() = default;
bool WsClient::connected() const { return impl_->connected; }
bool WsClient::closed() const { return impl_->closed; }
// Beast fills the reason in when a read meets the close frame, so call this after read_text has
// returned nothing.
std::uint16_t WsClient::close_code() const { return impl_->ws.reason().code; }
std::string WsClient::close_reason() const { return std::string(impl_->ws.reason().reason.c_str()); }

// Messages that are not text are skipped without extending the deadline. A time-out closes the
// connection, so this cannot be used to poll with short limits.
std::optional<std::string> WsClient::read_text(Ms limit) {
  Impl& c = *impl_;
  const Clock::time_point until = Clock::now() + limit;
  while (c.connected && !c.closed && Clock::now() < until) {
    bool done = false;
    error_code result;
    c.ws.async_read(c.buffer, [&](error_code ec, std::size_t) {
      result = ec;
      done = true;
    });
    const auto left = std::chrono::duration_cast<Ms>(until - Clock::now());
    if (!run_until(c.io, c.ws.next_layer(), [&] { return done; }, std::max(left, Ms(0)))) {
      c.closed = true;  // the socket was closed to end the read
      return std::nullopt;
    }
    if (result) {
      c.closed = true;
      return std::nullopt;
    }
    std::string data = beast::buffers_to_string(c.buffer.data());
    // Emptied only after the copy; otherwise the next message would be appended to this one.
    c.buffer.consume(c.buffer.size());
    if (c.ws.got_text()) return data;
  }
  return std::nullopt;
}

ToolRun run_tool(const std::string& tool, const std::vector<std::string>& args, Ms limit) {
  ToolRun run;
  const std::string path = "/usr/bin/" + tool;
  if (!std::filesystem::exists(path)) return run;
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::SpawnOptions options;
  options.out = platform::Stream::Pipe;
  const Clock::time_point start = Clock::now();
  auto child = platform::spawn(argv, options);
  if (!child) return run;
  run.started = true;
  std::array<std::uint8_t, 4096> chunk{};
  while (Clock::now() - start < limit) {
    // Short slices let the loop recheck the limit while the child is silent, overrunning it by
    // about 50 ms at most.
    auto readable = child->wait_readable(platform::PipeEnd::Out, Ms(50));
    if (!readable) break;
    if (!*readable) continue;
    auto got = child->read(platform::PipeEnd::Out, chunk);
    if (!got || *got == 0) break;
    run.out.append(reinterpret_cast<const char*>(chunk.data()), *got);
  }
  // The kill must precede the wait, which would otherwise sit on a child still running.
  if (Clock::now() - start >= limit) child->kill();
  auto status = child->wait();
  run.took = std::chrono::duration_cast<Ms>(Clock::now() - start);
  // Any other ending leaves exit_code at -1, so a tool ended by a signal cannot pass for a
  // successful one.
  if (status && status->kind == platform::ExitStatus::Kind::Exited) run.exit_code = status->value;
  return run;
}

}  // namespace tarnis::remote::test
