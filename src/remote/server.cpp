#include "remote/server.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <list>
#include <system_error>
#include <thread>
#include <unordered_map>

#include <boost/asio/detail/socket_ops.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/socket_base.hpp>

#include "platform/file_budget.hpp"
#include "platform/listen_socket.hpp"
#include "platform/thread.hpp"
#include "remote/access_key.hpp"
#include "remote/frame_queue.hpp"
#include "remote/http_front.hpp"
#include "remote/jpeg_encoder.hpp"
#include "util/log.hpp"

namespace tarnis::remote {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::chrono::milliseconds kAcceptRetry{100};
constexpr std::chrono::milliseconds kSlice{50};

void sleep_watching(std::chrono::milliseconds total, const std::atomic<bool>& stop) {
  const auto until = std::chrono::steady_clock::now() + total;
  while (!stop.load()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, kSlice));
  }
}

void close_native(NativeSocket socket) {
  asio::detail::socket_ops::state_type state = 0;
  error_code ignored;
  asio::detail::socket_ops::close(static_cast<asio::detail::socket_type>(socket), state, true, ignored);
}

// A listener bound to 0.0.0.0:`port`. A restarted server must get its port
// back at once (SO_REUSEADDR on POSIX), but never share a port another
// program holds: on Windows SO_REUSEADDR would allow exactly that, so the
// listener claims its port exclusively instead.
util::Result<void> open_listener(tcp::acceptor& acceptor, std::uint16_t port) {
  error_code ec;
  acceptor.open(tcp::v4(), ec);
  if (!ec) {
    if (const int code = platform::set_listen_address_reuse(acceptor.native_handle()); code != 0)
      ec.assign(code, boost::system::system_category());
  }
  if (!ec) acceptor.bind(tcp::endpoint(asio::ip::address_v4::any(), port), ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error_code ignored;
    acceptor.close(ignored);
    return util::Error(ec.message());
  }
  return {};
}

// One connection's thread and where it stands.
struct Worker {
  std::string peer;
  std::shared_ptr<ConnectionSlot> slot;
  std::jthread thread;
};

// Makes room by evicting the connection pick_eviction names; false when
// none may go.
bool evict_one(std::list<Worker>& workers) {
  for (int attempt = 0; attempt < 3; ++attempt) {  // a connection may move on meanwhile
    std::vector<EvictionCandidate> candidates;
    std::vector<Worker*> by_index;
    candidates.reserve(workers.size());
    by_index.reserve(workers.size());
    for (Worker& w : workers) {
      candidates.push_back({w.peer, w.slot->state(), w.slot->last_heard()});
      by_index.push_back(&w);
    }
    const std::optional<std::size_t> pick = pick_eviction(candidates);
    if (!pick) return false;
    if (by_index[*pick]->slot->evict()) return true;
  }
  return false;
}

// How often heads that came in part are looked at again (a readable socket
// whose bytes stay unread would wake the loop at once), and how often the
// waiting connections' deadlines are looked at. Where the system lets a
// socket wake its waiter only when more than its low-water mark has come
// (SO_RCVLOWAT), a part head waits for the next byte instead, and the look
// again is only a safety net (a byte may come between the look and the
// wait): thousands of part heads then cost no looks.
constexpr std::chrono::milliseconds kRepeek{20};
constexpr std::chrono::milliseconds kRepeekWatched{500};
constexpr std::chrono::milliseconds kTick{10};
// The most connections accepted in one pass of the loop.
constexpr int kAcceptBurst = 256;
// A whole head that finds every thread taken by viewers and answers waits
// this long for one at least.
constexpr std::chrono::milliseconds kThreadWait{1000};
constexpr std::size_t kHeadMax = 4096;

// The accept thread's loop. A new connection gets no thread at first: it
// waits in a table of its own (a socket and a few words) until its whole
// request head has come, at most ServerLimits::head_time, so that silent
// and half-sent connections cost no thread however many come. Only then
// does it get its "remote-conn" thread, which finds the head already
// there. The table holds at most ServerLimits::waiting connections, and
// ServerLimits::per_address of one address; a new connection finding no
// room closes the one pick_waiting_eviction names (among its address's
// first), so a phone, which sends its head at once, is never kept out.
class AcceptLoop {
 public:
  AcceptLoop(asio::io_context& io, tcp::acceptor& acceptor, const ConnectionInputs& inputs, ServerLimits limits)
      : io_(io), acceptor_(acceptor), inputs_(inputs), limits_(limits) {}

