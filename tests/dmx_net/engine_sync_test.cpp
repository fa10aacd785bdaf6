// The light engine's control of its DMX listeners on real sockets, inside
// the program's private network namespace: start, re-target, restart and
// stop as the settings change.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "dmx_net/netns.hpp"
#include "lights/dmx/craft.hpp"
#include "lights/dmx/input.hpp"
#include "lights/dmx/packets.hpp"
#include "lights/engine.hpp"
#include "lights/engine_rig.hpp"
#include "platform/udp_socket.hpp"

namespace tarnis::lights::engine {
namespace {

using project::FixtureKind;
using project::LightSource;

bool has_universe(const LightEngine& engine, std::uint16_t universe) {
  return engine.dmx && engine.dmx->store().snapshot().contains(universe);
}

// Waits for the listener threads, which work on their own time; the bound
// only ends a wait for what never comes, on however loaded a machine.
bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(LightEngineListeners, SyncStartsRetargetsRestartsAndStops) {
  if (!dmx_net::private_network_ready()) GTEST_SKIP() << "no private network namespace";
  auto par = test::type("P", FixtureKind::Par, "dimmer", 1, 1);
  auto config = test::settings({par}, LightSource::Dmx);
  config.artnet = true;
  config.sacn = false;
  LightEngine engine(test::rig({{par, 1}}));

  engine.sync_dmx_input(config);
  ASSERT_TRUE(engine.dmx.has_value());
  EXPECT_TRUE(engine.dmx->artnet());
  EXPECT_FALSE(engine.dmx->sacn());
  EXPECT_EQ(engine.dmx->store().wanted().universes, (std::vector<std::uint16_t>{1}));
  EXPECT_NE(engine.dmx_status(), "Art-Net/sACN: không nghe");

  // Same protocols: the running store gets the new universes and numbering.
  test::send(engine.dmx->store(), 4, 1, {255});
  config.types[0].universe = 4;
  config.artnet_from_zero = false;
  engine.sync_dmx_input(config);
  EXPECT_EQ(engine.dmx->store().wanted().universes, (std::vector<std::uint16_t>{4}));
  EXPECT_FALSE(engine.dmx->store().wanted().from_zero);
  EXPECT_TRUE(has_universe(engine, 4));  // same store, data kept

  // sACN switched on: a new input on a fresh store, its Art-Net port bound
  // again and receiving.
  config.sacn = true;
  engine.sync_dmx_input(config);
  ASSERT_TRUE(engine.dmx.has_value());
  EXPECT_TRUE(engine.dmx->sacn());
  EXPECT_FALSE(has_universe(engine, 4));
  EXPECT_EQ(engine.dmx->store().wanted().universes, (std::vector<std::uint16_t>{4}));
  auto console =
      platform::UdpSocket::bind({platform::ipv4(127, 0, 0, 1), 0}, platform::BindOptions{true, true, std::nullopt});
  ASSERT_TRUE(console.ok());
  const std::vector<std::uint8_t> data(8, 255);
  EXPECT_TRUE(eventually([&] {
    (void)console.value().send_to(dmx::craft::art_dmx(0, 4, data), {platform::ipv4(127, 0, 0, 1), dmx::ARTNET_PORT});
    return has_universe(engine, 4);
  }));
  engine.evaluate(config, 0.0F, 0.0F, nullptr);
  EXPECT_EQ(engine.states[0].intensity, 1.0F);

  // Not wanted any more: the input is dropped.
  config.source = LightSource::Builtin;
  engine.sync_dmx_input(config);
  EXPECT_FALSE(engine.dmx.has_value());
  EXPECT_EQ(engine.dmx_status(), "Art-Net/sACN: không nghe");
  config.source = LightSource::Dmx;
  config.artnet = false;
  config.sacn = false;
  engine.sync_dmx_input(config);
  EXPECT_FALSE(engine.dmx.has_value());
}

}  // namespace
}  // namespace tarnis::lights::engine
