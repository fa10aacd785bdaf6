#pragma once
// The sound card side of the player: the "audio-out" thread that opens the
// default output, and the block filler the output device calls on its own
// real-time thread.
//
// The filler is plain code over a PlaybackState and a raw device buffer, so
// tests drive it block by block without any device. It must stay
// real-time safe: no allocation, no waiting (one try-lock per block), and
// every shared value is read once per block.
//
// How samples reach the device:
//   music buffer (interleaved stereo f32, already at the device rate)
//     -> x volume -> (L, R) per frame
//     -> channel j of a c-channel device gets R when j is odd, else L
//        (mono takes L; six channels read L R L R L R)
//     -> the writer of the device's sample format.
//
// The output library stays inside output_sdl.cpp: nothing here names it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "i18n/shown.hpp"
#include "util/channel.hpp"

namespace tarnis::audio {

struct PlaybackState;

// Stores one sample at `index` of a device buffer whose element type the
// writer knows.
using SampleWriter = void (*)(void* buffer, std::size_t index, float x);

// trunc(clamp(x, -1, 1) x 32767); not-a-number is silence.
inline std::int16_t sample_to_i16(float x) {
  if (!(x == x)) return 0;
  const float clamped = x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
  return static_cast<std::int16_t>(clamped * 32767.0f);
}

// The writers, one per device format: write_sample<std::int16_t> stores
// sample_to_i16(x); write_sample<std::uint16_t> the same value with its top
// bit flipped (offset binary); write_sample<float> x unchanged, unclamped.
template <typename Sample>
void write_sample(void* buffer, std::size_t index, float x);

template <>
inline void write_sample<std::int16_t>(void* buffer, std::size_t index, float x) {
  static_cast<std::int16_t*>(buffer)[index] = sample_to_i16(x);
}
template <>
inline void write_sample<std::uint16_t>(void* buffer, std::size_t index, float x) {
  const auto bits = static_cast<std::uint16_t>(sample_to_i16(x));
  static_cast<std::uint16_t*>(buffer)[index] = static_cast<std::uint16_t>(bits ^ 0x8000u);
}
template <>
inline void write_sample<float>(void* buffer, std::size_t index, float x) {
  static_cast<float*>(buffer)[index] = x;
}

// Fills one device block of `frames` frames of `channels` channels. While
// playing, copies the next frames of the music (silence past its end, or
// for the whole block when the buffer's lock is busy) and advances
// `frames_played` by compare-and-exchange, so a seek, pause or load the
// player made during the block keeps its value. Paused or empty: silence,
// position untouched.
void fill_output(PlaybackState& state, std::size_t channels, SampleWriter writer, void* buffer,
                 std::size_t frames);

// The body of the "audio-out" thread. Opens the default output device,
// stores its rate in `state`, starts it and sends one status (translated
// where it is shown) through `reply`; then waits, checking `stop` every 100 ms,
// and closes the device when it is set. A failure sends its status text
// and ends. This thread alone initialises and quits the output library's
// audio part. A reply whose receiver is gone is dropped.
void output_thread(util::Sender<i18n::Deferred> reply, std::shared_ptr<PlaybackState> state);

}  // namespace tarnis::audio
