// The light engine against a console that holds a static look: Art-Net
// senders repeat an unchanged universe only every 4 s, sACN sources at least
// every second. Neither source mode may drop the console between repeats,
// and both must let go once it is really gone.

#include <gtest/gtest.h>

#include <string>

#include "lights/dmx/manual_clock.hpp"
#include "lights/engine.hpp"
#include "lights/engine_rig.hpp"

namespace tarnis::lights::engine {
namespace {

using project::FixtureKind;
using project::LightSource;

TEST(LightEngineKeepAlive, ConsoleHeldBetweenRepeatsAndReleasedAfter) {
  struct Case {
    std::string_view label;
    int repeat_ticks;   // the sender's repeat, in 0.1 s ticks
    double kept_until;  // after the last packet: still followed
    double gone_at;     // after the last packet: handed over
  };
  const Case cases[] = {
      {dmx::kArtnetLabel, 40, 4.4, 4.5},
      {dmx::kSacnLabel, 10, 2.4, 2.5},  // Auto: E1.31's data-loss time-out
  };
  for (const LightSource source : {LightSource::Auto, LightSource::Dmx}) {
    for (const Case& c : cases) {
      const std::string what = std::string(c.label) + (source == LightSource::Auto ? " auto" : " dmx");
      dmx::test::ManualClock clock;
      auto par = test::type("P", FixtureKind::Par, "dimmer", 5, 1);
      auto config = test::settings({par}, source);
      config.fx.level = 0.0F;  // the built-in show plays dark
      LightEngine engine(test::rig({{par, 1}}));
      engine.dmx = test::quiet_input(clock.source());
      engine.dmx->store().set_wanted(engine.wanted_universes(config), true);
      const dmx::UniverseData full = [] {
        dmx::UniverseData d{};
        d.fill(255);
        return d;
      }();
      const auto frame = [&](double at) {
        clock.set(at);
        engine.evaluate(config, static_cast<float>(at), 0.1F, nullptr);
        return engine.states[0].intensity;
      };
      constexpr int kLastTick = 600;  // 60 s
      for (int tick = 0; tick <= kLastTick; ++tick) {
        clock.set(tick * 0.1);
        if (tick % c.repeat_ticks == 0) engine.dmx->store().store(5, full, "10.0.0.9", c.label, 100);
        ASSERT_EQ(frame(tick * 0.1), 1.0F) << what << " at " << tick * 0.1;
        if (source == LightSource::Auto) {
          ASSERT_TRUE(engine.following_dmx) << what << " at " << tick * 0.1;
        }
      }
      EXPECT_EQ(frame(60.0 + c.kept_until), 1.0F) << what;
      if (source == LightSource::Auto) {
        EXPECT_TRUE(engine.following_dmx) << what;
        EXPECT_EQ(frame(60.0 + c.gone_at), 0.0F) << what;
        EXPECT_FALSE(engine.following_dmx) << what;
      } else if (c.label == dmx::kArtnetLabel) {
        // Dmx mode keeps following; the universe reads dark once it is stale.
        EXPECT_EQ(frame(60.0 + c.gone_at), 0.0F) << what;
      } else {
        EXPECT_EQ(frame(60.0 + 2.9), 1.0F) << what;
        EXPECT_EQ(frame(60.0 + 3.0), 0.0F) << what;
      }
    }
  }
}

}  // namespace
}  // namespace tarnis::lights::engine