  void run() {
    const std::atomic<bool>& stop = *inputs_.stop;
    arm_listener();
    Clock::time_point next_tick = Clock::now();
    while (!stop.load()) {
      workers_.remove_if([](const Worker& w) { return w.slot->done.load(); });  // joins threads that have ended
      if (listener_ready_) accept_ready();
      const Clock::time_point now = Clock::now();
      if (now >= next_tick) {
        next_tick = now + kTick;
        tick(now);
      }
      if (io_.stopped()) io_.restart();
      io_.run_one_for(std::min<Clock::duration>(kTick, std::max<Clock::duration>(next_tick - Clock::now(), {})));
      if (io_.stopped()) io_.restart();
      io_.poll();
      for (const std::uint64_t id : readable_) {
        if (const auto it = by_id_.find(id); it != by_id_.end()) look_at(it->second, Clock::now());
      }
      readable_.clear();
    }
    error_code ignored;
    acceptor_.cancel(ignored);
    while (!waiting_.empty()) drop(waiting_.begin());
    io_.restart();
    io_.poll();  // the cancelled waits' handlers
    workers_.clear();
    acceptor_.close(ignored);
  }

 private:
  struct Waiting {
    std::uint64_t id = 0;
    std::unique_ptr<tcp::socket> socket;
    std::string peer;
    Clock::time_point accepted;
    std::size_t heard = 0;
    Clock::time_point next_look;
    bool whole = false;   // the head is whole, or its time is up with part of it
    bool armed = false;   // a wait for readable bytes is pending
    bool watched = false;  // its low-water mark is past what came: the wait wakes for more
    bool cut = false;      // whole because its time ran out with part of it
  };
  using Entry = std::list<Waiting>::iterator;

  void arm_listener() {
    acceptor_.async_wait(tcp::acceptor::wait_read, [this](const error_code& ec) {
      if (!ec) listener_ready_ = true;
    });
  }

  void accept_ready() {
    listener_ready_ = false;
    for (int n = 0; n < kAcceptBurst; ++n) {
      error_code ec;
      auto socket = std::make_unique<tcp::socket>(io_);
      acceptor_.accept(*socket, ec);
      if (ec == asio::error::would_block || ec == asio::error::try_again) break;
      if (ec) {
        sleep_watching(kAcceptRetry, *inputs_.stop);
        break;
      }
      admit(std::move(socket));
    }
    arm_listener();
  }

  void admit(std::unique_ptr<tcp::socket> socket) {
    error_code ec;
    const tcp::endpoint remote = socket->remote_endpoint(ec);
    std::string peer = ec ? std::string() : remote.address().to_string();
    socket->non_blocking(true, ec);
    if (ec) return;
    const Clock::time_point now = Clock::now();
    // Room among its address's connections, then among all: the rule closes
    // a slow one, or an older one of the busiest address.
    if (const auto it = per_peer_.find(peer); it != per_peer_.end() && it->second >= limits_.waiting_per_address) {
      evict_waiting(now, &peer);
    }
    if (waiting_.size() >= limits_.waiting) evict_waiting(now, nullptr);
    const std::uint64_t id = next_id_++;
    waiting_.push_back({id, std::move(socket), peer, now, 0, now, false, false, false, false});
    const Entry entry = std::prev(waiting_.end());
    by_id_.emplace(id, entry);
    ++per_peer_[std::move(peer)];
    look_at(entry, now);
  }

  void evict_waiting(Clock::time_point /*now*/, const std::string* peer) {
    std::vector<WaitingCandidate> candidates;
    std::vector<Entry> entries;
    for (Entry e = waiting_.begin(); e != waiting_.end(); ++e) {
      if (peer && e->peer != *peer) continue;
      candidates.push_back({e->peer, e->accepted, e->whole});
      entries.push_back(e);
    }
    if (const std::optional<std::size_t> pick = pick_waiting_eviction(candidates)) drop(entries[*pick]);
  }

