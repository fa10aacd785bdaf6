#include "song/analyze.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <utility>

namespace tarnis::song {

namespace {

constexpr std::size_t kWindow = 1024;  // samples per spectrum
constexpr std::size_t kHop = 128;      // samples between spectra
constexpr std::size_t kBins = kWindow / 2;

// Decoded samples beyond this are not music: a float file can carry
// anything, and squares of such values would overflow into infinities
// whose differences poison every later step with NaN.
constexpr float kSampleLimit = 1.0e9f;

// One mono sample per `d` decoded frames, the mean of both channels.
std::vector<float> mono_decimated(const audio::DecodedAudio& music, std::uint32_t d) {
  const std::size_t n = static_cast<std::size_t>(music.frames() / d);
  std::vector<float> mono(n);
  const auto divisor = static_cast<float>(2 * d);
  const float* s = music.samples.data();
  for (std::size_t j = 0; j < n; ++j) {
    float sum = 0.0f;
    for (std::uint32_t f = 0; f < d; ++f, s += 2) sum += s[0] + s[1];
    float x = sum / divisor;
    if (!std::isfinite(x)) x = 0.0f;
    mono[j] = std::clamp(x, -kSampleLimit, kSampleLimit);
  }
  return mono;
}

// A 1024-point complex FFT in place, radix 2: bit-reversal reordering, then
// butterflies with the twiddle e^(-2*pi*i/len) for len = 2, 4, ... 1024.
// The twiddles of each stage are the running products of that stage's
// rotation, worked out once and kept, so the butterflies of a stage do not
// wait on each other.
class Fft {
 public:
  Fft() {
    for (std::size_t i = 1, j = 0; i < kWindow; ++i) {
      std::size_t bit = kWindow >> 1;
      for (; (j & bit) != 0; bit >>= 1) j ^= bit;
      j ^= bit;
      if (i < j) swaps_.push_back({static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(j)});
    }
    // Stage len's len / 2 twiddles start at len / 2 - 1.
    twiddle_re_.reserve(kWindow - 1);
    twiddle_im_.reserve(kWindow - 1);
    for (std::size_t len = 2; len <= kWindow; len <<= 1) {
      const double angle = -2.0 * std::numbers::pi / static_cast<double>(len);
      const auto step_re = static_cast<float>(std::cos(angle));
      const auto step_im = static_cast<float>(std::sin(angle));
      float w_re = 1.0f;
      float w_im = 0.0f;
      for (std::size_t j = 0; j < len / 2; ++j) {
        twiddle_re_.push_back(w_re);
        twiddle_im_.push_back(w_im);
        const float next_re = w_re * step_re - w_im * step_im;
        w_im = w_re * step_im + w_im * step_re;
        w_re = next_re;
      }
    }
  }

  void operator()(float* re, float* im) const {
    for (const auto& [i, j] : swaps_) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
    for (std::size_t len = 2; len <= kWindow; len <<= 1) {
      const std::size_t half = len / 2;
      const float* w_re = twiddle_re_.data() + (half - 1);
      const float* w_im = twiddle_im_.data() + (half - 1);
      for (std::size_t start = 0; start < kWindow; start += len) {
        float* a_re = re + start;
        float* a_im = im + start;
        float* b_re = a_re + half;
        float* b_im = a_im + half;
        for (std::size_t j = 0; j < half; ++j) {
          const float v_re = b_re[j] * w_re[j] - b_im[j] * w_im[j];
          const float v_im = b_re[j] * w_im[j] + b_im[j] * w_re[j];
          b_re[j] = a_re[j] - v_re;
          b_im[j] = a_im[j] - v_im;
          a_re[j] += v_re;
          a_im[j] += v_im;
        }
      }
    }
  }

