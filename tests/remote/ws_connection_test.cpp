#include "remote/ws_connection.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

namespace tarnis {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using remote::WsConnection;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// A listener on 127.0.0.1 and a Beast client connected to it, the server
// side handed to WsConnection as a bare socket.
struct Loopback {
  asio::io_context io;
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  websocket::stream<tcp::socket> client{io};
  std::unique_ptr<WsConnection> server;

  Loopback() {
    client.next_layer().connect(acceptor.local_endpoint());
    beast::error_code client_error;
    std::thread handshake([&] { client.handshake("127.0.0.1", "/ws?k=abc", client_error); });
    tcp::socket accepted = acceptor.accept();
    auto conn = WsConnection::accept(accepted.release(), 2s);
    handshake.join();
    EXPECT_TRUE(conn.ok()) << (conn.ok() ? "" : conn.error().text());
    EXPECT_FALSE(client_error) << client_error.message();
    if (conn.ok()) server = std::move(*conn);
  }

  // Reads on the server in 4 ms passes until something other than Pending
  // comes, at most `limit`; counts the Pending passes.
  WsConnection::ReadStatus read_server(std::string& data, bool& binary, int* pending = nullptr,
                                       std::chrono::milliseconds limit = 3s) {
    const Clock::time_point until = Clock::now() + limit;
    for (;;) {
      const auto status = server->read(4ms, data, binary);
      if (status != WsConnection::ReadStatus::Pending || Clock::now() > until) return status;
      if (pending) ++*pending;
    }
  }
};

TEST(WsConnection, MessagesBothWaysAndPingsAnswered) {
  Loopback link;
  ASSERT_TRUE(link.server);
  std::string data;
  bool binary = true;
  EXPECT_EQ(link.server->read(4ms, data, binary), WsConnection::ReadStatus::Pending);

  link.client.text(true);
  link.client.write(asio::buffer(std::string(R"({"t":"hello","mode":"free"})")));
  ASSERT_EQ(link.read_server(data, binary), WsConnection::ReadStatus::Message);
  EXPECT_FALSE(binary);
  EXPECT_EQ(data, R"({"t":"hello","mode":"free"})");

  const std::vector<std::uint8_t> payload = {0x54, 0x4E, 0x00, 0xFF, 0x80};
  link.client.binary(true);
  link.client.write(asio::buffer(payload));
  ASSERT_EQ(link.read_server(data, binary), WsConnection::ReadStatus::Message);
  EXPECT_TRUE(binary);
  EXPECT_EQ(data, std::string("\x54\x4E\x00\xFF\x80", 5));

  // A ping is answered by the pending read, without a message for us.
  bool got_pong = false;
  link.client.control_callback([&](websocket::frame_type kind, beast::string_view) {
    got_pong = got_pong || kind == websocket::frame_type::pong;
  });
  link.client.ping("p");
  EXPECT_EQ(link.read_server(data, binary, nullptr, 50ms), WsConnection::ReadStatus::Pending);

  ASSERT_TRUE(link.server->send_text(R"({"t":"pong"})", 1s).ok());
  ASSERT_TRUE(link.server->send_binary(payload, 1s).ok());
  beast::flat_buffer buffer;
  link.client.read(buffer);
  EXPECT_TRUE(got_pong);
  EXPECT_TRUE(link.client.got_text());
  EXPECT_EQ(beast::buffers_to_string(buffer.data()), R"({"t":"pong"})");
  buffer.consume(buffer.size());
  link.client.read(buffer);
  EXPECT_TRUE(link.client.got_binary());
  EXPECT_EQ(beast::buffers_to_string(buffer.data()), std::string(payload.begin(), payload.end()));
}

// The frame reaches the server in two TCP segments 200 ms apart: the read
// that is pending across passes puts it together.
TEST(WsConnection, MessageArrivingOverSeveralPassesIsReadWhole) {
  Loopback link;
  ASSERT_TRUE(link.server);
  const std::string text = R"({"t":"size","w":1170,"h":2532})";
  const std::uint8_t mask[4] = {0x12, 0x34, 0x56, 0x78};
  std::string frame = {static_cast<char>(0x81), static_cast<char>(0x80 | text.size())};
  frame.append(reinterpret_cast<const char*>(mask), 4);
  for (std::size_t i = 0; i < text.size(); ++i) frame += static_cast<char>(text[i] ^ mask[i % 4]);
  std::thread writer([&] {
    asio::write(link.client.next_layer(), asio::buffer(frame.data(), 9));
    std::this_thread::sleep_for(200ms);
    asio::write(link.client.next_layer(), asio::buffer(frame.data() + 9, frame.size() - 9));
  });
  std::string data;
  bool binary = true;
  int pending = 0;
  const auto status = link.read_server(data, binary, &pending);
  writer.join();
  ASSERT_EQ(status, WsConnection::ReadStatus::Message);
  EXPECT_EQ(data, text);
  EXPECT_FALSE(binary);
  EXPECT_GE(pending, 2);  // several passes saw only part of it
}

TEST(WsConnection, LargestMessageIsReadAndABiggerOneCloses) {
  struct Case {
    std::size_t size;
    WsConnection::ReadStatus expected;
  };
  const Case cases[] = {
      {WsConnection::kReadMessageMax, WsConnection::ReadStatus::Message},
      {70 * 1024, WsConnection::ReadStatus::Closed},
  };
  for (const Case& c : cases) {
    Loopback link;
    ASSERT_TRUE(link.server);
    const std::vector<std::uint8_t> big(c.size, 0x5A);
    std::thread writer([&] {
      beast::error_code ignored;
      link.client.binary(true);
      link.client.write(asio::buffer(big), ignored);
    });
    std::string data;
    bool binary = false;
    const auto status = link.read_server(data, binary);
    EXPECT_EQ(status, c.expected) << c.size;
    if (status == WsConnection::ReadStatus::Message) {
      EXPECT_EQ(data.size(), c.size);
    } else {
      EXPECT_EQ(link.server->read(4ms, data, binary), WsConnection::ReadStatus::Closed);
      EXPECT_FALSE(link.server->send_text("x", 100ms).ok());
    }
    link.server.reset();  // the writer's frame may be left unread
    writer.join();
  }
}

TEST(WsConnection, ClosesAsTheClientSeesThem) {
  struct Case {
    bool bad_key;
    websocket::close_code code;
    std::string reason;
  };
  const Case cases[] = {
      {false, websocket::close_code::none, ""},  // an empty payload: browsers report 1005
      {true, static_cast<websocket::close_code>(4003), "bad key"},
  };
  for (const Case& c : cases) {
    Loopback link;
    ASSERT_TRUE(link.server);
    std::string data;
    bool binary = false;
    // A read is pending on the server, as in a session.
    EXPECT_EQ(link.server->read(4ms, data, binary), WsConnection::ReadStatus::Pending);
    beast::error_code client_error;
    std::thread reader([&] {
      beast::flat_buffer buffer;
      link.client.read(buffer, client_error);
    });
    // A time-out far longer than any delay a loaded machine gives the
    // client's answer: a close that took it whole did not end on the answer.
    constexpr auto kCloseTimeout = std::chrono::milliseconds(30s);
    const Clock::time_point start = Clock::now();
    if (c.bad_key) {
      link.server->close_bad_key(kCloseTimeout);
    } else {
      link.server->close(kCloseTimeout);
    }
    const double took = ms_since(start);
    reader.join();
    EXPECT_LT(took, static_cast<double>(kCloseTimeout.count())) << "the close waited out its time-out";
    EXPECT_EQ(client_error, websocket::error::closed);
    EXPECT_EQ(link.client.reason().code, c.code);
    EXPECT_EQ(std::string(link.client.reason().reason.data(), link.client.reason().reason.size()), c.reason);
    EXPECT_EQ(link.server->read(4ms, data, binary), WsConnection::ReadStatus::Closed);
  }
}

TEST(WsConnection, PeerCloseEndsTheRead) {
  Loopback link;
  ASSERT_TRUE(link.server);
  std::string data;
  bool binary = false;
  EXPECT_EQ(link.server->read(4ms, data, binary), WsConnection::ReadStatus::Pending);
  beast::error_code ignored;
  std::thread closer([&] { link.client.close(websocket::close_code::going_away, ignored); });
  EXPECT_EQ(link.read_server(data, binary), WsConnection::ReadStatus::Closed);
  closer.join();
  link.server->close();  // harmless on a closed connection
}

// A client that never reads: sends block once the socket buffers are full,
// and give up at their deadline, or at the stop flag. The stopped send's
// time-out is far longer than any delay a loaded machine gives a slice, so
// a send that did not watch the flag would end only at its deadline.
TEST(WsConnection, BlockedSendsEndByDeadlineOrStopFlag) {
  const std::vector<std::uint8_t> chunk(1 << 20, 0x33);
  for (const bool by_stop : {false, true}) {
    Loopback link;
    ASSERT_TRUE(link.server);
    std::atomic<bool> stop{false};
    std::thread stopper;
    if (by_stop) {
      stopper = std::thread([&] {
        std::this_thread::sleep_for(300ms);
        stop = true;
      });
    }
    const std::chrono::milliseconds timeout = by_stop ? std::chrono::milliseconds(60s) : 300ms;
    util::Result<> sent;
    double blocked_ms = 0;
    for (int i = 0; i < 256 && sent.ok(); ++i) {
      const Clock::time_point start = Clock::now();
      sent = link.server->send_binary(chunk, timeout, &stop);
      blocked_ms = ms_since(start);
    }
    if (stopper.joinable()) stopper.join();
    ASSERT_FALSE(sent.ok()) << "the buffers never filled";
    if (by_stop) {
      EXPECT_EQ(sent.error().text(), "WebSocket send given up: stopping");
      EXPECT_LT(blocked_ms, static_cast<double>(timeout.count())) << "the stopped send waited out its time-out";
    } else {
      EXPECT_GE(blocked_ms, 290.0);
      EXPECT_LT(blocked_ms, 700.0);
    }
    EXPECT_FALSE(link.server->send_text("x", 100ms).ok());  // unusable after the failure
  }
}

TEST(WsConnection, HandshakeFailsAtItsDeadlineOrOnAnythingButAnUpgrade) {
  struct Case {
    std::string request;  // sent before the handshake starts; empty: nothing
    bool wait_for_deadline;
  };
  const Case cases[] = {
      {"", true},
      {"GET /ws HTTP/1.1\r\nHost: x\r\n", true},  // the head never ends
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", false},
      {"\x16\x03\x01\x02\x00\r\n\r\n", false},
  };
  for (const Case& c : cases) {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    tcp::socket client(io);
    client.connect(acceptor.local_endpoint());
    if (!c.request.empty()) asio::write(client, asio::buffer(c.request));
    tcp::socket accepted = acceptor.accept();
    const Clock::time_point start = Clock::now();
    const auto conn = WsConnection::accept(accepted.release(), 150ms);
    const double took = ms_since(start);
    EXPECT_FALSE(conn.ok()) << c.request;
    if (c.wait_for_deadline) {
      EXPECT_GE(took, 140.0);
    }
    EXPECT_LT(took, 1000.0);
    // The connection was closed: the client reads an answer or the end.
    beast::error_code ec;
    std::vector<char> sink(4096);
    std::function<void(beast::error_code, std::size_t)> drain = [&](beast::error_code e, std::size_t) {
      ec = e;
      if (!e) client.async_read_some(asio::buffer(sink), drain);
    };
    client.async_read_some(asio::buffer(sink), drain);
    io.run_for(1s);
    EXPECT_TRUE(ec == asio::error::eof || ec == asio::error::connection_reset) << ec.message();
  }
}

}  // namespace
}  // namespace tarnis
