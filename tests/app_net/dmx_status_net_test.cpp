// The Lights tab's status and receive lines over real sockets, inside the
// program's private network namespace: a crafted console packet on the
// loopback makes the lights follow the console, and time moved on the
// clock the input was started with (no sleeping) hands them back to the
// built-in show.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/lights_tab_rules.hpp"
#include "dmx_net/netns.hpp"
#include "lights/dmx/craft.hpp"
#include "lights/dmx/packets.hpp"
#include "lights/engine.hpp"
#include "lights/engine_rig.hpp"
#include "platform/udp_socket.hpp"

namespace tarnis::app {
namespace {

using lights::dmx::Instant;
using project::FixtureKind;
using project::LightSource;
using RGB = std::array<std::uint8_t, 3>;

// A clock the test moves by hand; the listener threads read it too.
struct ManualClock {
  Instant base = std::chrono::steady_clock::now();
  std::atomic<std::int64_t> offset_ms{0};
  Instant now() const { return base + std::chrono::milliseconds(offset_ms.load()); }
  void advance(std::chrono::milliseconds by) { offset_ms += by.count(); }
};

struct Shown {
  LightStatusLine status;
  std::string receive;
};

Shown shown(const lights::engine::LightEngine& engine, const project::LightsConfig& config) {
  const bool recent = engine.dmx && engine.dmx->store().recent_universe(kFollowingDmxSeconds);
  return {light_status_line(config.enabled, config.source, recent), engine.dmx_status()};
}

TEST(DmxStatusNet, ConsolePacketFollowsThenTheBuiltInShowReturnsOnTheInputsClock) {
  if (!dmx_net::private_network_ready()) GTEST_SKIP() << "no private network namespace";
  const std::vector<std::uint8_t> data(8, 255);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> packet;
    std::uint16_t port;
    const char* sender;
    // An Art-Net console may repeat an unchanged universe only every 4 s, so
    // its universe keeps the lights 4.5 s; an sACN one only 2.5 s.
    std::chrono::milliseconds still_following;
    std::chrono::milliseconds built_in;
  };
  const Case cases[] = {
      {"Art-Net", lights::dmx::craft::art_dmx(0, 0, data), lights::dmx::ARTNET_PORT, "từ Art-Net 127.0.0.1",
       std::chrono::milliseconds(4400), std::chrono::milliseconds(4600)},
      {"sACN", lights::dmx::craft::sacn({.universe = 1}, data), lights::dmx::SACN_PORT, "từ sACN 127.0.0.1",
       std::chrono::milliseconds(2400), std::chrono::milliseconds(3000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto clock = std::make_shared<ManualClock>();
    auto par = lights::engine::test::type("PAR 18", FixtureKind::Par, "dimmer", 1, 1);
    auto config = lights::engine::test::settings({par}, LightSource::Auto);
    config.artnet_from_zero = true;  // port-address 0 is universe 1
    lights::engine::LightEngine engine(lights::engine::test::rig({{par, 4}}));
    engine.dmx_clock = [clock] { return clock->now(); };
    engine.sync_dmx_input(config);
    ASSERT_TRUE(engine.dmx.has_value());

    Shown before = shown(engine, config);
    EXPECT_EQ(before.status.text, "Đang tự chạy");

    {
      // The listener binds on its own thread and then says so; a packet
      // sent before that is lost. One packet only, once it listens: a
      // second copy still queued when the clock moves would be stamped
      // after it, however long the test waited for it.
      const bool artnet = c.port == lights::dmx::ARTNET_PORT;
      const auto listening = [&] {
        bool said = false;
        engine.dmx->store().read([&](const lights::dmx::DmxStoreContents& contents, Instant) {
          said = !(artnet ? contents.artnet_status : contents.sacn_status).empty();
        });
        return said;
      };
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!listening() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ASSERT_TRUE(listening()) << "the listener never said it listens";
      auto console = platform::UdpSocket::bind({platform::ipv4(127, 0, 0, 1), 0},
                                               platform::BindOptions{true, false, std::nullopt});
      ASSERT_TRUE(console.ok());
      ASSERT_TRUE(console.value().send_to(c.packet, {platform::ipv4(127, 0, 0, 1), c.port}).ok());
      while (!engine.dmx->store().recent_universe(kFollowingDmxSeconds) &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ASSERT_TRUE(engine.dmx->store().recent_universe(kFollowingDmxSeconds)) << "the packet was never stored";
    }

    const Shown following = shown(engine, config);
    EXPECT_EQ(following.status.status, LightStatus::Following);
    EXPECT_EQ(following.status.text, "Đang chạy theo bàn đèn (Art-Net / sACN)");
    EXPECT_EQ(following.status.rgb, (RGB{255, 170, 60}));
    EXPECT_NE(following.receive.find("đang nhận 1 universe (1) "), std::string::npos) << following.receive;
    EXPECT_NE(following.receive.find(c.sender), std::string::npos) << following.receive;

    clock->advance(c.still_following);
    EXPECT_EQ(shown(engine, config).status.status, LightStatus::Following);

    clock->advance(c.built_in - c.still_following);
    const Shown after = shown(engine, config);
    EXPECT_FALSE(engine.dmx->store().recent_universe(kFollowingDmxSeconds));
    EXPECT_EQ(after.status.status, LightStatus::Builtin);
    EXPECT_EQ(after.status.text, "Đang tự chạy");
    EXPECT_EQ(after.status.rgb, (RGB{255, 140, 40}));
    EXPECT_EQ(after.receive.find("đang nhận"), std::string::npos) << after.receive;
  }
}

}  // namespace
}  // namespace tarnis::app
