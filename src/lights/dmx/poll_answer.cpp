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
constexpr std::size_t kMaxSeen = 4096;
// All that known consoles hold back from strangers.
constexpr std::size_t kMostHeldBack = kReplyBudget / 2;

std::optional<Instant> latest(std::optional<Instant> a, std::optional<Instant> b) {
  if (!a) return b;
  if (!b) return a;
  return std::max(*a, *b);
}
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
  if (k.delivery == Delivery::Piling) return false;
  if (k.dmx && now - *k.dmx < kConsoleMemory) return true;
  return k.calm_answers >= kCalmAnswersToKnow && k.polled && now - *k.polled < kRegularMemory;
}

bool PollLimiter::is_first(const Known& k, Instant now) const {
  return k.delivery == Delivery::Leaving && is_known(k, now);
}

bool PollLimiter::known(std::uint32_t address, Instant now) const {
  const auto it = known_.find(address);
  return it != known_.end() && is_known(it->second, now);
}

bool PollLimiter::full_buffer(std::uint32_t address, Instant now) const {
  const auto it = known_.find(address);
  return it != known_.end() && is_first(it->second, now);
}

bool PollLimiter::answered_lately(std::uint32_t address, Instant now) const {
  const auto it = seen_.find(address);
  return it != seen_.end() && it->second.answered && now - *it->second.answered < kSecond;
}

void PollLimiter::make_room(Instant now) {
  if (known_.size() < kMaxKnown) return;
  forget_old(now);
  if (known_.size() < kMaxKnown) return;
  // The weakest entry goes: replies piling up, then no longer known, then
  // not seen to deliver, then a console whose replies leave; the longest
  // silent first within each.
  const auto rank = [&](const Known& k) {
    if (k.delivery == Delivery::Piling) return 0;
    if (!is_known(k, now)) return 1;
    if (k.delivery != Delivery::Leaving) return 2;
    return 3;
  };
  auto weakest = known_.end();
  int weakest_rank = 4;
  Instant weakest_seen = Instant::max();
  for (auto it = known_.begin(); it != known_.end(); ++it) {
    const int r = rank(it->second);
    const Instant seen = latest(it->second.dmx, it->second.polled).value_or(Instant::min());
    if (r < weakest_rank || (r == weakest_rank && seen < weakest_seen)) {
      weakest = it;
      weakest_rank = r;
      weakest_seen = seen;
    }
  }
  if (weakest != known_.end()) known_.erase(weakest);
}

