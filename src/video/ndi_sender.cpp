#include "video/ndi_sender.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <map>
#include <string>
#include <system_error>
#include <utility>

#include "i18n/i18n.hpp"
#include "util/channel.hpp"
#include "util/text.hpp"
#include "video/ndi_abi.hpp"

namespace tarnis::video::ndi_out {

using Clock = std::chrono::steady_clock;

struct Mailbox {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<OutFrame> frame;
  bool closed = false;
};

namespace {

constexpr std::chrono::milliseconds kFrameWait{250};
constexpr std::chrono::seconds kPollEvery{1};
constexpr std::chrono::seconds kRateWindow{1};

// What the thread takes from the hand-over: a frame, nothing yet, or the end.
struct Taken {
  std::optional<OutFrame> frame;
  bool closed = false;
};

// The owner's side of stopping: the thread's wait for a frame ends at once.
void close_mailbox(Mailbox& box) {
  {
    std::lock_guard lock(box.mutex);
    box.closed = true;
    box.frame.reset();
  }
  box.ready.notify_all();
}

Taken take(Mailbox& box, std::chrono::milliseconds wait) {
  std::unique_lock lock(box.mutex);
  box.ready.wait_for(lock, wait, [&] { return box.frame.has_value() || box.closed; });
  if (box.closed) return {std::nullopt, true};
  Taken out{std::move(box.frame), false};
  box.frame.reset();
  return out;
}

// The names our own senders hold on the network. Outputs are restarted
// together (an output removed or renamed), and a dropped sender whose
// thread is still in the runtime goes on to the reaper: its thread may still
// hold the name when the new sender of that name starts, and the runtime
// would then publish the new one as "NAME 2". A starting sender therefore
// waits a moment for an earlier sender of ours with its name that is
// stopping to let go (a live one is another output of the same name, which
// does get " 2"). Never destroyed: threads the reaper still holds at the
// program's end use it.
class NameClaims {
 public:
  static NameClaims& instance() {
    static NameClaims* claims = new NameClaims;
    return *claims;
  }
  void claim(const std::string& name, const StopFlag& stop, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    released_.wait_for(lock, wait, [&] {
      const auto [first, last] = held_.equal_range(name);
      return std::none_of(first, last, [](const auto& entry) { return entry.second->load(); });
    });
    held_.emplace(name, stop);
  }
  void release(const std::string& name, const StopFlag& stop) {
    {
      const std::lock_guard lock(mutex_);
      const auto [first, last] = held_.equal_range(name);
      const auto at = std::find_if(first, last, [&](const auto& entry) { return entry.second == stop; });
      if (at != last) held_.erase(at);
    }
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  std::multimap<std::string, StopFlag> held_;
};

constexpr std::chrono::seconds kNameHandOver{2};

std::uint32_t saturate_u32(std::int64_t v) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<std::uint32_t>::max()));
}

void run_sender(const std::shared_ptr<const ndi::NdiLib>& lib, const std::string& name, SenderStats& stats,
                const StopFlag& stop, Mailbox& box, util::Sender<util::Result<void>> reply, float rate) {
  const ndi::EntryPoints& api = lib->api();
  NameClaims::instance().claim(name, stop, kNameHandOver);
  struct Release {
    const std::string& name;
    const StopFlag& stop;
    ~Release() { NameClaims::instance().release(name, stop); }
  } release{name, stop};
  ndi::abi::SendCreate settings{name.c_str(), nullptr, false, false};
  void* instance = api.send_create(&settings);
  if (instance == nullptr) {
    // Another sender of this name on the network: the runtime refuses it,
    // and the picture goes out under the name with " 2".
    const std::string second = util::to_valid_utf8(name) + " 2";
    settings.name = second.c_str();
    instance = api.send_create(&settings);
  }
  if (instance == nullptr) {
    reply.send(util::Error(std::string(i18n::tr("NDI: không tạo được nguồn gửi"))));
    return;
  }
  reply.send(util::Result<void>());
  { auto done = std::move(reply); }  // the owner stops waiting at once

  const auto [rate_n, rate_d] = send_rate(rate);
  auto last_poll = Clock::now() - std::chrono::seconds(5);
  auto window_start = Clock::now();
  std::uint64_t window_sent = 0;
  auto poll_when_due = [&] {
    const auto now = Clock::now();
    if (now - last_poll < kPollEvery) return;
    last_poll = now;
    if (api.send_get_no_connections == nullptr) return;
    stats.connections.store(saturate_u32(api.send_get_no_connections(instance, 0)), std::memory_order_relaxed);
  };

  while (!stop->load()) {
    Taken taken = take(box, kFrameWait);
    if (taken.closed) break;
    if (!taken.frame) {
      poll_when_due();
      continue;
    }
    const OutFrame& frame = *taken.frame;
    const std::uint64_t need = std::uint64_t{frame.width} * frame.height * 4;
    if (frame.width == 0 || frame.height == 0 || frame.pixels.size() < need ||
        frame.width > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max() / 4) ||
        frame.height > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
      stats.dropped.fetch_add(1);
      continue;
    }
    ndi::abi::VideoFrameV2 video{};
    video.xres = static_cast<std::int32_t>(frame.width);
    video.yres = static_cast<std::int32_t>(frame.height);
    video.fourcc = ndi::abi::kFourccRgbx;  // receivers are told not to read the alpha byte
    video.frame_rate_n = rate_n;
    video.frame_rate_d = rate_d;
    video.picture_aspect_ratio = static_cast<float>(frame.width) / static_cast<float>(frame.height);
    video.frame_format_type = ndi::abi::kFrameFormatProgressive;
    video.timecode = ndi::abi::kTimecodeSynthesize;
    // The runtime takes a writable pointer but does not write through it.
    video.data = const_cast<std::uint8_t*>(frame.pixels.data());
    video.line_stride_in_bytes = static_cast<std::int32_t>(frame.width * 4);
    video.metadata = nullptr;
    video.timestamp = 0;
    const auto before = Clock::now();
    api.send_send_video_v2(instance, &video);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - before);
    stats.send_us.store(saturate_u32(took.count()), std::memory_order_relaxed);
    stats.sent.fetch_add(1);
    ++window_sent;
    const auto now = Clock::now();
    if (now - window_start >= kRateWindow) {
      const double seconds = std::chrono::duration<double>(now - window_start).count();
      stats.fps_x100.store(saturate_u32(static_cast<std::int64_t>(static_cast<double>(window_sent) / seconds * 100.0)),
                           std::memory_order_relaxed);
      window_start = now;
      window_sent = 0;
    }
    poll_when_due();
  }
  api.send_destroy(instance);
}

}  // namespace

