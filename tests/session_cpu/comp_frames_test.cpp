#include "session/comp_frames.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace tarnis::session {
namespace {

// A frame of w x h whose rows are `stride` bytes apart, every pixel the
// same colour; `bytes` overrides the buffer's length (height × stride).
video::VideoFrame solid(std::uint32_t w, std::uint32_t h, std::uint32_t stride, std::array<std::uint8_t, 4> rgba,
                        std::size_t bytes = SIZE_MAX) {
  std::vector<std::uint8_t> buf(bytes == SIZE_MAX ? std::size_t{h} * stride : bytes, 0);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::size_t at = std::size_t{y} * stride + std::size_t{x} * 4;
      if (at + 4 > buf.size()) continue;
      for (int c = 0; c < 4; ++c) buf[at + c] = rgba[c];
    }
  }
  video::VideoFrame f;
  f.pixels = video::share_pixels(std::move(buf));
  f.width = w;
  f.height = h;
  f.stride = stride;
  f.seq = 7;
  f.rate = 25.0F;
  return f;
}

TEST(DownscaleRgba, SizesFollowTheLongerSide) {
  struct Case {
    std::uint32_t w, h, limit, want_w, want_h;
  };
  const Case cases[] = {
      {8000, 2000, 4096, 4096, 1024},  // wide: the width meets the limit
      {4000, 2000, 4096, 4000, 2000},  // fits: unchanged
      {4096, 4096, 4096, 4096, 4096},  // exactly the limit: unchanged
      {300, 5000, 1000, 60, 1000},     // tall
      {5000, 3, 100, 100, 1},          // a side that would truncate to 0 keeps 1
      {20, 10, 0, 1, 1},               // no texture at all: one pixel, never 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " limit " << c.limit);
    const auto in = solid(c.w, c.h, c.w * 4, {200, 100, 50, 255});
    const auto out = downscale_rgba(in, c.limit);
    EXPECT_EQ(out.width, c.want_w);
    EXPECT_EQ(out.height, c.want_h);
    EXPECT_EQ(out.seq, 7U);
    EXPECT_EQ(out.rate, 25.0F);
    if (c.want_w == c.w && c.want_h == c.h) {
      EXPECT_EQ(out.pixels.get(), in.pixels.get());  // handed on, not copied
      continue;
    }
    ASSERT_EQ(out.stride, c.want_w * 4);
    // A flat colour stays flat through the filter, band joins included.
    const auto bytes = out.bytes();
    ASSERT_EQ(bytes.size(), std::size_t{c.want_w} * c.want_h * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
      ASSERT_EQ(bytes[i], 200) << "pixel " << i / 4;
      ASSERT_EQ(bytes[i + 1], 100);
      ASSERT_EQ(bytes[i + 2], 50);
      ASSERT_EQ(bytes[i + 3], 255);
    }
  }
}

// The shrink written tap by tap in the plainest arithmetic: the filter every
// faster path must match byte for byte (taps, 14-bit weights, rounding of
// both passes, the clamp).
std::vector<std::uint8_t> plain_shrink(const video::VideoFrame& f, std::uint32_t w, std::uint32_t h) {
  struct Taps {
    std::vector<std::uint32_t> first, count;
    std::vector<std::vector<std::uint32_t>> weights;
  };
  const auto taps = [](std::uint32_t from, std::uint32_t to) {
    Taps t;
    const double scale = static_cast<double>(from) / static_cast<double>(to);
    const double reach = std::max(scale, 1.0);
    for (std::uint32_t i = 0; i < to; ++i) {
      const double centre = (i + 0.5) * scale - 0.5;
      const auto lo = static_cast<std::int64_t>(std::ceil(centre - reach));
      const auto hi = static_cast<std::int64_t>(std::floor(centre + reach));
      const auto clamp = [&](std::int64_t v) { return std::clamp<std::int64_t>(v, 0, std::int64_t{from} - 1); };
      const auto a = static_cast<std::uint32_t>(clamp(lo));
      const auto b = static_cast<std::uint32_t>(clamp(hi));
      std::vector<double> raw(b - a + 1, 0.0);
      double sum = 0.0;
      for (std::int64_t j = lo; j <= hi; ++j) {
        const double wgt = std::max(0.0, 1.0 - std::abs(static_cast<double>(j) - centre) / reach);
        raw[static_cast<std::size_t>(clamp(j) - a)] += wgt;
        sum += wgt;
      }
      std::vector<std::uint32_t> q(raw.size());
      int given = 0;
      std::size_t biggest = 0;
      for (std::size_t k = 0; k < raw.size(); ++k) {
        const int v = sum > 0.0 ? static_cast<int>(std::lround(raw[k] / sum * 16384.0)) : (k == 0 ? 16384 : 0);
        q[k] = static_cast<std::uint16_t>(v);
        given += v;
        if (raw[k] > raw[biggest]) biggest = k;
      }
      q[biggest] = static_cast<std::uint16_t>(q[biggest] + (16384 - given));
      t.first.push_back(a);
      t.count.push_back(b - a + 1);
      t.weights.push_back(std::move(q));
    }
    return t;
  };
  const Taps across = taps(f.width, w);
  const Taps down = taps(f.height, h);
  std::vector<std::uint16_t> mid(std::size_t{f.height} * w * 4);
  for (std::uint32_t y = 0; y < f.height; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      for (int c = 0; c < 4; ++c) {
        std::uint32_t acc = 0;
        for (std::uint32_t k = 0; k < across.count[x]; ++k) {
          acc += across.weights[x][k] * f.pixels[std::size_t{y} * f.stride + (across.first[x] + k) * 4 + c];
        }
        mid[(std::size_t{y} * w + x) * 4 + c] = static_cast<std::uint16_t>((acc + 32) >> 6);
      }
    }
  }
  std::vector<std::uint8_t> out(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::size_t i = 0; i < std::size_t{w} * 4; ++i) {
      std::uint32_t acc = 0;
      for (std::uint32_t k = 0; k < down.count[y]; ++k) {
        acc += down.weights[y][k] * mid[(down.first[y] + k) * std::size_t{w} * 4 + i];
      }
      const std::uint32_t v = std::min<std::uint32_t>((acc + (1U << 21)) >> 22, 255);
      out[std::size_t{y} * w * 4 + i] = static_cast<std::uint8_t>(v);
    }
  }
  return out;
}

