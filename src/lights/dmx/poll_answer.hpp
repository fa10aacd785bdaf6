#pragma once
// Whom an ArtPoll is answered to, and how often. A poll is ten bytes and
// anyone can forge its sender; unbounded, it would draw up to 64 × 3 replies
// of 239 bytes each towards a port and an address of the forger's choice.
// So:
//   - replies go to the poller at 6454 (where Art-Net 4 expects them), and to
//     its source port too when that is not 6454 (a controller sharing its
//     computer with another Art-Net program listens there);
//   - the 255.255.255.255 copy goes only to pollers on this machine, where a
//     unicast to a shared port 6454 may reach our own socket instead;
//   - one answered poll per poller address per second, whatever its source
//     port (a host rotating its ports is still one poller), and at most
//     kReplyBudget reply datagrams in any one second; other polls are
//     dropped whole (a console given half its list would show half a node);
//   - known consoles whose replies leave come first. A console earns its
//     place by what it shows, not by one packet: it sent DMX that the patch
//     listens to (and the store took) within kConsoleMemory, or it was
//     answered while the budget was not contended (it polled before any
//     flood) and has polled since; and its replies leave. Replies to an
//     address whose next hop (itself on a link, else its gateway) the
//     system cannot resolve wait in our send buffer for seconds and are
//     then dropped: such an address loses its place and gets no replies at
//     all (one more try after kPilingRetry). Only a console whose replies
//     are seen to leave may fill the whole send buffer; everyone else
//     shares half of it;
//   - a known console of which nothing is shown yet (no neighbour entry for
//     its next hop) has one trial: its answer in full while the send buffer
//     is nearly empty (within what consoles hold back), else a probe: the
//     first reply alone, sent from a socket of its own so that what piles
//     up behind an unresolved address never fills the listening socket's
//     buffer, which makes the system resolve the address. At most
//     kProbeBudget probes a second, within the budget. Replies that
//     resolve make it a console whose replies leave; replies that pile or
//     cannot be handed over at all do not, and the address gets no other
//     trial for kTrialRetry. Trials are not rationed to one a second, so a
//     flood of forged consoles uses its trials up within seconds (each
//     address once) and a real console's comes round soon after;
//   - a known console whose replies leave has its next answer held back
//     from the budget (one that has not polled yet: as much as the largest
//     answer lately), but all that is held back is at most half the budget,
//     so that neither forged DMX senders nor many consoles leave the rest
//     of the network nothing; when consoles whose replies leave ask for
//     more than the budget, each waits its share of the time between
//     answers, so one that comes later still finds room;
//   - the table of consoles is bounded: when it is full a new sender takes
//     the place of the weakest entry (whose replies pile up, then one no
//     longer known, then one not seen to deliver, the longest silent
//     first), so flooding it cannot lock out a console that starts later;
//   - strangers share what is left per address: while more is asked than
//     the budget gives, an answered stranger waits its share of the time
//     (the second's stranger demand over the budget, at most
//     kLongestShareWait) before its next answer, so every address gets its
//     turn, not only the fastest;
//   - pollers sending from port 6454 (consoles and nodes, as Art-Net has
//     them send) come before the others: those may spend only
//     kOtherPollersBudget of the second's budget, so a host polling from
//     rotating ports cannot leave a console's poll unanswered.
// The limiter remembers a bounded number of addresses; past that a stranger
// is still held to the budget.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lights/dmx/store.hpp"
#include "platform/udp_socket.hpp"

