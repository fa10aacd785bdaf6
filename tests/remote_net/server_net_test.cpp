// The viewer server on real sockets inside the program's private network
// namespace (dmx_net/netns_main.cpp), where 0.0.0.0 is loopback only and the
// default port is free. curl and nc are independent HTTP clients; the
// WebSocket cases use a Beast client.

#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "dmx_net/netns.hpp"
#include "i18n/i18n.hpp"
#include "platform/file_budget.hpp"
#include "remote/http_front.hpp"
#include "remote/page.hpp"
#include "remote/server.hpp"
#include "remote_net/net_clients.hpp"
#include "util/log.hpp"

namespace tarnis::remote {
namespace {

using test::Ms;
using Clock = std::chrono::steady_clock;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr std::uint16_t kPort = 8731;
constexpr const char* kKey = "abc234";

#define REQUIRE_NAMESPACE() \
  if (!dmx_net::private_network_ready()) GTEST_SKIP() << "no private network namespace"

std::vector<std::uint8_t> test_icon() {
  std::vector<std::uint8_t> icon{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (int i = 0; i < 3000; ++i) icon.push_back(static_cast<std::uint8_t>(i * 7));
  return icon;
}

RemoteServer start_server(std::uint16_t port = kPort, std::string key = kKey) {
  auto server = RemoteServer::start(port, std::move(key), test_icon());
  if (!server) throw std::runtime_error(server.error().text());
  return std::move(*server);
}

// A listener that holds `port` on 0.0.0.0.
struct PortHolder {
  explicit PortHolder(std::uint16_t port) {
    boost::system::error_code ec;
    acceptor.open(tcp::v4(), ec);
    acceptor.bind(tcp::endpoint(asio::ip::address_v4::any(), port), ec);
    acceptor.listen(4, ec);
    held = !ec;
  }
  asio::io_context io;
  tcp::acceptor acceptor{io};
  bool held = false;
};

std::vector<std::string> viewer_threads() {
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name.starts_with("remote-") || name.starts_with("jpeg-")) names.push_back(name);
  }
  return names;
}

std::string url(std::string_view path) { return "http://127.0.0.1:" + std::to_string(kPort) + std::string(path); }

std::string as_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(ServerNet, PortFallsBackThroughTheRange) {
  REQUIRE_NAMESPACE();
  {
    PortHolder a(8731), b(8732), c(8733);
    ASSERT_TRUE(a.held && b.held && c.held);
    RemoteServer server = start_server(8731, "abc");
    EXPECT_EQ(server.port(), 8734);
    EXPECT_EQ(server.key(), "abc");  // a key handed in is kept
  }
  {
    std::vector<std::unique_ptr<PortHolder>> held;
    for (std::uint16_t p = 65530; p < 65535; ++p) held.push_back(std::make_unique<PortHolder>(p));
    PortHolder top(65535);  // free or not, it is never tried
    EXPECT_FALSE(RemoteServer::start(65530, "", {}).ok());
    held.pop_back();
    auto server = RemoteServer::start(65530, "", {});
    ASSERT_TRUE(server) << server.error().text();
    EXPECT_EQ(server->port(), 65534);
    EXPECT_EQ(server->key().size(), 6u);
  }
  auto none = RemoteServer::start(65535, "", {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "no port");
}

TEST(ServerNet, ClientSnapshotAndFlags) {
  REQUIRE_NAMESPACE();
  RemoteServer server = start_server();
  {
    RemoteShared& shared = server.shared();
    std::lock_guard lock(shared.clients_mutex);
    for (std::uint64_t id : {3, 1, 2}) shared.clients[id] = RemoteClient::registered(id, "10.0.0.1", "", {});
  }
  std::vector<std::uint64_t> ids;
  for (const RemoteClient& c : server.clients()) ids.push_back(c.id);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(server.client_count(), 3u);

  server.set_client_flag(99, true);
  server.set_client_flag(2, true);
  server.set_client_flag(std::nullopt, true);
  std::vector<bool> pending;
  for (const RemoteClient& c : server.clients()) pending.push_back(c.render_pending);
  EXPECT_EQ(pending, (std::vector<bool>{false, true, false}));
  EXPECT_TRUE(server.shared().mirror_pending.load());
}

TEST(ServerNet, DropEndsEveryThreadQuicklyAndFreesThePort) {
  REQUIRE_NAMESPACE();
  std::ostringstream log_text;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_text);
  auto logger = util::logger("tarnis::remote");
  const auto level = logger->level();
  logger->sinks().push_back(sink);
  logger->set_level(spdlog::level::trace);

  // Each of the server's waits that is not cut into slices watching the
  // flag lasts longer than this test waits for the drop: the heads' wait
  // here, a viewer session's two minutes of silence otherwise. A thread
  // that missed the flag keeps the drop from returning in time, whatever
  // the machine's load.
  constexpr auto kDropWait = std::chrono::seconds(60);
  ServerLimits limits;
  limits.head_time = std::chrono::minutes(2);
  static_assert(kDropWait < std::chrono::minutes(2));
  auto started = RemoteServer::start(kPort, "", test_icon(), limits);
  ASSERT_TRUE(started) << started.error().text();
  std::optional<RemoteServer> server = std::move(*started);
  const std::string key = server->key();
  test::WsClient first(kPort, "/ws?k=" + key), second(kPort, "/ws?k=" + key);
  ASSERT_TRUE(first.connected() && second.connected());
  ASSERT_TRUE(first.read_text(Ms(20000)) && second.read_text(Ms(20000)));  // the info messages
  // Connections that never finish their heads hold waits of their own.
  test::RawClient silent(kPort), half(kPort);
  ASSERT_TRUE(half.send("GET /ws?k=" + key + " HTTP/1.1\r\nUpgrade: websocket\r\n"));
  std::this_thread::sleep_for(Ms(200));
  EXPECT_EQ(server->client_count(), 2u);
  EXPECT_GE(viewer_threads().size(), 4u);  // accept, encoders, connections

  // The viewers answer the close while the server winds down; a read ends
  // when its connection closes.
  std::jthread reader1([&] { first.read_text(Ms(kDropWait)); });
  std::jthread reader2([&] { second.read_text(Ms(kDropWait)); });
  const Clock::time_point t0 = Clock::now();
  server.reset();
  EXPECT_LT(Clock::now() - t0, kDropWait) << "a thread of the server missed the stop";
  EXPECT_EQ(viewer_threads(), std::vector<std::string>{});

  RemoteServer again = start_server(kPort, "");
  EXPECT_EQ(again.port(), kPort);
  reader1.join();
  reader2.join();
  EXPECT_TRUE(first.closed() && second.closed());

  logger->sinks().pop_back();
  logger->set_level(level);
  EXPECT_NE(log_text.str(), "");
  EXPECT_EQ(log_text.str().find(key), std::string::npos) << log_text.str();
}

TEST(HttpNet, CurlGetsTheRoutesWithExactHeads) {
  REQUIRE_NAMESPACE();
  RemoteServer server = start_server();
  const std::string page = localized_page(i18n::current_code());
  const std::string icon = as_text(test_icon());
  const std::string not_found(kNotFoundText);
  struct Case {
    std::vector<std::string> args;
    std::string status, type, body;
  };
  const std::vector<Case> cases{
      {{url("/index.html?x=1")}, "200 OK", "text/html; charset=utf-8", page},
      {{url("/Index.html")}, "404 Not Found", "text/plain; charset=utf-8", not_found},
      {{url("/favicon.ico")}, "200 OK", "image/png", icon},
      {{"-d", "x=1", url("/")}, "200 OK", "text/html; charset=utf-8", page},
      {{url("/ws?k=") + kKey}, "404 Not Found", "text/plain; charset=utf-8", not_found},
      {{"-H", "upgrade:websocket", "-H", "Connection: Upgrade", url("/ws?k=") + kKey}, "404 Not Found",
       "text/plain; charset=utf-8", not_found},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"-s", "-i", "--max-time", "10"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const test::ToolRun run = test::run_tool("curl", args);
    ASSERT_TRUE(run.started) << "curl is missing (scripts/setup installs it)";
    EXPECT_EQ(run.exit_code, 0) << c.args.back();
    EXPECT_EQ(run.out, response_head(c.status, c.type, c.body.size()) + c.body) << c.args.back();
  }
  // The missing page speaks the interface's language too.
  i18n::set_language("en");
  const test::ToolRun english = test::run_tool("curl", {"-s", "--max-time", "10", url("/nope")});
  i18n::set_language("vi");
  EXPECT_EQ(english.out, "This page does not exist");
}

TEST(HttpNet, SilentAndUnfinishedClients) {
  REQUIRE_NAMESPACE();
  RemoteServer server = start_server();
  // nc -d sends nothing at all and waits for the server to close.
  test::ToolRun silent;
  std::jthread nc([&] { silent = test::run_tool("nc", {"-d", "127.0.0.1", std::to_string(kPort)}, Ms(60000)); });

  // A head that never ends is served from what came once its time is up:
  // not before the head's 5 s, and while the client still waits, so it is
  // the time-out that serves it. The client waits far longer than any
  // delay a loaded machine adds to the time-out.
  test::RawClient client(kPort);
  ASSERT_TRUE(client.send("GET /favicon.ico HTTP/1.1\r\n"));
  const Clock::time_point t0 = Clock::now();
  bool closed = false;
  const std::string answer = client.read_all(Ms(60000), &closed);
  const auto took = std::chrono::duration_cast<Ms>(Clock::now() - t0).count();
  EXPECT_TRUE(closed) << "the head's time-out never served it";
  const std::string icon = as_text(test_icon());
  EXPECT_EQ(answer, response_head("200 OK", "image/png", icon.size()) + icon);
  EXPECT_GE(took, 4800);  // the head's 5 s

  nc.join();
  ASSERT_TRUE(silent.started) << "nc is missing (scripts/setup installs netcat-openbsd)";
  EXPECT_EQ(silent.exit_code, 0) << "the silent client was not closed by the server";
  EXPECT_EQ(silent.out, "");
  EXPECT_GE(silent.took.count(), 4500);  // the head time-out, not sooner
}

TEST(WebSocketNet, KeyDecidesAfterTheHandshake) {
  REQUIRE_NAMESPACE();
  RemoteServer server = start_server();
  const std::string key = kKey;
  for (const std::string& target : {"/ws?x=1&k=" + key, "/wsx?k=" + key}) {
    test::WsClient client(kPort, target);
    ASSERT_TRUE(client.connected()) << target;
    const auto info = client.read_text(Ms(2000));
    ASSERT_TRUE(info) << target;
    EXPECT_NE(info->find("\"info\""), std::string::npos) << *info;
  }
  for (const std::string& target : {std::string("/ws"), "/ws?k=bad&k=" + key, "/ws?k=" + key + "x"}) {
    test::WsClient client(kPort, target);
    ASSERT_TRUE(client.connected()) << target;  // the handshake completes
    const Clock::time_point t0 = Clock::now();
    EXPECT_FALSE(client.read_text(Ms(60000))) << target;
    const auto took = std::chrono::duration_cast<Ms>(Clock::now() - t0).count();
    EXPECT_TRUE(client.closed());
    EXPECT_EQ(client.close_code(), 4003) << target;
    EXPECT_EQ(client.close_reason(), "bad key");
    EXPECT_GE(took, 900) << target;  // refused after the pause
    // The plain pause, not the slowed one that only a sixth wrong key in
    // 10 s earns (that rule is checked on its own clock in KeyGuard's
    // tests): the bound is the slowed pause, far from the plain one.
    EXPECT_LT(Ms(took), KeyGuard::kSlowPause - Ms(500)) << target;
  }
}

// One address waits for at most its share of the waiting room at once (a
// 32nd of a room sized to the file budget): one more closes the oldest of
// them, unanswered, and is served itself, so a phone behind a NAT full of
// silent connections gets in. Other addresses are not touched.
TEST(WebSocketNet, ConnectionsPerAddressAreBounded) {
  REQUIRE_NAMESPACE();
  RemoteServer server = start_server();
  const std::size_t share = waiting_room({}, platform::file_limit()).waiting_per_address;
  test::RawClient other_idle(kPort, "127.0.0.3");
  std::vector<std::unique_ptr<test::RawClient>> idle;
  for (std::size_t i = 0; i < share; ++i) {
    idle.push_back(std::make_unique<test::RawClient>(kPort, "127.0.0.2"));
    ASSERT_TRUE(idle.back()->connected());
    std::this_thread::sleep_for(Ms(2));  // accepted in this order
  }
  std::this_thread::sleep_for(Ms(200));  // every one accepted and waiting for its head
  test::WsClient one_more(kPort, std::string("/ws?k=") + kKey, "127.0.0.2");
  ASSERT_TRUE(one_more.connected());
  EXPECT_TRUE(one_more.read_text(Ms(2000)));
  bool closed = false;
  EXPECT_EQ(idle.front()->read_all(Ms(1000), &closed), "");
  EXPECT_TRUE(closed);  // the oldest went
  EXPECT_EQ(idle.back()->read_all(Ms(100), &closed), "");
  EXPECT_FALSE(closed);
  EXPECT_EQ(other_idle.read_all(Ms(100), &closed), "");
  EXPECT_FALSE(closed);
}

// Four hosts each hold 16 silent connections, opening a new one as soon as
// the server closes one. A phone still fetches the page and opens its
// viewer in at least 9 of 10 tries, and a viewer already watching is never
// dropped.
TEST(WebSocketNet, SilentConnectionsDoNotLockPhonesOut) {
  REQUIRE_NAMESPACE();
  RemoteServer server = start_server();
  test::WsClient watching(kPort, std::string("/ws?k=") + kKey, "127.0.0.9");
  ASSERT_TRUE(watching.connected());
  ASSERT_TRUE(watching.read_text(Ms(2000)));  // its first info
  const auto still_watching = [&] {
    const std::vector<RemoteClient> clients = server.clients();
    return std::any_of(clients.begin(), clients.end(), [](const RemoteClient& c) { return c.ip == "127.0.0.9"; });
  };
  ASSERT_TRUE(still_watching());

  std::atomic<bool> attacking{true};
  std::atomic<int> opened{0};
  std::vector<std::jthread> attackers;
  for (int host = 0; host < 4; ++host) {
    attackers.emplace_back([&, host] {
      sockaddr_in from{};
      from.sin_family = AF_INET;
      from.sin_addr.s_addr = htonl(0x7f000002u + static_cast<std::uint32_t>(host));
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(kPort);
      to.sin_addr.s_addr = htonl(0x7f000001u);
      std::vector<int> open;
      // Bounded: 60 s, and 20,000 connections per host.
      const Clock::time_point until = Clock::now() + std::chrono::seconds(60);
      for (int made = 0; attacking.load() && Clock::now() < until && made < 20000;) {
        std::erase_if(open, [](int fd) {
          pollfd p{fd, POLLIN, 0};
          char byte = 0;
          if (::poll(&p, 1, 0) == 0 || ::recv(fd, &byte, 1, MSG_DONTWAIT) > 0) return false;
          ::close(fd);  // the server closed it (a silent client sends nothing, so reads nothing)
          return true;
        });
        while (open.size() < 16 && made < 20000) {
          const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
          ++made;
          if (fd < 0) break;
          if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
              ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd);
            break;
          }
          open.push_back(fd);
          opened.fetch_add(1);
        }
        std::this_thread::sleep_for(Ms(10));
      }
      for (const int fd : open) ::close(fd);
    });
  }
  // Whatever the outcome, the attack ends with the test.
  struct EndAttack {
    std::atomic<bool>& flag;
    ~EndAttack() { flag = false; }
  } end_attack{attacking};
  // The attack has its 64 silent connections open.
  const Clock::time_point filled_by = Clock::now() + std::chrono::seconds(10);
  while (opened.load() < 64) {
    ASSERT_LT(Clock::now(), filled_by) << "the attack never filled the server";
    std::this_thread::sleep_for(Ms(5));
  }

  int served = 0;
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::this_thread::sleep_for(Ms(100));
    test::RawClient page(kPort, "127.0.0.10");
    const bool sent = page.connected() && page.send("GET / HTTP/1.1\r\nHost: stage\r\n\r\n");
    const bool page_came = sent && page.read_all(Ms(3000)).starts_with("HTTP/1.1 200 OK");
    test::WsClient phone(kPort, std::string("/ws?k=") + kKey, "127.0.0.10");
    const std::optional<std::string> info = phone.connected() ? phone.read_text(Ms(3000)) : std::nullopt;
    served += page_came && info && info->find("\"info\"") != std::string::npos;
    EXPECT_TRUE(still_watching()) << "attempt " << attempt;
  }
  EXPECT_GE(served, 9);

  // Still watching, and still hearing from the server.
  server.set_allow_control(true);
  const std::optional<std::string> info = watching.read_text(Ms(2000));
  ASSERT_TRUE(info);
  EXPECT_NE(info->find("true"), std::string::npos) << *info;
  EXPECT_FALSE(watching.closed());
}

