// Beast's WebSocket stream on a plain TCP socket, driven by the calling
// thread through the connection's own io_context. Every operation is
// asynchronous and the io_context is run only up to the caller's deadline;
// an operation that has to be given up is ended by closing the socket and
// running the io_context until its handler has run, so no handler outlives
// the data it points to.

#include "remote/ws_connection.hpp"

#include <algorithm>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/asio/detail/socket_ops.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/stream.hpp>

namespace tarnis::remote {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// The longest wait of a send between two looks at the stop flag.
constexpr std::chrono::milliseconds kSendSlice{50};
// How long a given-up operation may take to hand back its handler once its
// socket is closed (it is immediate in practice).
constexpr std::chrono::milliseconds kDrainLimit{1000};

constexpr auto kBadKeyCode = static_cast<websocket::close_code>(4003);

}  // namespace

struct WsConnection::Impl {
  Impl() = default;

  // Runs handlers until `done` holds or `deadline` passes; ready handlers
  // run even when the deadline has passed already.
  template <typename Done>
  void run_until(Clock::time_point deadline, Done done) {
    if (io.stopped()) io.restart();
    if (Clock::now() >= deadline) {
      io.poll();  // a zero budget still takes what is ready
      return;
    }
    while (!done() && Clock::now() < deadline) {
      if (io.stopped()) io.restart();
      io.run_one_until(deadline);
    }
  }

  // Ends every pending operation: the socket is closed, and the aborted
  // handlers run before this returns.
  void abandon() {
    dead = true;
    beast::error_code ignored;
    ws.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
    ws.next_layer().close(ignored);
    const Clock::time_point limit = Clock::now() + kDrainLimit;
    while (Clock::now() < limit) {
      if (io.stopped()) io.restart();
      if (io.run_one_for(std::chrono::milliseconds(10)) == 0 && io.stopped()) break;
    }
  }

  bool handshake(Clock::time_point deadline) {
    ws.async_accept([this](beast::error_code ec) {
      op_done = true;
      op_error = ec;
    });
    op_done = false;
    run_until(deadline, [this] { return op_done; });
    if (!op_done) op_error = asio::error::timed_out;
    return !op_error;
  }

  void start_read() {
    read_pending = true;
    ws.async_read(buffer, [this](beast::error_code ec, std::size_t) {
      read_pending = false;
      read_done = true;
      read_error = ec;
    });
  }

  util::Result<> send(bool text, asio::const_buffer bytes, std::chrono::milliseconds timeout,
                      const std::atomic<bool>* stop) {
    if (dead) return util::Error("WebSocket connection is closed");
    ws.text(text);
    op_done = false;
    ws.async_write(bytes, [this](beast::error_code ec, std::size_t) {
      op_done = true;
      op_error = ec;
    });
    const Clock::time_point deadline = Clock::now() + timeout;
    // What is ready runs before the stop flag is looked at: a write that
    // went out at once is done, not given up (giving it up would also cost
    // the connection its close frame).
    run_until(Clock::now(), [this] { return op_done; });
    for (;;) {
      const Clock::time_point now = Clock::now();
      if (op_done || now >= deadline || (stop && stop->load())) break;
      run_until(std::min(deadline, now + kSendSlice), [this] { return op_done; });
    }
    if (!op_done) {
      const bool stopped = stop && stop->load();
      abandon();  // the write no longer points into the caller's bytes
      return util::Error(stopped ? "WebSocket send given up: stopping" : "WebSocket send timed out");
    }
    if (op_error) {
      abandon();
      return util::Error("WebSocket send failed: " + op_error.message());
    }
    return {};
  }

  void close_with(const websocket::close_reason& reason, std::chrono::milliseconds timeout) {
    if (!dead && ws.is_open()) {
      op_done = false;
      ws.async_close(reason, [this](beast::error_code) { op_done = true; });
      run_until(Clock::now() + timeout, [this] { return op_done; });
    }
    abandon();
  }

  // The context first: the stream's handlers die with the stream, before it.
  asio::io_context io{1};
  websocket::stream<tcp::socket> ws{io};
  beast::flat_buffer buffer;
  // Results of the operations; members rather than locals, so that a
  // handler run late (while a given-up operation drains) writes only here.
  bool read_pending = false;
  bool read_done = false;
  beast::error_code read_error;
  bool op_done = false;
  beast::error_code op_error;
  bool dead = false;
  bool woken = false;  // set by a wake() handler, on the connection's thread
};

