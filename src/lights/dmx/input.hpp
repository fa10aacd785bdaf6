#pragma once
// DMX reception as the light engine owns it: a DmxInput starts a fresh store
// and the listener threads of the protocols switched on; status_text says in
// one line what arrives from whom.
//
//   auto input = lights::dmx::DmxInput::start(true, true, from_zero, wanted);
//   input.store().set_wanted(patch_universes, from_zero);  // every frame
//   const auto universes = input.store().snapshot();       // fresh data
//   const std::string line = lights::dmx::status_text(input.store());
//
// The handle owns its threads: dropping it requests their stop, wakes the
// blocked receives and joins, so its ports are free again when the
// destructor returns (a replacement input can bind them at once). Restart
// reception (a protocol switched on or off) by dropping the old input before
// starting the new one.

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lights/dmx/listeners.hpp"
#include "lights/dmx/store.hpp"

namespace tarnis::platform {
class WakeSignal;
}

namespace tarnis::lights::dmx {

class ReceiveInterrupt;

class DmxInput {
 public:
  // Starts the "artnet" and "sacn" threads as requested; a protocol switched
  // off reads "Art-Net: tắt" / "sACN: tắt" in the status and has no thread.
  // A thread the system refuses to start leaves its status empty.
  // `next_hop` answers for the system's neighbour questions where given
  // (tests: a system that does not tell).
  static DmxInput start(bool artnet, bool sacn, bool from_zero, std::vector<std::uint16_t> wanted,
                        ClockSource clock = steady_now, NextHopSource next_hop = {});

  DmxInput(DmxInput&& other) noexcept;
  DmxInput& operator=(DmxInput&& other) noexcept;
  DmxInput(const DmxInput&) = delete;
  DmxInput& operator=(const DmxInput&) = delete;
  ~DmxInput();

  DmxStore& store() const { return *store_; }
  // The protocol switches as requested at start, for the engine to compare.
  bool artnet() const { return artnet_; }
  bool sacn() const { return sacn_; }

 private:
  DmxInput() = default;
  void shut_down() noexcept;

  std::shared_ptr<DmxStore> store_;
  std::stop_source stop_;
  std::shared_ptr<platform::WakeSignal> wake_;
  std::shared_ptr<ReceiveInterrupt> interrupt_;
  bool artnet_ = false;
  bool sacn_ = false;
  std::jthread artnet_thread_;
  std::jthread sacn_thread_;
};

// "Art-Net status · sACN status · what arrives", already translated; the
// Art-Net part adds a note while port-address 0 packets arrive and are
// ignored (`ignoring_artnet_zero`), so a console on its first universe is
// not mistaken for silence. Reads the store under its lock, so the line and
// the slots it names agree.
std::string status_text(const DmxStore& store);

// Sorted universes as runs: 1, 2, 3, 5, 7, 8 reads "1–3, 5, 7–8".
std::string format_universe_ranges(const std::vector<std::uint16_t>& sorted);

// "<label> <source>" per slot, in slot order ("Art-Net 192.168.1.50").
std::vector<std::string> sender_texts(const std::vector<std::pair<std::uint16_t, const UniverseSlot*>>& slots);

}  // namespace tarnis::lights::dmx