 private:
  struct Swap {
    std::uint16_t i, j;
  };
  std::vector<Swap> swaps_;
  std::vector<float> twiddle_re_;
  std::vector<float> twiddle_im_;
};

// A list read at a fractional frame position, linearly between its
// neighbours; nothing past its last pair.
float at_fraction(std::span<const float> list, float x) {
  const float fl = std::floor(x);
  const auto i = static_cast<std::size_t>(fl);
  if (i + 1 >= list.size()) return 0.0f;
  const float f = x - fl;
  return list[i] * (1.0f - f) + list[i + 1] * f;
}

struct Onsets {
  std::vector<float> flux;      // per frame: summed rises of log magnitude
  std::vector<float> bass;      // the same over the bass bins only
  std::vector<float> loudness;  // per frame: RMS of the raw samples
};

Onsets spectral_flux(std::span<const float> mono, std::size_t frames, float sr) {
  const auto bass_limit = static_cast<std::size_t>(std::ceil(150.0f * static_cast<float>(kWindow) / sr));

  std::vector<float> window(kWindow);
  for (std::size_t i = 0; i < kWindow; ++i) {
    window[i] = 0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * static_cast<float>(i) /
                                       static_cast<float>(kWindow));
  }
  std::vector<float> re(kWindow);
  std::vector<float> im(kWindow);
  std::vector<float> previous(kBins, 0.0f);  // the first frame rises from silence
  const Fft fft;

