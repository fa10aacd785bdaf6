// The output device's block filler, timed block by block as the device
// calls it: the worst block must stay far inside one 512-frame period
// (10.7 ms at 48 kHz), and no block may allocate.
//   build/bench/audio_out [blocks]
// The floor beside it is a plain copy of the same block.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <pthread.h>
#include <sched.h>

#include "audio/output.hpp"
#include "audio/player.hpp"
#include "support/alloc_counter.hpp"

int main(int argc, char** argv) {
  using namespace tarnis::audio;
  using Clock = std::chrono::steady_clock;
  const long blocks = argc > 1 ? std::atol(argv[1]) : 10000;
  constexpr std::size_t kFrames = 512;
  constexpr std::size_t kChannels = 2;

  // The device runs its callback on a real-time thread (SDL asks for a
  // time-critical priority); do the same where allowed, so the figure is
  // the filler's and not the scheduler's.
  sched_param priority{};
  priority.sched_priority = sched_get_priority_max(SCHED_FIFO);
  const bool realtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0;

  // A song long enough that every block plays music (4 min at 48 kHz).
  PlaybackState state;
  auto music = std::make_shared<std::vector<float>>(static_cast<std::size_t>(240 * 48000) * 2);
  for (std::size_t i = 0; i < music->size(); ++i) (*music)[i] = static_cast<float>(i % 2000) / 1000.0f - 1.0f;
  state.samples = music;
  state.playing = true;
  std::vector<float> device(kFrames * kChannels);
  std::vector<float> copy_source(kFrames * kChannels, 0.5f);

  std::vector<double> times_us(static_cast<std::size_t>(std::max(blocks, 1L)));
  double worst_copy_us = 0.0;
  const std::size_t allocations_before = tarnis::test::allocation_calls();
  for (long b = 0; b < blocks; ++b) {
    const auto t0 = Clock::now();
    fill_output(state, kChannels, &write_sample<float>, device.data(), kFrames);
    const auto t1 = Clock::now();
    std::memcpy(device.data(), copy_source.data(), device.size() * sizeof(float));
    asm volatile("" : : "r"(device.data()) : "memory");  // keep the copy
    const auto t2 = Clock::now();
    times_us[static_cast<std::size_t>(b)] = std::chrono::duration<double, std::micro>(t1 - t0).count();
    worst_copy_us = std::max(worst_copy_us, std::chrono::duration<double, std::micro>(t2 - t1).count());
  }
  const std::size_t allocations = tarnis::test::allocation_calls() - allocations_before;
  std::sort(times_us.begin(), times_us.end());
  const double worst_us = times_us.back();
  const double median_us = times_us[times_us.size() / 2];
  const double p999_us = times_us[times_us.size() * 999 / 1000];

  std::printf("target fill_output worst block: %.1f us (50 us) %s  [median %.2f us, 99.9th %.1f us; plain copy worst %.1f us; %ld blocks of %zu frames; %s]\n",
              worst_us, worst_us < 50.0 ? "met" : "missed", median_us, p999_us, worst_copy_us, blocks, kFrames,
              realtime ? "real-time priority" : "normal priority");
  std::printf("target fill_output allocations: %zu (0) %s\n", allocations, allocations == 0 ? "met" : "missed");
  return 0;
}
