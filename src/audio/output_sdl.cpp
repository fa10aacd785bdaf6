// The output device through SDL2, and the block filler it calls.
//
// SDL's initialisation is not thread-safe: the shell initialises SDL itself
// before the session exists and quits it after the session is gone; in
// between, this thread alone initialises and quits SDL's audio part.

#include <SDL.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "audio/output.hpp"
#include "audio/player.hpp"
#include "i18n/i18n.hpp"
#include "util/log.hpp"

namespace tarnis::audio {

namespace {

// The frame loop of fill_output, with the writer known to the compiler for
// the three device formats, so a block costs a few hundred nanoseconds
// rather than one indirect call per sample.
template <typename Write>
std::uint64_t fill_frames(const float* music, std::uint64_t music_frames, std::uint64_t pos, float volume,
                          std::size_t channels, std::size_t frames, Write write) {
  for (std::size_t frame = 0; frame < frames; ++frame) {
    float left = 0.0f;
    float right = 0.0f;
    if (music && pos < music_frames) {
      left = music[2 * pos] * volume;
      right = music[2 * pos + 1] * volume;
      ++pos;
    }
    for (std::size_t j = 0; j < channels; ++j) write(frame * channels + j, (j & 1) ? right : left);
  }
  return pos;
}

template <typename Sample>
bool fill_as(SampleWriter writer, void* buffer, const float* music, std::uint64_t music_frames,
             std::uint64_t& pos, float volume, std::size_t channels, std::size_t frames) {
  if (writer != &write_sample<Sample>) return false;
  pos = fill_frames(music, music_frames, pos, volume, channels, frames,
                    [buffer](std::size_t i, float x) { write_sample<Sample>(buffer, i, x); });
  return true;
}

}  // namespace

void fill_output(PlaybackState& state, std::size_t channels, SampleWriter writer, void* buffer,
                 std::size_t frames) {
  const bool playing = state.playing.load();
  const float volume = state.volume();
  // Copying a shared pointer takes no allocation; the lock is held for
  // nothing else, and a busy lock means one silent block, never a wait.
  std::shared_ptr<const std::vector<float>> music;
  if (playing) {
    std::unique_lock lock(state.samples_mutex, std::try_to_lock);
    if (lock.owns_lock()) music = state.samples;
  }
  const float* data = music ? music->data() : nullptr;
  const std::uint64_t music_frames = music ? music->size() / 2 : 0;

  std::uint64_t start = state.frames_played.load();
  std::uint64_t pos = start;
  if (!fill_as<float>(writer, buffer, data, music_frames, pos, volume, channels, frames) &&
      !fill_as<std::int16_t>(writer, buffer, data, music_frames, pos, volume, channels, frames) &&
      !fill_as<std::uint16_t>(writer, buffer, data, music_frames, pos, volume, channels, frames)) {
    pos = fill_frames(data, music_frames, pos, volume, channels, frames,
                      [writer, buffer](std::size_t i, float x) { writer(buffer, i, x); });
  }
  // A seek, pause or load the player made meanwhile keeps its value.
  if (music) state.frames_played.compare_exchange_strong(start, pos);
}

namespace {

constexpr int kBlockFrames = 512;  // SDL's 4096 would move the show clock in 85 ms steps

struct CallbackContext {
  PlaybackState* state = nullptr;
  std::size_t channels = 1;
  std::size_t bytes_per_sample = 4;
  SampleWriter writer = nullptr;
};

void SDLCALL sdl_callback(void* userdata, Uint8* stream, int len) {
  const auto& ctx = *static_cast<const CallbackContext*>(userdata);
  const std::size_t bytes = len > 0 ? static_cast<std::size_t>(len) : 0;
  const std::size_t frame_bytes = ctx.channels * ctx.bytes_per_sample;
  const std::size_t frames = bytes / frame_bytes;
  fill_output(*ctx.state, ctx.channels, ctx.writer, stream, frames);
  if (frames * frame_bytes < bytes) std::memset(stream + frames * frame_bytes, 0, bytes - frames * frame_bytes);
}

bool is_s16(SDL_AudioFormat f) { return f == AUDIO_S16LSB || f == AUDIO_S16MSB; }
bool is_u16(SDL_AudioFormat f) { return f == AUDIO_U16LSB || f == AUDIO_U16MSB; }

std::string sdl_error() {
  const char* text = SDL_GetError();
  return text ? text : "";
}

// SDL's audio part for the life of this object. SDL keeps per-thread data
// (its error text) that it frees by itself only for threads it made.
struct SdlAudio {
  bool ok = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  ~SdlAudio() {
    if (ok) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    SDL_TLSCleanup();
  }
};

struct Device {
  SDL_AudioDeviceID id = 0;
  ~Device() {
    if (id != 0) SDL_CloseAudioDevice(id);
  }
};

}  // namespace

void output_thread(util::Sender<i18n::Deferred> reply, std::shared_ptr<PlaybackState> state) {
  // A send whose receiver is gone is of no interest.
  const auto send = [&reply](i18n::Deferred status) { (void)reply.send(std::move(status)); };
  const SdlAudio sdl;
  if (!sdl.ok || SDL_GetNumAudioDevices(0) == 0) {
    send(i18n::deferred(i18n::key("Không có loa / thiết bị phát tiếng")));
    return;
  }

  // The default device's own configuration where the driver can tell it;
  // dummy, disk and card-less ALSA cannot, and get 48 kHz stereo or
  // whatever the open turns that into.
  char* default_name = nullptr;
  SDL_AudioSpec default_spec{};
  const bool have_default = SDL_GetDefaultAudioInfo(&default_name, &default_spec, 0) == 0;
  std::string name = have_default && default_name && *default_name ? default_name : "";
  SDL_free(default_name);

  CallbackContext ctx;
  ctx.state = state.get();
  SDL_AudioSpec want{};
  want.freq = have_default && default_spec.freq > 0 ? default_spec.freq : 48000;
  want.channels = have_default && default_spec.channels > 0 ? default_spec.channels : 2;
  want.samples = kBlockFrames;
  want.callback = &sdl_callback;
  want.userdata = &ctx;
  int allowed_changes = 0;
  if (!have_default || default_spec.freq <= 0) allowed_changes |= SDL_AUDIO_ALLOW_FREQUENCY_CHANGE;
  if (!have_default || default_spec.channels == 0) allowed_changes |= SDL_AUDIO_ALLOW_CHANNELS_CHANGE;
  // 24- and 32-bit integer devices get float: SDL converts.
  if (have_default && is_s16(default_spec.format)) {
    want.format = AUDIO_S16SYS;
    ctx.writer = &write_sample<std::int16_t>;
    ctx.bytes_per_sample = 2;
  } else if (have_default && is_u16(default_spec.format)) {
    want.format = AUDIO_U16SYS;
    ctx.writer = &write_sample<std::uint16_t>;
    ctx.bytes_per_sample = 2;
  } else {
    want.format = AUDIO_F32SYS;
    ctx.writer = &write_sample<float>;
    ctx.bytes_per_sample = 4;
  }

  SDL_AudioSpec got{};
  Device device;
  device.id = SDL_OpenAudioDevice(nullptr, 0, &want, &got, allowed_changes);
  if (device.id == 0) {
    send(i18n::deferred(i18n::key("Không mở được loa: {e}"), i18n::arg("e", sdl_error())));
    return;
  }
  if (got.freq <= 0) {
    send(i18n::deferred(i18n::key("Thiết bị phát tiếng không sẵn sàng")));
    return;
  }
  // The device opens paused: the callback runs only after the unpause below.
  ctx.channels = got.channels == 0 ? 1 : got.channels;
  const auto rate = static_cast<std::uint32_t>(got.freq);
  state->rate.store(rate);

  SDL_PauseAudioDevice(device.id, 0);
  if (SDL_GetAudioDeviceStatus(device.id) != SDL_AUDIO_PLAYING) {
    send(i18n::deferred(i18n::key("Không phát được tiếng: {e}"), i18n::arg("e", sdl_error())));
    return;
  }
  state->stream_running.store(true);
  if (name.empty()) {
    send(i18n::deferred(i18n::key("Phát qua: loa mặc định ({rate} Hz)"), i18n::arg("rate", rate)));
  } else {
    send(i18n::deferred(i18n::key("Phát qua: {name} ({rate} Hz)"), i18n::arg("name", name), i18n::arg("rate", rate)));
  }

  // SDL reports no stream errors: a device that stops playing (unplugged,
  // lost by the driver) is the one sign, logged once.
  bool warned = false;
  while (!state->stop.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!warned && SDL_GetAudioDeviceStatus(device.id) != SDL_AUDIO_PLAYING) {
      warned = true;
      util::logger("tarnis::audio")->warn("audio: the output device stopped playing ({})", sdl_error());
    }
  }
}

}  // namespace tarnis::audio
