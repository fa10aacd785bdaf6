#include "export/h264.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "i18n/i18n.hpp"
#include "util/simd.hpp"

namespace tarnis::export_ {

util::Error h264_error(const std::string& text) { return util::Error("H.264: " + text); }
util::Error mp4_error(const std::string& text) { return util::Error("MP4: " + text); }

util::Result<void> check_video_size(std::uint32_t width, std::uint32_t height) {
  if (std::max(width, height) > kMaxLongSide || std::min(width, height) > kMaxShortSide) {
    return util::Error(std::string(i18n::tr("H.264: tối đa 3840×2160 — chọn cỡ nhỏ hơn hoặc xuất chuỗi ảnh PNG")));
  }
  return {};
}

std::uint32_t target_bitrate(float mbps) {
  const float clamped = std::isnan(mbps) ? 1.0f : std::clamp(mbps, 1.0f, 200.0f);
  return static_cast<std::uint32_t>(static_cast<double>(clamped) * 1'000'000.0);
}

std::uint32_t intra_period(std::uint32_t fps) { return 2 * fps; }
std::uint32_t video_timescale(std::uint32_t fps) { return fps * 1000; }

SEncParamExt encoder_params(const SEncParamExt& defaults, std::uint32_t width, std::uint32_t height,
                            std::uint32_t fps, std::uint32_t bitrate) {
  SEncParamExt p = defaults;
  const int rate = static_cast<int>(std::min<std::uint32_t>(bitrate, std::numeric_limits<int>::max()));
  p.iUsageType = CAMERA_VIDEO_REAL_TIME;
  p.iPicWidth = static_cast<int>(width);
  p.iPicHeight = static_cast<int>(height);
  p.iTargetBitrate = rate;
  p.iMaxBitrate = rate;
  p.iRCMode = RC_BITRATE_MODE;
  p.fMaxFrameRate = static_cast<float>(fps);
  p.iTemporalLayerNum = 1;
  p.iSpatialLayerNum = 1;
  p.uiIntraPeriod = intra_period(fps);
  p.bEnableFrameSkip = false;
  p.iMinQp = 0;
  p.iMaxQp = 51;
  p.bEnableDenoise = false;
  p.bEnableSceneChangeDetect = true;
  p.bEnableAdaptiveQuant = true;
  p.bEnableBackgroundDetection = true;
  p.bEnableLongTermReference = false;
  p.iComplexityMode = MEDIUM_COMPLEXITY;
  p.eSpsPpsIdStrategy = CONSTANT_ID;
  p.iMultipleThreadIdc = 0;
  p.iLoopFilterDisableIdc = 0;

  SSpatialLayerConfig& layer = p.sSpatialLayers[0];
  layer.iVideoWidth = p.iPicWidth;
  layer.iVideoHeight = p.iPicHeight;
  layer.fFrameRate = p.fMaxFrameRate;
  layer.iSpatialBitrate = rate;
  layer.iMaxSpatialBitrate = rate;
  layer.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
  // Players assume BT.709 for HD pictures that do not say otherwise; the
  // conversion is BT.601 in limited range, so the stream says so.
  layer.bVideoSignalTypePresent = true;
  layer.uiVideoFormat = 5;  // unspecified
  layer.bFullRange = false;
  layer.bColorDescriptionPresent = true;
  layer.uiColorPrimaries = CP_UNDEF;
  layer.uiTransferCharacteristics = TRC_UNDEF;
  layer.uiColorMatrix = CM_SMPTE170M;
  return p;
}

namespace {

inline std::uint8_t luma(int r, int g, int b) { return static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b) >> 8) + 16); }

