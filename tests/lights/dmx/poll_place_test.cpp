// A console's place among pollers, on the limiter alone: a seeded generator
// mixes attackers (pollers whose replies pile up unsent, off-link pollers,
// hosts polling every second, forged DMX senders that never poll, senders
// filling the table) around two consoles, one sending DMX before it polls
// and one polling first, and checks the rules over hundreds of mixes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

#include "lights/dmx/poll_answer.hpp"

namespace tarnis::lights::dmx {
namespace {

using platform::ipv4;
using platform::Ipv4Endpoint;

struct Mix {
  int piling = 0;        // on-link, never resolve: Unproven until answered, then Piling
  bool piling_dmx = false;  // they also forge DMX that the patch listens to
  int offlink = 0;       // no neighbour entry ever: Unproven
  int hosts = 0;         // on this machine, replies leave
  int silent = 0;        // forged watched DMX every 5 s, never poll
  int fillers = 0;       // forged watched DMX from the start, again every 5 s
};

struct Result {
  int sender_polls = 0, sender_answered = 0;
  int poller_polls = 0, poller_answered = 0;
  std::size_t worst_second = 0;     // datagrams answered in any one second
  int piling_repeats = 0;           // a piling address answered twice within kPilingRetry
  std::size_t table_most = 0;
};

Result simulate(const Mix& mix, std::uint32_t seed) {
  std::mt19937 random(seed);
  const Instant t0 = Instant{} + std::chrono::hours(1);
  const auto at = [&](int tick) { return t0 + std::chrono::milliseconds(10 * tick); };
  PollLimiter limiter;
  const Ipv4Endpoint sender{ipv4(127, 0, 0, 6), 6454};
  const Ipv4Endpoint poller{ipv4(127, 0, 0, 8), 6454};
  constexpr std::size_t kLocalBatch = 128;  // 64 universes, also to the broadcast address
  constexpr std::size_t kBatch = 64;

  struct Attacker {
    Ipv4Endpoint at;
    int phase = 0;  // tick within its period
    std::optional<int> answered;  // tick of its last answer
  };
  const auto make = [&](std::uint32_t base, int count, int period) {
    std::vector<Attacker> out;
    for (int i = 0; i < count; ++i) {
      out.push_back({{base + static_cast<std::uint32_t>(i), 6454}, static_cast<int>(random() % period), {}});
    }
    return out;
  };
  std::vector<Attacker> piling = make(ipv4(10, 1, 0, 1), mix.piling, 100);
  std::vector<Attacker> offlink = make(ipv4(10, 2, 0, 1), mix.offlink, 100);
  std::vector<Attacker> hosts = make(ipv4(127, 0, 2, 1), mix.hosts, 100);
  std::vector<Attacker> silent = make(ipv4(10, 3, 0, 1), mix.silent, 500);
  std::vector<Attacker> fillers = make(ipv4(10, 4, 0, 1), mix.fillers, 500);
  for (const Attacker& f : fillers) limiter.note_console(f.at.address, at(0));

  Result out;
  std::vector<std::pair<int, std::size_t>> answers;  // tick, datagrams
  // A trial that does not fit in full is a probe: one datagram.
  const auto answer = [&](Ipv4Endpoint who, std::size_t datagrams, int tick, Delivery delivery) {
    const Answer how = limiter.answer(who, datagrams, at(tick), delivery, true);
    if (how == Answer::None) return false;
    answers.emplace_back(tick, how == Answer::Probe ? 1 : datagrams);
    return true;
  };
  const int sender_from = 100 + static_cast<int>(random() % 200);  // DMX from 1-3 s, polls 1 s later
  const int poller_from = 100 + static_cast<int>(random() % 300);
  for (int tick = 1; tick < 2500; ++tick) {  // 25 s
    for (Attacker& a : piling) {
      if (tick % 100 != a.phase) continue;
      if (mix.piling_dmx) limiter.note_console(a.at.address, at(tick));
      const Delivery d = a.answered ? Delivery::Piling : Delivery::Unproven;
      if (answer(a.at, kBatch, tick, d)) {
        if (a.answered && tick - *a.answered < 100 * std::chrono::seconds(kPilingRetry).count()) ++out.piling_repeats;
        a.answered = tick;
      }
    }
    for (Attacker& a : offlink) {
      if (tick % 100 == a.phase) (void)answer(a.at, kBatch, tick, Delivery::Unproven);
    }
    for (Attacker& a : hosts) {
      if (tick % 100 == a.phase) (void)answer(a.at, kLocalBatch, tick, Delivery::Leaving);
    }
    for (Attacker& a : silent) {
      if (tick % 500 == a.phase) limiter.note_console(a.at.address, at(tick));
    }
    for (Attacker& a : fillers) {
      if (tick % 500 == a.phase) limiter.note_console(a.at.address, at(tick));
    }
    if (tick >= sender_from && tick % 4 == 0) limiter.note_console(sender.address, at(tick));
    if (tick >= sender_from + 100 && (tick - sender_from) % 250 == 100) {
      ++out.sender_polls;
      out.sender_answered += answer(sender, kLocalBatch, tick, Delivery::Leaving);
    }
    if (tick >= poller_from && (tick - poller_from) % 250 == 0) {
      ++out.poller_polls;
      out.poller_answered += answer(poller, kLocalBatch, tick, Delivery::Leaving);
    }
    if (out.poller_polls > 0 && tick % 4 == 2) limiter.note_console(poller.address, at(tick));
    out.table_most = std::max(out.table_most, limiter.table_size());
  }
  for (std::size_t i = 0; i < answers.size(); ++i) {
    std::size_t in_second = 0;
    for (std::size_t j = i; j < answers.size() && answers[j].first < answers[i].first + 100; ++j) {
      in_second += answers[j].second;
    }
    out.worst_second = std::max(out.worst_second, in_second);
  }
  return out;
}

TEST(PollPlace, ConsolesKeepTheirAnswersUnderMixedAttacks) {
  std::mt19937 random(20261216);
  for (int round = 0; round < 240; ++round) {
    Mix mix;
    mix.piling = static_cast<int>(random() % 33);
    mix.piling_dmx = random() % 2 == 0;
    mix.offlink = static_cast<int>(random() % 33);
    mix.hosts = static_cast<int>(random() % 65);
    mix.silent = static_cast<int>(random() % 17);
    mix.fillers = random() % 4 == 0 ? 300 : 0;
    const std::uint32_t seed = static_cast<std::uint32_t>(random());
    const Result r = simulate(mix, seed);
    const auto what = [&] {
      char text[200];
      std::snprintf(text, sizeof text, "piling %d (dmx %d), off-link %d, hosts %d, silent %d, fillers %d, seed %u",
                    mix.piling, mix.piling_dmx, mix.offlink, mix.hosts, mix.silent, mix.fillers, seed);
      return std::string(text);
    };
    ASSERT_GE(r.sender_polls, 8) << what();
    EXPECT_EQ(r.sender_answered, r.sender_polls) << what();
    EXPECT_GE(r.poller_answered, r.poller_polls - 1) << what();
    EXPECT_LE(r.worst_second, kReplyBudget) << what();
    EXPECT_EQ(r.piling_repeats, 0) << what();
    EXPECT_LE(r.table_most, kMaxKnown) << what();
  }
}

// Rules one by one, on a few fixed cases.
TEST(PollPlace, WhatMakesAndUnmakesAConsole) {
  const Instant t0 = Instant{} + std::chrono::hours(1);
  const auto at = [&](double s) { return t0 + std::chrono::microseconds(std::llround(s * 1e6)); };
  const Ipv4Endpoint console{ipv4(10, 9, 0, 1), 6454};

  // Watched DMX makes it known, but only replies that leave let it fill the
  // whole send buffer; replies that pile up unmake it, and it gets none.
  PollLimiter limiter;
  limiter.note_console(console.address, at(0));
  EXPECT_TRUE(limiter.known(console.address, at(0.1)));
  EXPECT_FALSE(limiter.full_buffer(console.address, at(0.1)));  // nothing shown yet
  EXPECT_TRUE(limiter.admit(console, 64, at(0.2), Delivery::Unproven));
  EXPECT_FALSE(limiter.full_buffer(console.address, at(0.3)));
  limiter.note_console(console.address, at(2));
  EXPECT_FALSE(limiter.admit(console, 64, at(2.5), Delivery::Piling));
  EXPECT_FALSE(limiter.known(console.address, at(2.6)));
  EXPECT_FALSE(limiter.admit(console, 64, at(5), Delivery::Piling));
  EXPECT_TRUE(limiter.admit(console, 64, at(10.3), Delivery::Piling));  // one more try after kPilingRetry
  limiter.note_console(console.address, at(12));
  EXPECT_TRUE(limiter.admit(console, 64, at(12.5), Delivery::Leaving));  // resolved since
  EXPECT_TRUE(limiter.known(console.address, at(12.6)));
  EXPECT_TRUE(limiter.full_buffer(console.address, at(12.6)));

  // A full table makes room: the newest console is known, and the table
  // keeps its bound.
  PollLimiter full;
  for (std::uint32_t i = 0; i < 2 * kMaxKnown; ++i) full.note_console(ipv4(10, 20, 0, 0) + i, at(0.001 * i));
  EXPECT_EQ(full.table_size(), kMaxKnown);
  full.note_console(console.address, at(1));
  EXPECT_TRUE(full.known(console.address, at(1.1)));
  EXPECT_TRUE(full.admit(console, 64, at(1.2), Delivery::Leaving));
  // Later senders push out the silent fillers, not the console that polls.
  for (std::uint32_t i = 0; i < kMaxKnown; ++i) {
    full.note_console(ipv4(10, 21, 0, 0) + i, at(1.5 + 0.001 * i));
    if (i % 20 == 0) full.note_console(console.address, at(1.5 + 0.001 * i));
  }
  EXPECT_TRUE(full.known(console.address, at(2)));
}

}  // namespace
}  // namespace tarnis::lights::dmx
