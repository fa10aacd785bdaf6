// Viewer sessions on loopback: the messages on the wire, the binary frame,
// flow control with real acknowledgements, steering permission, and every
// way a session ends. A Beast client plays the page.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "remote/messages.hpp"
#include "remote/remote.hpp"
#include "remote/session.hpp"
#include "remote/ws_loopback.hpp"

namespace tarnis::remote {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::Received;
using test::SessionHost;
using test::ViewerClient;

constexpr const char* kFirstInfo = R"({"control":false,"name":"Velmora Stage","t":"info"})";

std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + i])) << (8 * i);
  return v;
}

std::size_t client_count(RemoteShared& shared) {
  std::lock_guard lock(shared.clients_mutex);
  return shared.clients.size();
}

TEST(remote_session, InfoFirstThenPongsEvenForASplitMessage) {
  RemoteShared shared;
  SessionHost host(shared);
  auto client = host.connect();
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->read_text(), kFirstInfo);
  {
    std::lock_guard lock(shared.clients_mutex);
    ASSERT_EQ(shared.clients.size(), 1u);
    const RemoteClient& entry = shared.clients.begin()->second;
    EXPECT_EQ(entry.ip, "127.0.0.1");
    EXPECT_EQ(entry.device, "test viewer");
    EXPECT_EQ(entry.mode, RemoteMode::Mirror);
  }

  ASSERT_TRUE(client->send_text(R"({"t":"ping","c":{"a":[1,2.50]}})"));
  EXPECT_EQ(client->read_text(), R"({"c":{"a":[1,2.50]},"t":"pong"})");
  ASSERT_TRUE(client->send_text(R"({"t":"ping"})"));
  EXPECT_EQ(client->read_text(), R"({"c":null,"t":"pong"})");

  // One text message in two TCP segments, 20 ms apart, across read passes.
  const std::vector<std::uint8_t> frame = test::masked_text_frame(R"({"t":"ping","c":"split"})");
  ASSERT_TRUE(client->send_raw(std::span(frame).first(9)));
  std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(client->send_raw(std::span(frame).subspan(9)));
  EXPECT_EQ(client->read_text(), R"({"c":"split","t":"pong"})");

  // Binary and unknown messages are ignored; the session goes on.
  ASSERT_TRUE(client->send_text(R"({"t":"nope"})"));
  ASSERT_TRUE(client->send_text("not json"));
  ASSERT_TRUE(client->send_text(R"({"t":"ping","c":1})"));
  EXPECT_EQ(client->read_text(), R"({"c":1,"t":"pong"})");
}

TEST(remote_session, WindowOfThreeHoldsFramesUntilAnAck) {
  RemoteShared shared;
  SessionHost host(shared);
  auto client = host.connect();
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(client->read_text(), kFirstInfo);

  // The entry holds only the newest frame: each of the first three is left
  // there until the session has taken it, or a slow session would skip to
  // a later one. The rest find the window full.
  const auto taken = [&shared](std::uint64_t seq) {
    std::lock_guard lock(shared.clients_mutex);
    return !shared.clients.empty() && shared.clients.begin()->second.last_sent_seq >= seq;
  };
  std::vector<FramePtr> frames;
  for (int i = 0; i < 10; ++i) {
    frames.push_back(test::make_test_frame(shared, std::chrono::steady_clock::now()));
    test::store_mirror_frame(shared, frames.back());
    if (i < 3) {
      ASSERT_TRUE(eventually([&] { return taken(frames.back()->seq); }, 20s)) << "frame " << i << " was never taken";
    } else {
      std::this_thread::sleep_for(15ms);
    }
  }
  std::vector<Received> got;
  for (int i = 0; i < 3; ++i) {
    std::optional<Received> message = client->read_binary(20s);
    ASSERT_TRUE(message.has_value()) << "frame " << i << " never arrived";
    got.push_back(*message);
  }
  EXPECT_FALSE(client->read_binary(150ms).has_value()) << "a fourth frame went out with the window full";
  for (std::size_t i = 0; i < got.size(); ++i) {
    const std::string& bytes = got[i].data;
    ASSERT_EQ(bytes.size(), frames[i]->bytes.size());
    EXPECT_EQ(bytes.substr(0, 4), std::string("TN\x01\x01", 4));
    EXPECT_EQ(u32_at(bytes, 4), frames[i]->seq);
    EXPECT_EQ(u32_at(bytes, 8), 32u);
    EXPECT_EQ(u32_at(bytes, 12), 16u);
    EXPECT_EQ(u32_at(bytes, 20), 0u);
    EXPECT_EQ(bytes.substr(24), std::string(bytes.size() - 24, '\xAB'));
  }

  // An ack opens the window again: the newest frame goes out, not the next.
  ASSERT_TRUE(client->send_text(R"({"t":"ack","seq":)" + std::to_string(frames[0]->seq) + "}"));
  std::optional<Received> next = client->read_binary();
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(u32_at(next->data, 4), frames.back()->seq);
  EXPECT_FALSE(client->read_binary(100ms).has_value());
}

