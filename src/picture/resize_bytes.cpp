#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "picture/resize_taps.hpp"
#include "util/simd.hpp"

// The kBytes resize: the triangle filter in 14-bit fixed point, on the
// pool in bands of output rows. A band filters each input row its vertical
// taps reach across once, into a ring one row longer than an output row
// reads, and filters down from the ring as soon as an output row's rows are
// in it: the ring stays in the core's cache. The four channels are filtered
// alike (alpha is a fourth channel). The SSE2 passes give the bytes of the
// plain ones exactly.

namespace tarnis::picture::detail {

namespace {

// Output rows per band: big enough that the input rows filtered twice (at
// the joins of neighbouring bands) are few, small enough that an
// 8000-pixel-wide frame spreads over every core.
constexpr std::uint32_t kBandRows = 32;

// The rows filtered across hold each value with 8 fraction bits (at most
// 255 × 2^6, so within 16 bits). The vector path keeps them offset by -2^15
// (stored with the top bit flipped) so that they read as signed 16-bit
// values for the multiply-add; the sum of a column's weights (2^14) times
// the offset is added back before rounding, so the result is the same.
#if TARNIS_SSE2
constexpr std::uint16_t kRowBias = 0x8000;
#else
constexpr std::uint16_t kRowBias = 0;
#endif

// One input row filtered across into `row` (4 values per output pixel),
// tap by tap: the reference arithmetic, and the path for shrinks so steep
// that a padded group of taps would not fit in the row.
void across_plain(const std::uint8_t* src, std::uint16_t* row, const Taps& t, std::uint32_t w) {
  for (std::uint32_t x = 0; x < w; ++x) {
    std::uint32_t acc[4] = {0, 0, 0, 0};
    const std::uint8_t* p = src + std::size_t{t.first[x]} * 4;
    const std::uint16_t* wt = &t.fixed[t.offset[x]];
    for (std::uint32_t k = 0; k < t.count[x]; ++k, p += 4) {
      for (int c = 0; c < 4; ++c) acc[c] += std::uint32_t{wt[k]} * p[c];
    }
    // 255 × 2^14 >> 6 keeps 8 fraction bits within 16 bits.
    for (int c = 0; c < 4; ++c) {
      row[std::size_t{x} * 4 + c] = static_cast<std::uint16_t>(((acc[c] + 32) >> 6) ^ kRowBias);
    }
  }
}

#if TARNIS_SSE2

// The across taps regrouped for the vector path: every output reads the
// same even number of pixels from `start` (taps padded with zero weights,
// the window slid left where it would pass the row's end), four at a time
// and then two. For a group of four the weights are two vectors, (w0, w2)
// and (w1, w3) repeated, to meet pixels 0, 2 and 1, 3 interleaved by
// channel; for the last two, one vector of (w0, w1).
struct alignas(16) Lanes {
  std::int16_t v[8];
};

struct AcrossPlan {
  bool usable = false;
  std::uint32_t quads = 0;
  bool pair = false;
  std::uint32_t vectors = 0;  // weight vectors per output
  std::vector<std::uint32_t> start;
  std::vector<Lanes> weights;
};

// Weights are at most 2^14, so they fit the signed 16-bit multiply.
AcrossPlan plan_across(const Taps& t, std::uint32_t from, std::uint32_t to) {
  AcrossPlan plan;
  std::uint32_t most = 1;
  for (std::uint32_t x = 0; x < to; ++x) most = std::max(most, t.count[x]);
  const std::uint32_t n = (most + 1) & ~1U;
  if (n > from) return plan;
  plan.usable = true;
  plan.quads = n / 4;
  plan.pair = n % 4 != 0;
  plan.vectors = plan.quads * 2 + (plan.pair ? 1 : 0);
  plan.start.resize(to);
  plan.weights.resize(std::size_t{to} * plan.vectors);
  std::vector<std::int16_t> w(n);
  for (std::uint32_t x = 0; x < to; ++x) {
    const std::uint32_t s = std::min(t.first[x], from - n);
    plan.start[x] = s;
    std::fill(w.begin(), w.end(), std::int16_t{0});
    for (std::uint32_t k = 0; k < t.count[x]; ++k) {
      w[t.first[x] - s + k] = static_cast<std::int16_t>(t.fixed[t.offset[x] + k]);
    }
    Lanes* v = &plan.weights[std::size_t{x} * plan.vectors];
    const auto fill = [](Lanes& l, std::int16_t a, std::int16_t b) {
      for (int i = 0; i < 8; i += 2) {
        l.v[i] = a;
        l.v[i + 1] = b;
      }
    };
    for (std::uint32_t q = 0; q < plan.quads; ++q) {
      const std::int16_t* g = &w[q * 4];
      fill(v[q * 2], g[0], g[2]);
      fill(v[q * 2 + 1], g[1], g[3]);
    }
    if (plan.pair) fill(v[plan.quads * 2], w[plan.quads * 4], w[plan.quads * 4 + 1]);
  }
  return plan;
}

inline __m128i lanes(const Lanes* l) { return _mm_load_si128(reinterpret_cast<const __m128i*>(l)); }

// One output pixel's four values, each channel's taps multiplied and added
// in pairs. The sum starts at 32 - 2^21, so that the shift gives
// ((sum + 32) >> 6) - 2^15 at once (2^21 / 2^6 is whole and the shift
// rounds down).
inline __m128i across_pixel(const std::uint8_t* p, const Lanes* wv, std::uint32_t quads, bool pair) {
  const __m128i zero = _mm_setzero_si128();
  __m128i acc = _mm_set1_epi32(32 - (1 << 21));
  for (std::uint32_t q = 0; q < quads; ++q, p += 16, wv += 2) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // r0 r2 g0 g2 b0 b2 a0 a2 | r1 r3 g1 g3 b1 b3 a1 a3
    const __m128i mixed = _mm_unpacklo_epi8(v, _mm_srli_si128(v, 8));
    acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpacklo_epi8(mixed, zero), lanes(wv)));
    acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpackhi_epi8(mixed, zero), lanes(wv + 1)));
  }
  if (pair) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    const __m128i mixed = _mm_unpacklo_epi8(v, _mm_srli_si128(v, 4));  // r0 r1 g0 g1 b0 b1 a0 a1
    acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpacklo_epi8(mixed, zero), lanes(wv)));
  }
  return _mm_srai_epi32(acc, 6);
}

