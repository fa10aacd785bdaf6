#pragma once
// One accepted connection of the phone viewer's server: the request head is
// peeked (left in the socket), then the connection either becomes a viewer
// session (a WebSocket upgrade of "/ws…" that presents the access key) or
// gets one plain answer (the page, the icon or "not found") and is closed.
//
// Every wait is bounded and sliced to at most 50 ms between looks at the
// server's stop flag, so dropping the server ends each connection quickly.
// The server reads no file for a request. The request's parts below are
// pure functions of the peeked bytes, since those bytes come from anyone on
// the network.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "i18n/i18n.hpp"
#include "remote/remote.hpp"
#include "util/result.hpp"

namespace tarnis::remote {

// What the server looks at in a request head.
struct RequestView {
  std::string path;    // second word of the first line; "/" when it has fewer words
  std::string device;  // device_name of the first User-Agent line; empty without one
  bool upgrade = false;  // the lower-cased head holds "upgrade: websocket"
};

// The view of `head`, read as UTF-8 (ill-formed bytes replaced).
RequestView request_view(std::string_view head);

// The path up to its first "?".
std::string_view route_path(std::string_view path);

// The value of the first query piece named `name` ("a=1&k=x"; a piece
// without "=" is a name with an empty value); nothing when no piece has that
// name or the path has no "?". No percent-decoding.
std::optional<std::string_view> first_query_value(std::string_view path, std::string_view name);

// Whether the path's first "k" equals `key` (compared in constant time).
bool key_accepted(std::string_view path, std::string_view key);

// A short label of the device from a User-Agent value: the first of iPad,
// iPhone, Android, Mac (Macintosh), Windows, Linux it names, else its first
// 24 characters, trimmed.
std::string device_name(std::string_view user_agent);

// The plain answers.
enum class PlainBody { Page, Icon, NotFound };
struct PlainAnswer {
  std::string_view status;
  std::string_view content_type;
  PlainBody body = PlainBody::NotFound;
};
PlainAnswer plain_answer(std::string_view path);

// The 404 answer's text, served in the interface language.
inline constexpr std::string_view kNotFoundText = i18n::key("Không có trang này");

// The head of a plain answer: status line and the four headers.
std::string response_head(std::string_view status, std::string_view content_type, std::size_t body_length);

// Slows key guessing from one address without ever making the right key
// wait. Every key is checked at once; a right one is served at once. A
// wrong one is refused after `refusal_pause`, or after kSlowPause once its
// address has sent kWrongKeys wrong keys within kWrongWindow, and each
// wrong key holds one of its address's places until its refusal, even when
// its connection is closed sooner (evicted, or dropped by the guesser once
// the missing answer told it the key was wrong). So one address has at most
// its per-address limit of keys in flight, each for seconds: a guesser gets
// a few keys a second, a phone sharing its address is served at once, and
// no waiting attempt reserves a turn ahead of another.
//
// Each call costs a hash look-up: records that can no longer slow or hold
// anything are swept at most once a second, and only while there are many.
// Past kRecordsCap addresses a new one is not recorded (its key is still
// refused after the plain pause; the server's places bound the rest).
class KeyGuard {
 public:
  static constexpr std::size_t kWrongKeys = 5;
  static constexpr std::chrono::seconds kWrongWindow{10};
  static constexpr std::chrono::seconds kSlowPause{5};
  static constexpr std::size_t kRecordsSwept = 4096;
  static constexpr std::size_t kRecordsCap = 16384;

  // Counts a wrong key from `address` checked at `now`; when its refusal
  // goes out: now + `refusal_pause`, or now + kSlowPause for a slowed
  // address.
  TimePoint note_wrong(const std::string& address, TimePoint now, std::chrono::milliseconds refusal_pause);
  // The wrong keys of `address` whose refusal is still due at `now`.
  std::size_t held(const std::string& address, TimePoint now);
  // Addresses on record.
  std::size_t records();

 private:
  struct Record {
    std::vector<TimePoint> wrong;      // checked within the last kWrongWindow, in order
    std::vector<TimePoint> refusals;   // when each held wrong key is refused, in order
  };
  void sweep(TimePoint now);
  std::mutex mutex_;
  std::unordered_map<std::string, Record> records_;
  std::optional<TimePoint> last_sweep_;
};

// A connection as its server's accept loop sees it once it has a thread:
// its whole request head has come (or its time is up). It may be evicted to
// make room for a new one only while it waits to be refused for a wrong key
// or, its answer sent, while it reads what the peer still sends before
// closing; while it reads its head, answers, or views, never. A viewer (its
// key passed) no longer counts against its address's limit.
class ConnectionSlot {
 public:
  // KeyCheck: the key was wrong and the refusal waits. Draining: a plain
  // answer went out whole.
  enum class State : std::uint8_t { Head, KeyCheck, Answering, Draining, Evicted, Viewing };

  ConnectionSlot() : last_heard_(Clock::now().time_since_epoch().count()) {}