  // Closes a waiting connection unanswered.
  void drop(Entry e) {
    if (e->whole) --whole_;
    error_code ignored;
    e->socket->close(ignored);  // a pending wait ends with operation_aborted; its handler finds no entry
    by_id_.erase(e->id);
    if (const auto it = per_peer_.find(e->peer); it != per_peer_.end() && --it->second == 0) per_peer_.erase(it);
    waiting_.erase(e);
  }

  // Peeks at what came of the head; a whole head is handed over at once,
  // unless older ones wait for a thread: those go first, at the next tick.
  void look_at(Entry e, Clock::time_point now) {
    if (!e->whole) {
      error_code ec;
      const std::size_t got = e->socket->receive(asio::buffer(scratch_), tcp::socket::message_peek, ec);
      if (ec == asio::error::would_block || ec == asio::error::try_again) {
        if (e->heard == 0 || e->watched) arm(e);
        e->next_look = now + (e->watched ? kRepeekWatched : kRepeek);
        return;
      }
      if (ec || got == 0) {  // the peer closed or failed before its head
        drop(e);
        return;
      }
      const bool more = got > e->heard;
      e->heard = got;
      e->whole = got == scratch_.size() || std::string_view(scratch_.data(), got).find("\r\n\r\n") != std::string_view::npos;
      if (!e->whole) {
        if (more) watch(e);
        e->next_look = now + (e->watched ? kRepeekWatched : kRepeek);
        return;
      }
      ++whole_;
      if (e->watched) {
        e->socket->set_option(asio::socket_base::receive_low_watermark(1), ec);
        e->watched = false;
      }
    }
    if (whole_ == 1) (void)hand_over(e, now);
  }

  // Asks the system to wake the wait only when more than what came is
  // there, and waits; where it cannot, later bytes are looked for every
  // kRepeek.
  void watch(Entry e) {
    error_code ec;
    e->socket->set_option(asio::socket_base::receive_low_watermark(static_cast<int>(e->heard) + 1), ec);
    e->watched = !ec;
    if (e->watched) arm(e);
  }

  // Waits for the first bytes (or, watched, for more).
  void arm(Entry e) {
    if (e->armed) return;
    e->armed = true;
    const std::uint64_t id = e->id;
    e->socket->async_wait(tcp::socket::wait_read, [this, id](const error_code& ec) {
      if (ec == asio::error::operation_aborted) return;
      const auto it = by_id_.find(id);
      if (it == by_id_.end()) return;
      it->second->armed = false;
      readable_.push_back(id);
    });
  }

  // Deadlines, looks again, and hand-overs: heads that came whole first,
  // then those served from what came when their time ran out (a flood of
  // part heads makes many of those, and they must not keep a phone's whole
  // head from a thread). Once a hand-over finds no thread free, the rest
  // wait for the next tick.
  void tick(Clock::time_point now) {
    bool room = true;
    std::vector<Entry> cut;
    for (Entry e = waiting_.begin(); e != waiting_.end();) {
      const Entry next = std::next(e);
      const auto age = now - e->accepted;
      if (e->whole) {
        // Waiting for a thread: retried each tick, dropped past its time.
        if (age >= limits_.head_time + kThreadWait) {
          drop(e);
        } else if (e->cut) {
          cut.push_back(e);
        } else if (room) {
          room = hand_over(e, now);
        }
      } else if (age >= limits_.head_time) {
        if (e->heard == 0) {
          drop(e);  // silent all along
        } else {
          e->whole = true;  // served from what came
          e->cut = true;
          ++whole_;
          cut.push_back(e);
        }
      } else if (e->heard != 0 && now >= e->next_look) {
        look_at(e, now);
      }
      e = next;
    }
    for (const Entry e : cut) {
      if (!room) break;
      room = hand_over(e, now);
    }
  }

