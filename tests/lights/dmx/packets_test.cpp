/*
 * Checks the datagram parsers, the ArtPollReply builder and the rules for answering polls, without
 * sockets or waiting. The parser and reply tests are tables: crafted bytes or plain arguments go
 * in, and the result is compared field by field or byte by byte. The limiter tests differ in that
 * a PollLimiter remembers earlier polls, so the order and times of the calls decide the outcome.
 * Each passes its own made-up time stamps in rising order, and adding or moving a call changes
 * what later ones may expect.
 */
#include "lights/dmx/packets.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "lights/dmx/craft.hpp"
#include "lights/dmx/poll_answer.hpp"

namespace tarnis::lights::dmx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each row gives a datagram and what parse_artnet() must make of it; port_address and count matter
// only for rows of kind 1.
TEST(ParseArtnet, DmxAndPollCases) {
  struct Case {
    const char* name;
    Bytes datagram;
    int kind;  // 0 nothing, 1 ArtDmx, 2 ArtPoll
    std::uint16_t port_address = 0;
    std::size_t count = 0;
  };
  Bytes wrong_id = craft::art_dmx(0, 1, craft::ramp(10));
  // Byte 7 is the zero that ends the id, so the letters still match and only the terminator is
  // wrong.
  wrong_id[7] = '!';
  Bytes short_dmx = craft::art_dmx(0, 1, {});
  // The header alone is 18 bytes; this leaves 17.
  short_dmx.pop_back();
  Bytes reply_opcode = craft::art_poll();
  // The opcode is little-endian, so this turns 0x2000 into 0x2100, a poll reply, in an otherwise
  // valid poll.
  reply_opcode[9] = 0x21;
  // The expected count is the smallest of Length, the bytes carried and 512: 512 announced with
  // 100 carried gives 100, and 10 announced with 100 carried gives 10. A result of 0 means no
  // packet. Net keeps its low seven bits, so 0x81 with 0x05 becomes 0x0105.
  const Case cases[] = {
      {"net 0 sub 0", craft::art_dmx(0, 0, craft::ramp(24)), 1, 0, 24},
      {"net top bit ignored", craft::art_dmx(0x81, 0x05, craft::ramp(24)), 1, 0x0105, 24},
      {"highest port-address", craft::art_dmx(0x7f, 0xff, craft::ramp(2)), 1, 0x7fff, 2},
      {"length beyond the datagram", craft::art_dmx(0, 1, craft::ramp(100), 512), 1, 1, 100},
      {"length 512, one byte carried", craft::art_dmx(0, 1, craft::ramp(1), 512), 1, 1, 1},
      {"length shorter than carried", craft::art_dmx(0, 1, craft::ramp(100), 10), 1, 1, 10},
      {"length 600 carried", craft::art_dmx(0, 1, craft::ramp(600), 600), 1, 1, 512},
      {"odd length 23", craft::art_dmx(0, 1, craft::ramp(23)), 1, 1, 23},
      // No data byte at all: no DMX, however much the Length announces.
      {"length 0, header only", craft::art_dmx(0, 1, {}), 0},
      {"length 0, data carried", craft::art_dmx(0, 1, craft::ramp(24), 0), 0},
      {"length 512, nothing carried", craft::art_dmx(0, 1, {}, 512), 0},
      {"dmx of 17 bytes", short_dmx, 0},
      {"poll of 10 bytes", craft::art_poll(10), 2},
      {"poll of 9 bytes", craft::art_poll(9), 0},
      {"foreign id", wrong_id, 0},
      {"other node's reply", reply_opcode, 0},
      {"empty", {}, 0},
  };
  for (const Case& c : cases) {
    const ArtnetPacket packet = parse_artnet(c.datagram);
    // kind is compared with the variant's index, so its numbers depend on the order of the
    // alternatives in ArtnetPacket.
    ASSERT_EQ(static_cast<int>(packet.index()), c.kind) << c.name;
    if (const auto* dmx = std::get_if<ArtDmx>(&packet)) {
      EXPECT_EQ(dmx->port_address, c.port_address) << c.name;
      ASSERT_EQ(dmx->data.size(), c.count) << c.name;
      if (c.count > 0) {
        // The data is a view into the datagram just after the header, not a copy, so the datagram
        // must outlive the packet.
        EXPECT_EQ(dmx->data.data(), c.datagram.data() + 18) << c.name;
      }
    }
  }
  // With true, universes count from one and the port-address is raised by 1; the highest, 0x7fff,
  // becomes 0x8000 and still fits 16 bits.
  EXPECT_EQ(artnet_universe(0, true), 1);
  EXPECT_EQ(artnet_universe(0, false), 0);
  EXPECT_EQ(artnet_universe(0x7fff, true), 0x8000);
}

