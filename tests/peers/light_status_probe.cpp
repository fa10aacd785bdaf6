// The Lights tab's two DMX lines for the OLA peer test (ola_dmx.sh): a light
// engine with one fixture type patched on <universe>, the source Auto and
// both protocols on, synced as the session does every frame; prints, with
// the milliseconds since start, every change of the status line (as the
// tab words it) and of the receive line:
//   <ms> status <text>
//   <ms> receive <text>
// Usage: light_status_probe <seconds> <universe>
// It ends after <seconds>, or on SIGTERM/SIGINT.

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/lights_tab_rules.hpp"
#include "lights/engine.hpp"
#include "lights/engine_rig.hpp"

namespace {

using namespace tarnis;

std::atomic<bool> g_stop{false};

void on_signal(int) { g_stop = true; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: light_status_probe <seconds> <universe>\n");
    return 2;
  }
  std::signal(SIGTERM, on_signal);
  std::signal(SIGINT, on_signal);
  const double seconds = std::atof(argv[1]);
  const long universe = std::atol(argv[2]);
  if (universe < 1 || universe > 63999) {
    std::fprintf(stderr, "light_status_probe: universe must be 1..63999\n");
    return 2;
  }

  const auto par = lights::engine::test::type("PROBE PAR", project::FixtureKind::Par, "dimmer, red, green, blue",
                                              static_cast<std::uint16_t>(universe), 1);
  project::LightsConfig config = lights::engine::test::settings({par}, project::LightSource::Auto);
  config.artnet = true;
  config.sacn = true;
  config.artnet_from_zero = true;
  lights::engine::LightEngine engine(lights::engine::test::rig({{par, 4}}));

  const auto start = std::chrono::steady_clock::now();
  const auto ms = [&] {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  };
  std::string last_status;
  std::string last_receive;
  while (!g_stop && std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds)) {
    engine.sync_dmx_input(config);
    const bool recent = engine.dmx && engine.dmx->store().recent_universe(app::kFollowingDmxSeconds);
    const std::string status(app::light_status_line(config.enabled, config.source, recent).text);
    const std::string receive = engine.dmx_status();
    if (status != last_status) std::printf("%ld status %s\n", ms(), status.c_str());
    if (receive != last_receive) std::printf("%ld receive %s\n", ms(), receive.c_str());
    last_status = status;
    last_receive = receive;
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::printf("%ld end\n", ms());
  return 0;
}