TEST(remote_session, FrameAfterIdleGoesOutAtOnceWithItsAge) {
  RemoteShared shared;
  // A read pass far longer than the test: a session that only looked for
  // frames between passes would send this one half a minute late, whatever
  // the machine's load, and one woken by the store sends it at once.
  SessionTiming timing;
  timing.read_pass = 30s;
  SessionHost host(shared, {}, timing);
  auto client = host.connect();
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(client->read_text(), kFirstInfo);

  std::atomic<std::int64_t> stored_at_ns{0};
  std::thread encoder([&] {
    std::this_thread::sleep_for(2s);
    const TimePoint captured = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(50ms);
    FramePtr frame = test::make_test_frame(shared, captured);
    stored_at_ns = std::chrono::steady_clock::now().time_since_epoch().count();
    test::store_mirror_frame(shared, frame);
  });
  std::optional<Received> got = client->read_binary(20s);
  encoder.join();
  // Before the read pass ended: the store woke the session.
  ASSERT_TRUE(got.has_value()) << "the store did not wake the session";
  EXPECT_GE(got->at.time_since_epoch(), std::chrono::steady_clock::duration(stored_at_ns.load()));
  EXPECT_GE(u32_at(got->data, 16), 50u);
  EXPECT_LT(u32_at(got->data, 16), 1000u);
}

TEST(remote_session, StopFlagEndsEverySessionWithACloseWithoutStatus) {
  RemoteShared shared;
  // Every wait of a session that is not cut into slices watching the flag
  // lasts far longer than this test may wait: a session that missed the
  // flag would end only by one of them, whatever the machine's load.
  SessionTiming timing;
  timing.send_timeout = std::chrono::minutes(10);
  timing.idle_limit = std::chrono::hours(1);
  constexpr auto kWait = std::chrono::seconds(60);
  static_assert(kWait < std::chrono::minutes(10));
  SessionHost host(shared, {}, timing);
  auto a = host.connect();
  auto b = host.connect();
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->read_text(), kFirstInfo);
  ASSERT_EQ(b->read_text(), kFirstInfo);
  ASSERT_EQ(client_count(shared), 2u);

  // The pages keep reading, as browsers do, so they answer the close at
  // once; a read ends when the connection closes.
  std::vector<std::thread> pages;
  for (ViewerClient* client : {a.get(), b.get()}) {
    pages.emplace_back([client, kWait] { EXPECT_FALSE(client->read(kWait).has_value()); });
  }
  host.stop = true;
  EXPECT_TRUE(eventually([&] { return client_count(shared) == 0; }, kWait)) << "entries left after the stop";
  EXPECT_TRUE(eventually([&] { return host.ended() == 2; }, kWait)) << "sessions still running after the stop";
  for (std::thread& page : pages) page.join();
  for (ViewerClient* client : {a.get(), b.get()}) {
    EXPECT_TRUE(client->closed());
    EXPECT_TRUE(client->got_close_frame());
    EXPECT_EQ(client->close_code(), 0) << "a close frame without a status code";
  }
}

TEST(remote_session, OversizedMessageEndsOnlyItsOwnSession) {
  RemoteShared shared;
  SessionHost host(shared);
  auto big = host.connect();
  auto other = host.connect();
  ASSERT_TRUE(big && other);
  ASSERT_EQ(big->read_text(), kFirstInfo);
  ASSERT_EQ(other->read_text(), kFirstInfo);

  big->send_text(R"({"t":"ping","c":")" + std::string(70 * 1024, 'x') + "\"}");
  EXPECT_FALSE(big->read(2s).has_value());
  EXPECT_TRUE(big->closed());
  ASSERT_TRUE(eventually([&] { return host.ended() == 1; }));
  EXPECT_EQ(client_count(shared), 1u);

  ASSERT_TRUE(other->send_text(R"({"t":"ping"})"));
  EXPECT_EQ(other->read_text(), R"({"c":null,"t":"pong"})");
}

TEST(remote_session, SilentViewerIsDroppedAfterTwoMinutes) {
  RemoteShared shared;
  auto offset = std::make_shared<std::atomic<std::int64_t>>(0);
  NowFn clock = [offset] { return std::chrono::steady_clock::now() + std::chrono::seconds(offset->load()); };
  SessionHost host(shared, clock);
  auto client = host.connect();
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(client->read_text(), kFirstInfo);

  *offset = 119;
  // More than 10 s since the last info: a fresh one, and still connected.
  EXPECT_EQ(client->read_text(), kFirstInfo);
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(host.ended(), 0);

  *offset = 121;
  ASSERT_TRUE(eventually([&] { return host.ended() == 1; }));
  EXPECT_EQ(client_count(shared), 0u);
}