// The shrink matches the plain filter byte for byte over a seeded family:
// ratios near 1 and steep, odd widths, padded strides (rows off any
// alignment), one output row or column, tall and wide frames. The buffer
// ends where the last row's pixels end, so a read past the frame shows
// under the sanitizers.
TEST(DownscaleRgba, MatchesThePlainFilterExactly) {
  std::mt19937 rng(20261217);
  const auto pick = [&](std::uint32_t lo, std::uint32_t hi) {
    return std::uniform_int_distribution<std::uint32_t>(lo, hi)(rng);
  };
  struct Case {
    std::uint32_t w, h, limit;
  };
  std::vector<Case> cases = {{2000, 500, 1024}, {1023, 4097, 4096}, {801, 9, 100}, {7, 3000, 50}, {5, 2, 1}};
  for (int i = 0; i < 300; ++i) {
    Case c{pick(1, 300), pick(1, 300), 0};
    switch (i % 5) {
      case 0:  // just over the limit
        c.limit = std::max(c.w, c.h) - pick(1, std::max(c.w, c.h) / 20 + 1);
        break;
      case 1:  // steep
        c.limit = pick(1, 12);
        break;
      case 2:  // one output row (or column)
        c.w = pick(40, 600);
        c.h = pick(1, 6);
        if (i % 2 != 0) std::swap(c.w, c.h);
        c.limit = pick(1, 30);
        break;
      case 3:  // tall or wide
        c.w = pick(400, 1200);
        c.h = pick(4, 60);
        if (i % 2 != 0) std::swap(c.w, c.h);
        c.limit = pick(100, 399);
        break;
      default:
        c.limit = pick(1, std::max(c.w, c.h));
        break;
    }
    if (c.limit >= std::max(c.w, c.h)) c.limit = std::max(c.w, c.h) - 1;
    cases.push_back(c);
  }
  // Every fourth size runs twice in a row, the second frame at another
  // stride: a repeated size reuses what the first call set up.
  for (std::size_t i = 0; i < cases.size() * 2; ++i) {
    if (i % 2 == 1 && i % 8 != 1) continue;
    const Case& c = cases[i / 2];
    const std::uint32_t stride = c.w * 4 + (pick(0, 2) == 0 ? 0 : pick(1, 41));
    std::vector<std::uint8_t> buf(std::size_t{c.h - 1} * stride + std::size_t{c.w} * 4);
    // Half the frames at the extremes (0 or 255), so the sums reach their bounds.
    const bool extremes = pick(0, 1) == 1;
    for (auto& b : buf) b = static_cast<std::uint8_t>(extremes ? (pick(0, 1) != 0 ? 255 : 0) : pick(0, 255));
    video::VideoFrame f;
    f.pixels = video::share_pixels(std::move(buf));
    f.width = c.w;
    f.height = c.h;
    f.stride = stride;
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " stride " << stride << " limit " << c.limit);
    const auto out = downscale_rgba(f, c.limit);
    ASSERT_NE(out.pixels.get(), f.pixels.get());
    ASSERT_EQ(out.stride, out.width * 4);
    const auto want = plain_shrink(f, out.width, out.height);
    const auto got = out.bytes();
    ASSERT_EQ(got.size(), want.size());
    const auto diff = std::mismatch(want.begin(), want.end(), got.begin());
    ASSERT_TRUE(diff.first == want.end()) << "to " << out.width << "x" << out.height << ", first difference at byte "
                                          << (diff.first - want.begin());
  }
}