// `Rows` (1 or 2) input rows, `stride` bytes apart, filtered across into
// `out[0]` and `out[1]`: two rows share each output's taps and weights.
// With `Fixed` the group counts are the template's, so that the compiler
// unrolls them, else the plan's.
template <bool Fixed, std::uint32_t Quads, bool Pair, std::size_t Rows>
void across_rows(const std::uint8_t* src, std::size_t stride, std::uint16_t* const* out, const AcrossPlan& plan,
                 std::uint32_t w) {
  const std::uint32_t* start = plan.start.data();
  const Lanes* wv = plan.weights.data();
  const std::uint32_t vecs = plan.vectors;
  const std::uint32_t quads = Fixed ? Quads : plan.quads;
  const bool pair = Fixed ? Pair : plan.pair;
  std::uint32_t x = 0;
  for (; x + 2 <= w; x += 2) {
    const std::uint8_t* p = src + std::size_t{start[x]} * 4;
    const std::uint8_t* q = src + std::size_t{start[x + 1]} * 4;
    const Lanes* wp = wv + std::size_t{x} * vecs;
    for (std::size_t r = 0; r < Rows; ++r) {
      const __m128i a = across_pixel(p + r * stride, wp, quads, pair);
      const __m128i b = across_pixel(q + r * stride, wp + vecs, quads, pair);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out[r] + std::size_t{x} * 4), _mm_packs_epi32(a, b));
    }
  }
  if (x < w) {
    for (std::size_t r = 0; r < Rows; ++r) {
      const std::uint8_t* p = src + r * stride + std::size_t{start[x]} * 4;
      const __m128i a = across_pixel(p, wv + std::size_t{x} * vecs, quads, pair);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out[r] + std::size_t{x} * 4), _mm_packs_epi32(a, a));
    }
  }
}

template <std::size_t Rows>
void across_vector(const std::uint8_t* src, std::size_t stride, std::uint16_t* const* out, const AcrossPlan& plan,
                   std::uint32_t w) {
  // Shrinks up to about 3.5 : 1 read four, six or eight pixels an output.
  if (plan.quads == 1 && !plan.pair) return across_rows<true, 1, false, Rows>(src, stride, out, plan, w);
  if (plan.quads == 1 && plan.pair) return across_rows<true, 1, true, Rows>(src, stride, out, plan, w);
  if (plan.quads == 2 && !plan.pair) return across_rows<true, 2, false, Rows>(src, stride, out, plan, w);
  across_rows<false, 0, false, Rows>(src, stride, out, plan, w);
}

// Two filtered rows and their weights, (w_a, w_b) repeated, for one
// multiply-add; an odd last row is paired with itself at weight 0.
struct DownPair {
  const std::uint16_t* a;
  const std::uint16_t* b;
  __m128i w;
};