  Onsets out;
  out.flux.resize(frames);
  out.bass.resize(frames);
  out.loudness.resize(frames);
  for (std::size_t fr = 0; fr < frames; ++fr) {
    const float* x = mono.data() + fr * kHop;
    float squares = 0.0f;
    for (std::size_t i = 0; i < kWindow; ++i) {
      squares += x[i] * x[i];
      re[i] = x[i] * window[i];
      im[i] = 0.0f;
    }
    out.loudness[fr] = std::sqrt(squares / static_cast<float>(kWindow));

    fft(re.data(), im.data());

    float flux = 0.0f;
    float bass = 0.0f;
    for (std::size_t k = 1; k < kBins; ++k) {
      const float m = std::log(1.0f + 100.0f * std::sqrt(re[k] * re[k] + im[k] * im[k]));
      const float rise = std::max(0.0f, m - previous[k]);
      flux += rise;
      if (k <= bass_limit) bass += rise;
      previous[k] = m;
    }
    out.flux[fr] = flux;
    out.bass[fr] = bass;
  }
  return out;
}

float mean_or_tiny(std::span<const float> list) {
  float sum = 0.0f;
  for (float v : list) sum += v;
  const float mean = sum / static_cast<float>(list.size());
  return mean > 1e-9f ? mean : 1e-9f;
}

// Onset strength with its local mean (half a second each side) removed,
// negative values cut.
std::vector<float> onset_strength(const Onsets& on, float fps) {
  const std::size_t frames = on.flux.size();
  const float mf = mean_or_tiny(on.flux);
  const float mb = mean_or_tiny(on.bass);
  std::vector<float> c(frames);
  for (std::size_t i = 0; i < frames; ++i) c[i] = on.flux[i] / mf + 2.0f * on.bass[i] / mb;

  std::vector<double> running(frames + 1, 0.0);
  for (std::size_t i = 0; i < frames; ++i) running[i + 1] = running[i] + static_cast<double>(c[i]);
  const auto h = static_cast<std::size_t>(0.5f * fps);
  for (std::size_t i = 0; i < frames; ++i) {
    const std::size_t lo = i - std::min(h, i);
    const std::size_t hi = std::min(frames, i + h + 1);
    const double mean = (running[hi] - running[lo]) / static_cast<double>(hi - lo);
    c[i] = static_cast<float>(std::max(0.0, static_cast<double>(c[i]) - mean));
  }
  return c;
}

// The beat period whose autocorrelation, weighted towards 120 BPM (a
// Gaussian of 0.9 octave), is strongest; ties keep the faster tempo.
float tempo_estimate(std::span<const float> c, float fps) {
  const std::size_t frames = c.size();
  const detail::LagRange lags = detail::lag_range(fps, frames);
  float estimate = 120.0f;
  float best = 0.0f;
  for (std::size_t lag = lags.min; lag <= lags.max; ++lag) {
    float a = 0.0f;
    for (std::size_t i = 0; i + lag < frames; ++i) a += c[i] * c[i + lag];
    a /= static_cast<float>(frames - lag);
    const float bpm = 60.0f * fps / static_cast<float>(lag);
    const float octaves = std::log2(bpm / 120.0f) / 0.9f;
    const float score = std::exp(-0.5f * octaves * octaves) * a;
    if (score > best) {
      best = score;
      estimate = bpm;
    }
  }
  return best > 0.0f ? detail::fold_octaves(estimate) : 120.0f;
}

struct Beat {
  float bpm = 120.0f;
  float phase = 0.0f;  // onset frames to the first beat
};

// The tempo within 1.5 BPM of the estimate, and the beat phase, whose comb
// of beat positions collects the most onset strength.
Beat comb_search(std::span<const float> c, float fps, float estimate) {
  const auto frames = static_cast<float>(c.size());
  Beat best_beat{estimate, 0.0f};
  float best = 0.0f;
  for (float t = estimate - 1.5f; t <= estimate + 1.5f; t += 0.02f) {
    const float p = 60.0f * fps / t;
    const std::size_t phases = std::max<std::size_t>(1, static_cast<std::size_t>(2.0f * p));
    for (std::size_t j = 0; j < phases; ++j) {
      const float phase = 0.5f * static_cast<float>(j);
      float sum = 0.0f;
      for (std::size_t k = 0;; ++k) {
        const float x = phase + static_cast<float>(k) * p;
        if (!(x < frames)) break;
        sum += at_fraction(c, x);
      }
      if (sum > best) {
        best = sum;
        best_beat = {t, phase};
      }
    }
  }
  return best_beat;
}

// 0..3: which beat of the bar carries the most bass onset.
std::size_t downbeat_index(std::span<const float> bass, float fps, float bpm, float phase) {
  const float period = 60.0f * fps / bpm;
  const auto frames = static_cast<float>(bass.size());
  std::array<float, 4> acc{};
  for (std::size_t k = 0;; ++k) {
    const float x = phase + static_cast<float>(k) * period;
    if (!(x < frames)) break;
    acc[k % 4] += at_fraction(bass, x);
  }
  std::size_t q = 0;
  for (std::size_t i = 1; i < 4; ++i) {
    if (acc[i] >= acc[q]) q = i;  // the last of equal maxima
  }
  return q;
}

// Mean loudness per chunk of about a quarter second, spread over 0..1
// between its 8th and 97th percentiles so a few peaks or silences do not
// flatten the rest.
std::vector<float> energy_curve(std::span<const float> loudness, float fps) {
  const std::size_t chunk = std::max<std::size_t>(1, static_cast<std::size_t>(0.25f * fps));
  std::vector<float> energy;
  energy.reserve((loudness.size() + chunk - 1) / chunk);
  for (std::size_t start = 0; start < loudness.size(); start += chunk) {
    const std::size_t end = std::min(loudness.size(), start + chunk);
    float sum = 0.0f;
    for (std::size_t i = start; i < end; ++i) sum += loudness[i];
    energy.push_back(sum / static_cast<float>(end - start));
  }
  if (energy.empty()) return energy;

  std::vector<float> sorted = energy;
  std::sort(sorted.begin(), sorted.end());
  const auto last = static_cast<float>(sorted.size() - 1);
  const float lo = sorted[static_cast<std::size_t>(last * 0.08f)];
  const float hi = sorted[static_cast<std::size_t>(last * 0.97f)];
  const float range = hi - lo > 1e-6f ? hi - lo : 1e-6f;
  for (float& e : energy) e = std::clamp((e - lo) / range, 0.0f, 1.0f);
  return energy;
}

// Boundaries at 0, the first downbeat, every four bars after it, and the
// end; none closer than 0.3 s to the one kept before it.
std::vector<float> section_boundaries(float offset, float bpm, float duration) {
  std::vector<float> raw{0.0f};
  if (offset > 0.5f) raw.push_back(offset);
  const float phrase = 4.0f * (4.0f * 60.0f / bpm);
  for (std::size_t k = 1;; ++k) {
    const float b = offset + static_cast<float>(k) * phrase;
    if (!(b < duration - 2.0f)) break;
    raw.push_back(b);
  }
  raw.push_back(duration);

  std::vector<float> kept{raw.front()};
  for (std::size_t i = 1; i < raw.size(); ++i) {
    if (!(raw[i] - kept.back() < 0.3f)) kept.push_back(raw[i]);
  }
  return kept;
}

// One section per phrase, its level the 60th percentile of the energy
// inside; a phrase close in level to the section before joins it.
std::vector<project::Section> sections_of(std::span<const float> boundaries, std::span<const float> energy) {
  std::vector<project::Section> sections;
  std::vector<float> values;
  for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
    const float a = boundaries[i];
    const float b = boundaries[i + 1];
    const auto i0 = static_cast<std::size_t>(4.0f * a);
    const std::size_t i1 = std::min(energy.size(), static_cast<std::size_t>(4.0f * b));
    float level = 0.0f;
    if (i0 < i1) {
      values.assign(energy.begin() + static_cast<std::ptrdiff_t>(i0), energy.begin() + static_cast<std::ptrdiff_t>(i1));
      const std::size_t count = values.size();
      const std::size_t at = static_cast<std::size_t>(0.6f * static_cast<float>(count)) % count;
      std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
      level = values[at];
    }
    if (!sections.empty() && std::abs(level - sections.back().level) < 0.12f) {
      project::Section& prev = sections.back();
      const float prev_len = prev.end - prev.start;
      prev.level = (prev.level * prev_len + level * (b - a)) / (prev_len + (b - a));
      prev.end = b;
    } else {
      sections.push_back({a, b, level});
    }
  }
  return sections;
}

}  // namespace