TEST(ParseSacn, DataPacketCases) {
  struct Case {
    const char* name;
    Bytes datagram;
    bool parsed;
    std::size_t count = 0;
    bool terminated = false;
  };
  auto with = [](craft::SacnFields f, std::size_t n) { return craft::sacn(f, craft::ramp(n)); };
  // Changes one byte of a packet that would otherwise parse, so a rejection can only come from
  // that field.
  auto broken = [](std::size_t at, std::uint8_t value) {
    Bytes p = craft::sacn({}, craft::ramp(8));
    p[at] = value;
    return p;
  };
  // The property count includes the start code, so 513 announces 512 values, and with 100 carried
  // the result is 100. Unlike ArtDmx, a packet with only a start code still parses, with no
  // values. Preview data is refused even when the terminated bit is set too.
  const Case cases[] = {
      {"valid", with({.universe = 300, .priority = 150}, 24), true, 24},
      {"full universe", with({}, 512), true, 512},
      {"600 values carried", with({}, 600), true, 512},
      {"count beyond the datagram", with({.property_count = 513}, 100), true, 100},
      {"start code only", with({.property_count = 1}, 0), true, 0},
      {"stream terminated", with({.options = 0x40}, 8), true, 8, true},
      {"preview", with({.options = 0x80}, 8), false},
      {"preview and terminated", with({.options = 0xc0}, 8), false},
      {"force sync bit", with({.options = 0x20}, 8), true, 8},
      {"start code 0xdd", with({.start_code = 0xdd}, 8), false},
      {"count 0", with({.property_count = 0}, 8), false},
      {"125 bytes", Bytes(125, 0), false},
      {"acn id", broken(4, 'B'), false},
      {"root vector", broken(21, 0x08), false},
      {"framing vector", broken(43, 0x01), false},
      {"dmp vector", broken(117, 0x01), false},
  };
  for (const Case& c : cases) {
    const auto packet = parse_sacn(c.datagram);
    ASSERT_EQ(packet.has_value(), c.parsed) << c.name;
    // A rejected packet has no fields to compare.
    if (!packet) continue;
    EXPECT_EQ(packet->data.size(), c.count) << c.name;
    EXPECT_EQ(packet->terminated, c.terminated) << c.name;
  }
  // Relies on the first row staying first: 300 and 150 are its values. Reading the datagram kept
  // in the table also keeps the view valid for the pointer check below.
  const auto first = parse_sacn(cases[0].datagram);
  EXPECT_EQ(first->universe, 300);
  EXPECT_EQ(first->priority, 150);
  EXPECT_EQ(first->data[0], 1);
  // The values begin after the start code at byte 125, so the first one is ramp's 1 and not the
  // start code.
  EXPECT_EQ(first->data.data(), cases[0].datagram.data() + 126);
  // The priority is used as sent, above E1.31's 200 too.
  EXPECT_EQ(parse_sacn(with({.priority = 255}, 1))->priority, 255);
}