// 8 output values from the rows' values at `at`, the sums starting from
// `bias`. >> 22 leaves at most 10 bits; the packs clamp to 255 as the plain
// arithmetic does. The result is in the low 8 bytes.
inline __m128i down_eight(const DownPair* pairs, std::uint32_t npairs, __m128i bias, std::size_t at) {
  __m128i lo = bias, hi = bias;
  for (std::uint32_t k = 0; k < npairs; ++k) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs[k].a + at));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs[k].b + at));
    lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), pairs[k].w));
    hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), pairs[k].w));
  }
  const __m128i v = _mm_packs_epi32(_mm_srli_epi32(lo, 22), _mm_srli_epi32(hi, 22));
  return _mm_packus_epi16(v, v);
}

// As down_eight, for 16 values; `Pairs` fixed lets the compiler unroll the
// common cases (0 reads `npairs`).
template <std::uint32_t Pairs>
inline void down_sixteen(const DownPair* pairs, std::uint32_t npairs, __m128i bias, std::size_t at,
                         std::uint8_t* out) {
  const std::uint32_t n = Pairs == 0 ? npairs : Pairs;
  __m128i s0 = bias, s1 = bias, s2 = bias, s3 = bias;
  for (std::uint32_t k = 0; k < n; ++k) {
    const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs[k].a + at));
    const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs[k].a + at + 8));
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs[k].b + at));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs[k].b + at + 8));
    const __m128i w = pairs[k].w;
    s0 = _mm_add_epi32(s0, _mm_madd_epi16(_mm_unpacklo_epi16(a0, b0), w));
    s1 = _mm_add_epi32(s1, _mm_madd_epi16(_mm_unpackhi_epi16(a0, b0), w));
    s2 = _mm_add_epi32(s2, _mm_madd_epi16(_mm_unpacklo_epi16(a1, b1), w));
    s3 = _mm_add_epi32(s3, _mm_madd_epi16(_mm_unpackhi_epi16(a1, b1), w));
  }
  const __m128i v0 = _mm_packs_epi32(_mm_srli_epi32(s0, 22), _mm_srli_epi32(s1, 22));
  const __m128i v1 = _mm_packs_epi32(_mm_srli_epi32(s2, 22), _mm_srli_epi32(s3, 22));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v0, v1));
}

template <std::uint32_t Pairs>
void down_row(const DownPair* pairs, std::uint32_t npairs, __m128i bias, std::uint8_t* out, std::size_t n) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) down_sixteen<Pairs>(pairs, npairs, bias, i, out + i);
  if (i + 8 <= n) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), down_eight(pairs, npairs, bias, i));
    i += 8;
  }
  if (i < n) {
    // A row of an odd width ends 4 values into a chunk of 8; the filtered
    // rows are padded to whole chunks, the output is not.
    const int v = _mm_cvtsi128_si32(down_eight(pairs, npairs, bias, i));
    std::memcpy(out + i, &v, 4);
  }
}

// One output row from `count` filtered rows, the rows taken in pairs.
void down_vector(const std::uint16_t* const* rows, const std::uint16_t* wt, std::uint32_t count, std::uint8_t* out,
                 std::size_t n, std::vector<DownPair>& pairs) {
  // Undo the -2^15 offset: + 2^15 × (sum of weights), plus half of 2^22.
  std::uint32_t sum = 0;
  for (std::uint32_t k = 0; k < count; ++k) sum += wt[k];
  const __m128i bias = _mm_set1_epi32(static_cast<int>(32768U * sum + (1U << 21)));
  pairs.clear();
  for (std::uint32_t k = 0; k < count; k += 2) {
    const bool odd = k + 1 == count;
    const std::uint32_t wb = odd ? 0U : wt[k + 1];
    pairs.push_back({rows[k], odd ? rows[k] : rows[k + 1], _mm_set1_epi32(static_cast<int>(wt[k] | (wb << 16)))});
  }
  const auto np = static_cast<std::uint32_t>(pairs.size());
  switch (np) {
    case 1:
      return down_row<1>(pairs.data(), np, bias, out, n);
    case 2:
      return down_row<2>(pairs.data(), np, bias, out, n);
    case 3:
      return down_row<3>(pairs.data(), np, bias, out, n);
    default:
      return down_row<0>(pairs.data(), np, bias, out, n);
  }
}

#else

// One output row from `count` filtered rows, tap by tap over the whole row.
void down_plain(const std::uint16_t* const* rows, const std::uint16_t* wt, std::uint32_t count, std::uint8_t* out,
                std::size_t n, std::vector<std::uint32_t>& acc) {
  acc.assign(n, 0U);
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint16_t* src = rows[k];
    const std::uint32_t wk = wt[k];
    for (std::size_t i = 0; i < n; ++i) acc[i] += wk * src[i];
  }
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = static_cast<std::uint8_t>(std::min<std::uint32_t>((acc[i] + (1U << 21)) >> 22, 255));
  }
}

#endif