  // Gives a connection whose head is whole its thread, when its address has
  // room for what it asks and a place is free or can be freed; else it
  // keeps waiting (or, a guess past its address's share, is closed). False
  // when no thread could be had for it.
  bool hand_over(Entry e, Clock::time_point now) {
    // Evicted connections end at once or within a slice; they hold no
    // place, but their threads are bounded too.
    using State = ConnectionSlot::State;
    if (workers_.size() >= 2 * limits_.connections) return false;
    const auto places = static_cast<std::size_t>(
        std::count_if(workers_.begin(), workers_.end(), [](const Worker& w) { return !w.slot->evicted(); }));
    const bool room = places < limits_.connections || std::any_of(workers_.begin(), workers_.end(), [](const Worker& w) {
                        const State state = w.slot->state();
                        return state == State::KeyCheck || state == State::Draining;
                      });
    if (!room) return false;
    error_code ec;
    const std::size_t got = e->socket->receive(asio::buffer(scratch_), tcp::socket::message_peek, ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) return true;  // cannot happen: bytes came
    if (ec || got == 0) {
      drop(e);
      return true;
    }
    const RequestView view = request_view(std::string_view(scratch_.data(), got));
    const bool upgrade = view.path.starts_with("/ws") && view.upgrade;
    const bool passed = upgrade && key_accepted(view.path, inputs_.key);
    // A right key never waits for its address: a phone behind a guesser's
    // NAT is served at once. A wrong one counts against its address until
    // its refusal is due, so one address has few keys in flight.
    if (!passed) {
      std::size_t same = 0;
      for (const Worker& w : workers_) {
        const State state = w.slot->state();
        same += w.peer == e->peer && (state == State::Head || (!upgrade && state == State::Answering));
      }
      if (upgrade && inputs_.keys) same += inputs_.keys->held(e->peer, now);
      if (same >= limits_.per_address) {
        drop(e);
        return true;
      }
    }
    if (places >= limits_.connections) {
      // Every place is taken: a wrong key is closed unanswered rather than
      // make way, which costs a guesser as much as a refusal and the server
      // no thread; a right key or a plain request evicts one.
      if (upgrade && !passed) {
        drop(e);
        return true;
      }
      if (!evict_one(workers_)) return false;
    }

    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limits_.head_time - (now - e->accepted));
    ConnectionTiming timing;
    timing.head_timeout = std::max(left, kHandOverHead);
    if (e->watched) e->socket->set_option(asio::socket_base::receive_low_watermark(1), ec);
    e->socket->non_blocking(false, ec);
    const NativeSocket native = static_cast<NativeSocket>(e->socket->release(ec));
    std::string peer = e->peer;
    drop(e);  // the socket is the thread's now; what is left of the entry goes
    if (ec) return true;
    auto slot = std::make_shared<ConnectionSlot>();
    try {
      std::jthread thread = platform::spawn_named("remote-conn", [native, peer, inputs = inputs_, slot, timing] {
        struct Finished {
          std::atomic<bool>& flag;
          ~Finished() { flag.store(true); }
        } finished{slot->done};
        (void)handle_connection(native, peer, inputs, *slot, timing);
      });
      workers_.push_back({std::move(peer), std::move(slot), std::move(thread)});
    } catch (const std::system_error&) {
      close_native(native);  // no thread for it: dropped without an answer
    }
    return true;
  }

  // What a thread still has for a head that was whole when it was handed
  // over (it finds it at once), or that is served from what came.
  static constexpr std::chrono::milliseconds kHandOverHead{200};

  asio::io_context& io_;
  tcp::acceptor& acceptor_;
  const ConnectionInputs& inputs_;
  ServerLimits limits_;
  bool listener_ready_ = false;
  std::list<Waiting> waiting_;  // oldest first
  std::unordered_map<std::uint64_t, Entry> by_id_;
  std::unordered_map<std::string, std::size_t> per_peer_;
  std::vector<std::uint64_t> readable_;
  std::uint64_t next_id_ = 1;
  std::size_t whole_ = 0;  // waiting connections whose head is whole
  std::array<char, kHeadMax> scratch_{};
  std::list<Worker> workers_;  // oldest first
};

const std::shared_ptr<spdlog::logger>& log() {
  static const std::shared_ptr<spdlog::logger> logger = util::logger("tarnis::remote");
  return logger;
}

}  // namespace