  // The connection's side: moves from `from` to `to`; false when it was
  // evicted first (it then ends).
  bool advance(State from, State to) { return state_.compare_exchange_strong(from, to); }
  // The server's side: true when the connection was evictable; it then ends
  // at once if it waits in sleep_until, else within 50 ms.
  bool evict() {
    State s = state_.load();
    while (s == State::KeyCheck || s == State::Draining) {
      if (state_.compare_exchange_weak(s, State::Evicted)) {
        std::lock_guard lock(wake_mutex_);
        wake_.notify_all();
        return true;
      }
    }
    return false;
  }
  bool evicted() const { return state_.load() == State::Evicted; }
  State state() const { return state_.load(); }

  // The connection's side: sleeps until `until`, the eviction of this
  // connection or `stop` (looked at every 50 ms); whether it slept to the end.
  bool sleep_until(TimePoint until, const std::atomic<bool>& stop) {
    std::unique_lock lock(wake_mutex_);
    while (!evicted() && !stop.load()) {
      const TimePoint now = Clock::now();
      if (now >= until) return true;
      wake_.wait_until(lock, std::min(until, now + std::chrono::milliseconds(50)));
    }
    return false;
  }

  // The connection's side: `bytes` of its head have arrived so far.
  void heard(std::size_t bytes) {
    if (bytes > heard_bytes_.load()) {
      heard_bytes_.store(bytes);
      last_heard_.store(Clock::now().time_since_epoch().count());
    }
  }
  // Whether any byte arrived, and when the last new ones did (or when the
  // connection was accepted).
  bool heard_any() const { return heard_bytes_.load() != 0; }
  TimePoint last_heard() const { return TimePoint(Clock::duration(last_heard_.load())); }

  std::atomic<bool> done{false};  // the connection's thread has ended

 private:
  using Clock = std::chrono::steady_clock;
  std::atomic<State> state_{State::Head};
  std::atomic<std::size_t> heard_bytes_{0};
  std::atomic<Clock::rep> last_heard_;
  std::mutex wake_mutex_;
  std::condition_variable wake_;
};

// A connection with a thread as the eviction rule looks at it.
struct EvictionCandidate {
  std::string_view peer;
  ConnectionSlot::State state = ConnectionSlot::State::Head;
  TimePoint last_heard{};
};

// Which connection a server whose threads are all taken evicts for a new
// one, nothing when none may go. Only connections waiting to be refused or
// draining after their answer may go; of those, one of the address holding
// the most places, then the one idle longest.
std::optional<std::size_t> pick_eviction(std::span<const EvictionCandidate> connections);

// A connection still waiting for its whole request head, without a thread,
// as the rule below looks at it. `whole`: its head is whole (or its time is
// up) and it waits for a thread.
struct WaitingCandidate {
  std::string_view peer;
  TimePoint accepted{};
  bool whole = false;
};

// Which waiting connection is closed when a new one finds no room (among
// all, or among those of the new one's address); nothing for an empty
// list. One whose head is not whole before one whose head is; among those,
// one of the address holding the most waiting connections, then the
// oldest. A flood's connections are many from each of its addresses, so
// they evict each other before a phone's, however long its head takes.
std::optional<std::size_t> pick_waiting_eviction(std::span<const WaitingCandidate> waiting);

// What a connection shares with its server.
struct ConnectionInputs {
  std::shared_ptr<RemoteShared> shared;
  std::shared_ptr<const std::atomic<bool>> stop;
  std::string key;  // the access key; never logged
  std::shared_ptr<const std::vector<std::uint8_t>> icon_png;
  std::shared_ptr<KeyGuard> keys;  // the server's one; may be null (keys not slowed)
};

// Bounds of one connection's waits.
struct ConnectionTiming {
  // For the whole request head, however many pieces it comes in. The
  // server reads heads before a connection gets its thread and hands over
  // only what is left of this time.
  std::chrono::milliseconds head_timeout{5000};
  std::chrono::milliseconds write_timeout{5000};  // a plain answer, whole
  std::chrono::milliseconds refusal_pause{1000};  // before a refused key is closed
};

// A connected TCP socket's native handle (a file descriptor here, a SOCKET
// on Windows); the callee takes it over and closes it.
using NativeSocket = std::uintptr_t;

// An accepted connection with its own I/O context (defined in
// http_front.cpp; Asio stays there).
class TcpLink;

// Serves one connection to its end; `peer` is the peer's address without
// port; `slot` is where the server sees it and may evict it. Errors are the
// caller's to drop: nothing is logged or shown.
util::Result<> handle_connection(NativeSocket socket, std::string peer, const ConnectionInputs& inputs,
                                 ConnectionSlot& slot, ConnectionTiming timing = {});

// Writes the head and then `body`, each whole, within the link's write
// deadline.
util::Result<> write_response(TcpLink& link, std::string_view status, std::string_view content_type,
                              std::span<const std::uint8_t> body);

}  // namespace tarnis::remote