// Columns [first_pair * 2, width) of one row pair, one 2 × 2 block at a time.
void convert_blocks(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* y0, std::uint8_t* y1,
                    std::uint8_t* u, std::uint8_t* v, std::size_t first_pair, std::size_t pairs) {
  for (std::size_t x = first_pair; x < pairs; ++x) {
    const std::uint8_t* a = top + x * 8;
    const std::uint8_t* c = bottom + x * 8;
    y0[2 * x] = luma(a[0], a[1], a[2]);
    y0[2 * x + 1] = luma(a[4], a[5], a[6]);
    y1[2 * x] = luma(c[0], c[1], c[2]);
    y1[2 * x + 1] = luma(c[4], c[5], c[6]);
    const int r = (a[0] + a[4] + c[0] + c[4] + 2) >> 2;
    const int g = (a[1] + a[5] + c[1] + c[5] + 2) >> 2;
    const int b = (a[2] + a[6] + c[2] + c[6] + 2) >> 2;
    u[x] = static_cast<std::uint8_t>(((112 * b - 74 * g - 38 * r) >> 8) + 128);
    v[x] = static_cast<std::uint8_t>(((112 * r - 94 * g - 18 * b) >> 8) + 128);
  }
}

#if TARNIS_SSE2
// The same integer formulas on SSE2, 8 pixels of two rows per step: the
// products fit 16-bit lanes, pmaddwd sums them pairwise into 32 bits and the
// arithmetic shift is the formulas' own, so the bytes are exactly the
// scalar ones.
inline __m128i pair_sums(__m128i a, __m128i b) {
  // a = [a0 a1 a2 a3], b = [b0 b1 b2 b3] → [a0+a1, a2+a3, b0+b1, b2+b3]
  const __m128i even = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
  return _mm_add_epi32(even, odd);
}

// Four pixels' luma as 32-bit lanes.
inline __m128i luma4(__m128i lo, __m128i hi, __m128i ky, __m128i sixteen) {
  const __m128i sum = pair_sums(_mm_madd_epi16(lo, ky), _mm_madd_epi16(hi, ky));
  return _mm_add_epi32(_mm_srai_epi32(sum, 8), sixteen);
}

// Two 2 × 2 blocks' U0 U1 V0 V1 as 32-bit lanes from four pixels of each row.
inline __m128i chroma2(__m128i top_lo, __m128i top_hi, __m128i bot_lo, __m128i bot_hi, __m128i ku, __m128i kv,
                       __m128i two, __m128i mid) {
  const __m128i l = _mm_add_epi16(top_lo, bot_lo);
  const __m128i h = _mm_add_epi16(top_hi, bot_hi);
  const __m128i sums = _mm_unpacklo_epi64(_mm_add_epi16(l, _mm_srli_si128(l, 8)), _mm_add_epi16(h, _mm_srli_si128(h, 8)));
  const __m128i avg = _mm_srli_epi16(_mm_add_epi16(sums, two), 2);
  const __m128i uv = pair_sums(_mm_madd_epi16(avg, ku), _mm_madd_epi16(avg, kv));
  return _mm_add_epi32(_mm_srai_epi32(uv, 8), mid);
}

