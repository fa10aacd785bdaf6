// The viewer server's pure rules: access keys, addresses, thread count, and
// the parts of a request head that decide what a connection gets.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "remote/access_key.hpp"
#include "remote/http_front.hpp"
#include "remote/server.hpp"
#include "util/text.hpp"

namespace tarnis::remote {
namespace {

std::function<std::uint8_t()> bytes_from(std::vector<std::uint8_t> bytes) {
  return [bytes = std::move(bytes), next = std::size_t{0}]() mutable { return bytes.at(next++); };
}

TEST(AccessKey, SkipsHighBytesAndTakesModulo31) {
  EXPECT_EQ(new_access_key(bytes_from({250, 3, 34, 62, 247, 30, 0})), "dda99a");
  EXPECT_EQ(KEY_ALPHABET.size(), 31u);
  for (char c : std::string_view("ilo01")) EXPECT_EQ(KEY_ALPHABET.find(c), std::string_view::npos) << c;
}

TEST(AccessKey, SystemKeysUseTheAlphabetAndDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    auto key = new_access_key();
    ASSERT_TRUE(key) << key.error().text();
    ASSERT_EQ(key->size(), 6u);
    for (char c : *key) EXPECT_NE(KEY_ALPHABET.find(c), std::string_view::npos) << *key;
    seen.insert(*key);
  }
  EXPECT_GT(seen.size(), 15u);  // 31^6 keys: a repeat among 20 would be a broken source
}

TEST(AccessKey, CharactersAreUniformForUniformBytes) {
  std::mt19937 bytes(12345);
  std::map<char, int> counts;
  for (int i = 0; i < 31000 / 6 + 1; ++i) {
    for (char c : new_access_key([&] { return static_cast<std::uint8_t>(bytes() & 0xFF); })) ++counts[c];
  }
  const double total = (31000 / 6 + 1) * 6.0;
  ASSERT_EQ(counts.size(), 31u);
  for (const auto& [c, n] : counts) EXPECT_NEAR(n / total, 1.0 / 31, 0.1 / 31) << c;
}

TEST(AccessKey, MatchesOnlyTheWholeKey) {
  EXPECT_TRUE(key_matches("abc234", "abc234"));
  for (std::string_view other : {"abc235", "abc23", "abc2345", "", "ABC234"})
    EXPECT_FALSE(key_matches(other, "abc234")) << other;
}

TEST(ServerRules, PortRangeStopsBefore65535) {
  EXPECT_EQ(port_range(8731), std::make_pair(8731u, 8747u));
  EXPECT_EQ(port_range(65530), std::make_pair(65530u, 65535u));
  EXPECT_EQ(port_range(65535).first, port_range(65535).second);
}

TEST(ServerRules, JpegThreadCount) {
  const std::vector<std::pair<std::optional<unsigned>, int>> cases{
      {1, 2}, {8, 2}, {11, 2}, {12, 3}, {15, 3}, {16, 4}, {64, 4}, {std::nullopt, 2}, {0, 2}};
  for (const auto& [processors, threads] : cases) {
    EXPECT_EQ(jpeg_thread_count(processors), threads) << processors.value_or(999);
  }
}

constexpr std::uint32_t ip(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return a << 24 | b << 16 | c << 8 | d;
}

TEST(ViewerUrls, PrivateAddressesFirstAndLocalOnesDropped) {
  const std::vector<platform::Ipv4Address> list{
      {ip(127, 0, 0, 1), "lo"},       {ip(10, 77, 0, 7), "aa0"},     {ip(169, 254, 3, 4), "aa1"},
      {ip(192, 168, 77, 5), "zz0"},   {ip(8, 8, 1, 1), "aa2"},       {ip(172, 20, 0, 1), "aa0"},
      {ip(172, 32, 0, 1), "a"},       {ip(192, 168, 77, 5), "zz0"},  {ip(10, 0, 0, 1), "aa0"},
  };
  const std::vector<ViewerUrl> expected{
      {"zz0", "http://192.168.77.5:8731/?k=abc"}, {"aa0", "http://10.0.0.1:8731/?k=abc"},
      {"aa0", "http://10.77.0.7:8731/?k=abc"},    {"aa0", "http://172.20.0.1:8731/?k=abc"},
      {"a", "http://172.32.0.1:8731/?k=abc"},     {"aa2", "http://8.8.1.1:8731/?k=abc"},
  };
  EXPECT_EQ(viewer_urls(list, 8731, "abc"), expected);
  // Names compare byte by byte, a prefix first.
  EXPECT_EQ(viewer_urls({{ip(10, 0, 0, 2), "eth10"}, {ip(10, 0, 0, 3), "eth"}}, 1, "k").front().first, "eth");
}

TEST(ViewerUrls, NothingUsableGivesLocalhost) {
  const std::vector<ViewerUrl> expected{{"localhost", "http://127.0.0.1:8731/?k=KEY"}};
  EXPECT_EQ(viewer_urls({{ip(127, 0, 0, 1), "lo"}}, 8731, "KEY"), expected);
  EXPECT_EQ(viewer_urls({}, 8731, "KEY"), expected);
}

TEST(RequestView, PathDeviceAndUpgrade) {
  struct Case {
    std::string head;
    std::string path;
    std::string device;
    bool upgrade;
  };
  const std::vector<Case> cases{
      {"GET /index.html?x=1 HTTP/1.1\r\nHost: a\r\n\r\n", "/index.html?x=1", "", false},
      {"GET /ws?k=a HTTP/1.1\r\nUpgrade: websocket\r\nUser-Agent: Mozilla (Linux; Android 14)\r\n\r\n", "/ws?k=a",
       "Android", true},
      {"GET /ws HTTP/1.1\r\nupgrade:websocket\r\n\r\n", "/ws", "", false},
      {"GET /ws HTTP/1.1\nUPGRADE: WebSocket\n\n", "/ws", "", true},
      {"GET\r\n\r\n", "/", "", false},
      {"", "/", "", false},
      {"  POST\t/a  b\r\n", "/a", "", false},
      {"GET / HTTP/1.1\r\nUSER-AGENT: iPhone\r\n\r\n", "/", "", false},
      {"GET / HTTP/1.1\r\nuser-agent: x iPad\r\nUser-Agent: Windows\r\n\r\n", "/", "iPad", false},
      {"GET / HTTP/1.1\r\nUser-Agent:\r\n\r\n", "/", "", false},
      {"User-Agent: Macintosh\r\n", "Macintosh", "Mac", false},
      {std::string("GET /\xff\xfe HTTP/1.1\r\n\r\n"), "/\xEF\xBF\xBD\xEF\xBF\xBD", "", false},
  };
  for (const Case& c : cases) {
    const RequestView view = request_view(c.head);
    EXPECT_EQ(view.path, c.path) << c.head;
    EXPECT_EQ(view.device, c.device) << c.head;
    EXPECT_EQ(view.upgrade, c.upgrade) << c.head;
  }
}

TEST(RequestView, DeviceName) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"Mozilla/5.0 (iPad; CPU OS 17) iPhone", "iPad"},
      {" Mozilla/5.0 (Linux; Android 14; Pixel) ", "Android"},
      {"Mozilla/5.0 (Macintosh; Intel Mac OS X)", "Mac"},
      {"Mozilla/5.0 (X11; Linux x86_64)", "Linux"},
      {"Mozilla/5.0 (Windows NT 10.0)", "Windows"},
      {"  curl/8.1.2 and some more words here ok  ", "curl/8.1.2 and some more"},
      {"ẞẞẞẞẞẞẞẞẞẞẞẞẞẞẞẞẞẞẞẞẞẞẞẞẞẞ", "ẞẞẞẞẞẞẞẞẞẞẞẞẞẞẞẞẞẞẞẞẞẞẞẞ"},
      {"", ""},
      {"android", "android"},
  };
  for (const auto& [agent, label] : cases) EXPECT_EQ(device_name(agent), label) << agent;
}

