/*
 * Sets up one run of DMX reception and turns what the store holds into a status line. Starting
 * builds the store, the wake signal and the interrupt first, then hands both listener threads the
 * same link to them, so packets flow from the threads into the store and the owner's stop flows
 * back. Shutting down signals through that shared state before it joins. The status functions only
 * read: they take the recent slots under the store's lock and condense universes and senders into
 * short text.
 */
#include "lights/dmx/input.hpp"

#include <algorithm>
#include <system_error>

#include "i18n/i18n.hpp"
#include "lights/dmx/listeners.hpp"
#include "platform/thread.hpp"
#include "platform/udp_socket.hpp"
#include "util/log.hpp"

namespace tarnis::lights::dmx {

namespace {

// Starts one listener; a refused thread leaves an empty status (nothing
// listens, and nothing claims to).
template <typename Body>
std::jthread spawn_listener(const char* name, Body body) {
  try {
    return platform::spawn_named(name, std::move(body));
  } catch (const std::system_error& e) {
    util::logger("tarnis::lights::dmx")->warn("cannot start the {} thread: {}", name, e.what());
    return {};
  }
}

constexpr std::size_t kStatusSenders = 5;
constexpr std::size_t kStatusRanges = 8;

// The universes as format_universe_ranges gives them, cut after
// kStatusRanges pieces.
std::string status_ranges(const std::vector<std::uint16_t>& sorted) {
  // Eight pieces hold seven separators, so the eighth find fails and the text returns whole. With
  // nine, such as 1, 3, 5 up to 17, the cut falls just past the eighth separator: "1, 3, 5, 7, 9,
  // 11, 13, 15, …".
  std::string out = format_universe_ranges(sorted);
  std::size_t at = 0;
  for (std::size_t piece = 0; piece < kStatusRanges; ++piece) {
    at = out.find(", ", at);
    if (at == std::string::npos) return out;
    at += 2;
  }
  out.resize(at);
  out += "\u2026";
  return out;
}

}  // namespace

DmxInput DmxInput::start(bool artnet, bool sacn, bool from_zero, std::vector<std::uint16_t> wanted,
                         ClockSource clock, NextHopSource next_hop) {
  DmxInput input;
  input.store_ = std::make_shared<DmxStore>(std::move(wanted), from_zero, std::move(clock));
  // If no signal can be made, wake_ stays null; shut_down() checks for that.
  if (auto wake = platform::WakeSignal::create()) {
    input.wake_ = std::make_shared<platform::WakeSignal>(std::move(wake).value());
  }
  input.artnet_ = artnet;
  input.sacn_ = sacn;
  input.interrupt_ = std::make_shared<ReceiveInterrupt>();
  // Each thread captures its own copy of this link, never a pointer to the DmxInput, so the handle
  // can be moved while the listeners run.
  const ListenerLink link{input.store_, input.stop_.get_token(), input.wake_, input.interrupt_, std::move(next_hop)};
  if (artnet) {
    input.artnet_thread_ = spawn_listener("artnet", [link] { artnet_listener(link); });
  } else {
    input.store_->set_artnet_status(status_line(i18n::key("Art-Net: tắt")));
  }
  if (sacn) {
    input.sacn_thread_ = spawn_listener("sacn", [link] { sacn_listener(link); });
  } else {
    input.store_->set_sacn_status(status_line(i18n::key("sACN: tắt")));
  }
  return input;
}

DmxInput::DmxInput(DmxInput&& other) noexcept = default;

DmxInput& DmxInput::operator=(DmxInput&& other) noexcept {
  if (this != &other) {
    // The old listeners must end before stop_ is replaced: they watch its token, not their
    // jthread's own, so a jthread assignment alone would join threads nobody had told to stop.
    shut_down();
    store_ = std::move(other.store_);
    stop_ = std::move(other.stop_);
    wake_ = std::move(other.wake_);
    interrupt_ = std::move(other.interrupt_);
    artnet_ = other.artnet_;
    sacn_ = other.sacn_;
    artnet_thread_ = std::move(other.artnet_thread_);
    sacn_thread_ = std::move(other.sacn_thread_);
  }
  return *this;
}

DmxInput::~DmxInput() { shut_down(); }

// Can run again on a handle already shut down or moved from: the pointers are null-checked and a
// joined or moved-from thread is no longer joinable.
void DmxInput::shut_down() noexcept {
  // First: the listeners' helper threads wake on the stop itself, beside
  // the listeners that the wake signal and the interrupt wake.
  if (stop_.stop_possible()) stop_.request_stop();
  if (wake_) wake_->notify();
  if (interrupt_) interrupt_->interrupt();
  if (artnet_thread_.joinable()) artnet_thread_.join();
  if (sacn_thread_.joinable()) sacn_thread_.join();
}

std::string status_text(const DmxStore& store) {
  std::string out;
  store.read([&](const DmxStoreContents& contents, Instant now) {
    out = contents.artnet_status.shown();
    if (ignoring_artnet_zero(contents, now)) {
      out += ' ';
      out += i18n::tr("· nhận 0:0:0 nhưng đang bỏ qua (bật \"Universe 1 = Art-Net 0:0:0\")");
    }
    out += " · ";
    out += contents.sacn_status.shown();
    // The pairs point at slots, so all text drawn from them is built inside this callback.
    const auto recent = recent_slots(contents, now);
    if (recent.empty()) {
      out += i18n::tr(" · chưa nhận DMX");
      // Leaves only the callback; the protocol parts already in `out` are still returned.
      return;
    }
    std::vector<std::uint16_t> universes;
    universes.reserve(recent.size());
    for (const auto& [universe, slot] : recent) universes.push_back(universe);
    std::sort(universes.begin(), universes.end());
    std::vector<std::string> senders = sender_texts(recent);
    // One console sending four universes gives four equal texts; unique() drops only adjacent
    // repeats, hence the sort.
    std::sort(senders.begin(), senders.end());
    senders.erase(std::unique(senders.begin(), senders.end()), senders.end());
    // A handful of senders, then how many more: a thousand sources would
    // make a line no one reads and every frame would build.
    std::string joined;
    for (std::size_t i = 0; i < std::min(senders.size(), kStatusSenders); ++i) {
      if (!joined.empty()) joined += ", ";
      joined += senders[i];
    }
    if (senders.size() > kStatusSenders) joined += i18n::tr_format(" và {} nguồn khác", senders.size() - kStatusSenders);
    out += i18n::tr_format(" · đang nhận {} universe ({}) từ {}", recent.size(), status_ranges(universes), joined);
  });
  return out;
}

std::string format_universe_ranges(const std::vector<std::uint16_t>& sorted) {
  std::string out;
  std::size_t i = 0;
  while (i < sorted.size()) {
    // Only neighbours are compared, so the input must be sorted. A repeated value breaks the run:
    // 4, 4 reads "4, 4". The sum is computed as int, so 65535 does not wrap round to 0.
    std::size_t last = i;
    while (last + 1 < sorted.size() && sorted[last + 1] == sorted[last] + 1) ++last;
    if (!out.empty()) out += ", ";
    out += std::to_string(sorted[i]);
    if (last > i) {
      out += "\u2013";
      out += std::to_string(sorted[last]);
    }
    i = last + 1;
  }
  return out;
}

// Repeats are kept, one text per slot; status_text() removes them.
std::vector<std::string> sender_texts(const std::vector<std::pair<std::uint16_t, const UniverseSlot*>>& slots) {
  std::vector<std::string> out;
  out.reserve(slots.size());
  for (const auto& [universe, slot] : slots) {
    std::string text(slot->label);
    text += ' ';
    text += slot->source;
    out.push_back(std::move(text));
  }
  return out;
}

}  // namespace tarnis::lights::dmx