std::pair<std::int32_t, std::int32_t> send_rate(float rate) {
  // A rate that is not a number asks for nothing sensible: the slowest.
  const float r = std::isnan(rate) ? 1.0f : std::clamp(rate, 1.0f, 240.0f);
  if (std::fabs(r - 23.976f) < 0.01f) return {24000, 1001};
  if (std::fabs(r - 29.97f) < 0.01f) return {30000, 1001};
  if (std::fabs(r - 59.94f) < 0.01f) return {60000, 1001};
  return {std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(r))), 1};
}

util::Result<NdiSender> NdiSender::start(std::shared_ptr<const ndi::NdiLib> lib, std::string name, float rate,
                                         std::chrono::milliseconds reply_wait) {
  if (!lib || !lib->can_send()) {
    return util::Error(std::string(i18n::tr("Thư viện NDI này không gửi được (bản quá cũ)")));
  }
  auto box = std::make_shared<Mailbox>();
  auto stats = std::make_shared<SenderStats>();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::string published = name;
  std::replace(published.begin(), published.end(), '\0', ' ');
  auto [reply_tx, reply_rx] = util::channel<util::Result<void>>();
  platform::Worker worker;
  try {
    worker = platform::Worker(
        "ndi-send", stop,
        [lib = std::move(lib), published, stats, stop, box, reply = std::move(reply_tx), rate]() mutable {
          run_sender(lib, published, *stats, stop, *box, std::move(reply), rate);
        },
        [box] { close_mailbox(*box); });
  } catch (const std::system_error& e) {
    return util::Error(e.code().message());
  }
  NdiSender sender(std::move(name), std::move(box), std::move(stats), std::move(worker));
  std::optional<util::Result<void>> answer = reply_rx.recv_for(reply_wait);
  if (!answer) {
    // The dropped sender tells the thread to stop; the reaper joins it as
    // soon as the runtime lets it go.
    return util::Error(std::string(i18n::tr("NDI không trả lời khi tạo nguồn gửi")));
  }
  if (!answer->ok()) return std::move(*answer).error();
  return sender;
}

NdiSender& NdiSender::operator=(NdiSender&& other) noexcept {
  if (this != &other) {
    // This sender's thread is stopped and joined before the other's is taken.
    worker_ = std::move(other.worker_);
    name_ = std::move(other.name_);
    mailbox_ = std::move(other.mailbox_);
    stats_ = std::move(other.stats_);
  }
  return *this;
}

NdiSender::~NdiSender() { worker_.finish(); }

void NdiSender::offer(OutFrame frame) {
  std::optional<OutFrame> replaced;
  {
    std::lock_guard lock(mailbox_->mutex);
    if (mailbox_->closed) return;
    replaced = std::exchange(mailbox_->frame, std::move(frame));
  }
  // The replaced pixels are freed here, outside the lock.
  if (replaced) stats_->dropped.fetch_add(1);
  mailbox_->ready.notify_one();
}

bool NdiSender::waiting() const {
  std::lock_guard lock(mailbox_->mutex);
  return mailbox_->frame.has_value();
}

}  // namespace tarnis::video::ndi_out
