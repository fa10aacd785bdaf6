#include "lights/dmx/poll_answer.hpp"

#include <algorithm>

#include "lights/dmx/packets.hpp"

namespace tarnis::lights::dmx {

namespace {
constexpr auto kSecond = std::chrono::seconds(1);
constexpr std::uint32_t kBroadcast = 0xffffffffu;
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

bool PollLimiter::admit(platform::Ipv4Endpoint poller, std::size_t datagrams, Instant now) {
  while (!window_.empty() && now - window_.front().first >= kSecond) {
    window_datagrams_ -= window_.front().second;
    window_.pop_front();
  }
  const auto last = last_answer_.find(poller.address);
  if (last != last_answer_.end() && now - last->second < kSecond) return false;
  const std::size_t budget = poller.port == ARTNET_PORT ? kReplyBudget : kOtherPollersBudget;
  if (window_datagrams_ + datagrams > budget) return false;

  // Every answered poll costs at least one datagram, so at most kReplyBudget
  // pollers can be within their second: older entries are dropped as the
  // map grows.
  if (last_answer_.size() >= 2 * kReplyBudget) {
    std::erase_if(last_answer_, [&](const auto& entry) { return now - entry.second >= kSecond; });
  }
  last_answer_[poller.address] = now;
  window_.emplace_back(now, datagrams);
  window_datagrams_ += datagrams;
  return true;
}

}  // namespace tarnis::lights::dmx
