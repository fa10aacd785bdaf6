#include "remote/server.hpp"

#include <algorithm>
#include <chrono>
#include <list>
#include <system_error>
#include <thread>

#include <boost/asio/detail/socket_ops.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/socket_base.hpp>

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

namespace {

constexpr std::chrono::milliseconds kIdleAccept{25};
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
    for (Worker& w : workers) {
      candidates.push_back({w.peer, w.slot->state(), w.slot->heard_any(), w.slot->last_heard()});
      by_index.push_back(&w);
    }
    const std::optional<std::size_t> pick = pick_eviction(candidates);
    if (!pick) return false;
    if (by_index[*pick]->slot->evict()) return true;
  }
  return false;
}

void accept_loop(tcp::acceptor& acceptor, const ConnectionInputs& inputs, ServerLimits limits) {
  const std::atomic<bool>& stop = *inputs.stop;
  std::list<Worker> workers;  // oldest first
  while (!stop.load()) {
    workers.remove_if([](const Worker& w) { return w.slot->done.load(); });  // joins threads that have ended

    error_code ec;
    tcp::socket socket(acceptor.get_executor());
    acceptor.accept(socket, ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      std::this_thread::sleep_for(kIdleAccept);
      continue;
    }
    if (ec) {
      sleep_watching(kAcceptRetry, stop);
      continue;
    }
    const tcp::endpoint remote = socket.remote_endpoint(ec);
    std::string peer = ec ? std::string() : remote.address().to_string();
    // Evicted connections end within a slice; they no longer hold a place,
    // but their threads are bounded too.
    const auto holds_place = [](const Worker& w) { return !w.slot->evicted(); };
    const auto places = static_cast<std::size_t>(std::count_if(workers.begin(), workers.end(), holds_place));
    // A viewer past its key check takes none of its address's places; a
    // wrong key holds one until its refusal is due, connection or not.
    const auto address_place = [&](const Worker& w) {
      const ConnectionSlot::State state = w.slot->state();
      return w.peer == peer && (state == ConnectionSlot::State::Head || state == ConnectionSlot::State::Answering);
    };
    const std::size_t same_peer =
        static_cast<std::size_t>(std::count_if(workers.begin(), workers.end(), address_place)) +
        (inputs.keys ? inputs.keys->held(peer, std::chrono::steady_clock::now()) : 0);
    if (same_peer >= limits.per_address ||
        (places >= limits.connections && (workers.size() >= 2 * limits.connections || !evict_one(workers)))) {
      socket.close(ec);  // unanswered
      continue;
    }
    const NativeSocket native = static_cast<NativeSocket>(socket.release(ec));
    if (ec) continue;
    auto slot = std::make_shared<ConnectionSlot>();
    try {
      std::jthread thread = platform::spawn_named("remote-conn", [native, peer, inputs, slot] {
        struct Finished {
          std::atomic<bool>& flag;
          ~Finished() { flag.store(true); }
        } finished{slot->done};
        (void)handle_connection(native, peer, inputs, *slot);
      });
      workers.push_back({std::move(peer), std::move(slot), std::move(thread)});
    } catch (const std::system_error&) {
      close_native(native);  // no thread for it: dropped without an answer
    }
  }
  workers.clear();
  error_code ignored;
  acceptor.close(ignored);
}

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
          accept_loop(*acceptor, inputs, limits);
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