namespace tarnis::lights::dmx {

inline constexpr std::size_t kReplyBudget = 512;
inline constexpr std::size_t kOtherPollersBudget = kReplyBudget / 2;
// Of the budget, what trials' probes may take in any one second.
inline constexpr std::size_t kProbeBudget = kReplyBudget / 4;

// True for 127/8 and for the machine's own interface addresses.
bool is_local_poller(std::uint32_t address, std::span<const std::uint32_t> local_addresses);

// The destinations of every reply, in sending order; none for a poller
// whose address no host can have (0.0.0.0/8, multicast and above), since a
// reply "to" it would reach many.
std::vector<platform::Ipv4Endpoint> poll_reply_destinations(platform::Ipv4Endpoint poller, bool poller_is_local);

inline constexpr auto kConsoleMemory = std::chrono::seconds(10);
inline constexpr auto kRegularMemory = std::chrono::seconds(60);
inline constexpr auto kLongestShareWait = std::chrono::seconds(30);
inline constexpr auto kPilingRetry = std::chrono::seconds(10);
inline constexpr auto kTrialRetry = std::chrono::seconds(30);
inline constexpr std::size_t kMaxKnown = 256;

// What the system shows about replies to a poller's address.
enum class Delivery {
  Leaving,   // this machine, or a next hop whose hardware address is known
  Unproven,  // nothing shown yet (no neighbour entry for its next hop)
  Piling,    // a next hop being resolved or that failed to resolve
};

// How a poll is answered: not at all, in full, or by a trial's probe (the
// first reply alone, to the poller at 6454).
enum class Answer { None, Full, Probe };

class PollLimiter {
 public:
  // `address` sent DMX that the patch listens to, and the store took it, at `now`.
  void note_console(std::uint32_t address, Instant now);
  // Whether `address` is a known console at `now` (see above).
  bool known(std::uint32_t address, Instant now) const;
  // Whether replies to `address` may fill the whole send buffer: a known
  // console whose replies were last seen leaving.
  bool full_buffer(std::uint32_t address, Instant now) const;
  // How a poll from `poller` that would send `datagrams` replies is
  // answered at `now`, given what `delivery` shows of its earlier replies;
  // an answered poll is counted. `trial_in_full`: a trial may send its
  // whole answer (the send buffer is nearly empty), else it sends a probe.
  Answer answer(platform::Ipv4Endpoint poller, std::size_t datagrams, Instant now, Delivery delivery,
                bool trial_in_full);
  // The same, true for any answer, a trial in full.
  bool admit(platform::Ipv4Endpoint poller, std::size_t datagrams, Instant now,
             Delivery delivery = Delivery::Leaving) {
    return answer(poller, datagrams, now, delivery, true) != Answer::None;
  }
  // Whether `address` was answered within the last second: its polls are
  // refused without asking the system anything.
  bool answered_lately(std::uint32_t address, Instant now) const;
  std::size_t table_size() const { return known_.size(); }

 private:
  struct Known {
    std::optional<Instant> dmx;       // last ArtDmx
    std::optional<Instant> answered;  // last answered poll
    std::optional<Instant> polled;    // last poll
    std::size_t batch = 0;            // datagrams its last poll asked for
    int calm_answers = 0;             // answered while the budget was not contended
    Delivery delivery = Delivery::Unproven;  // as its last poll found it
    std::optional<Instant> tried;  // its last trial
  };
  struct Seen {
    std::optional<Instant> answered;
    std::optional<Instant> asked;
  };
  struct Spent {
    Instant at;
    std::size_t datagrams = 0;
    bool other_port = false;
    bool probe = false;
  };
  struct Ask {
    Instant at;
    std::size_t datagrams = 0;
    bool known = false;  // a console whose replies leave, or one on trial
    bool first = false;  // a console whose replies leave
  };

  bool is_known(const Known& k, Instant now) const;
  // Known, and its replies leave: its polls come first.
  bool is_first(const Known& k, Instant now) const;
  void forget_old(Instant now);
  // A place in known_ for a new address: forgets the old, then gives up the
  // weakest entry when the table is still full.
  void make_room(Instant now);
  // Datagrams the known consoles will ask for (all of them, or only those
  // not answered within the last second).
  // With `without_trials`, not those of consoles waiting for their trial.
  std::size_t known_batches(Instant now, bool unanswered_only, bool without_trials = false) const;

  std::unordered_map<std::uint32_t, Known> known_;  // consoles and pollers answered while calm
  std::unordered_map<std::uint32_t, Seen> seen_;    // every poller, by address
  std::deque<Spent> window_;                        // answered in the last second
  std::size_t window_datagrams_ = 0;
  std::size_t window_other_ = 0;  // of them, to pollers at other ports than 6454
  std::size_t window_probes_ = 0;  // of them, trials' probes
  std::deque<Ask> asks_;          // asked in the last second, one poll per address
  std::size_t asked_ = 0;
  std::size_t stranger_asked_ = 0;
  std::size_t first_asked_ = 0;  // of asked_, by known consoles whose replies leave
  std::size_t last_batch_ = 0;  // datagrams of the latest poll
  // The largest poll answer lately (a poller on this machine gets one more
  // copy of each reply than one elsewhere): what a console that has not
  // polled yet may ask for.
  std::size_t biggest_batch_ = 0;
  Instant biggest_at_{};
};

}  // namespace tarnis::lights::dmx