namespace detail {

AnalysisRate analysis_rate(std::uint32_t decoded_rate) {
  const std::uint32_t rate = std::max<std::uint32_t>(decoded_rate, 1);
  const auto d = static_cast<std::uint32_t>(std::lround(static_cast<double>(rate) / 11025.0));
  AnalysisRate out;
  out.decimation = std::max<std::uint32_t>(1, d);
  out.rate = static_cast<float>(rate) / static_cast<float>(out.decimation);
  return out;
}

LagRange lag_range(float fps, std::size_t frames) {
  LagRange r;
  // Lag 0 would be the signal's own energy, not a beat period (reachable
  // only at absurdly low sample rates).
  r.min = std::max<std::size_t>(1, static_cast<std::size_t>(60.0f * fps / 200.0f));
  r.max = std::min(frames / 2, static_cast<std::size_t>(60.0f * fps / 60.0f) + 1);
  return r;
}

float fold_octaves(float bpm) {
  if (!(bpm > 0.0f) || !std::isfinite(bpm)) return 120.0f;
  while (bpm < 78.0f) bpm *= 2.0f;
  while (bpm > 175.0f) bpm *= 0.5f;
  return bpm;
}

}  // namespace detail

SongAnalysis analyze(const audio::DecodedAudio& music) {
  const detail::AnalysisRate ar = detail::analysis_rate(music.rate);
  const float sr = ar.rate;
  const float fps = sr / static_cast<float>(kHop);

  SongAnalysis result;
  result.duration = static_cast<float>(music.frames()) / static_cast<float>(std::max<std::uint32_t>(music.rate, 1));

  const std::vector<float> mono = mono_decimated(music, ar.decimation);
  const std::size_t frames = mono.size() >= kWindow ? (mono.size() - kWindow) / kHop : 0;
  if (frames < static_cast<std::size_t>(4.0f * fps) || frames == 0) {
    result.sections.push_back({0.0f, result.duration, 0.5f});
    return result;
  }

  const Onsets on = spectral_flux(mono, frames, sr);
  const std::vector<float> c = onset_strength(on, fps);

  const float estimate = tempo_estimate(c, fps);
  const Beat beat = comb_search(c, fps, estimate);
  const float bpm = std::round(100.0f * beat.bpm) / 100.0f;

  const std::size_t q = downbeat_index(on.bass, fps, bpm, beat.phase);
  const float period = 60.0f * fps / bpm;
  float offset = (beat.phase + static_cast<float>(q) * period) / fps + 512.0f / sr;
  const float bar = 4.0f * 60.0f / bpm;
  while (offset - bar >= 0.0f) offset -= bar;

  result.bpm = bpm;
  result.offset = offset;
  result.energy = energy_curve(on.loudness, fps);
  const std::vector<float> bounds = section_boundaries(offset, bpm, result.duration);
  result.sections = sections_of(bounds, result.energy);
  return result;
}

}  // namespace tarnis::song