WsConnection::WsConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WsConnection::~WsConnection() {
  if (!impl_) return;
  try {
    impl_->abandon();
  } catch (...) {
  }
}

util::Result<std::unique_ptr<WsConnection>> WsConnection::accept(NativeSocket socket,
                                                                 std::chrono::milliseconds deadline) {
  const Clock::time_point until = Clock::now() + deadline;
  const auto handle = static_cast<tcp::socket::native_handle_type>(socket);
  bool owned = false;
  try {
    auto impl = std::make_unique<Impl>();
    beast::error_code ec;
    impl->ws.next_layer().assign(tcp::v4(), handle, ec);
    if (ec) {
      asio::detail::socket_ops::state_type state = 0;
      beast::error_code ignored;
      asio::detail::socket_ops::close(handle, state, true, ignored);
      return util::Error("WebSocket handshake failed: " + ec.message());
    }
    owned = true;
    impl->ws.next_layer().set_option(tcp::no_delay(true), ec);  // frames go out at once

    websocket::permessage_deflate no_deflate;
    no_deflate.server_enable = false;
    no_deflate.client_enable = false;
    impl->ws.set_option(no_deflate);
    impl->ws.read_message_max(kReadMessageMax);

    if (!impl->handshake(until)) {
      const std::string why = impl->op_error.message();
      impl->abandon();
      return util::Error("WebSocket handshake failed: " + why);
    }
    return std::unique_ptr<WsConnection>(new WsConnection(std::move(impl)));
  } catch (...) {
    // Only the set-up throws (no memory, no descriptor for the context);
    // once Asio owns the socket, its owner closes it on the way out.
    if (!owned) {
      asio::detail::socket_ops::state_type state = 0;
      beast::error_code ignored;
      asio::detail::socket_ops::close(handle, state, true, ignored);
    }
    return util::Error("WebSocket handshake failed: no resources for the connection");
  }
}
WsConnection::ReadStatus WsConnection::read(std::chrono::milliseconds budget, std::string& data, bool& binary) {
  if (!impl_ || impl_->dead) return ReadStatus::Closed;
  try {
    Impl& c = *impl_;
    if (!c.read_pending && !c.read_done) c.start_read();
    c.run_until(Clock::now() + budget, [&c] { return c.read_done || c.woken; });
    c.woken = false;
    if (!c.read_done) return ReadStatus::Pending;
    c.read_done = false;
    if (c.read_error) {
      c.abandon();
      return ReadStatus::Closed;
    }
    binary = c.ws.got_binary();
    data = beast::buffers_to_string(c.buffer.data());
    c.buffer.consume(c.buffer.size());
    return ReadStatus::Message;
  } catch (...) {
    impl_->dead = true;
    return ReadStatus::Closed;
  }
}

void WsConnection::wake() {
  if (!impl_) return;
  asio::post(impl_->io, [impl = impl_.get()] { impl->woken = true; });
}

util::Result<> WsConnection::send_text(std::string_view text, std::chrono::milliseconds timeout,
                                       const std::atomic<bool>* stop) {
  if (!impl_) return util::Error("WebSocket connection is closed");
  try {
    return impl_->send(true, asio::buffer(text.data(), text.size()), timeout, stop);
  } catch (...) {
    impl_->dead = true;
    return util::Error("WebSocket send failed");
  }
}

util::Result<> WsConnection::send_binary(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout,
                                         const std::atomic<bool>* stop) {
  if (!impl_) return util::Error("WebSocket connection is closed");
  try {
    return impl_->send(false, asio::buffer(bytes.data(), bytes.size()), timeout, stop);
  } catch (...) {
    impl_->dead = true;
    return util::Error("WebSocket send failed");
  }
}

void WsConnection::close(std::chrono::milliseconds timeout) {
  if (!impl_) return;
  try {
    impl_->close_with(websocket::close_reason(), timeout);
  } catch (...) {
    impl_->dead = true;
  }
}

void WsConnection::close_bad_key(std::chrono::milliseconds timeout) {
  if (!impl_) return;
  try {
    impl_->close_with(websocket::close_reason(kBadKeyCode, "bad key"), timeout);
  } catch (...) {
    impl_->dead = true;
  }
}

}  // namespace tarnis::remote