// The map lists the bytes that are set, by offset; an offset it lacks must read 0. Bytes 14 and 15
// are port 6454 (0x1936), low byte first, while the address 0xc0a80114 appears in reading order as
// 192, 168, 1, 20.
TEST(PollReply, EveryByteOfTheReply) {
  std::map<std::size_t, std::uint8_t> expected = {
      {8, 0x00},   {9, 0x21},   {10, 192},  {11, 168},  {12, 1},    {13, 20},  {14, 0x36}, {15, 0x19},
      {17, 1},     {18, 0x01},  {19, 0x02}, {21, 0xff}, {23, 0xd0}, {173, 1},  {174, 0x80}, {182, 0x80},
      {190, 0x03}, {207, 192},  {208, 168}, {209, 1},   {210, 20},  {211, 5},  {212, 0x0c},
  };
  // The explicit length keeps the closing zero, where a plain literal would stop before it.
  const std::string id("Art-Net\0", 8);
  const std::string short_name = "VelmoraStage";
  const std::string long_name = "Velmora Stage - stage light & LED previsualiser";
  const std::string report = "#0001 [0001] VelmoraStage OK";
  for (std::size_t i = 0; i < id.size(); ++i) expected[i] = static_cast<std::uint8_t>(id[i]);
  for (std::size_t i = 0; i < short_name.size(); ++i) expected[26 + i] = static_cast<std::uint8_t>(short_name[i]);
  for (std::size_t i = 0; i < long_name.size(); ++i) expected[44 + i] = static_cast<std::uint8_t>(long_name[i]);
  for (std::size_t i = 0; i < report.size(); ++i) expected[108 + i] = static_cast<std::uint8_t>(report[i]);

  // Port-address 0x0123 (universe 0x0124 numbered from zero).
  const PollReply reply = build_poll_reply(0xc0a80114, 0x0124, true, 5);
  ASSERT_EQ(reply.size(), 239u);
  for (std::size_t i = 0; i < reply.size(); ++i) {
    const auto it = expected.find(i);
    // Padding after the three texts is covered too, since those offsets are missing from the map.
    EXPECT_EQ(reply[i], it == expected.end() ? 0 : it->second) << "byte " << i;
  }
}

TEST(PollReply, SwitchesAndIndexPerUniverse) {
  struct Case {
    std::uint16_t universe;
    bool from_zero;
    std::size_t index;
    std::uint8_t net, sub, sw_out, bind_index;
  };
  // A universe is split into net, sub-net and low nibble: 17 counted from one is port-address 16
  // (0x0010), giving 0, 1, 0, and taken as it is 0x0011, giving 0, 1, 1. Universe 0 does not wrap
  // below zero, 0x8000 taken as it is does not fit 15 bits and reads 0, and index 300 is held at
  // 255.
  const Case cases[] = {
      {1, true, 1, 0, 0, 0, 1},       {2, true, 2, 0, 0, 1, 2},        {17, true, 3, 0, 1, 0, 3},
      {0, true, 1, 0, 0, 0, 1},       {17, false, 1, 0, 1, 1, 1},      {0x8000, true, 64, 0x7f, 0x0f, 0x0f, 64},
      {0x8000, false, 300, 0, 0, 0, 255},
  };
  for (const Case& c : cases) {
    const PollReply r = build_poll_reply(0, c.universe, c.from_zero, c.index);
    EXPECT_EQ(r[18], c.net) << c.universe;
    EXPECT_EQ(r[19], c.sub) << c.universe;
    EXPECT_EQ(r[190], c.sw_out) << c.universe;
    EXPECT_EQ(r[211], c.bind_index) << c.universe;
  }
  std::vector<std::uint16_t> seventy(70);
  // Counts down from 100 to 31, so the checks show that the first 64 are kept in the given order
  // (100 to 37) and not sorted.
  for (std::size_t i = 0; i < seventy.size(); ++i) seventy[i] = static_cast<std::uint16_t>(100 - i);
  const auto answered = poll_reply_universes(seventy);
  ASSERT_EQ(answered.size(), 64u);
  EXPECT_EQ(answered.front(), 100);
  EXPECT_EQ(answered.back(), 37);
  // With nothing wanted, a poll is still answered, for universe 1.
  EXPECT_EQ(poll_reply_universes({}), std::vector<std::uint16_t>{1});
}

