/*
 * Keeps the place in one loaded song and controls its playback through state shared with the
 * output thread and the device callback. The position comes either from the shared frame count or
 * from a base position plus elapsed clock time, so pausing, seeking and installing write both and
 * either source can take over. Loading and unloading pause first, then pass the buffer through
 * install, which retires the old one. Play, pause, toggle and seek each try to free that retired
 * buffer before they act.
 */
#include "audio/player.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include "i18n/i18n.hpp"
#include "platform/thread.hpp"

namespace tarnis::audio {

namespace {

// x as a frame count: negative and not-a-number give 0, anything past the
// largest count gives the largest.
std::uint64_t saturating_frames(double x) {
  if (!(x > 0.0)) return 0;
  // The largest 64-bit count has no exact double, so the bound is 2^64 itself; casting a value
  // that large would be undefined.
  if (x >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(x);
}

}  // namespace

Player::Player(Clock clock, OutputBody output, std::chrono::milliseconds reply_wait)
    : clock_(std::move(clock)) {
  auto [reply_tx, reply_rx] = util::channel<i18n::Deferred>();
  try {
    thread_ = platform::spawn_named("audio-out", [output = std::move(output), reply = std::move(reply_tx),
                                              state = state_]() mutable {
      output(std::move(reply), std::move(state));
    });
  } catch (const std::system_error&) {
    // No thread means stream_running stays false, so the song can still run on the wall clock.
    status_ = i18n::deferred(i18n::key("Không khởi động được luồng âm thanh"));
    return;
  }
  if (auto reply = reply_rx.recv_for(reply_wait)) {
    status_ = std::move(*reply);
    return;
  }
  // A device can take longer than the wait to open (a Bluetooth speaker
  // waking up); keep listening so the status does not stay at "opening".
  status_ = i18n::deferred(i18n::key("Đang mở loa…"));
  pending_reply_.emplace(std::move(reply_rx));
}

Player::~Player() {
  // Must come before the join: the thread body waits for this flag, and the join would otherwise
  // not return.
  state_->stop.store(true);
  if (thread_.joinable()) thread_.join();
}

std::string Player::status() const {
  if (pending_reply_) {
    if (auto reply = pending_reply_->try_recv()) {
      status_ = std::move(*reply);
      pending_reply_.reset();
    } else if (pending_reply_->disconnected()) {
      pending_reply_.reset();  // the thread ended without a word
    }
  }
  return status_.shown();
}

double Player::rate() const {
  const std::uint32_t r = state_->rate.load();
  return r == 0 ? 1.0 : static_cast<double>(r);
}

double Player::duration() const { return static_cast<double>(total_frames_) / rate(); }

double Player::position_at(TimePoint now) const {
  if (state_->stream_running.load()) return static_cast<double>(state_->frames_played.load()) / rate();
  double p = base_pos_;
  if (started_ && now > *started_) p += std::chrono::duration<double>(now - *started_).count();
  return std::min(p, duration());
}

double Player::position() const { return position_at(clock_()); }

bool Player::is_playing() const { return state_->playing.load() && position() < duration(); }

void Player::pause_at(TimePoint now) {
  // Read before playing and started_ change, since the wall-clock position depends on started_.
  const double p = position_at(now);
  state_->playing.store(false);
  base_pos_ = p;
  started_.reset();
  state_->frames_played.store(saturating_frames(rate() * p));
}

void Player::pause() {
  drop_retired();
  pause_at(clock_());
}

void Player::play_at(TimePoint now) {
  if (total_frames_ == 0) return;
  if (position_at(now) >= duration() - 0.05) {
    state_->frames_played.store(0);
    base_pos_ = 0.0;
    // Moves the wall clock's start too; with the old one, the position read below would add the
    // time already played to the new base of 0.
    started_ = state_->playing.load() ? std::optional(now) : std::nullopt;
  }
  base_pos_ = position_at(now);
  started_ = now;
  state_->playing.store(true);
}

void Player::play() {
  drop_retired();
  play_at(clock_());
}

void Player::toggle() {
  drop_retired();
  // One clock reading serves both the test and the action, so they agree on the position.
  const TimePoint now = clock_();
  if (state_->playing.load() && position_at(now) < duration()) {
    pause_at(now);
  } else {
    play_at(now);
  }
}

void Player::seek(double t) {
  drop_retired();
  // fmax/fmin pass over not-a-number: a NaN target reads as 0.
  const double d = std::fmin(std::fmax(duration(), 0.0), std::fmax(t, 0.0));
  state_->frames_played.store(saturating_frames(rate() * d));
  started_ = state_->playing.load() ? std::optional(clock_()) : std::nullopt;
  base_pos_ = d;
}

void Player::set_volume(float v) {
  // v == v fails only for not-a-number, which std::clamp would pass through.
  const float clamped = std::clamp(v == v ? v : 0.0f, 0.0f, 1.5f);
  state_->volume_bits.store(std::bit_cast<std::uint32_t>(clamped));
}

void Player::load(const DecodedAudio& music) {
  pause();
  const std::uint32_t rate = state_->rate.load();
  DecodedAudio resampled = resample(music, rate);
  const std::uint64_t frames = resampled.samples.size() / 2;
  install(std::make_shared<const std::vector<float>>(std::move(resampled.samples)), frames);
  // Records the rate read before resampling, because the output thread may have changed the shared
  // one meanwhile.
  prepared_rate_ = rate;
}

void Player::load(std::shared_ptr<const DecodedAudio> music) {
  if (!music) {
    unload();
    return;
  }
  const std::uint32_t rate = state_->rate.load();
  if (rate != 0 && music->rate != 0 && music->rate != rate) {
    load(*music);
    return;
  }
  pause();
  const std::uint64_t frames = music->samples.size() / 2;
  // Aliasing: the buffer is the music's samples, kept alive by the music.
  const std::vector<float>* samples = &music->samples;
  install(std::shared_ptr<const std::vector<float>>(std::move(music), samples), frames);
  prepared_rate_ = rate;
}

void Player::unload() {
  pause();
  install(nullptr, 0);
  prepared_rate_ = 0;
}

void Player::install(std::shared_ptr<const std::vector<float>> samples, std::uint64_t frames) {
  total_frames_ = frames;
  {
    std::lock_guard lock(state_->samples_mutex);
    // The swap leaves the old buffer in the parameter, so nothing is freed while the lock is held.
    std::swap(state_->samples, samples);
  }
  if (samples) retired_ = std::move(samples);
  state_->frames_played.store(0);
  base_pos_ = 0.0;
  started_.reset();
  drop_retired();
}

void Player::drop_retired() {
  // Once the buffer is out of the shared state no one can take a new
  // reference to it, so a count of 1 means the callback is done with it.
  if (retired_ && retired_.use_count() == 1) retired_.reset();
}

std::optional<PcmI16> Player::pcm_i16(double t0, double t1) const {
  std::lock_guard lock(state_->samples_mutex);
  if (!state_->samples) return std::nullopt;
  const std::vector<float>& samples = *state_->samples;
  const double r = rate();
  const std::uint64_t n = samples.size() / 2;
  const std::uint64_t a = saturating_frames(std::fmax(t0, 0.0) * r);
  const std::uint64_t b = saturating_frames(std::fmax(t1, 0.0) * r);
  const std::uint64_t first = std::min(n, a);
  // Raising b to first keeps the unsigned difference below from wrapping when t1 < t0. For a 10 s
  // song at 48000 Hz, 9.5 to 11 s gives frames 456000 to 480000.
  const std::uint64_t end = std::min(std::max(b, first), n);
  PcmI16 out;
  out.rate = static_cast<std::uint32_t>(r);
  out.samples.reserve(static_cast<std::size_t>(2 * (end - first)));
  for (std::uint64_t i = 2 * first; i < 2 * end; ++i) out.samples.push_back(sample_to_i16(samples[i]));
  return out;
}

}  // namespace tarnis::audio
