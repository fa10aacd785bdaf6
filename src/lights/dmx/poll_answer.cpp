#include "lights/dmx/poll_answer.hpp"

#include <algorithm>

#include "lights/dmx/packets.hpp"

namespace tarnis::lights::dmx {

namespace {
constexpr auto kSecond = std::chrono::seconds(1);
constexpr std::uint32_t kBroadcast = 0xffffffffu;
// A poller answered while calm in this many polls has polled since before
// any flood (a flood's first pollers are answered calmly only once).
constexpr int kCalmAnswersToKnow = 2;
constexpr std::size_t kMaxKnown = 256;
constexpr std::size_t kMaxSeen = 4096;
}  // namespace

bool is_local_poller(std::uint32_t address, std::span<const std::uint32_t> local_addresses) {
  if ((address >> 24) == 127) return true;
  return std::find(local_addresses.begin(), local_addresses.end(), address) != local_addresses.end();
}

std::vector<platform::Ipv4Endpoint> poll_reply_destinations(platform::Ipv4Endpoint poller, bool poller_is_local) {
  const std::uint32_t first_byte = poller.address >> 24;
  if (first_byte == 0 || first_byte >= 224) return {};
  std::vector<platform::Ipv4Endpoint> out{{poller.address, ARTNET_PORT}};
  if (poller_is_local) out.push_back({kBroadcast, ARTNET_PORT});
  if (poller.port != ARTNET_PORT) out.push_back(poller);
  return out;
}

bool PollLimiter::is_known(const Known& k, Instant now) const {
  if (k.dmx && now - *k.dmx < kConsoleMemory) return true;
  return k.calm_answers >= kCalmAnswersToKnow && k.polled && now - *k.polled < kRegularMemory;
}

bool PollLimiter::known(std::uint32_t address, Instant now) const {
  const auto it = known_.find(address);
  return it != known_.end() && is_known(it->second, now);
}

void PollLimiter::note_console(std::uint32_t address, Instant now) {
  auto it = known_.find(address);
  if (it == known_.end()) {
    if (known_.size() >= kMaxKnown) forget_old(now);
    if (known_.size() >= kMaxKnown) return;
    it = known_.emplace(address, Known{}).first;
  }
  it->second.dmx = now;
}

void PollLimiter::forget_old(Instant now) {
  std::erase_if(known_, [&](const auto& entry) {
    const Known& k = entry.second;
    return !is_known(k, now) && (!k.polled || now - *k.polled >= kRegularMemory);
  });
  std::erase_if(seen_, [&](const auto& entry) {
    const Seen& s = entry.second;
    return (!s.asked || now - *s.asked >= kSecond) && (!s.answered || now - *s.answered >= kLongestShareWait);
  });
}

std::size_t PollLimiter::known_batches(Instant now, bool unanswered_only) const {
  std::size_t sum = 0;
  for (const auto& [address, k] : known_) {
    if (!is_known(k, now)) continue;
    if (unanswered_only && k.answered && now - *k.answered < kSecond) continue;
    if (k.dmx && now - *k.dmx < kConsoleMemory) {
      // A console that has not polled yet will ask about what others ask.
      sum += k.batch != 0 ? k.batch : last_batch_;
    } else if (k.polled && now - *k.polled < kConsoleMemory) {
      sum += k.batch;
    }
  }
  return std::min(sum, kReplyBudget);
}

bool PollLimiter::admit(platform::Ipv4Endpoint poller, std::size_t datagrams, Instant now) {
  while (!window_.empty() && now - window_.front().at >= kSecond) {
    window_datagrams_ -= window_.front().datagrams;
    if (window_.front().other_port) window_other_ -= window_.front().datagrams;
    window_.pop_front();
  }
  while (!asks_.empty() && now - asks_.front().at >= kSecond) {
    asked_ -= asks_.front().datagrams;
    if (!asks_.front().known) stranger_asked_ -= asks_.front().datagrams;
    asks_.pop_front();
  }
  // Past the bound a stranger has no record: the budget still holds it.
  Seen* seen = nullptr;
  if (auto it = seen_.find(poller.address); it != seen_.end()) {
    seen = &it->second;
  } else {
    if (seen_.size() >= kMaxSeen) forget_old(now);
    if (seen_.size() < kMaxSeen) seen = &seen_[poller.address];
  }
  if (seen != nullptr && seen->answered && now - *seen->answered < kSecond) return false;

  const auto known_it = known_.find(poller.address);
  Known* known = known_it != known_.end() ? &known_it->second : nullptr;
  const bool first = known != nullptr && is_known(*known, now);
  if (seen == nullptr || !seen->asked || now - *seen->asked >= kSecond) {
    asks_.push_back({now, datagrams, first});
    asked_ += datagrams;
    if (!first) stranger_asked_ += datagrams;
    if (seen != nullptr) seen->asked = now;
  }
  if (known != nullptr) {
    known->polled = now;
    known->batch = datagrams;
  }
  const bool calm = asked_ <= kReplyBudget;
  last_batch_ = datagrams;

  const bool other_port = poller.port != ARTNET_PORT;
  if (other_port && window_other_ + datagrams > kOtherPollersBudget) return false;
  if (first) {
    if (window_datagrams_ + datagrams > kReplyBudget) return false;
  } else {
    if (window_datagrams_ + datagrams + known_batches(now, true) > kReplyBudget) return false;
    if (seen != nullptr && seen->answered) {
      // Its share of the time: what strangers ask in a second over what
      // the known consoles leave them.
      const std::size_t left = std::max<std::size_t>(kReplyBudget - known_batches(now, false), 1);
      const auto wait = std::chrono::duration_cast<Instant::duration>(
          std::chrono::duration<double>(static_cast<double>(stranger_asked_) / static_cast<double>(left)));
      if (now - *seen->answered < std::clamp<Instant::duration>(wait, kSecond, kLongestShareWait)) return false;
    }
  }

  if (seen != nullptr) seen->answered = now;
  window_.push_back({now, datagrams, other_port});
  window_datagrams_ += datagrams;
  if (other_port) window_other_ += datagrams;
  if (known == nullptr && calm && (known_.size() < kMaxKnown || (forget_old(now), known_.size() < kMaxKnown))) {
    known = &known_[poller.address];
    known->polled = now;
    known->batch = datagrams;
  }
  if (known != nullptr) {
    known->answered = now;
    if (calm) ++known->calm_answers;
  }
  return true;
}

}  // namespace tarnis::lights::dmx