std::size_t convert_blocks_sse2(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* y0,
                                std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v, std::size_t pairs) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ky = _mm_setr_epi16(66, 129, 25, 0, 66, 129, 25, 0);
  const __m128i ku = _mm_setr_epi16(-38, -74, 112, 0, -38, -74, 112, 0);
  const __m128i kv = _mm_setr_epi16(112, -94, -18, 0, 112, -94, -18, 0);
  const __m128i sixteen = _mm_set1_epi32(16);
  const __m128i mid = _mm_set1_epi32(128);
  const __m128i two = _mm_set1_epi16(2);
  std::size_t x = 0;  // in 2 × 2 blocks; 4 per step
  for (; x + 4 <= pairs; x += 4) {
    const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + x * 8));
    const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + x * 8 + 16));
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + x * 8));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + x * 8 + 16));
    const __m128i t0l = _mm_unpacklo_epi8(t0, zero), t0h = _mm_unpackhi_epi8(t0, zero);
    const __m128i t1l = _mm_unpacklo_epi8(t1, zero), t1h = _mm_unpackhi_epi8(t1, zero);
    const __m128i b0l = _mm_unpacklo_epi8(b0, zero), b0h = _mm_unpackhi_epi8(b0, zero);
    const __m128i b1l = _mm_unpacklo_epi8(b1, zero), b1h = _mm_unpackhi_epi8(b1, zero);

    const __m128i top_y = _mm_packs_epi32(luma4(t0l, t0h, ky, sixteen), luma4(t1l, t1h, ky, sixteen));
    const __m128i bot_y = _mm_packs_epi32(luma4(b0l, b0h, ky, sixteen), luma4(b1l, b1h, ky, sixteen));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(y0 + 2 * x), _mm_packus_epi16(top_y, top_y));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(y1 + 2 * x), _mm_packus_epi16(bot_y, bot_y));

    // [U0 U1 V0 V1 U2 U3 V2 V3] → [U0 U1 U2 U3 V0 V1 V2 V3]
    __m128i uv = _mm_packs_epi32(chroma2(t0l, t0h, b0l, b0h, ku, kv, two, mid),
                                 chroma2(t1l, t1h, b1l, b1h, ku, kv, two, mid));
    uv = _mm_shuffle_epi32(uv, _MM_SHUFFLE(3, 1, 2, 0));
    uv = _mm_packus_epi16(uv, uv);
    const int u4 = _mm_cvtsi128_si32(uv);
    const int v4 = _mm_cvtsi128_si32(_mm_srli_si128(uv, 4));
    std::memcpy(u + x, &u4, 4);
    std::memcpy(v + x, &v4, 4);
  }
  return x;
}
#endif

// Rows [first_pair * 2, last_pair * 2) of the picture.
void convert_rows(const std::uint8_t* rgba, std::size_t row_bytes, std::uint32_t width, std::uint32_t height,
                  std::uint8_t* i420, std::uint32_t first_pair, std::uint32_t last_pair) {
  const std::size_t w = width;
  const std::size_t cw = w / 2;
  std::uint8_t* y_plane = i420;
  std::uint8_t* u_plane = i420 + w * height;
  std::uint8_t* v_plane = u_plane + cw * (height / 2);
  for (std::uint32_t pair = first_pair; pair < last_pair; ++pair) {
    const std::uint8_t* top = rgba + static_cast<std::size_t>(pair) * 2 * row_bytes;
    const std::uint8_t* bottom = top + row_bytes;
    std::uint8_t* y0 = y_plane + static_cast<std::size_t>(pair) * 2 * w;
    std::uint8_t* y1 = y0 + w;
    std::uint8_t* u = u_plane + static_cast<std::size_t>(pair) * cw;
    std::uint8_t* v = v_plane + static_cast<std::size_t>(pair) * cw;
    std::size_t done = 0;
#if TARNIS_SSE2
    done = convert_blocks_sse2(top, bottom, y0, y1, u, v, cw);
#endif
    convert_blocks(top, bottom, y0, y1, u, v, done, cw);
  }
}

}  // namespace

void rgba_to_i420(const std::uint8_t* rgba, std::size_t row_bytes, std::uint32_t width, std::uint32_t height,
                  std::uint8_t* i420) {
  convert_rows(rgba, row_bytes, width, height, i420, 0, height / 2);
}

void rgba_to_i420_parallel(const std::uint8_t* rgba, std::size_t row_bytes, std::uint32_t width,
                           std::uint32_t height, std::uint8_t* i420) {
  // Blocks of 16 row pairs: enough work per task to pay for the hand-over.
  tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, height / 2, 16),
                    [&](const tbb::blocked_range<std::uint32_t>& r) {
                      convert_rows(rgba, row_bytes, width, height, i420, r.begin(), r.end());
                    });
}

