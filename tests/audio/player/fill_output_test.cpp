// The device callback driven block by block, without a device.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "audio/output.hpp"
#include "audio/player.hpp"
#include "util/channel.hpp"

namespace tarnis::audio {
namespace {

// Music for the not-a-number case: it must come out as 0, while its neighbour 0.25 still gives
// 8191 (0.25 × 32767 = 8191.75, truncated).
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

enum class Format { S16, U16, F32 };

// The writer picked here fixes the sample width, so one_block must decode the buffer with the same
// Format.
SampleWriter writer_for(Format f) {
  switch (f) {
    case Format::S16: return &write_sample<std::int16_t>;
    case Format::U16: return &write_sample<std::uint16_t>;
    case Format::F32: return &write_sample<float>;
  }
  // Reached only by a value outside the enumerators, since the switch returns for each of them.
  return nullptr;
}

// One block from frame 0 of `music` (interleaved stereo) at volume 1, read
// back from the device buffer as numbers.
std::vector<double> one_block(Format format, std::size_t channels, std::vector<float> music, std::size_t frames) {
  PlaybackState state;
  state.samples = std::make_shared<const std::vector<float>>(std::move(music));
  // The volume is held as the bit pattern of a float, so it is set through bit_cast; assigning
  // 1.0f directly would convert it to the integer 1.
  state.volume_bits = std::bit_cast<std::uint32_t>(1.0f);
  state.playing = true;
  // Four bytes a sample fit the widest format; the 16-bit ones use the first half. The 0xAB filler
  // is no format's silence, so a sample the callback leaves unwritten shows up as a wrong number.
  std::vector<std::uint8_t> bytes(frames * channels * 4, 0xAB);
  fill_output(state, channels, writer_for(format), bytes.data(), frames);
  std::vector<double> out;
  for (std::size_t i = 0; i < frames * channels; ++i) {
    switch (format) {
      case Format::S16: { std::int16_t v; std::memcpy(&v, bytes.data() + 2 * i, 2); out.push_back(v); break; }
      case Format::U16: { std::uint16_t v; std::memcpy(&v, bytes.data() + 2 * i, 2); out.push_back(v); break; }
      case Format::F32: { float v; std::memcpy(&v, bytes.data() + 4 * i, 4); out.push_back(v); break; }
    }
  }
  return out;
}

TEST(FillOutput, WritersAndChannelLayout) {
  const struct {
    const char* name;
    Format format;
    std::size_t channels;
    std::vector<float> music;  // L, R, L, R ...
    std::vector<double> written;
  } cases[] = {
      {"s16 scales and truncates", Format::S16, 2, {0.5f, -0.5f, 0.99999f, -0.00001f}, {16383, -16383, 32766, 0}},
      {"s16 clamps", Format::S16, 2, {1.0f, -1.0f, 1.5f, -2.0f}, {32767, -32767, 32767, -32767}},
      {"s16 silences not-a-number", Format::S16, 2, {kNaN, 0.25f}, {0, 8191}},
      {"u16 is s16 with the top bit flipped", Format::U16, 2, {1.0f, -1.0f, 0.0f, 2.0f},
       {65535, 1, 32768, 65535}},
      {"f32 passes values unclamped", Format::F32, 2, {1.5f, -2.0f, 0.125f, -0.0625f}, {1.5, -2.0, 0.125, -0.0625}},
      {"mono takes the left channel", Format::F32, 1, {0.25f, -0.5f, 0.75f, -1.0f}, {0.25, 0.75}},
      {"six channels alternate left and right", Format::S16, 6, {1.0f, -1.0f},
       {32767, -32767, 32767, -32767, 32767, -32767}},
      {"past the end is silence", Format::U16, 1, {1.0f, 1.0f}, {65535, 32768}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // The block length follows from the expected samples: six values on six channels make one
    // frame, while the past-the-end case asks for two frames of a one-frame song, so the second
    // must be silence.
    EXPECT_EQ(one_block(tc.format, tc.channels, tc.music, tc.written.size() / tc.channels), tc.written);
  }
}

// A writer that plays the player seeking to frame 1 while the block is
// being written.
PlaybackState* g_seek_target = nullptr;
void write_while_seeking(void* buffer, std::size_t index, float x) {
  // Index 0 is the block's first sample, so the store lands after the callback has started and
  // before it finishes.
  if (index == 0) g_seek_target->frames_played.store(1);
  write_sample<float>(buffer, index, x);
}

TEST(FillOutput, PositionRules) {
  enum class During { Nothing, Seek, LockHeld };
  const struct {
    const char* name;
    bool playing;
    During during;
    std::uint64_t start;
    std::vector<float> left;  // what the block holds on its one channel
    std::uint64_t frames_played;
  } cases[] = {
      {"playing advances by the frames played", true, During::Nothing, 1, {0.1f, 0.2f, 0.3f}, 4},
      {"the end stops the count and plays silence", true, During::Nothing, 9, {0.9f, 0, 0}, 10},
      {"paused is silent and keeps the position", false, During::Nothing, 2, {0, 0, 0}, 2},
      {"a seek during the block wins over the advance", true, During::Seek, 5, {0.5f, 0.6f, 0.7f}, 1},
      {"a held buffer lock gives one silent block in place", true, During::LockHeld, 3, {0, 0, 0}, 3},
  };
  std::vector<float> music;
  // Left holds a tenth of the frame index, so an output value tells which frame it came from;
  // right is a constant -1 that must not reach the single channel.
  for (int i = 0; i < 10; ++i) music.insert(music.end(), {0.1f * static_cast<float>(i), -1.0f});
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    PlaybackState state;
    state.samples = std::make_shared<const std::vector<float>>(music);
    state.volume_bits = std::bit_cast<std::uint32_t>(1.0f);
    state.playing = tc.playing;
    state.frames_played = tc.start;
    // No case expects -7, so silence has to be written, not merely left alone.
    std::vector<float> out(tc.left.size(), -7.0f);
    SampleWriter writer = &write_sample<float>;
    if (tc.during == During::Seek) {
      g_seek_target = &state;
      writer = &write_while_seeking;
    }
    if (tc.during == During::LockHeld) {
      // The player holds the lock on the UI thread.
      auto [locked_tx, locked_rx] = util::channel<int>();
      auto [done_tx, done_rx] = util::channel<int>();
      // Declared after the channels, so it is joined before they and the state are destroyed.
      std::jthread holder([&state, locked = std::move(locked_tx), done = std::move(done_rx)]() mutable {
        std::lock_guard lock(state.samples_mutex);
        locked.send(1);
        done.recv();
      });
      // Blocks until the holder owns the mutex; without this wait the callback could run first and
      // play normally.
      locked_rx.recv();
      // The holder lets go only after the send below, so a callback that waited for the mutex
      // would hang here.
      fill_output(state, 1, writer, out.data(), out.size());
      done_tx.send(1);
    } else {
      fill_output(state, 1, writer, out.data(), out.size());
    }
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_FLOAT_EQ(out[i], tc.left[i]) << "frame " << i;
    // In the seek case, 5 plus three frames would be 8; the 1 stored mid-block must survive
    // instead.
    EXPECT_EQ(state.frames_played.load(), tc.frames_played);
  }
}

}  // namespace
}  // namespace tarnis::audio