TEST(PollAnswer, DestinationsByPoller) {
  using platform::ipv4;
  using E = platform::Ipv4Endpoint;
  const E bcast{0xffffffffu, 6454};
  const std::vector<std::uint32_t> mine = {ipv4(192, 168, 1, 7), ipv4(127, 0, 0, 1)};
  struct Case {
    E poller;
    std::vector<E> expected;
  };
  // A poller is answered at port 6454 first, then by broadcast if it is local, then at its own
  // port if that differs. All of 127.x counts as local even when not listed in mine. Null,
  // multicast and broadcast addresses get no answer.
  const Case cases[] = {
      {{ipv4(10, 0, 0, 9), 6454}, {{ipv4(10, 0, 0, 9), 6454}}},
      {{ipv4(10, 0, 0, 9), 50000}, {{ipv4(10, 0, 0, 9), 6454}, {ipv4(10, 0, 0, 9), 50000}}},
      {{ipv4(127, 0, 0, 2), 6454}, {{ipv4(127, 0, 0, 2), 6454}, bcast}},
      {{ipv4(127, 0, 0, 3), 50000}, {{ipv4(127, 0, 0, 3), 6454}, bcast, {ipv4(127, 0, 0, 3), 50000}}},
      {{ipv4(192, 168, 1, 7), 6454}, {{ipv4(192, 168, 1, 7), 6454}, bcast}},
      {{ipv4(192, 168, 1, 8), 6454}, {{ipv4(192, 168, 1, 8), 6454}}},
      {{ipv4(0, 0, 0, 0), 50000}, {}},
      {{ipv4(239, 255, 0, 1), 6454}, {}},
      {{0xffffffffu, 6454}, {}},
  };
  for (const Case& c : cases) {
    // The vectors are compared whole, so the order of the destinations counts as well.
    EXPECT_EQ(poll_reply_destinations(c.poller, is_local_poller(c.poller.address, mine)), c.expected)
        << platform::ipv4_text(c.poller.address) << ":" << c.poller.port;
  }
}

TEST(PollAnswer, LimitsPerPollerAndInAll) {
  using platform::ipv4;
  const Instant t0 = Instant{} + std::chrono::hours(1);
  const auto at = [&](double s) { return t0 + std::chrono::microseconds(std::llround(s * 1e6)); };
  PollLimiter limiter;
  const platform::Ipv4Endpoint a{ipv4(10, 0, 0, 1), 6454};
  const platform::Ipv4Endpoint a2{ipv4(10, 0, 0, 1), 50000};
  int answered = 0;
  // admit() returns a bool, so the sum counts the admitted polls; the ten fall within 0.09 s.
  for (int i = 0; i < 10; ++i) answered += limiter.admit(a, 1, at(i * 0.01));
  EXPECT_EQ(answered, 1);
  EXPECT_FALSE(limiter.admit(a2, 1, at(0.05)));  // another port of the same address: the same poller
  EXPECT_FALSE(limiter.admit(a, 1, at(0.99)));
  // The second runs from the last admitted poll at 0, not from the refusal at 0.99, or this one
  // would fail.
  EXPECT_TRUE(limiter.admit(a2, 1, at(1.0)));

  // 200 pollers each wanting 192 datagrams: the budget answers two a second.
  PollLimiter flood;
  std::size_t sent = 0;
  for (int second = 0; second < 3; ++second) {
    std::size_t this_second = 0;
    for (std::uint32_t p = 0; p < 200; ++p) {
      // Polls come 4 ms apart, so all 200 fall in the first 0.8 s. Two answers make 384 datagrams;
      // a third would make 576 and is refused.
      if (flood.admit({ipv4(10, 1, 0, 0) + p, 6454}, 192, at(second + p * 0.004))) this_second += 192;
    }
    EXPECT_LE(this_second, kReplyBudget);
    sent += this_second;
  }
  EXPECT_EQ(sent, 3u * 2 * 192);
}

// Hosts polling from other ports spend at most their share of a second's
// budget; a console at 6454 polling late in the second is still answered.
TEST(PollAnswer, ConsolesAtTheArtnetPortComeFirst) {
  using platform::ipv4;
  const Instant t0 = Instant{} + std::chrono::hours(1);
  const auto at = [&](double s) { return t0 + std::chrono::microseconds(std::llround(s * 1e6)); };
  PollLimiter limiter;
  std::size_t others = 0;
  for (std::uint32_t host = 0; host < 8; ++host) {
    for (std::uint16_t port = 40000; port < 40008; ++port) {
      // Ports of one host count as one poller, so at most eight of these 64 polls could pass, and
      // the share for other ports stops them sooner.
      if (limiter.admit({ipv4(10, 2, 0, 1) + host, port}, 128, at(0.1 * host))) others += 128;
    }
  }
  // Equality holds only while that share is a multiple of 128.
  EXPECT_EQ(others, kOtherPollersBudget);
  EXPECT_TRUE(limiter.admit({ipv4(10, 3, 0, 1), 6454}, 128, at(0.9)));
  EXPECT_TRUE(limiter.admit({ipv4(10, 3, 0, 2), 6454}, 128, at(0.95)));
  // The budget had room for 256 beyond the others' share, but not for 384.
  EXPECT_FALSE(limiter.admit({ipv4(10, 3, 0, 3), 6454}, 128, at(0.96)));  // the whole budget is spent
}