std::vector<std::span<const std::uint8_t>> split_annex_b(std::span<const std::uint8_t> stream) {
  std::vector<std::span<const std::uint8_t>> units;
  const std::size_t n = stream.size();
  if (n < 3) {
    if (n > 0) units.push_back(stream);
    return units;
  }
  bool found = false;
  bool open = false;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i + 3 <= n) {
    std::size_t code = 0;
    if (i + 4 <= n && stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 0 && stream[i + 3] == 1) {
      code = 4;
    } else if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
      code = 3;
    }
    if (code == 0) {
      ++i;
      continue;
    }
    found = true;
    if (open) {
      std::size_t end = i;
      while (end > start && stream[end - 1] == 0) --end;
      if (end > start) units.push_back(stream.subspan(start, end - start));
    }
    open = true;
    start = i + code;
    i = start;
  }
  if (!found) {
    units.push_back(stream);
  } else if (open && start < n) {
    units.push_back(stream.subspan(start));
  }
  return units;
}

std::vector<std::vector<std::uint8_t>> collect_nal_units(std::span<const std::span<const std::uint8_t>> ranges) {
  std::vector<std::uint8_t> joined;
  for (const auto& r : ranges) joined.insert(joined.end(), r.begin(), r.end());
  std::vector<std::vector<std::uint8_t>> units;
  for (const auto& unit : split_annex_b(joined)) units.emplace_back(unit.begin(), unit.end());
  return units;
}

std::vector<std::uint8_t> length_prefixed_sample(const std::vector<std::vector<std::uint8_t>>& units) {
  std::size_t size = 0;
  for (const auto& unit : units) size += 4 + unit.size();
  std::vector<std::uint8_t> sample;
  sample.reserve(size);
  for (const auto& unit : units) {
    const std::uint8_t type = nal_type(unit);
    if (unit.empty() || type == 7 || type == 8 || type == 9) continue;
    const auto length = static_cast<std::uint32_t>(unit.size());
    sample.push_back(static_cast<std::uint8_t>(length >> 24));
    sample.push_back(static_cast<std::uint8_t>(length >> 16));
    sample.push_back(static_cast<std::uint8_t>(length >> 8));
    sample.push_back(static_cast<std::uint8_t>(length));
    sample.insert(sample.end(), unit.begin(), unit.end());
  }
  return sample;
}

util::Result<std::vector<std::uint8_t>> avc_configuration(std::span<const std::uint8_t> sps,
                                                          std::span<const std::uint8_t> pps) {
  // An SPS carries at least its header, profile, constraint flags and level.
  if (sps.size() < 4 || pps.empty() || sps.size() > 0xFFFF || pps.size() > 0xFFFF) {
    return h264_error("the first frame has no SPS/PPS");
  }
  std::vector<std::uint8_t> avcc;
  avcc.reserve(11 + sps.size() + pps.size());
  avcc.push_back(1);       // configuration version
  avcc.push_back(sps[1]);  // profile
  avcc.push_back(sps[2]);  // profile compatibility
  avcc.push_back(sps[3]);  // level
  avcc.push_back(0xFF);    // 4-byte NAL lengths
  avcc.push_back(0xE1);    // one SPS
  avcc.push_back(static_cast<std::uint8_t>(sps.size() >> 8));
  avcc.push_back(static_cast<std::uint8_t>(sps.size()));
  avcc.insert(avcc.end(), sps.begin(), sps.end());
  avcc.push_back(1);  // one PPS
  avcc.push_back(static_cast<std::uint8_t>(pps.size() >> 8));
  avcc.push_back(static_cast<std::uint8_t>(pps.size()));
  avcc.insert(avcc.end(), pps.begin(), pps.end());
  return avcc;
}

std::uint64_t audio_end(std::uint32_t sample_rate, std::uint64_t frames, std::uint32_t fps,
                        std::uint64_t sample_count) {
  if (fps == 0) return 0;
  const double t = static_cast<double>(sample_rate) * (static_cast<double>(frames) / static_cast<double>(fps));
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // 2^64 is exactly representable; anything at or above it saturates.
  const std::uint64_t frames_due = t >= 18446744073709551616.0 ? kMax : static_cast<std::uint64_t>(t);
  const std::uint64_t interleaved = frames_due > kMax / 2 ? kMax : frames_due * 2;
  return std::min(sample_count, interleaved);
}

}  // namespace tarnis::export_