struct RemoteServer::Running {
  std::string key;
  std::uint16_t port = 0;
  std::shared_ptr<RemoteShared> shared = std::make_shared<RemoteShared>();
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<FrameQueue> queue = std::make_shared<FrameQueue>();
  std::vector<std::jthread> encoders;
  std::jthread acceptor;

  Running() = default;
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  ~Running() {
    stop->store(true);
    queue->close();
    if (acceptor.joinable()) acceptor.join();
    for (std::jthread& encoder : encoders) {
      if (encoder.joinable()) encoder.join();
    }
  }
};

ServerLimits waiting_room(ServerLimits limits, std::optional<std::size_t> file_limit) {
  constexpr std::size_t kLeast = 64;
  constexpr std::size_t kMost = 8192;
  constexpr std::size_t kAddressShare = 32;
  if (limits.waiting == 0) {
    limits.waiting = file_limit ? std::clamp<std::size_t>(*file_limit / 2, kLeast, kMost) : kMost;
    if (limits.waiting_per_address == 0) {
      limits.waiting_per_address = std::max(limits.per_address, limits.waiting / kAddressShare);
    }
  }
  if (limits.waiting_per_address == 0) limits.waiting_per_address = limits.per_address;
  return limits;
}

std::pair<std::uint32_t, std::uint32_t> port_range(std::uint16_t port) {
  const std::uint32_t first = port;
  return {first, std::min<std::uint32_t>(first + 16, 65535)};
}

int jpeg_thread_count(std::optional<unsigned> processors) {
  if (!processors || *processors == 0) return 2;
  return static_cast<int>(std::clamp<unsigned>(*processors / 4, 2, 4));
}

util::Result<RemoteServer> RemoteServer::start(std::uint16_t port, std::string key, std::vector<std::uint8_t> icon_png,
                                               ServerLimits limits) {
  const auto [first, last] = port_range(port);
  if (first >= last) return util::Error("no port");
  limits = waiting_room(limits, platform::file_limit());

  auto io = std::make_unique<asio::io_context>(1);
  auto acceptor = std::make_unique<tcp::acceptor>(*io);
  std::optional<util::Error> failure;
  std::uint16_t bound = 0;
  for (std::uint32_t candidate = first; candidate < last; ++candidate) {
    auto opened = open_listener(*acceptor, static_cast<std::uint16_t>(candidate));
    if (opened) {
      bound = static_cast<std::uint16_t>(candidate);
      failure.reset();
      break;
    }
    failure = std::move(opened).error();
  }
  if (failure) return std::move(*failure);
  error_code ec;
  acceptor->non_blocking(true, ec);
  if (ec) return util::Error(ec.message());  // the listener closes with its owner

  if (key.empty()) {
    auto made = new_access_key();
    if (!made) return std::move(made).error();
    key = std::move(*made);
  }

  auto running = std::make_unique<Running>();
  running->key = std::move(key);
  running->port = bound;

  const unsigned processors = std::thread::hardware_concurrency();
  const int encoders = jpeg_thread_count(processors == 0 ? std::nullopt : std::optional<unsigned>(processors));
  for (int i = 0; i < encoders; ++i) {
    try {
      running->encoders.push_back(platform::spawn_named(
          "jpeg-" + std::to_string(i), [queue = running->queue, shared = running->shared, stop = running->stop] {
            jpeg_encoder_loop(*queue, *shared, *stop);
          }));
    } catch (const std::system_error&) {
      // Fewer encoders still serve; none at all leaves the viewers without
      // pictures, which they show.
    }
  }

  ConnectionInputs inputs{running->shared, running->stop, running->key,
                          std::make_shared<const std::vector<std::uint8_t>>(std::move(icon_png)),
                          std::make_shared<KeyGuard>()};
  try {
    running->acceptor = platform::spawn_named(
        "remote-accept", [io = std::move(io), acceptor = std::move(acceptor), inputs = std::move(inputs), limits] {
          AcceptLoop(*io, *acceptor, inputs, limits).run();
        });
  } catch (const std::system_error&) {
    // The server then serves nobody; the App still shows its addresses.
  }
  log()->info("phone viewer listening on port {}", bound);
  return RemoteServer(std::move(running));
}