TEST(RequestView, QueryKeyAndRoutes) {
  struct Case {
    std::string path;
    bool key_ok;
  };
  const std::vector<Case> cases{
      {"/ws?k=abc234", true},        {"/ws?x=1&k=abc234", true},   {"/wsx?k=abc234", true},
      {"/ws?k=bad&k=abc234", false}, {"/ws", false},               {"/ws?", false},
      {"/ws?k", false},              {"/ws?kk=abc234", false},     {"/ws?k=abc234&k=bad", true},
      {"/ws?k=abc%32%334", false},   {"/ws?a&k=abc234=", false},   {"/ws?k=abc234?x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(key_accepted(c.path, "abc234"), c.key_ok) << c.path;
  EXPECT_EQ(first_query_value("/ws?k", "k"), std::string_view());
  EXPECT_EQ(first_query_value("/?a=1=2", "a"), "1=2");

  const std::vector<std::pair<std::string, PlainBody>> routes{
      {"/", PlainBody::Page},           {"/index.html?x=1", PlainBody::Page},   {"/?k=1", PlainBody::Page},
      {"/Index.html", PlainBody::NotFound}, {"/icon.png", PlainBody::Icon},     {"/favicon.ico", PlainBody::Icon},
      {"/apple-touch-icon.png?x", PlainBody::Icon}, {"/ws?k=abc234", PlainBody::NotFound}, {"//", PlainBody::NotFound},
  };
  for (const auto& [path, body] : routes) EXPECT_EQ(plain_answer(path).body, body) << path;
  EXPECT_EQ(plain_answer("/").content_type, "text/html; charset=utf-8");
  EXPECT_EQ(plain_answer("/icon.png").content_type, "image/png");
  EXPECT_EQ(plain_answer("/x").status, "404 Not Found");
}

TEST(RequestView, ResponseHeadIsExact) {
  EXPECT_EQ(response_head("200 OK", "image/png", 30252),
            "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 30252\r\n"
            "Cache-Control: no-store\r\nConnection: close\r\n\r\n");
}

// Any bytes a peer sends: the pure parts never fail and keep their
// promises (a path of valid UTF-8, a device label of at most 24 characters).
TEST(RequestView, FuzzedHeads) {
  std::mt19937 random(20261215);
  const std::string seed_head =
      "GET /ws?x=1&k=abc234 HTTP/1.1\r\nUser-Agent: Mozilla/5.0 (iPhone)\r\nUpgrade: websocket\r\n\r\n";
  for (int round = 0; round < 3000; ++round) {
    std::string head;
    if (round % 2 == 0) {
      head = seed_head.substr(0, random() % (seed_head.size() + 1));  // truncated
      if (!head.empty() && round % 4 == 0) head[random() % head.size()] = static_cast<char>(random() & 0xFF);
    } else {
      head.resize(random() % 4097);
      for (char& c : head) c = static_cast<char>(random() % 5 == 0 ? "\r\n :?&=k"[random() % 8] : random() & 0xFF);
    }
    const RequestView view = request_view(head);
    EXPECT_TRUE(util::is_valid_utf8(view.path));
    EXPECT_FALSE(view.path.empty());
    EXPECT_LE(util::decode_utf8(view.device).size(), 24u);
    (void)key_accepted(view.path, "abc234");
    (void)plain_answer(view.path);
    (void)device_name(head);
  }
}

// Every key is checked at once. Wrong keys are refused after the plain
// pause, or five seconds after their check once the address has sent five
// within ten seconds; no refusal waits behind another's, other addresses
// are not slowed, and each wrong key holds a place of its address until
// its refusal is due.
TEST(KeyGuard, WrongKeysWaitOnlyForTheirOwnRefusal) {
  using std::chrono::milliseconds;
  const TimePoint t0 = TimePoint{} + std::chrono::hours(1);
  const auto at = [&](int ms) { return t0 + milliseconds(ms); };
  const milliseconds plain(1000);
  KeyGuard guard;
  EXPECT_EQ(guard.held("10.0.0.9", at(0)), 0u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(guard.note_wrong("10.0.0.9", at(i * 100), plain), at(i * 100 + 1000));
  EXPECT_EQ(guard.held("10.0.0.9", at(450)), 5u);
  EXPECT_EQ(guard.note_wrong("10.0.0.10", at(450), plain), at(1450));
  // Slowed: each refusal five seconds after its own check, however many wait.
  EXPECT_EQ(guard.note_wrong("10.0.0.9", at(500), plain), at(5500));
  EXPECT_EQ(guard.note_wrong("10.0.0.9", at(600), plain), at(5600));
  EXPECT_EQ(guard.held("10.0.0.9", at(1250)), 4u);  // the refusals due at 1.3, 1.4, 5.5 and 5.6 s
  EXPECT_EQ(guard.held("10.0.0.9", at(5550)), 1u);
  EXPECT_EQ(guard.held("10.0.0.10", at(1450)), 0u);
  // At 10.7 s no wrong key is within ten seconds: the plain pause again.
  EXPECT_EQ(guard.note_wrong("10.0.0.9", at(10700), plain), at(11700));
}

// Wrong keys from more addresses than the guard keeps: each note is a
// look-up, stale records are swept once a second at most, and the records
// never pass their cap, while an address on record is still slowed.
TEST(KeyGuard, ManyAddressesStayBounded) {
  using std::chrono::milliseconds;
  const TimePoint t0 = TimePoint{} + std::chrono::hours(1);
  const milliseconds plain(1000);
  KeyGuard guard;
  for (int i = 0; i < 6; ++i) guard.note_wrong("10.9.9.9", t0 + milliseconds(i), plain);
  EXPECT_EQ(guard.held("10.9.9.9", t0 + milliseconds(10)), 6u);
  // 30,000 addresses in 3 s, one wrong key each.
  for (int i = 0; i < 30000; ++i) {
    const TimePoint at = t0 + milliseconds(10 + i / 10);
    const std::string address = "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
                                std::to_string(i % 256);
    EXPECT_EQ(guard.note_wrong(address, at, plain), at + plain) << i;
  }
  EXPECT_LE(guard.records(), KeyGuard::kRecordsCap);
  EXPECT_GT(guard.records(), KeyGuard::kRecordsSwept);
  // The first address is on record and still slowed.
  const TimePoint later = t0 + milliseconds(3100);
  EXPECT_EQ(guard.note_wrong("10.9.9.9", later, plain), later + std::chrono::seconds(5));
  // Eleven seconds on, one note sweeps what can no longer slow or hold.
  const TimePoint swept = t0 + std::chrono::seconds(20);
  EXPECT_EQ(guard.note_wrong("10.8.8.8", swept, plain), swept + plain);
  EXPECT_EQ(guard.records(), 1u);
  EXPECT_EQ(guard.held("10.9.9.9", swept), 0u);
}

// What a server whose threads are all taken evicts: only a connection
// waiting to be refused or draining after its answer; of the address
// holding the most places, then the one idle longest. Checked on seeded
// random tables against the rule's meaning.
TEST(ConnectionSlot, EvictionPicksTheLeastUseful) {
  using State = ConnectionSlot::State;
  const TimePoint t0 = TimePoint{} + std::chrono::hours(1);
  const auto at = [&](int ms) { return t0 + std::chrono::milliseconds(ms); };
  struct Case {
    const char* name;
    std::vector<EvictionCandidate> connections;
    std::optional<std::size_t> evicted;
  };
  const std::vector<Case> cases{
      {"none may go",
       {{"a", State::Answering, at(0)},
        {"a", State::Viewing, at(0)},
        {"b", State::Evicted, at(0)},
        {"c", State::Head, at(0)}},
       std::nullopt},
      {"idle longest", {{"a", State::KeyCheck, at(20)}, {"b", State::Draining, at(10)}}, 1},
      {"the busiest address first",
       {{"phone", State::Draining, at(0)},
        {"a", State::KeyCheck, at(30)},
        {"a", State::Head, at(40)},
        {"b", State::KeyCheck, at(20)}},
       1},
      {"a viewer is no place of its address",
       {{"a", State::Viewing, at(0)},
        {"a", State::Viewing, at(0)},
        {"a", State::KeyCheck, at(30)},
        {"b", State::KeyCheck, at(30)},
        {"b", State::Answering, at(0)}},
       3},
  };
  for (const Case& c : cases) EXPECT_EQ(pick_eviction(c.connections), c.evicted) << c.name;

  std::mt19937 random(90);
  const std::array<std::string, 5> peers{"a", "b", "c", "d", "e"};
  for (int round = 0; round < 500; ++round) {
    std::vector<EvictionCandidate> table(1 + random() % 40);
    for (EvictionCandidate& c : table) {
      c.peer = peers[random() % peers.size()];
      c.state = static_cast<State>(random() % 6);
      c.last_heard = at(static_cast<int>(random() % 1000));
    }
    const auto evictable = [](const EvictionCandidate& c) {
      return c.state == State::KeyCheck || c.state == State::Draining;
    };
    const auto places = [&](std::string_view peer) {
      return std::count_if(table.begin(), table.end(), [&](const EvictionCandidate& o) {
        return o.peer == peer && o.state != State::Evicted && o.state != State::Viewing;
      });
    };
    const std::optional<std::size_t> pick = pick_eviction(table);
    ASSERT_EQ(pick.has_value(), std::any_of(table.begin(), table.end(), evictable)) << round;
    if (!pick) continue;
    const EvictionCandidate& chosen = table[*pick];
    ASSERT_TRUE(evictable(chosen)) << round;
    for (const EvictionCandidate& other : table) {
      if (!evictable(other)) continue;
      ASSERT_GE(places(chosen.peer), places(other.peer)) << round;
      if (places(other.peer) == places(chosen.peer)) {
        ASSERT_LE(chosen.last_heard, other.last_heard) << round;
      }
    }
  }

  ConnectionSlot slot;
  EXPECT_FALSE(slot.heard_any());
  const TimePoint accepted = slot.last_heard();
  slot.heard(0);
  EXPECT_EQ(slot.last_heard(), accepted);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  slot.heard(10);
  EXPECT_TRUE(slot.heard_any());
  const TimePoint first = slot.last_heard();
  EXPECT_GT(first, accepted);
  slot.heard(10);  // nothing new
  EXPECT_EQ(slot.last_heard(), first);
}

// The accept loop evicts a connection only while it waits to be refused or
// drains after its answer; a connection evicted first cannot move on, and
// one sleeping until its refusal wakes at once.
TEST(ConnectionSlot, EvictableOnlyWhileWaitingToEnd) {
  using State = ConnectionSlot::State;
  ConnectionSlot head;
  EXPECT_FALSE(head.evict());
  ASSERT_TRUE(head.advance(State::Head, State::Answering));
  EXPECT_FALSE(head.evict());
  ASSERT_TRUE(head.advance(State::Answering, State::Draining));
  EXPECT_TRUE(head.evict());
  EXPECT_TRUE(head.evicted());
  EXPECT_FALSE(head.evict());

  ConnectionSlot key;
  ASSERT_TRUE(key.advance(State::Head, State::KeyCheck));
  const std::atomic<bool> stop{false};
  std::jthread evictor([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(key.evict());
  });
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(key.sleep_until(t0 + std::chrono::seconds(5), stop));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
  EXPECT_FALSE(key.advance(State::KeyCheck, State::Viewing));

  ConnectionSlot viewer;
  ASSERT_TRUE(viewer.advance(State::Head, State::Viewing));
  EXPECT_FALSE(viewer.evict());
  EXPECT_TRUE(viewer.sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(5), stop));
}

// Which waiting connection a full table closes, on seeded random tables:
// one whose head is not whole while there is one; among those, one of the
// address holding the most, then the oldest. So a phone alone on its
// address is never closed while a stranger's address holds more, however
// long the phone's head has taken.
TEST(ConnectionSlot, WaitingEvictionSparesTheNewPhone) {
  const TimePoint now = TimePoint{} + std::chrono::hours(1);
  const auto ago = [&](int ms) { return now - std::chrono::milliseconds(ms); };
  EXPECT_EQ(pick_waiting_eviction({}), std::nullopt);
  struct Case {
    const char* name;
    std::vector<WaitingCandidate> waiting;
    std::size_t closed;
  };
  const std::vector<Case> cases{
      {"busiest before slowest", {{"a", ago(900), false}, {"a", ago(800), false}, {"b", ago(4100), false}}, 0},
      {"busiest address", {{"b", ago(900), false}, {"a", ago(500), false}, {"a", ago(400), false}}, 1},
      {"oldest", {{"a", ago(300), false}, {"b", ago(900), false}}, 1},
      {"whole last", {{"a", ago(4000), true}, {"a", ago(3000), true}, {"b", ago(10), false}}, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(pick_waiting_eviction(c.waiting), c.closed) << c.name;

  std::mt19937 random(12121);
  const std::array<std::string, 6> peers{"a", "b", "c", "d", "e", "f"};
  for (int round = 0; round < 500; ++round) {
    std::vector<WaitingCandidate> table(1 + random() % 30);
    for (WaitingCandidate& c : table) {
      c.peer = peers[random() % peers.size()];
      c.accepted = ago(5 + static_cast<int>(random() % 5000));
      c.whole = random() % 5 == 0;
    }
    // The phone: alone on its address, its head on the way for up to 5 s.
    table.push_back({"phone", ago(static_cast<int>(random() % 5000)), false});
    const std::size_t phone = table.size() - 1;
    std::map<std::string_view, int> share;
    for (const WaitingCandidate& c : table) ++share[c.peer];
    const std::optional<std::size_t> pick = pick_waiting_eviction(table);
    ASSERT_TRUE(pick) << round;
    const WaitingCandidate& chosen = table[*pick];
    for (const WaitingCandidate& c : table) {
      if (c.whole != chosen.whole) {
        ASSERT_TRUE(c.whole) << round;  // a whole head only when all are whole
        continue;
      }
      ASSERT_LE(share[c.peer], share[chosen.peer]) << round;
      if (share[c.peer] == share[chosen.peer]) {
        ASSERT_GE(c.accepted, chosen.accepted) << round;
      }
    }
    const bool crowded_stranger = std::any_of(table.begin(), table.end() - 1, [&](const WaitingCandidate& c) {
      return !c.whole && share[c.peer] > 1;
    });
    if (crowded_stranger) {
      ASSERT_NE(*pick, phone) << round;
    }
  }
}

// The waiting room follows the file budget: half of it within 64 and 8192,
// one address a 32nd of the room and never less than its share of threads;
// rooms set by hand stay as set.
TEST(ConnectionSlot, WaitingRoomFollowsTheFileBudget) {
  struct Case {
    std::optional<std::size_t> files;
    std::size_t waiting, per_address;
  };
  const Case cases[] = {
      {std::nullopt, 8192, 256}, {64, 64, 16}, {1024, 512, 16}, {4096, 2048, 64}, {20000, 8192, 256},
      {1u << 20, 8192, 256},
  };
  for (const Case& c : cases) {
    const ServerLimits limits = waiting_room({}, c.files);
    EXPECT_EQ(limits.waiting, c.waiting) << c.files.value_or(0);
    EXPECT_EQ(limits.waiting_per_address, c.per_address) << c.files.value_or(0);
  }
  ServerLimits set;
  set.waiting = 4;
  const ServerLimits kept = waiting_room(set, 20000);
  EXPECT_EQ(kept.waiting, 4u);
  EXPECT_EQ(kept.waiting_per_address, set.per_address);
}

}  // namespace
}  // namespace tarnis::remote
