// The per-connection work of the viewer server. Sockets are driven through
// the connection's own io_context with asynchronous operations whose waits
// are sliced, so a deadline and the server's stop flag bound every wait
// without socket options (Asio's blocking calls retry on EAGAIN, and a
// platform's receive time-out is not portable).

#include "remote/http_front.hpp"

#include <algorithm>
#include <array>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/asio/detail/socket_ops.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "i18n/i18n.hpp"
#include "remote/access_key.hpp"
#include "remote/page.hpp"
#include "remote/session.hpp"
#include "remote/ws_connection.hpp"
#include "util/text.hpp"

namespace tarnis::remote {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

namespace {

constexpr std::size_t kHeadMax = 4096;
constexpr std::chrono::milliseconds kPeekGap{10};
// The longest wait between two looks at the stop flag.
constexpr std::chrono::milliseconds kSlice{50};
// A handshake head may be longer than the 4096 bytes the routing looks at;
// the WebSocket layer refuses heads past 8 KiB anyway.
constexpr std::size_t kHandshakeHeadMax = 16 * 1024;
// After an answer: what is read and dropped before closing, so that an
// unread request body does not turn the close into a reset that can lose
// the answer.
constexpr std::size_t kDrainBytes = 64 * 1024;
constexpr std::chrono::milliseconds kDrainTime{500};
// For the WebSocket handshake of a head that is whole: it reads what is
// already here and writes a short answer, so it waits only while this
// thread is not run, as on a machine busy with a flood.
constexpr std::chrono::milliseconds kHandshakeTime{500};

constexpr std::string_view kHeadEnd = "\r\n\r\n";

bool is_ascii_space(char32_t cp) { return cp == U' ' || (cp >= U'\t' && cp <= U'\r'); }

// The second white-space-separated word of `line`.
std::optional<std::string> second_word(std::string_view line) {
  const std::vector<char32_t> cps = util::decode_utf8(line);
  std::size_t i = 0;
  for (int word = 0; word < 2; ++word) {
    while (i < cps.size() && (is_ascii_space(cps[i]) || util::is_white_space(cps[i]))) ++i;
    if (i == cps.size()) return std::nullopt;
    std::string out;
    while (i < cps.size() && !is_ascii_space(cps[i]) && !util::is_white_space(cps[i])) util::append_utf8(out, cps[i++]);
    if (word == 1) return out;
  }
  return std::nullopt;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

util::Error io_error(const error_code& ec) { return util::Error(ec.message()); }

// Sleeps until `until`, looking at `ended` at least every kSlice.
template <typename Ended>
void sleep_watching(Clock::time_point until, const Ended& ended) {
  while (!ended()) {
    const Clock::time_point now = Clock::now();
    if (now >= until) return;
    std::this_thread::sleep_for(std::min<Clock::duration>(until - now, kSlice));
  }
}

}  // namespace

RequestView request_view(std::string_view head) {
  const std::string text = util::to_valid_utf8(head);
  RequestView view{.path = std::string(1, '/'), .device = {}, .upgrade = false};
  bool first = true;
  bool agent_seen = false;
  std::string_view rest = text;
  for (;;) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      if (std::optional<std::string> path = second_word(line)) view.path = std::move(*path);
      first = false;
    }
    if (!agent_seen && line.size() >= 11 && (line.starts_with("User-Agent:") || line.starts_with("user-agent:"))) {
      view.device = device_name(line.substr(11));
      agent_seen = true;
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  view.upgrade = ascii_lower(text).find("upgrade: websocket") != std::string::npos;
  return view;
}

std::string_view route_path(std::string_view path) { return path.substr(0, path.find('?')); }

std::optional<std::string_view> first_query_value(std::string_view path, std::string_view name) {
  const std::size_t mark = path.find('?');
  if (mark == std::string_view::npos) return std::nullopt;
  std::string_view query = path.substr(mark + 1);
  for (;;) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    const std::size_t eq = piece.find('=');
    if (piece.substr(0, eq) == name) {
      return eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    }
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

bool key_accepted(std::string_view path, std::string_view key) {
  const std::optional<std::string_view> given = first_query_value(path, "k");
  return given && key_matches(*given, key);
}

std::string device_name(std::string_view user_agent) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kKnown{{
      {"iPad", "iPad"},
      {"iPhone", "iPhone"},
      {"Android", "Android"},
      {"Macintosh", "Mac"},
      {"Windows", "Windows"},
      {"Linux", "Linux"},
  }};
  const std::string valid = util::to_valid_utf8(user_agent);
  const std::string_view value = util::trim(valid);
  for (const auto& [word, label] : kKnown) {
    if (value.find(word) != std::string_view::npos) return std::string(label);
  }
  return util::utf8_prefix(value, 24);
}

PlainAnswer plain_answer(std::string_view path) {
  const std::string_view route = route_path(path);
  if (route == "/" || route == "/index.html") return {"200 OK", "text/html; charset=utf-8", PlainBody::Page};
  if (route == "/icon.png" || route == "/favicon.ico" || route == "/apple-touch-icon.png") {
    return {"200 OK", "image/png", PlainBody::Icon};
  }
  return {"404 Not Found", "text/plain; charset=utf-8", PlainBody::NotFound};
}

std::string response_head(std::string_view status, std::string_view content_type, std::size_t body_length) {
  std::string head = "HTTP/1.1 ";
  head += status;
  head += "\r\nContent-Type: ";
  head += content_type;
  head += "\r\nContent-Length: ";
  head += std::to_string(body_length);
  head += "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  return head;
}

void KeyGuard::sweep(TimePoint now) {
  std::erase_if(records_, [&](const auto& entry) {
    const Record& r = entry.second;
    return (r.wrong.empty() || now - r.wrong.back() >= kWrongWindow) && (r.refusals.empty() || r.refusals.back() <= now);
  });
  last_sweep_ = now;
}

TimePoint KeyGuard::note_wrong(const std::string& address, TimePoint now, std::chrono::milliseconds refusal_pause) {
  std::lock_guard lock(mutex_);
  // Only addresses that completed a TCP handshake get here, but a host may
  // hold many: records that can no longer slow or hold anything go, in one
  // sweep a second at most, so a flood of new addresses costs a look-up
  // each and not a scan each.
  if (records_.size() >= kRecordsSwept && (!last_sweep_ || now - *last_sweep_ >= std::chrono::seconds(1))) {
    sweep(now);
  }
  auto found = records_.find(address);
  if (found == records_.end()) {
    if (records_.size() >= kRecordsCap) return now + refusal_pause;
    found = records_.emplace(address, Record{}).first;
  }
  Record& r = found->second;
  const auto stale = std::find_if(r.wrong.begin(), r.wrong.end(), [&](TimePoint t) { return now - t < kWrongWindow; });
  r.wrong.erase(r.wrong.begin(), stale);
  const bool slowed = r.wrong.size() >= kWrongKeys;
  r.wrong.push_back(now);
  const auto due = std::find_if(r.refusals.begin(), r.refusals.end(), [&](TimePoint t) { return t > now; });
  r.refusals.erase(r.refusals.begin(), due);
  const TimePoint refusal = now + (slowed ? std::chrono::duration_cast<std::chrono::milliseconds>(kSlowPause)
                                          : refusal_pause);
  // Kept in order: a refusal is never earlier than one noted before it at
  // the same pause, and a slowed pause is never shorter than a plain one.
  r.refusals.insert(std::upper_bound(r.refusals.begin(), r.refusals.end(), refusal), refusal);
  return refusal;
}

std::size_t KeyGuard::held(const std::string& address, TimePoint now) {
  std::lock_guard lock(mutex_);
  const auto it = records_.find(address);
  if (it == records_.end()) return 0;
  const std::vector<TimePoint>& refusals = it->second.refusals;
  return static_cast<std::size_t>(refusals.end() - std::upper_bound(refusals.begin(), refusals.end(), now));
}

std::size_t KeyGuard::records() {
  std::lock_guard lock(mutex_);
  return records_.size();
}

namespace {

// How many of `items` each peer has, counted once: the rules below look at
// every candidate's address without a scan per candidate.
template <typename Item, typename Counts>
std::unordered_map<std::string_view, long> count_by_peer(std::span<const Item> items, Counts counts) {
  std::unordered_map<std::string_view, long> by_peer;
  by_peer.reserve(items.size());
  for (const Item& item : items) {
    if (counts(item)) ++by_peer[item.peer];
  }
  return by_peer;
}

}  // namespace

std::optional<std::size_t> pick_eviction(std::span<const EvictionCandidate> connections) {
  using State = ConnectionSlot::State;
  const auto evictable = [](const EvictionCandidate& c) {
    return c.state == State::KeyCheck || c.state == State::Draining;
  };
  const auto places = count_by_peer(connections, [](const EvictionCandidate& c) {
    return c.state != State::Evicted && c.state != State::Viewing;
  });
  // Lower ranks go first: the busier address, then the idle longest.
  using Rank = std::tuple<long, TimePoint>;
  std::optional<std::size_t> best;
  Rank best_rank{};
  for (std::size_t i = 0; i < connections.size(); ++i) {
    const EvictionCandidate& c = connections[i];
    if (!evictable(c)) continue;
    const Rank rank{-places.at(c.peer), c.last_heard};
    if (!best || rank < best_rank) {
      best = i;
      best_rank = rank;
    }
  }
  return best;
}

std::optional<std::size_t> pick_waiting_eviction(std::span<const WaitingCandidate> waiting) {
  const auto counts = count_by_peer(waiting, [](const WaitingCandidate&) { return true; });
  // Lower ranks go first: not whole, then whole; the busier address; the
  // oldest. Age comes after the address's share: a flood keeps its own
  // connections young, and would otherwise push out every head that takes
  // its time, a phone's on bad Wi-Fi first.
  using Rank = std::tuple<int, long, TimePoint>;
  std::optional<std::size_t> best;
  Rank best_rank{};
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    const WaitingCandidate& c = waiting[i];
    const Rank rank{c.whole ? 1 : 0, -counts.at(c.peer), c.accepted};
    if (!best || rank < best_rank) {
      best = i;
      best_rank = rank;
    }
  }
  return best;
}

class TcpLink {
 public:
  TcpLink(const std::atomic<bool>& stop, const ConnectionSlot& slot, ConnectionTiming timing)
      : stop_(stop), slot_(slot), timing_(timing) {}
  ~TcpLink() {
    error_code ignored;
    socket.close(ignored);
  }
  TcpLink(const TcpLink&) = delete;
  TcpLink& operator=(const TcpLink&) = delete;