struct WindowSpan {
  float lowest = 6.0f;
  float highest = 1.5f;
};

TEST(remote_session_flow, QueuedAcksNarrowTheWindowPromptOnesWidenIt) {
  RemoteShared shared;
  SessionHost host(shared);
  auto slow = host.connect();
  ASSERT_NE(slow, nullptr);
  ASSERT_EQ(slow->read_text(), kFirstInfo);
  auto prompt = host.connect();
  ASSERT_NE(prompt, nullptr);
  ASSERT_EQ(prompt->read_text(), kFirstInfo);
  constexpr std::uint64_t kSlow = 1, kPrompt = 2;

  std::atomic<bool> done{false};
  std::mutex seen_mutex;
  std::map<std::uint64_t, WindowSpan> seen;
  std::atomic<int> over_limit{0};

  std::thread encoder([&] {  // 30 frames per second into every mirror entry
    while (!done) {
      test::store_mirror_frame(shared, test::make_test_frame(shared, std::chrono::steady_clock::now()));
      std::this_thread::sleep_for(33ms);
    }
  });
  std::thread monitor([&] {
    while (!done) {
      {
        std::lock_guard lock(shared.clients_mutex);
        std::lock_guard seen_lock(seen_mutex);
        for (const auto& [id, client] : shared.clients) {
          WindowSpan& span = seen[id];
          span.lowest = std::min(span.lowest, client.window);
          span.highest = std::max(span.highest, client.window);
          if (client.in_flight > std::max(1.0f, std::floor(client.window))) ++over_limit;
        }
      }
      std::this_thread::sleep_for(1ms);
    }
  });
  auto viewer = [&](ViewerClient& client, std::chrono::milliseconds handling) {
    while (!done) {
      std::optional<Received> frame = client.read_binary(100ms);
      if (!frame) continue;
      std::this_thread::sleep_for(handling);
      client.send_text(R"({"t":"ack","seq":)" + std::to_string(u32_at(frame->data, 4)) + "}");
    }
  };
  std::thread slow_viewer([&] { viewer(*slow, 250ms); });
  std::thread prompt_viewer([&] { viewer(*prompt, 0ms); });

  const bool reached = eventually(
      [&] {
        std::lock_guard lock(seen_mutex);
        return seen[kSlow].lowest == 1.5f && seen[kPrompt].highest == 6.0f;
      },
      20s);
  done = true;
  for (std::thread* t : {&encoder, &monitor, &slow_viewer, &prompt_viewer}) t->join();

  std::lock_guard lock(seen_mutex);
  EXPECT_TRUE(reached) << "slow lowest " << seen[kSlow].lowest << ", prompt highest " << seen[kPrompt].highest;
  EXPECT_EQ(over_limit.load(), 0);
}

TEST(remote_session_flow, SteeringSwitchedOffSendsInfoAndIgnoresCam) {
  RemoteShared shared;
  shared.allow_control = true;
  SessionHost host(shared);
  auto a = host.connect();
  auto b = host.connect();
  ASSERT_TRUE(a && b);
  const std::string allowed = R"({"control":true,"name":"Velmora Stage","t":"info"})";
  for (ViewerClient* client : {a.get(), b.get()}) {
    ASSERT_EQ(client->read_text(), allowed);
    ASSERT_TRUE(client->send_text(R"({"t":"mode","mode":"control"})"));
    ASSERT_TRUE(client->send_text(R"({"t":"cam","orbit":[0.1,0],"zoom":0.5})"));
    ASSERT_TRUE(client->send_text(R"({"t":"ping"})"));
    ASSERT_EQ(client->read_text(), R"({"c":null,"t":"pong"})");
  }
  {
    std::lock_guard lock(shared.deltas_mutex);
    EXPECT_EQ(shared.deltas, (CameraDeltas{0.2f, 0, 0, 0, 0.25f}));
    shared.deltas = CameraDeltas{};
  }

  shared.allow_control = false;
  for (ViewerClient* client : {a.get(), b.get()}) {
    EXPECT_EQ(client->read_text(200ms), kFirstInfo);
    ASSERT_TRUE(client->send_text(R"({"t":"cam","orbit":[0.1,0],"zoom":0.5})"));
    ASSERT_TRUE(client->send_text(R"({"t":"ping"})"));
    ASSERT_EQ(client->read_text(), R"({"c":null,"t":"pong"})");
  }
  {
    std::lock_guard lock(shared.deltas_mutex);
    EXPECT_EQ(shared.deltas, CameraDeltas{});
  }
  std::lock_guard table(shared.clients_mutex);
  for (const auto& [id, client] : shared.clients) EXPECT_EQ(client.mode, RemoteMode::Control);
}

}  // namespace
}  // namespace tarnis::remote