// 64 strangers at port 6454 each poll once a second, each wanting 64
// replies (eight times the budget between them), beside a console that
// sends DMX and one that polled before the flood began: both consoles get
// every answer, no second goes over the budget, and the strangers share
// what is left address by address.
TEST(PollAnswer, KnownConsolesFirstAndStrangersShareTheRest) {
  using platform::ipv4;
  const Instant t0 = Instant{} + std::chrono::hours(1);
  const auto at = [&](double s) { return t0 + std::chrono::microseconds(std::llround(s * 1e6)); };
  PollLimiter limiter;
  const platform::Ipv4Endpoint sender{ipv4(10, 4, 0, 1), 6454};   // sends DMX
  const platform::Ipv4Endpoint regular{ipv4(10, 4, 0, 2), 6454};  // polled before the flood
  std::vector<std::pair<double, std::size_t>> answered;          // when, how many datagrams
  int console_polls = 0;
  int console_answers = 0;
  std::vector<int> stranger_answers(64, 0);
  for (int tick = 0; tick < 2300; ++tick) {  // 23 s in steps of 10 ms
    const double s = tick * 0.01;
    // Marks the address as a console from its DMX alone, before it has polled at all.
    if (tick % 4 == 0) limiter.note_console(sender.address, at(s));  // 25 frames a second
    for (const platform::Ipv4Endpoint& console : {sender, regular}) {
      // regular polls every 2.5 s from 0, so twice before the flood. sender first polls at 3 s,
      // the very tick the flood begins, and every 2.5 s after that. That makes 10 and 8 polls, 18
      // in all.
      const bool polls = console.address == regular.address ? tick % 250 == 0 : tick >= 300 && tick % 250 == 50;
      if (!polls) continue;
      ++console_polls;
      if (limiter.admit(console, 64, at(s))) {
        ++console_answers;
        answered.emplace_back(s, 64);
      }
    }
    if (tick < 300) continue;  // the flood begins at 3 s
    for (std::uint32_t p = 0; p < 64; ++p) {
      // Stranger p polls at tick p of each second, so the 64 arrive 10 ms apart.
      if (tick % 100 != static_cast<int>(p)) continue;
      if (limiter.admit({ipv4(10, 5, 0, 1) + p, 6454}, 64, at(s))) {
        ++stranger_answers[p];
        answered.emplace_back(s, 64);
      }
    }
  }
  EXPECT_EQ(console_answers, console_polls);
  // answered is in time order, so a window of one second opened at each answer covers the fullest
  // stretch wherever it lies. An answer exactly one second later belongs to the next window.
  for (std::size_t i = 0; i < answered.size(); ++i) {
    std::size_t in_second = 0;
    for (std::size_t j = i; j < answered.size() && answered[j].first < answered[i].first + 1.0; ++j) {
      in_second += answered[j].second;
    }
    ASSERT_LE(in_second, kReplyBudget) << "from " << answered[i].first << " s";
  }
  // 20 s of flood, about 384 datagrams a second left: six strangers a
  // second, each in its turn.
  EXPECT_GE(*std::min_element(stranger_answers.begin(), stranger_answers.end()), 1);
  // Six answers a second for 20 s is 120 among 64 strangers, just under two each, so 1 to 3 allows
  // for uneven turns.
  EXPECT_LE(*std::max_element(stranger_answers.begin(), stranger_answers.end()), 3);
  EXPECT_TRUE(limiter.known(sender.address, at(23)));
  EXPECT_TRUE(limiter.known(regular.address, at(23)));
  // This stranger polled once a second for 20 s, yet polling during the flood has not made it a
  // known console.
  EXPECT_FALSE(limiter.known(ipv4(10, 5, 0, 1), at(23)));
}

}  // namespace
}  // namespace tarnis::lights::dmx