  struct Outcome {
    error_code ec;
    std::size_t bytes = 0;
  };

  // Runs one asynchronous operation until it completes, `deadline` passes
  // or the stop flag turns true; a given-up operation closes the socket
  // (the connection is over) and its handler has run when this returns.
  template <typename Start>
  Outcome run(Start start, Clock::time_point deadline) {
    Outcome out;
    bool done = false;
    start([&out, &done](const error_code& ec, std::size_t bytes) {
      out.ec = ec;
      out.bytes = bytes;
      done = true;
    });
    if (io.stopped()) io.restart();
    io.poll();  // what is ready runs before the flag is looked at
    for (;;) {
      const Clock::time_point now = Clock::now();
      if (done || now >= deadline || ended()) break;
      if (io.stopped()) io.restart();
      io.run_one_until(std::min(deadline, now + kSlice));
    }
    if (!done) {
      const bool stopping = ended();
      error_code ignored;
      socket.cancel(ignored);
      socket.close(ignored);
      while (!done) {  // a closed socket's handlers are queued at once
        if (io.stopped()) io.restart();
        io.run_one_for(std::chrono::milliseconds(10));
      }
      out.ec = stopping ? asio::error::operation_aborted : asio::error::timed_out;
    }
    return out;
  }

  Outcome peek(std::span<char> into, Clock::time_point deadline) {
    return run(
        [&](auto handler) {
          socket.async_receive(asio::buffer(into.data(), into.size()), tcp::socket::message_peek, std::move(handler));
        },
        deadline);
  }