void PollLimiter::note_console(std::uint32_t address, Instant now) {
  auto it = known_.find(address);
  if (it == known_.end()) {
    make_room(now);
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

std::size_t PollLimiter::known_batches(Instant now, bool unanswered_only, bool without_trials) const {
  std::size_t sum = 0;
  const std::size_t guess = std::max(last_batch_, biggest_batch_);
  for (const auto& [address, k] : known_) {
    if (!is_known(k, now)) continue;
    if (k.polled && now - *k.polled < kConsoleMemory) {
      // A console whose replies leave keeps its next answer, and one not
      // yet tried its trial.
      if (k.delivery == Delivery::Unproven && !k.tried && !without_trials) {
        sum += k.batch;
      } else if (k.delivery == Delivery::Leaving) {
        if (unanswered_only && k.answered && now - *k.answered < kSecond) continue;
        sum += k.batch;
      }
    } else {
      // A console sending DMX that has not polled yet will ask about what
      // others ask. However many there are, the sum stays within
      // kMostHeldBack.
      sum += guess;
    }
    if (sum >= kMostHeldBack) break;
  }
  return std::min(sum, kMostHeldBack);
}

Answer PollLimiter::answer(platform::Ipv4Endpoint poller, std::size_t datagrams, Instant now, Delivery delivery,
                          bool trial_in_full) {
  while (!window_.empty() && now - window_.front().at >= kSecond) {
    window_datagrams_ -= window_.front().datagrams;
    if (window_.front().other_port) window_other_ -= window_.front().datagrams;
    if (window_.front().probe) window_probes_ -= window_.front().datagrams;
    window_.pop_front();
  }
  while (!asks_.empty() && now - asks_.front().at >= kSecond) {
    asked_ -= asks_.front().datagrams;
    if (!asks_.front().known) stranger_asked_ -= asks_.front().datagrams;
    if (asks_.front().first) first_asked_ -= asks_.front().datagrams;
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
  if (seen != nullptr && seen->answered && now - *seen->answered < kSecond) return Answer::None;

  const auto known_it = known_.find(poller.address);
  Known* known = known_it != known_.end() ? &known_it->second : nullptr;
  if (known != nullptr) known->delivery = delivery;
  if (delivery == Delivery::Piling) {
    // Its replies would only wait in the send buffer. One more try after a
    // while: a console switched off and on again resolves anew.
    if (seen == nullptr || !seen->answered || now - *seen->answered < kPilingRetry) return Answer::None;
  }
  // A known console of which nothing is shown yet has its trial, once in
  // kTrialRetry whatever became of it.
  const bool trial = known != nullptr && delivery == Delivery::Unproven && is_known(*known, now) &&
                     (!known->tried || now - *known->tried >= kTrialRetry || now < *known->tried);
  const bool first = known != nullptr && is_first(*known, now);
  if (seen == nullptr || !seen->asked || now - *seen->asked >= kSecond) {
    asks_.push_back({now, datagrams, first || trial, first});
    asked_ += datagrams;
    if (!first && !trial) stranger_asked_ += datagrams;
    if (first) first_asked_ += datagrams;
    if (seen != nullptr) seen->asked = now;
  }
  if (known != nullptr) {
    known->polled = now;
    known->batch = datagrams;
  }
  const bool calm = asked_ <= kReplyBudget;
  last_batch_ = datagrams;
  if (datagrams >= biggest_batch_ || now - biggest_at_ >= kConsoleMemory) {
    biggest_batch_ = datagrams;
    biggest_at_ = now;
  }

  // A trial in full while it fits beside what consoles hold back, else a
  // probe.
  const bool probe = trial && (!trial_in_full || window_datagrams_ + datagrams + known_batches(now, true, true) >
                                                     kReplyBudget);
  const std::size_t sending = probe ? std::min<std::size_t>(datagrams, 1) : datagrams;
  const bool other_port = poller.port != ARTNET_PORT;
  if (other_port && window_other_ + sending > kOtherPollersBudget) return Answer::None;
  if (probe) {
    // One datagram, within the probes' share of the budget.
    if (window_probes_ + sending > kProbeBudget || window_datagrams_ + sending > kReplyBudget) return Answer::None;
  } else if (first) {
    if (window_datagrams_ + sending > kReplyBudget) return Answer::None;
    if (first_asked_ > kReplyBudget && known->answered) {
      // Consoles whose replies leave ask for more than the budget: each
      // waits its share, leaving room for one answer more, so that a
      // console that comes later is not kept out by those before it.
      const std::size_t room = kReplyBudget - std::min(biggest_batch_, kReplyBudget / 2);
      const auto wait = std::chrono::duration_cast<Instant::duration>(
          std::chrono::duration<double>(static_cast<double>(first_asked_) / static_cast<double>(room)));
      if (now - *known->answered < std::clamp<Instant::duration>(wait, kSecond, kLongestShareWait)) {
        return Answer::None;
      }
    }
  } else {
    if (window_datagrams_ + sending + known_batches(now, true) > kReplyBudget) return Answer::None;
    if (seen != nullptr && seen->answered) {
      // Its share of the time: what strangers ask in a second over what
      // the known consoles leave them.
      const std::size_t left = std::max<std::size_t>(kReplyBudget - known_batches(now, false), 1);
      const auto wait = std::chrono::duration_cast<Instant::duration>(
          std::chrono::duration<double>(static_cast<double>(stranger_asked_) / static_cast<double>(left)));
      if (now - *seen->answered < std::clamp<Instant::duration>(wait, kSecond, kLongestShareWait)) {
        return Answer::None;
      }
    }
  }

  if (seen != nullptr) seen->answered = now;
  window_.push_back({now, sending, other_port, probe});
  window_datagrams_ += sending;
  if (other_port) window_other_ += sending;
  if (probe) window_probes_ += sending;
  if (known == nullptr && calm && delivery != Delivery::Piling) {
    make_room(now);
    known = &known_[poller.address];
    known->polled = now;
    known->batch = datagrams;
    known->delivery = delivery;
  }
  if (known != nullptr) {
    known->answered = now;
    // Spent whatever becomes of its replies: one that cannot be handed
    // over, or that piles up, does not try again before kTrialRetry.
    if (trial) known->tried = now;
    if (calm) ++known->calm_answers;
  }
  return probe ? Answer::Probe : Answer::Full;
}

}  // namespace tarnis::lights::dmx
