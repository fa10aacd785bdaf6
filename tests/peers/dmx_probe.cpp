// The receiving side of the OLA peer test (ola_dmx.sh): starts a DmxInput
// with both protocols and prints, with the milliseconds since start, every
// change of the status line and of each fresh universe (its sender and its
// first eight values), and each universe that stops being fresh:
//   <ms> status <text>
//   <ms> universe <n> from <label> <address> values <v1>,...,<v8>
//   <ms> gone <n>
// Usage: dmx_probe <seconds> <wanted universes, e.g. 2,11-50>
// Universes are numbered from zero (Art-Net port-address 0 is universe 1).
// It ends after <seconds>, or on SIGTERM/SIGINT.

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lights/dmx/input.hpp"

namespace {

using namespace tarnis::lights::dmx;

std::atomic<bool> g_stop{false};

void on_signal(int) { g_stop = true; }

std::vector<std::uint16_t> parse_universes(const std::string& text) {
  std::vector<std::uint16_t> out;
  std::stringstream list(text);
  std::string piece;
  while (std::getline(list, piece, ',')) {
    const auto dash = piece.find('-');
    const int first = std::atoi(piece.substr(0, dash).c_str());
    const int last = dash == std::string::npos ? first : std::atoi(piece.substr(dash + 1).c_str());
    for (int u = first; u <= last; ++u) out.push_back(static_cast<std::uint16_t>(u));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dmx_probe <seconds> <universes>\n");
    return 2;
  }
  std::signal(SIGTERM, on_signal);
  std::signal(SIGINT, on_signal);
  const double seconds = std::atof(argv[1]);
  const DmxInput input = DmxInput::start(true, true, true, parse_universes(argv[2]));
  const auto start = std::chrono::steady_clock::now();
  const auto ms = [&] {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  };

  std::string last_status;
  std::map<std::uint16_t, std::string> shown;  // universe -> its last printed line
  while (!g_stop && std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds)) {
    const std::string status = status_text(input.store());
    if (status != last_status) {
      std::printf("%ld status %s\n", ms(), status.c_str());
      last_status = status;
    }
    std::map<std::uint16_t, std::string> now_fresh;
    input.store().read([&](const DmxStoreContents& contents, Instant now) {
      for (const auto& [universe, slot] : recent_slots(contents, now)) {
        std::string line = "from " + std::string(slot->label) + " " + slot->source + " values ";
        for (int i = 0; i < 8; ++i) {
          if (i > 0) line += ',';
          line += std::to_string(slot->data[i]);
        }
        now_fresh[universe] = line;
      }
    });
    for (const auto& [universe, line] : now_fresh) {
      const auto it = shown.find(universe);
      if (it == shown.end() || it->second != line) std::printf("%ld universe %u %s\n", ms(), universe, line.c_str());
    }
    for (const auto& [universe, line] : shown) {
      if (!now_fresh.count(universe)) std::printf("%ld gone %u\n", ms(), universe);
    }
    shown = std::move(now_fresh);
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::printf("%ld end\n", ms());
  return 0;
}