  // The server stops, or it evicted this connection.
  bool ended() const { return stop_.load() || slot_.evicted(); }
  const ConnectionTiming& timing() const { return timing_; }

  asio::io_context io{1};
  tcp::socket socket{io};

 private:
  const std::atomic<bool>& stop_;
  const ConnectionSlot& slot_;
  ConnectionTiming timing_;
};

util::Result<> write_response(TcpLink& link, std::string_view status, std::string_view content_type,
                              std::span<const std::uint8_t> body) {
  const std::string head = response_head(status, content_type, body.size());
  const std::array<asio::const_buffer, 2> pieces{asio::buffer(head), asio::buffer(body.data(), body.size())};
  const TcpLink::Outcome sent = link.run(
      [&](auto handler) { asio::async_write(link.socket, pieces, std::move(handler)); },
      Clock::now() + link.timing().write_timeout);
  if (sent.ec) return io_error(sent.ec);
  if (sent.bytes != head.size() + body.size()) return util::Error("failed to write whole buffer");
  return {};
}

namespace {

// The sending side is shut down and what the peer still sends is read and
// dropped for a while, so the answer is not lost to a reset.
void close_gracefully(TcpLink& link) {
  error_code ec;
  link.socket.shutdown(tcp::socket::shutdown_send, ec);
  if (ec) return;
  const Clock::time_point until = Clock::now() + kDrainTime;
  std::array<char, 4096> sink{};
  std::size_t dropped = 0;
  while (dropped < kDrainBytes && Clock::now() < until) {
    const TcpLink::Outcome got = link.run(
        [&](auto handler) { link.socket.async_read_some(asio::buffer(sink), std::move(handler)); }, until);
    if (got.ec || got.bytes == 0) return;
    dropped += got.bytes;
  }
}

bool holds_head_end(std::span<const char> bytes) {
  return std::string_view(bytes.data(), bytes.size()).find(kHeadEnd) != std::string_view::npos;
}

// Waits, peeking, until the whole head has arrived, up to `deadline`;
// whether it did.
bool wait_for_head_end(TcpLink& link, Clock::time_point deadline, ConnectionSlot& slot) {
  std::vector<char> head(kHandshakeHeadMax);
  while (Clock::now() < deadline && !link.ended()) {
    const TcpLink::Outcome got = link.peek(head, deadline);
    if (got.ec || got.bytes == 0) return false;
    slot.heard(got.bytes);
    if (got.bytes == head.size() || holds_head_end(std::span(head.data(), got.bytes))) return true;
    sleep_watching(std::min(deadline, Clock::now() + kPeekGap), [&] { return link.ended(); });
  }
  return false;
}

util::Result<> serve_websocket(TcpLink& link, std::string peer, const RequestView& view, bool head_whole,
                               Clock::time_point head_deadline, const ConnectionInputs& inputs,
                               ConnectionSlot& slot) {
  // The handshake reads the head itself; it is started only once the head
  // is whole, so that its own wait is short and this one watches the flag.
  if (!head_whole && !wait_for_head_end(link, head_deadline, slot)) return {};
  // The key is checked at once: only a wrong one waits, and only for its
  // own refusal.
  const bool passed = key_accepted(view.path, inputs.key);
  // A keyed viewer: from here on the server never evicts it.
  if (!slot.advance(ConnectionSlot::State::Head,
                    passed ? ConnectionSlot::State::Viewing : ConnectionSlot::State::KeyCheck)) {
    return {};
  }
  Clock::time_point refusal = Clock::now() + link.timing().refusal_pause;
  if (!passed && inputs.keys) refusal = inputs.keys->note_wrong(peer, Clock::now(), link.timing().refusal_pause);

  error_code ec;
  const auto native = link.socket.release(ec);
  if (ec) return {};
  auto ws = WsConnection::accept(static_cast<WsConnection::NativeSocket>(native), kHandshakeTime);
  if (!ws) return {};
  if (passed) return run_session(**ws, std::move(peer), view.device, *inputs.shared, *inputs.stop);
  // A refused key costs the peer a pause, which bounds how fast keys can be
  // tried. An evicted one ends at once, without the close frame's wait: its
  // thread is wanted.
  if (slot.sleep_until(refusal, *inputs.stop)) (*ws)->close_bad_key();
  return {};
}

}  // namespace

util::Result<> handle_connection(NativeSocket socket, std::string peer, const ConnectionInputs& inputs,
                                 ConnectionSlot& slot, ConnectionTiming timing) {
  const auto handle = static_cast<tcp::socket::native_handle_type>(socket);
  TcpLink link(*inputs.stop, slot, timing);
  error_code ec;
  link.socket.assign(tcp::v4(), handle, ec);
  if (ec) {
    asio::detail::socket_ops::state_type state = 0;
    error_code ignored;
    asio::detail::socket_ops::close(handle, state, true, ignored);
    return io_error(ec);
  }
  link.socket.set_option(tcp::no_delay(true), ec);
  if (ec) return io_error(ec);

  // Every peek shares one deadline: the whole head comes within it, in as
  // many pieces as it likes, or the connection goes on with what came.
  const Clock::time_point head_deadline = Clock::now() + timing.head_timeout;
  std::array<char, kHeadMax> head{};
  std::size_t peeked = 0;
  for (bool first = true;; first = false) {
    if (!first) {
      if (Clock::now() >= head_deadline) break;
      sleep_watching(std::min(head_deadline, Clock::now() + kPeekGap), [&] { return link.ended(); });
      if (link.ended()) return {};
    }
    const TcpLink::Outcome got = link.peek(head, head_deadline);
    if (got.ec == asio::error::eof) return {};
    if (got.ec == asio::error::timed_out && peeked != 0) break;  // served from what came
    if (got.ec) return io_error(got.ec);
    if (got.bytes == 0) return {};
    peeked = got.bytes;
    slot.heard(peeked);
    if (peeked == head.size() || holds_head_end(std::span(head.data(), peeked))) break;
  }
  const std::span<const char> bytes(head.data(), peeked);
  const RequestView view = request_view(std::string_view(bytes.data(), bytes.size()));

  if (view.path.starts_with("/ws") && view.upgrade) {
    return serve_websocket(link, std::move(peer), view, holds_head_end(bytes), head_deadline, inputs, slot);
  }
  if (!slot.advance(ConnectionSlot::State::Head, ConnectionSlot::State::Answering)) return {};

  // The head is consumed (it is already here, so this does not wait) and
  // its failure changes nothing: the answer goes out regardless.
  (void)link.run(
      [&](auto handler) { asio::async_read(link.socket, asio::buffer(head.data(), peeked), std::move(handler)); },
      Clock::now() + timing.head_timeout);

  const PlainAnswer answer = plain_answer(view.path);
  std::string page;
  std::span<const std::uint8_t> body;
  switch (answer.body) {
    case PlainBody::Page:
      page = localized_page(i18n::current_code());
      body = std::span(reinterpret_cast<const std::uint8_t*>(page.data()), page.size());
      break;
    case PlainBody::Icon:
      if (inputs.icon_png) body = *inputs.icon_png;
      break;
    case PlainBody::NotFound: {
      const std::string_view text = i18n::tr(kNotFoundText);
      body = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
      break;
    }
  }
  util::Result<> written = write_response(link, answer.status, answer.content_type, body);
  // The answer is out: what is left (reading the peer's rest before the
  // close) may give way to a new connection.
  if (written && slot.advance(ConnectionSlot::State::Answering, ConnectionSlot::State::Draining)) {
    close_gracefully(link);
  }
  return written;
}

}  // namespace tarnis::remote
