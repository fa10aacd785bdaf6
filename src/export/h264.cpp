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
// The same integer formulas on SSE2, 8 pixels of each of two rows per step. Each
// pixel's bytes split into 16-bit pairs (red, blue) and (green, alpha), so
// pmaddwd with (66, 25) and (129, 0) gives a pixel's whole luma sum in one
// 32-bit lane, and the same pairs summed over a block give its chroma. The
// products fit 16-bit lanes, the sums 32-bit ones, and the shifts are the
// formulas' own (arithmetic where a sum can be negative), so the bytes are
// exactly the scalar ones.

// (red, blue) and (green, alpha) of four pixels as 16-bit lanes.
struct Pairs {
  __m128i rb, ga;
};
inline Pairs split(__m128i px, __m128i low_bytes) { return {_mm_and_si128(px, low_bytes), _mm_srli_epi16(px, 8)}; }

// Four pixels' luma sums shifted down (without the +16), as 32-bit lanes.
inline __m128i luma4(Pairs p, __m128i k_rb, __m128i k_ga) {
  return _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(p.rb, k_rb), _mm_madd_epi16(p.ga, k_ga)), 8);
}

// The rounded averages of four 2 × 2 blocks as 16-bit pairs, from the pair
// sums of the two rows' first four pixels (`first`) and next four (`next`).
inline __m128i block_average(__m128i first, __m128i next, __m128i two) {
  // [p0 p1 p2 p3] and [p4 p5 p6 p7] → [p0 p2 p4 p6] + [p1 p3 p5 p7]
  const __m128 f = _mm_castsi128_ps(first), n = _mm_castsi128_ps(next);
  const __m128i even = _mm_castps_si128(_mm_shuffle_ps(f, n, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(f, n, _MM_SHUFFLE(3, 1, 3, 1)));
  return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(even, odd), two), 2);
}

std::size_t convert_blocks_sse2(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* y0,
                                std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v, std::size_t pairs) {
  const __m128i low_bytes = _mm_set1_epi16(0x00FF);
  const __m128i ky_rb = _mm_setr_epi16(66, 25, 66, 25, 66, 25, 66, 25);
  const __m128i ky_ga = _mm_setr_epi16(129, 0, 129, 0, 129, 0, 129, 0);
  const __m128i ku_rb = _mm_setr_epi16(-38, 112, -38, 112, -38, 112, -38, 112);
  const __m128i ku_ga = _mm_setr_epi16(-74, 0, -74, 0, -74, 0, -74, 0);
  const __m128i kv_rb = _mm_setr_epi16(112, -18, 112, -18, 112, -18, 112, -18);
  const __m128i kv_ga = _mm_setr_epi16(-94, 0, -94, 0, -94, 0, -94, 0);
  const __m128i sixteen = _mm_set1_epi16(16);
  const __m128i mid = _mm_set1_epi16(128);
  const __m128i two = _mm_set1_epi16(2);
  std::size_t x = 0;  // in 2 × 2 blocks; 4 per step
  for (; x + 4 <= pairs; x += 4) {
    const Pairs t0 = split(_mm_loadu_si128(reinterpret_cast<const __m128i*>(top + x * 8)), low_bytes);
    const Pairs t1 = split(_mm_loadu_si128(reinterpret_cast<const __m128i*>(top + x * 8 + 16)), low_bytes);
    const Pairs b0 = split(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + x * 8)), low_bytes);
    const Pairs b1 = split(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + x * 8 + 16)), low_bytes);

    // Luma below 220 before the +16: the 16-bit packs never saturate.
    const __m128i top_y = _mm_add_epi16(_mm_packs_epi32(luma4(t0, ky_rb, ky_ga), luma4(t1, ky_rb, ky_ga)), sixteen);
    const __m128i bot_y = _mm_add_epi16(_mm_packs_epi32(luma4(b0, ky_rb, ky_ga), luma4(b1, ky_rb, ky_ga)), sixteen);
    const __m128i both_y = _mm_packus_epi16(top_y, bot_y);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(y0 + 2 * x), both_y);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(y1 + 2 * x), _mm_unpackhi_epi64(both_y, both_y));

    // Sums of four bytes (at most 1020) and their averages fit 16 bits.
    const __m128i rb = block_average(_mm_add_epi16(t0.rb, b0.rb), _mm_add_epi16(t1.rb, b1.rb), two);
    const __m128i ga = block_average(_mm_add_epi16(t0.ga, b0.ga), _mm_add_epi16(t1.ga, b1.ga), two);
    const __m128i u4 = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(rb, ku_rb), _mm_madd_epi16(ga, ku_ga)), 8);
    const __m128i v4 = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(rb, kv_rb), _mm_madd_epi16(ga, kv_ga)), 8);
    // [U0 U1 U2 U3 V0 V1 V2 V3], each -112..111 before the +128.
    const __m128i uv = _mm_add_epi16(_mm_packs_epi32(u4, v4), mid);
    const __m128i uv_bytes = _mm_packus_epi16(uv, uv);
    const int u_out = _mm_cvtsi128_si32(uv_bytes);
    const int v_out = _mm_cvtsi128_si32(_mm_srli_si128(uv_bytes, 4));
    std::memcpy(u + x, &u_out, 4);
    std::memcpy(v + x, &v_out, 4);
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