// What a band keeps between its rows; one per thread, reused by every band
// that thread runs.
struct BandScratch {
  std::vector<std::uint16_t> ring;
  std::vector<const std::uint16_t*> rows;
  std::vector<std::uint8_t> rgba;  // an output row before its alpha is dropped
#if TARNIS_SSE2
  std::vector<DownPair> pairs;
#else
  std::vector<std::uint32_t> acc;
#endif
};

// Everything a resize of one geometry needs besides the pixels. A
// composition keeps its size from frame to frame, so the last one is kept
// on the calling thread; a call holds its own reference, so a call nested
// on the same thread (while it waits for the pool) cannot free it.
struct Plan {
  std::uint32_t from_w = 0, from_h = 0, w = 0, h = 0;
  Taps across, down;
#if TARNIS_SSE2
  AcrossPlan across_sse2;
#endif
  std::uint32_t ring_rows = 0;
  tbb::enumerable_thread_specific<BandScratch> scratch;
};

std::shared_ptr<Plan> plan_for(std::uint32_t from_w, std::uint32_t from_h, std::uint32_t w, std::uint32_t h) {
  thread_local std::shared_ptr<Plan> last;
  if (last && last->from_w == from_w && last->from_h == from_h && last->w == w && last->h == h) return last;
  auto s = std::make_shared<Plan>();
  s->from_w = from_w;
  s->from_h = from_h;
  s->w = w;
  s->h = h;
  s->across = triangle_taps(from_w, w);
  s->down = triangle_taps(from_h, h);
#if TARNIS_SSE2
  s->across_sse2 = plan_across(s->across, from_w, w);
#endif
  // One row more than an output row reads, for the rows filtered in pairs.
  s->ring_rows = *std::max_element(s->down.count.begin(), s->down.count.end()) + 1;
  last = s;
  return s;
}

}  // namespace

void resize_bytes(const RgbaRows& in, std::uint8_t* out, std::uint32_t out_width, std::uint32_t out_height,
                  std::size_t channels) {
  const std::shared_ptr<Plan> geometry = plan_for(in.width, in.height, out_width, out_height);
  const Taps& across = geometry->across;
  const Taps& down = geometry->down;
#if TARNIS_SSE2
  const AcrossPlan& plan = geometry->across_sse2;
#endif
  const std::uint32_t ring_rows = geometry->ring_rows;
  const std::size_t row_values = std::size_t{out_width} * 4;
  const std::size_t row_stride = (row_values + 7) & ~std::size_t{7};  // whole chunks of 8 for the vector path
  const std::size_t out_stride = std::size_t{out_width} * channels;
  auto& scratch = geometry->scratch;
  tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, out_height, kBandRows),
                    [&](const tbb::blocked_range<std::uint32_t>& r) {
    BandScratch& band = scratch.local();
    if (band.ring.size() < row_stride * ring_rows) band.ring.assign(row_stride * ring_rows, 0);
    band.rows.resize(ring_rows);
    if (channels != 4) band.rgba.resize(row_values);
    const auto slot = [&](std::uint32_t y) { return band.ring.data() + row_stride * (y % ring_rows); };
    std::uint32_t next = down.first[r.begin()];
#if TARNIS_SSE2
    const std::uint32_t band_end = down.first[r.end() - 1] + down.count[r.end() - 1];
#endif
    for (std::uint32_t y = r.begin(); y < r.end(); ++y) {
      const std::uint32_t lo = down.first[y];
      const std::uint32_t count = down.count[y];
      next = std::max(next, lo);
      while (next < lo + count) {
        const std::uint8_t* src = in.pixels + std::size_t{next} * in.stride;
#if TARNIS_SSE2
        if (plan.usable) {
          // Two rows at once where the band needs both: the ring has a row
          // to spare, so the second never lands on a row still in use.
          std::uint16_t* const out_rows[2] = {slot(next), slot(next + 1)};
          if (next + 1 < band_end) {
            across_vector<2>(src, in.stride, out_rows, plan, out_width);
            next += 2;
          } else {
            across_vector<1>(src, in.stride, out_rows, plan, out_width);
            next += 1;
          }
          continue;
        }
#endif
        across_plain(src, slot(next), across, out_width);
        next += 1;
      }
      for (std::uint32_t k = 0; k < count; ++k) band.rows[k] = slot(lo + k);
      const std::uint16_t* wt = &down.fixed[down.offset[y]];
      std::uint8_t* dst = out + out_stride * y;
      std::uint8_t* rgba = channels == 4 ? dst : band.rgba.data();
#if TARNIS_SSE2
      down_vector(band.rows.data(), wt, count, rgba, row_values, band.pairs);
#else
      down_plain(band.rows.data(), wt, count, rgba, row_values, band.acc);
#endif
      if (channels == 3) {
        for (std::size_t x = 0; x < out_width; ++x) std::memcpy(dst + x * 3, rgba + x * 4, 3);
      }
    }
  });
}

}  // namespace tarnis::picture::detail
