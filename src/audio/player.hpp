#pragma once
// The song player. Its position is the show clock: the per-frame show update
// reads Player::position to move the lights and fire the song's cues.
//
// Three parts share one PlaybackState:
//   - Player: every operation, on the UI thread only;
//   - the "audio-out" thread (output.hpp): opens the default output, reports
//     one status text, then waits until the player goes;
//   - fill_output (output.hpp): the device's real-time callback, copying
//     samples and advancing `frames_played`.
//
// The position has two sources. While the output runs it is frames played /
// rate (the sound the audience hears). Without an output device it is the
// wall clock since the last play, capped at the duration, so a show still
// runs in silence. The clock is a constructor parameter: tests step it.
//
// Times are seconds of the song (0 = its first sample); frames are stereo
// frames at the output rate.

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/decoded_audio.hpp"
#include "audio/output.hpp"
#include "util/channel.hpp"

namespace tarnis::audio {

// Shared by the player, the "audio-out" thread and the device callback.
struct PlaybackState {
  // Guards only the pointer `samples`: the callback copies it with one
  // try-lock per block; the player swaps it or copies samples out.
  std::mutex samples_mutex;
  // The music as interleaved stereo f32 at `rate`; never changed once
  // installed (a load installs a new buffer), so a block that still holds
  // the old one finishes with it.
  std::shared_ptr<const std::vector<float>> samples;

  std::atomic<std::uint64_t> frames_played{0};   // stereo frames at `rate`
  std::atomic<std::uint32_t> volume_bits{std::bit_cast<std::uint32_t>(0.8f)};  // f32 gain
  std::atomic<std::uint32_t> rate{48000};        // Hz; the device's once the output opened
  std::atomic<bool> playing{false};              // the user's play state
  std::atomic<bool> stop{false};                 // set when the player goes
  std::atomic<bool> stream_running{false};       // the output has started

  float volume() const { return std::bit_cast<float>(volume_bits.load()); }
};

// Samples copied out of the loaded music for the video export.
struct PcmI16 {
  std::vector<std::int16_t> samples;  // interleaved stereo
  std::uint32_t rate = 0;             // Hz: the output rate
};

class Player {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Clock = std::function<TimePoint()>;
  // The body of the "audio-out" thread: output_thread but in tests.
  using OutputBody = std::function<void(util::Sender<i18n::Deferred>, std::shared_ptr<PlaybackState>)>;

  static TimePoint monotonic_now() { return std::chrono::steady_clock::now(); }

  // Starts the "audio-out" thread and waits up to `reply_wait` for its
  // status. Without a reply by then the status reads "Đang mở loa…" and a
  // later reply still replaces it (see status()).
  explicit Player(Clock clock = &Player::monotonic_now, OutputBody output = &output_thread,
                  std::chrono::milliseconds reply_wait = std::chrono::seconds(3));
  // Stops the "audio-out" thread and waits for it; it closes the device
  // first.
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Installs `music`, resampled to the output rate, paused at 0.
  void load(const DecodedAudio& music);
  // The same for music a worker already resampled to output_rate(): then
  // installed as it is, without a copy (a long song is gigabytes). Music at
  // another rate is resampled here.
  void load(std::shared_ptr<const DecodedAudio> music);
  // The output rate in Hz: the device's once the output opened.
  std::uint32_t output_rate() const { return state_->rate.load(); }
  // The rate the loaded music was prepared for; 0 when nothing is loaded. It
  // differs from output_rate() when the device reported its rate after the
  // song was loaded: the song then needs preparing again.
  std::uint32_t prepared_rate() const { return prepared_rate_; }
  // Nothing when empty. From the start again when within 50 ms of the end.
  void play();
  void pause();
  // Pauses while playing before the end; otherwise plays (so a song that
  // ran out starts again).
  void toggle();
  // To t clamped to [0, duration]; the play state stays.
  void seek(double t);
  double position() const;
  double duration() const;
  // Playing and not yet at the end.
  bool is_playing() const;
  // Clamped to [0, 1.5]; not-a-number is 0.
  void set_volume(float v);
  float volume() const { return state_->volume(); }
  // Drops the music; paused at 0.
  void unload();
  // The samples of [t0, t1) seconds as 16-bit, with the output rate; an
  // empty list when t1 <= t0; nothing when no music is loaded.
  std::optional<PcmI16> pcm_i16(double t0, double t1) const;
  // The output's status line in the current language; takes a reply that
  // came after the constructor stopped waiting.
  std::string status() const;

 private:
  double rate() const;
  double position_at(TimePoint now) const;
  void pause_at(TimePoint now);
  void play_at(TimePoint now);
  // Swaps the buffer under the lock.
  void install(std::shared_ptr<const std::vector<float>> samples, std::uint64_t frames);
  // Frees a replaced buffer here, on the UI thread, once the device callback
  // no longer holds it, so the real-time thread rarely frees one.
  void drop_retired();

  Clock clock_;
  std::shared_ptr<PlaybackState> state_ = std::make_shared<PlaybackState>();
  mutable std::optional<util::Receiver<i18n::Deferred>> pending_reply_;
  mutable i18n::Deferred status_;
  double base_pos_ = 0.0;              // seconds at the last play, pause, seek, load or unload
  std::optional<TimePoint> started_;   // the last play; none while paused
  std::uint64_t total_frames_ = 0;     // of the loaded music; 0 when empty
  std::uint32_t prepared_rate_ = 0;    // of the loaded music; 0 when empty
  std::shared_ptr<const std::vector<float>> retired_;  // replaced buffer the callback may still hold
  std::jthread thread_;                // "audio-out"
};

}  // namespace tarnis::audio