RemoteServer::RemoteServer(std::unique_ptr<Running> running) : running_(std::move(running)) {}
RemoteServer::RemoteServer(RemoteServer&&) noexcept = default;
RemoteServer& RemoteServer::operator=(RemoteServer&&) noexcept = default;
RemoteServer::~RemoteServer() = default;

const std::string& RemoteServer::key() const { return running_->key; }
std::uint16_t RemoteServer::port() const { return running_->port; }
RemoteShared& RemoteServer::shared() { return *running_->shared; }

std::vector<RemoteClient> RemoteServer::clients() const {
  std::vector<RemoteClient> out;
  {
    RemoteShared& shared = *running_->shared;
    std::lock_guard lock(shared.clients_mutex);
    out.reserve(shared.clients.size());
    for (const auto& [id, client] : shared.clients) out.push_back(client);
  }
  std::stable_sort(out.begin(), out.end(), [](const RemoteClient& a, const RemoteClient& b) { return a.id < b.id; });
  return out;
}

std::size_t RemoteServer::client_count() const {
  RemoteShared& shared = *running_->shared;
  std::lock_guard lock(shared.clients_mutex);
  return shared.clients.size();
}

void RemoteServer::set_client_flag(std::optional<std::uint64_t> client, bool pending) {
  remote::set_client_flag(*running_->shared, FrameTarget{client}, pending);
}

std::optional<MirrorPlan> RemoteServer::plan_mirror_stream(std::uint32_t main_width, std::uint32_t main_height) {
  return remote::plan_mirror_stream(*running_->shared, main_width, main_height);
}

std::vector<FreeViewPlan> RemoteServer::plan_free_views() { return remote::plan_free_views(*running_->shared); }
std::vector<PresetRequest> RemoteServer::take_presets() { return remote::take_presets(*running_->shared); }

void RemoteServer::set_client_camera(std::uint64_t id, const project::Camera& camera) {
  remote::set_client_camera(*running_->shared, id, camera);
}

std::optional<CameraDeltas> RemoteServer::take_camera_deltas() { return remote::take_camera_deltas(*running_->shared); }
void RemoteServer::set_name(std::string_view name) { set_display_name(*running_->shared, name); }
void RemoteServer::set_allow_control(bool allow) { remote::set_allow_control(*running_->shared, allow); }
bool RemoteServer::submit_frame(RemoteFrameJob job) { return running_->queue->push(std::move(job)); }

std::vector<ViewerUrl> viewer_urls(const std::vector<platform::Ipv4Address>& addresses, std::uint16_t port,
                                   std::string_view key) {
  struct Entry {
    int rank = 2;
    const std::string* name = nullptr;
    std::uint32_t address = 0;
  };
  std::vector<Entry> entries;
  for (const platform::Ipv4Address& a : addresses) {
    const std::uint32_t v = a.address;
    if ((v >> 24) == 127 || (v >> 16) == 0xA9FE) continue;  // loopback, link-local
    int rank = 2;
    if ((v >> 16) == 0xC0A8) {
      rank = 0;
    } else if ((v >> 24) == 10 || (v >> 20) == 0xAC1) {  // 10/8, 172.16/12
      rank = 1;
    }
    entries.push_back({rank, &a.interface_name, v});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) {
    if (x.rank != y.rank) return x.rank < y.rank;
    if (*x.name != *y.name) return *x.name < *y.name;
    return x.address < y.address;
  });
  const std::string tail = ":" + std::to_string(port) + "/?k=" + std::string(key);
  std::vector<ViewerUrl> out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0 && entries[i].address == entries[i - 1].address) continue;
    const std::uint32_t v = entries[i].address;
    const std::string dotted = std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 0xFF) + "." +
                               std::to_string((v >> 8) & 0xFF) + "." + std::to_string(v & 0xFF);
    out.emplace_back(*entries[i].name, "http://" + dotted + tail);
  }
  if (out.empty()) out.emplace_back("localhost", "http://127.0.0.1" + tail);
  return out;
}

std::vector<ViewerUrl> viewer_urls(const RemoteServer& server) {
  auto addresses = platform::ipv4_addresses();
  return viewer_urls(addresses ? *addresses : std::vector<platform::Ipv4Address>{}, server.port(), server.key());
}

}  // namespace tarnis::remote