// Rows read at the frame's stride, not packed: padding bytes never show.
TEST(DownscaleRgba, ReadsRowsAtTheirStride) {
  const std::uint32_t w = 64, h = 16, stride = w * 4 + 36;
  std::vector<std::uint8_t> buf(std::size_t{h} * stride, 0xFF);  // padding white
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      auto* p = &buf[std::size_t{y} * stride + x * 4];
      p[0] = x < w / 2 ? 0 : 250;  // left half black, right half red
      p[1] = 0;
      p[2] = 0;
      p[3] = 255;
    }
  }
  video::VideoFrame f;
  f.pixels = video::share_pixels(std::move(buf));
  f.width = w;
  f.height = h;
  f.stride = stride;
  const auto out = downscale_rgba(f, 32);
  ASSERT_EQ(out.width, 32U);
  ASSERT_EQ(out.height, 8U);
  const auto b = out.bytes();
  for (std::uint32_t y = 0; y < out.height; ++y) {
    const auto* row = &b[std::size_t{y} * out.stride];
    EXPECT_EQ(row[0], 0) << "row " << y;                  // far left stays black
    EXPECT_EQ(row[(out.width - 1) * 4], 250) << "row " << y;  // far right stays red
    EXPECT_EQ(row[(out.width - 1) * 4 + 1], 0) << "row " << y;  // no white padding bled in
  }
}

// Frames whose rows would read past their buffer are never read: they are
// not readable, and downscaling hands them back as they came.
TEST(DownscaleRgba, UnreadableFramesAreHandedBackUnread) {
  struct Case {
    const char* what;
    video::VideoFrame frame;
  };
  video::VideoFrame no_pixels;
  no_pixels.width = 8000;
  no_pixels.height = 2000;
  no_pixels.stride = 32000;
  video::VideoFrame oversize = solid(1, 1, 4, {1, 2, 3, 4});
  oversize.width = 100000;
  oversize.height = 100000;
  oversize.stride = 400000;
  const Case cases[] = {
      {"stride below width x 4 (short buffer)", solid(800, 200, 800, {9, 9, 9, 255})},
      {"stride 0", solid(800, 200, 0, {9, 9, 9, 255}, 64)},
      {"no pixels", no_pixels},
      {"beyond the frame bound", oversize},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(frame_readable(c.frame));
    const auto out = downscale_rgba(c.frame, 100);
    EXPECT_EQ(out.pixels.get(), c.frame.pixels.get());
    EXPECT_EQ(out.width, c.frame.width);
    EXPECT_EQ(out.height, c.frame.height);
  }
  video::VideoFrame empty;
  EXPECT_FALSE(frame_readable(empty));  // 0 x 0 uploads nothing
  EXPECT_TRUE(frame_readable(solid(3, 2, 12, {0, 0, 0, 0})));
}

}  // namespace
}  // namespace tarnis::session

#include "video/ndi_finder.hpp"

namespace tarnis::video::ndi {
namespace {

TEST(SourceNames, NamesInListOrderAnyBytes) {
  SourceList list;
  ASSERT_NE(source_names(list), nullptr);
  EXPECT_TRUE(source_names(list)->empty());
  const std::string odd("a\0b\xff", 4);  // names arrive from the network
  list.publish({{"B", "10.0.0.2:5961"}, {odd, ""}, {"A", "10.0.0.1:5961"}});
  EXPECT_EQ(*source_names(list), (std::vector<std::string>{"B", odd, "A"}));
  EXPECT_TRUE(no_source_names() != nullptr && no_source_names()->empty());
}

// A reader holds a published list without the lock: a later pass must give
// it a new list beside the one held, never change it, and a pass that finds
// the same sources publishes nothing (the pointer stays, so a reader may
// keep what it worked out from it).
TEST(SourceNames, HeldListsNeverChange) {
  SourceList list;
  const std::vector<NdiSource> first{{"A", "10.0.0.1:5961"}, {"B", "10.0.0.2:5961"}};
  list.publish(first);
  const SourceNames held = source_names(list);
  const auto held_whole = list.current();

  struct Pass {
    std::vector<NdiSource> sources;
    bool new_list;
  };
  const std::vector<Pass> passes{
      {first, false},
      {{{"A", "10.0.0.1:5961"}, {"B", "10.0.0.9:5961"}}, true},  // same names, an address moved
      {{{"A", "10.0.0.1:5961"}}, true},
      {{}, true},
      {{}, false},
      {first, true},
  };
  for (const Pass& pass : passes) {
    const auto before = list.current();
    list.publish(pass.sources);
    EXPECT_EQ(list.current() != before, pass.new_list) << pass.sources.size();
    EXPECT_EQ(list.current()->sources, pass.sources);
    EXPECT_EQ(*source_names(list), [&] {
      std::vector<std::string> names;
      for (const NdiSource& source : pass.sources) names.push_back(source.name);
      return names;
    }());
  }
  EXPECT_EQ(*held, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(held_whole->sources, first);
}

}  // namespace
}  // namespace tarnis::video::ndi
