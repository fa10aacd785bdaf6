/*
 * Runs real viewer sessions over loopback TCP. SessionHost::connect pairs a Beast client socket
 * with one accepted on the host's listener, hands the accepted side to a new thread for the server
 * handshake and the session, and does the client handshake on the caller's thread. From then on
 * the client has no thread of its own: its asynchronous reads and writes advance only inside
 * run_until, while a call on the client waits. All sessions of a host use the same RemoteShared,
 * stop flag and timing, so the RemoteShared must outlive the host.
 */
#include "remote/ws_loopback.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <algorithm>
#include <mutex>
#include <utility>

#include "remote/ws_connection.hpp"

namespace tarnis::remote::test {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = net::ip::tcp;

struct ViewerClient::Impl {
  net::io_context ioc;
  websocket::stream<tcp::socket> ws{ioc};
  beast::flat_buffer buffer;
  // True from the start of an async_read until a read() call collects its result, so it can stay
  // true over several calls that timed out.
  bool reading = false;
  bool read_done = false;
  beast::error_code read_error;
  bool is_closed = false;
  bool close_frame = false;

  // Runs the io_context until `done` or the time is up.
  template <class F>
  void run_until(F done, std::chrono::milliseconds limit) {
    // Returning at the deadline is not reported, so callers must check their own flag afterwards.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) return;
      // An io_context that ran out of work stays stopped, and run_one_for would then return at
      // once without running a handler. One handler runs per turn, so `done` is checked after
      // each.
      ioc.restart();
      ioc.run_one_for(left);
    }
  }
};

ViewerClient::ViewerClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ViewerClient::~ViewerClient() {
  beast::error_code ec;
  // Closing the TCP socket makes a pending read complete with an error; no WebSocket close frame
  // is sent.
  impl_->ws.next_layer().close(ec);
  // Let a pending read finish (aborted) before its buffer goes.
  if (impl_->reading) impl_->run_until([&] { return impl_->read_done; }, std::chrono::milliseconds(500));
}

// A time-out does not cancel the async_read. If read(50ms) ends empty, the next call waits on the
// same operation, so a message arriving in between is not lost. Any read error, a normal close
// included, marks the client closed for good.
std::optional<Received> ViewerClient::read(std::chrono::milliseconds timeout) {
  Impl& im = *impl_;
  if (im.is_closed) return std::nullopt;
  if (!im.reading) {
    im.reading = true;
    im.read_done = false;
    // Beast appends to the buffer, so bytes left from the last message would end up in front of
    // the next one.
    im.buffer.clear();
    // The handler may run during a later call, so it refers only to the Impl and to no local of
    // this one.
    im.ws.async_read(im.buffer, [&im](beast::error_code ec, std::size_t) {
      im.read_error = ec;
      im.read_done = true;
    });
  }
  im.run_until([&] { return im.read_done; }, timeout);
  if (!im.read_done) return std::nullopt;
  im.reading = false;
  if (im.read_error) {
    im.is_closed = true;
    return std::nullopt;
  }
  Received message;
  message.binary = im.ws.got_binary();
  message.data = beast::buffers_to_string(im.buffer.data());
  // This is the time of collection: a read that completed while send_text ran the io_context is
  // stamped only at the next read().
  message.at = std::chrono::steady_clock::now();
  return message;
}

// One deadline covers all the messages skipped, and skipped binary messages are dropped. A
// time-out of zero returns nothing without starting a read.
std::optional<std::string> ViewerClient::read_text(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    std::optional<Received> message = read(left);
    if (!message) return std::nullopt;
    if (!message->binary) return std::move(message->data);
  }
  return std::nullopt;
}

std::optional<Received> ViewerClient::read_binary(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    std::optional<Received> message = read(left);
    if (!message) return std::nullopt;
    if (message->binary) return message;
  }
  return std::nullopt;
}

bool ViewerClient::send_text(std::string_view text) {
  Impl& im = *impl_;
  if (im.is_closed) return false;
  bool written = false;
  beast::error_code error;
  im.ws.text(true);
  // The write is asynchronous so that the wait can be bounded. A pending read may complete in the
  // same run_until, and its result then waits for the next read().
  im.ws.async_write(net::buffer(text.data(), text.size()), [&](beast::error_code ec, std::size_t) {
    error = ec;
    written = true;
  });
  im.run_until([&] { return written; }, std::chrono::seconds(2));
  if (!written) {
    // Abandoned writes must not outlive `written` and `error`.
    beast::error_code ignored;
    im.ws.next_layer().close(ignored);
    im.run_until([&] { return written; }, std::chrono::milliseconds(500));
    im.is_closed = true;
    return false;
  }
  // A write that failed gives false but leaves closed() unchanged; only the next read() notices
  // the lost connection.
  return !error;
}

bool ViewerClient::send_raw(std::span<const std::uint8_t> bytes) {
  beast::error_code ec;
  net::write(impl_->ws.next_layer(), net::buffer(bytes.data(), bytes.size()), ec);
  return !ec;
}