// Raw TCP from a chosen loopback address, for heads sent piece by piece
// and for floods; every wait is bounded.
namespace raw {

int connect_from(std::uint32_t from_ip, bool blocking = true) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK), 0);
  if (fd < 0) return -1;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(from_ip);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kPort);
  to.sin_addr.s_addr = htonl(0x7f000001u);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
      (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool send_text(int fd, std::string_view text) {
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// What arrives until the answer's head is whole, the server closes, or
// `limit` passes.
std::string read_head(int fd, Ms limit) {
  std::string out;
  const Clock::time_point until = Clock::now() + limit;
  while (out.find("\r\n\r\n") == std::string::npos) {
    const auto left = std::chrono::duration_cast<Ms>(until - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char chunk[1024];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
  }
  return out;
}

std::string ws_head(std::string_view key) {
  return "GET /ws?k=" + std::string(key) +
         " HTTP/1.1\r\nHost: stage\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

constexpr std::uint32_t ip(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return a << 24 | b << 16 | c << 8 | d;
}

}  // namespace raw

// A head that comes in two pieces, the second 0.9 s after the first, is
// read whole within its time: the viewer is served, not a 404.
TEST(WebSocketNet, HeadInTwoPiecesIsServed) {
  REQUIRE_NAMESPACE();
  RemoteServer server = start_server();
  const std::string head = raw::ws_head(kKey);
  const std::size_t cut = head.find("Upgrade");
  const int fd = raw::connect_from(raw::ip(127, 0, 0, 1));
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(raw::send_text(fd, head.substr(0, cut)));
  std::this_thread::sleep_for(Ms(900));
  ASSERT_TRUE(raw::send_text(fd, head.substr(cut)));
  const std::string answer = raw::read_head(fd, Ms(2000));
  ::close(fd);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 101")) << answer;
}

// A stranger sharing the phone's address has guessed five keys and keeps
// ten more waiting for their refusal: the phone's right key is still
// served at once.
TEST(WebSocketNet, RightKeyBesideAGuesserIsServedAtOnce) {
  REQUIRE_NAMESPACE();
  RemoteServer server = start_server();
  const std::string shared_address = "127.0.0.20";
  std::vector<std::unique_ptr<test::WsClient>> guesses;
  for (int i = 0; i < 15; ++i) {
    std::string target = "/ws?k=wrong";
    target += std::to_string(i);
    guesses.push_back(std::make_unique<test::WsClient>(kPort, target, shared_address));
    ASSERT_TRUE(guesses.back()->connected()) << i;
  }
  const Clock::time_point t0 = Clock::now();
  test::WsClient phone(kPort, std::string("/ws?k=") + kKey, shared_address);
  ASSERT_TRUE(phone.connected());
  const std::optional<std::string> info = phone.read_text(Ms(3000));
  const auto took = std::chrono::duration_cast<Ms>(Clock::now() - t0).count();
  ASSERT_TRUE(info);
  EXPECT_NE(info->find("\"info\""), std::string::npos) << *info;
  EXPECT_LT(took, 500);
  // The guesses are refused in their time, each with its 4003.
  for (auto& guess : guesses) {
    EXPECT_FALSE(guess->read_text(Ms(6000)));
    EXPECT_EQ(guess->close_code(), 4003);
  }
}

// A guesser that drops each connection as soon as the missing answer tells
// it the key was wrong still holds its address's places until each
// refusal is due: in 3 s one address has few keys checked, not hundreds.
TEST(WebSocketNet, KeysFromOneAddressStayFewWhenDroppedEarly) {
  REQUIRE_NAMESPACE();
  RemoteServer server = start_server();
  int checked = 0;
  int tried = 0;
  const Clock::time_point until = Clock::now() + std::chrono::seconds(3);
  for (; Clock::now() < until && tried < 2000; ++tried) {
    const int fd = raw::connect_from(raw::ip(127, 0, 0, 21));
    if (fd < 0) break;
    std::string key = "g";
    key += std::to_string(100000 + tried);
    if (raw::send_text(fd, raw::ws_head(key))) checked += raw::read_head(fd, Ms(200)).starts_with("HTTP/1.1 101");
    ::close(fd);
  }
  // Five plain refusals of 1 s and then slowed ones of 5 s, at most 16
  // held at once: 16 in the first second and the 5 freed after it.
  EXPECT_GE(checked, 16);
  EXPECT_LE(checked, 24);
  EXPECT_GT(tried, checked);
}

// Silent connections from 32 addresses at 300 a second keep the server
// full. A phone whose head comes 0.3 s after it connects, whole or in two
// pieces, is served every time: silent connections and those of busier
// addresses go first.
TEST(WebSocketNet, SlowHeadOutlastsASilentFlood) {
  REQUIRE_NAMESPACE();
  RemoteServer server = start_server();
  std::atomic<bool> attacking{true};
  std::atomic<int> opened{0};
  std::jthread flood([&] {
    std::vector<int> open;
    // Bounded: 20 s and 6,000 connections.
    const Clock::time_point until = Clock::now() + std::chrono::seconds(20);
    Clock::time_point next = Clock::now();
    for (int made = 0; attacking.load() && Clock::now() < until && made < 6000;) {
      std::erase_if(open, [](int fd) {
        pollfd p{fd, POLLIN, 0};
        char byte = 0;
        if (::poll(&p, 1, 0) == 0 || ::recv(fd, &byte, 1, MSG_DONTWAIT) > 0) return false;
        ::close(fd);  // the server closed it
        return true;
      });
      const int fd = raw::connect_from(raw::ip(127, 0, 4, 1) + static_cast<std::uint32_t>(made % 32), false);
      ++made;
      if (fd >= 0) {
        open.push_back(fd);
        opened.fetch_add(1);
      }
      next += std::chrono::microseconds(3333);
      std::this_thread::sleep_until(next);
    }
    for (const int fd : open) ::close(fd);
  });
  struct EndAttack {
    std::atomic<bool>& flag;
    ~EndAttack() { flag = false; }
  } end_attack{attacking};
  const Clock::time_point filled_by = Clock::now() + std::chrono::seconds(5);
  while (opened.load() < 300) {
    ASSERT_LT(Clock::now(), filled_by) << "the flood never started";
    std::this_thread::sleep_for(Ms(5));
  }

  const std::string head = raw::ws_head(kKey);
  const std::size_t cut = head.find("Upgrade");
  int served = 0;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const bool in_pieces = attempt % 2 == 0;
    const int fd = raw::connect_from(raw::ip(127, 0, 0, 30));
    ASSERT_GE(fd, 0);
    if (in_pieces) (void)raw::send_text(fd, head.substr(0, cut));
    std::this_thread::sleep_for(Ms(300));
    (void)raw::send_text(fd, in_pieces ? head.substr(cut) : head);
    const std::string answer = raw::read_head(fd, Ms(2000));
    ::close(fd);
    served += answer.starts_with("HTTP/1.1 101");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 101")) << "attempt " << attempt << (in_pieces ? " in pieces" : " whole");
  }
  EXPECT_EQ(served, 8);
}

}  // namespace
}  // namespace tarnis::remote
