/*
 * Serves one viewer over its WebSocket on the calling thread, from its entry in the shared client
 * table to the closing of the connection. Each pass reads for a bounded time, answers a text
 * message, sends the info message again when it is due, and then sends at most one picture. Other
 * threads meet the session only through RemoteShared, whose client table is touched here under
 * clients_mutex, while sends are made with that lock released.
 */
#include "remote/session.hpp"

#include <cstdint>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "remote/messages.hpp"
#include "util/log.hpp"

namespace tarnis::remote {
namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const std::shared_ptr<spdlog::logger> logger = util::logger("tarnis::remote");
  return logger;
}

class Session {
 public:
  Session(WsConnection& connection, RemoteShared& shared, const std::atomic<bool>& stop, const NowFn& now,
          SessionTiming timing)
      : connection_(connection), shared_(shared), stop_(stop), now_(now), timing_(timing) {}

  void run(std::string ip, std::string device) {
    id_ = shared_.next_id.fetch_add(1);
    const TimePoint start = clock();
    {
      std::lock_guard lock(shared_.clients_mutex);
      shared_.clients.insert_or_assign(id_, RemoteClient::registered(id_, std::move(ip), std::move(device), start));
      // The waker refers to the connection without owning it, so it has to leave the table before
      // the connection's lifetime ends; run erases it ahead of close().
      shared_.session_wakers.insert_or_assign(id_, [&connection = connection_] { connection.wake(); });
    }
    log()->debug("viewer {} joined", id_);
    last_heard_ = start;
    // The outcome of the first send does not matter: a dead link shows at
    // the first read. It is not cut short by the stop flag either, so that
    // a stop arriving just as it goes out cannot leave the connection
    // without its closing handshake; the send time-out still bounds it.
    (void)send_info(nullptr);

    while (!stop_.load()) {
      if (!pass()) break;
    }

    {
      std::lock_guard lock(shared_.clients_mutex);
      shared_.clients.erase(id_);
      shared_.session_wakers.erase(id_);
    }
    connection_.close();
    log()->debug("viewer {} left", id_);
  }

 private:
  TimePoint clock() const { return now_from(now_); }

  bool send_info(const std::atomic<bool>* stop) {
    // Read once, so the value sent is the value remembered: a switch flipped during the send still
    // differs from control_sent_ at the next pass.
    control_sent_ = shared_.allow_control.load();
    info_at_ = clock();
    return connection_.send_text(info_message(shared_.name(), control_sent_), timing_.send_timeout, stop).ok();
  }

  // One pass of the loop; false ends the session.
  bool pass() {
    bool binary = false;
    switch (connection_.read(timing_.read_pass, data_, binary)) {
      case WsConnection::ReadStatus::Closed: return false;
      case WsConnection::ReadStatus::Message:
        // Binary messages get no answer but still count as a sign of life.
        last_heard_ = clock();
        if (!binary) {
          std::optional<std::string> reply = handle_text(data_, shared_, id_, clock());
          if (reply && !connection_.send_text(*reply, timing_.send_timeout, &stop_)) return false;
        }
        break;
      case WsConnection::ReadStatus::Pending:
        // Looked at only when a read brought nothing, so the end may come a little late: with a
        // limit of 10 s and the last message at 3 s, the first empty read at 13 s or after ends
        // the session.
        if (clock() - last_heard_ >= timing_.idle_limit) {
          log()->debug("viewer {} silent too long", id_);
          return false;
        }
        break;
    }

    if (info_due(shared_.allow_control.load(), control_sent_, info_at_, clock()) && !send_info(&stop_)) return false;
    return send_frame();
  }

  bool send_frame() {
    FramePtr frame;
    {
      std::lock_guard lock(shared_.clients_mutex);
      auto entry = shared_.clients.find(id_);
      if (entry != shared_.clients.end()) frame = take_frame_to_send(entry->second, clock());
    }
    if (!frame) return true;

    // The age is stamped into a copy, outside the table's lock.
    out_.assign(frame->bytes.begin(), frame->bytes.end());
    const std::uint32_t age = frame_age_ms(frame->captured_at, clock());
    stamp_age(out_, age);
    // Lets go of the shared picture before a send that may last the whole time-out.
    frame.reset();
    if (!connection_.send_binary(out_, timing_.send_timeout, &stop_)) return false;

    std::lock_guard lock(shared_.clients_mutex);
    // Looked up afresh, since the lock was released during the send and the earlier iterator may
    // no longer hold.
    auto entry = shared_.clients.find(id_);
    if (entry != shared_.clients.end()) note_frame_sent(entry->second, age, clock());
    return true;
  }

  WsConnection& connection_;
  RemoteShared& shared_;
  const std::atomic<bool>& stop_;
  const NowFn& now_;
  SessionTiming timing_;
  std::uint64_t id_ = 0;
  bool control_sent_ = false;
  TimePoint info_at_{};
  TimePoint last_heard_{};
  std::string data_;
  std::vector<std::uint8_t> out_;
};

}  // namespace

util::Result<> run_session(WsConnection& connection, std::string ip, std::string device, RemoteShared& shared,
                           const std::atomic<bool>& stop, const NowFn& now, SessionTiming timing) {
  // Success is returned however the session ended, be it stop, silence or a failed send.
  Session(connection, shared, stop, now, timing).run(std::move(ip), std::move(device));
  return {};
}

}  // namespace tarnis::remote