bool ViewerClient::closed() const { return impl_->is_closed; }
bool ViewerClient::got_close_frame() const { return impl_->close_frame; }
std::uint16_t ViewerClient::close_code() const { return impl_->ws.reason().code; }

// The length must fit the low seven bits of the second byte, where 126 and 127 announce a longer
// length field. For "hi" the frame is 81 82, the four mask bytes, then 68^37 = 5F and 69^FA = 93:
// eight bytes.
std::vector<std::uint8_t> masked_text_frame(std::string_view payload) {
  const std::uint8_t mask[4] = {0x37, 0xFA, 0x21, 0x3D};
  std::vector<std::uint8_t> frame(2 + std::size(mask));
  frame[0] = 0x81;
  frame[1] = static_cast<std::uint8_t>(0x80 | payload.size());
  std::copy(std::begin(mask), std::end(mask), frame.begin() + 2);
  for (std::size_t i = 0; i < payload.size(); ++i) {
    frame.push_back(static_cast<std::uint8_t>(payload[i]) ^ mask[i % 4]);
  }
  return frame;
}

struct SessionHost::Listener {
  net::io_context ioc;
  tcp::acceptor acceptor{ioc, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)};
};

SessionHost::SessionHost(RemoteShared& shared, NowFn now, SessionTiming timing)
    : shared_(shared), now_(std::move(now)), timing_(timing), listener_(std::make_unique<Listener>()) {}

// The flag must be set before the joins, or a session that ends only on it would block them. The
// threads use this object, so they must finish before its members go.
SessionHost::~SessionHost() {
  stop = true;
  for (std::thread& thread : sessions_) thread.join();
}

std::unique_ptr<ViewerClient> SessionHost::connect() {
  auto impl = std::make_unique<ViewerClient::Impl>();
  beast::error_code ec;
  const tcp::endpoint endpoint = listener_->acceptor.local_endpoint();
  // The kernel completes this connect from the listen backlog, so connecting before accept() on
  // one thread does not deadlock.
  impl->ws.next_layer().connect(endpoint, ec);
  if (ec) return nullptr;
  impl->ws.next_layer().set_option(tcp::no_delay(true), ec);

  tcp::socket accepted(listener_->ioc);
  listener_->acceptor.accept(accepted, ec);
  if (ec) return nullptr;
  // As the server's listener does: small frames must not wait for acks.
  accepted.set_option(tcp::no_delay(true), ec);
  const auto handle = static_cast<WsConnection::NativeSocket>(accepted.release(ec));
  if (ec) return nullptr;

  // The thread takes over the released descriptor. It must start before the client handshake
  // below, which blocks until the server side answers. ended_ also goes up when the server
  // handshake fails and no session ran.
  sessions_.emplace_back([this, handle] {
    auto connection = WsConnection::accept(handle, std::chrono::seconds(2));
    if (connection.ok()) {
      (void)run_session(**connection, "127.0.0.1", "test viewer", shared_, stop, now_, timing_);
    }
    ++ended_;
  });

  // The raw pointer stays valid after the unique_ptr is moved into the ViewerClient, as the Impl
  // itself does not move.
  impl->ws.control_callback([im = impl.get()](websocket::frame_type kind, beast::string_view) {
    if (kind == websocket::frame_type::close) im->close_frame = true;
  });
  impl->ws.handshake("127.0.0.1:" + std::to_string(endpoint.port()), "/ws?k=test", ec);
  if (ec) return nullptr;
  return std::make_unique<ViewerClient>(std::move(impl));
}

void store_mirror_frame(RemoteShared& shared, const FramePtr& frame) {
  std::lock_guard lock(shared.clients_mutex);
  for (auto& [id, client] : shared.clients) {
    if (client.mode != RemoteMode::Free) store_client_frame(shared, client, frame);
  }
}

FramePtr make_test_frame(RemoteShared& shared, TimePoint captured_at, std::size_t payload_bytes) {
  auto frame = std::make_shared<RemoteFrame>();
  // fetch_add returns the old value, so a counter at 0 gives the first frame number 1.
  frame->seq = shared.frame_seq.fetch_add(1) + 1;
  frame->captured_at = captured_at;
  frame->width = 32;
  frame->height = 16;
  frame->bytes.assign(kFrameHeaderSize + payload_bytes, 0xAB);
  const std::uint8_t header[] = {'T', 'N', 1, 1};
  std::copy(std::begin(header), std::end(header), frame->bytes.begin());
  // Numbers go in little-endian: the width 32 becomes 20 00 00 00 at offset 8. Only the low 32
  // bits of seq are written. Bytes 16 to 23 are zeroed over the 0xAB fill, so the buffer must hold
  // at least 24 bytes.
  for (int i = 0; i < 4; ++i) {
    frame->bytes[4 + i] = static_cast<std::uint8_t>(frame->seq >> (8 * i));
    frame->bytes[8 + i] = static_cast<std::uint8_t>(frame->width >> (8 * i));
    frame->bytes[12 + i] = static_cast<std::uint8_t>(frame->height >> (8 * i));
    frame->bytes[16 + i] = 0;
    frame->bytes[20 + i] = 0;
  }
  return frame;
}

}  // namespace tarnis::remote::test
