// Read-backs: row pitches and tight rows, when a pending stream gives up,
// stills of the view and of any texture, view streams scaled on the GPU with
// their pooled buffers and cached targets, and crops of the composition.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "render/view_targets.hpp"
#include "shared_renderer.hpp"

namespace tarnis::render {
namespace {

using A = RendererTestAccess;
using namespace std::chrono_literals;
using State = StreamFrame::State;

TEST(ReadbackRows, PaddedRowsAndTightCopies) {
  struct Case {
    std::uint64_t width, bytes_per_pixel, padded;
  };
  for (const Case c : {Case{64, 4, 256}, Case{65, 4, 512}, Case{1920, 4, 7680}, Case{33, 8, 512}, Case{1, 4, 256},
                       Case{0, 4, 0}, Case{16384, 16, 262144}}) {
    EXPECT_EQ(padded_row_bytes(c.width, c.bytes_per_pixel), c.padded) << c.width << " x " << c.bytes_per_pixel;
  }
  // Three rows of 5 bytes, 8 apart: the padding is dropped.
  std::vector<std::byte> padded(8 * 2 + 5);
  for (std::size_t i = 0; i < padded.size(); ++i) padded[i] = std::byte(i);
  EXPECT_EQ(tight_rows(padded, 8, 5, 3),
            (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 8, 9, 10, 11, 12, 16, 17, 18, 19, 20}));
  // Too few bytes for the last row, or a row longer than its pitch: nothing.
  EXPECT_TRUE(tight_rows(std::span(padded).first(20), 8, 5, 3).empty());
  EXPECT_TRUE(tight_rows(padded, 4, 5, 2).empty());
}

TEST(ReadbackRows, PendingCopiesGiveUpAfterTheirLimits) {
  struct Case {
    std::chrono::steady_clock::duration elapsed;
    State stream;
  };
  for (const Case c : {Case{0s, State::NotReady}, Case{-5s, State::NotReady}, Case{3000ms, State::NotReady},
                       Case{3001ms, State::NotReady}, Case{3900ms, State::NotReady}, Case{4000ms, State::Failed},
                       Case{60s, State::Failed}}) {
    SCOPED_TRACE(std::chrono::duration<double>(c.elapsed).count());
    EXPECT_EQ(pending_stream_state(c.elapsed), c.stream);
  }
}

void wait_for_gpu() { EXPECT_EQ(gpu::Fence().wait(std::chrono::seconds(30)), gpu::PollStatus::Ready); }

class ReadbackTest : public SharedRendererTest {
 protected:
  static constexpr std::uint32_t kW = 64, kH = 36;

  void SetUp() override {
    SharedRendererTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    project::RenderSettings rs;
    rs.view = project::ViewMode::SketchUp;
    rs.msaa = 1;
    r().settings() = rs;
  }

  // A rendered window view whose picture is then replaced by `pixels`.
  void view_showing(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& pixels) {
    ASSERT_TRUE(r().render_frame(cam_, w, h, 0.0f));
    r().output()->write(0, 0, 0, 0, w, h, 1, std::as_bytes(std::span(pixels)));
  }

  // A frame of a stream once the GPU has finished.
  StreamFrame landed(StreamReadback& record) {
    wait_for_gpu();
    return r().take_stream_frame(record);
  }

  const project::Camera cam_ = project::Camera::look_at({0, -10, 2}, {0, 0, 2}, 50.0f);
};

// RGBA bytes where pixel (x, y) is `f(x, y)` on all three colours.
template <typename F>
std::vector<std::uint8_t> grey_picture(std::uint32_t w, std::uint32_t h, F f) {
  std::vector<std::uint8_t> p(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::size_t i = (std::size_t{y} * w + x) * 4;
      p[i] = p[i + 1] = p[i + 2] = f(x, y);
      p[i + 3] = 255;
    }
  }
  return p;
}

TEST_F(ReadbackTest, StillsOfTheViewAndOfAnyTexture) {
  EXPECT_FALSE(r().capture_view());
  ASSERT_TRUE(r().render_frame(cam_, kW, kH, 0.0f));
  const auto captured = r().capture_view();
  ASSERT_TRUE(captured);
  EXPECT_EQ(captured->width, kW);
  EXPECT_EQ(captured->height, kH);
  EXPECT_EQ(captured->bytes, read_rgba8(*r().output()));

  // A float picture at an odd width: 264 bytes a row, equal to the first
  // 264 bytes of each row of the whole texture.
  const gpu::Texture& hdr = *A::main_targets(r())->hdr;
  const std::vector<std::byte> whole = hdr.read(0);
  const auto part = r().read_texture(hdr, 33, kH, 8);
  ASSERT_TRUE(part);
  ASSERT_EQ(part->bytes.size(), std::size_t{264} * kH);
  for (std::uint32_t y = 0; y < kH; ++y) {
    ASSERT_EQ(std::memcmp(part->bytes.data() + y * 264, whole.data() + std::size_t{y} * kW * 8, 264), 0) << y;
  }

  // Refused: a side of 0 or beyond level 0, another texel size, a
  // multisampled texture.
  EXPECT_FALSE(r().read_texture(hdr, 0, kH, 8));
  EXPECT_FALSE(r().read_texture(hdr, kW, 0, 8));
  EXPECT_FALSE(r().read_texture(hdr, kW + 1, kH, 8));
  EXPECT_FALSE(r().read_texture(hdr, kW, kH + 1, 8));
  EXPECT_FALSE(r().read_texture(hdr, kW, kH, 4));
  const auto msaa = gpu::Texture::create("msaa", {gpu::TextureKind::D2Multisample, gpu::Format::RGBA8, 8, 8, 1, 1, 4});
  EXPECT_FALSE(r().read_texture(*msaa, 8, 8, 4));
}

TEST_F(ReadbackTest, AQuarterSizeStreamAveragesEachBlock) {
  // 4 x 4 blocks whose first column is white: a box filter gives a quarter.
  const std::vector<std::uint8_t> picture = grey_picture(kW, kH, [](std::uint32_t x, std::uint32_t) {
    return static_cast<std::uint8_t>(x % 4 == 0 ? 255 : 0);
  });
  view_showing(kW, kH, picture);
  auto record = r().start_stream_readback(std::nullopt, kW / 4, kH / 4, 1);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->padded_row, 256u);
  EXPECT_EQ(record->size, 256u * (kH / 4));
  EXPECT_EQ(record->buffer->label(), "stream_readback");
  ASSERT_EQ(A::stream_target(r(), 1)->label(), "stream");
  const StreamFrame frame = landed(*record);
  ASSERT_EQ(frame.state, State::Ready);
  ASSERT_EQ(frame.pixels.size(), std::size_t{kW / 4} * 4 * (kH / 4));
  for (std::size_t i = 0; i < frame.pixels.size(); i += 4) {
    ASSERT_NEAR(frame.pixels[i], 64, 1) << i / 4;
    ASSERT_NEAR(frame.pixels[i + 1], 64, 1) << i / 4;
    ASSERT_EQ(frame.pixels[i + 3], 255) << i / 4;
  }
  // The record has ended: asked again it has nothing.
  EXPECT_EQ(r().take_stream_frame(*record).state, State::Failed);
}

TEST_F(ReadbackTest, BuffersArePooledAndTargetsCachedPerKey) {
  view_showing(kW, kH, grey_picture(kW, kH, [](std::uint32_t x, std::uint32_t y) {
                 return static_cast<std::uint8_t>((x * 7 + y * 3) % 256);
               }));
  // The buffers made are kept alive here, so that no later buffer can take
  // the place of one released.
  std::vector<StreamReadback> streams;
  std::vector<std::shared_ptr<gpu::Buffer>> made;
  const auto was_made = [&](const std::shared_ptr<gpu::Buffer>& b) {
    return std::find(made.begin(), made.end(), b) != made.end();
  };
  for (int i = 0; i < 10; ++i) {
    auto s = r().start_stream_readback(std::nullopt, 32, 18, 5);
    ASSERT_TRUE(s);
    ASSERT_FALSE(was_made(s->buffer));
    made.push_back(s->buffer);
    streams.push_back(std::move(*s));
  }
  wait_for_gpu();
  for (StreamReadback& s : streams) ASSERT_EQ(r().take_stream_frame(s).state, State::Ready);
  EXPECT_EQ(A::readback_pool_size(r()), kReadbackPoolSize);
  // A steady stream takes its buffers from the pool and gives them back;
  // a stream of another size makes its own.
  for (int i = 0; i < 3; ++i) {
    auto s = r().start_stream_readback(std::nullopt, 32, 18, 5);
    ASSERT_TRUE(s);
    EXPECT_EQ(A::readback_pool_size(r()), kReadbackPoolSize - 1);
    EXPECT_TRUE(was_made(s->buffer));
    ASSERT_EQ(landed(*s).state, State::Ready);
    EXPECT_EQ(A::readback_pool_size(r()), kReadbackPoolSize);
  }
  auto other_size = r().start_stream_readback(std::nullopt, 16, 9, 8);
  ASSERT_TRUE(other_size);
  EXPECT_FALSE(was_made(other_size->buffer));
  EXPECT_EQ(A::readback_pool_size(r()), kReadbackPoolSize);
  ASSERT_EQ(landed(*other_size).state, State::Ready);
  EXPECT_EQ(A::readback_pool_size(r()), kReadbackPoolSize);  // full: released

  // A new size replaces its key's target; another key keeps its own.
  const auto first = A::stream_target(r(), 5);
  ASSERT_TRUE(r().start_stream_readback(std::nullopt, 16, 9, 6));
  const auto other = A::stream_target(r(), 6);
  ASSERT_TRUE(r().start_stream_readback(std::nullopt, 32, 18, 5));
  EXPECT_EQ(A::stream_target(r(), 5), first);
  ASSERT_TRUE(r().start_stream_readback(std::nullopt, 20, 10, 5));
  const auto replaced = A::stream_target(r(), 5);
  EXPECT_NE(replaced, first);
  EXPECT_EQ(replaced->desc().width, 20u);
  EXPECT_EQ(A::stream_target(r(), 6), other);
  wait_for_gpu();
}

TEST_F(ReadbackTest, StreamSizesAndViews) {
  // Before the window view's first frame there is nothing to read.
  EXPECT_FALSE(r().start_stream_readback(std::nullopt, 16, 9, 1));
  ASSERT_TRUE(r().render_frame(cam_, kW, kH, 0.0f));
  // Sizes from outputs and phones are checked before anything is made.
  A::set_texture_side(r(), 128);
  for (const auto& [w, h] : {std::pair{0u, 9u}, {16u, 0u}, {129u, 9u}, {16u, 129u}}) {
    EXPECT_FALSE(r().start_stream_readback(std::nullopt, w, h, 2)) << w << " x " << h;
  }
  EXPECT_EQ(A::stream_target(r(), 2), nullptr);
  A::set_texture_side(r(), 0);

  // An off-screen view is read as it is, at exactly its own size.
  const ViewLease view = r().lease_view(9);
  ASSERT_TRUE(r().render_view(view, cam_, 40, 20, 0.0f));
  ASSERT_NE(r().saved_view(9), nullptr);
  EXPECT_EQ(r().saved_view(10), nullptr);
  EXPECT_FALSE(r().start_stream_readback(9, 41, 20, 3));
  EXPECT_FALSE(r().start_stream_readback(10, 40, 20, 3));
  auto s = r().start_stream_readback(9, 40, 20, 3);
  ASSERT_TRUE(s);
  EXPECT_EQ(A::stream_target(r(), 3), nullptr);
  const StreamFrame frame = landed(*s);
  ASSERT_EQ(frame.state, State::Ready);
  EXPECT_EQ(frame.pixels, read_rgba8(*r().saved_view(9)->output));
}

class CompCropTest : public ReadbackTest {
 protected:
  static constexpr std::uint32_t kCw = 64, kCh = 32;

  // Input 0 showing a gradient, then composition input `input` of kCw x kCh.
  std::vector<std::uint8_t> upload(std::uint32_t input) {
    std::vector<std::uint8_t> p(std::size_t{kCw} * kCh * 4);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>((i * 13 + input * 5) % 251);
    r().composition().upload_input(input, kCw, kCh, kCw * 4, p, kCw, kCh);
    return p;
  }
};

TEST_F(CompCropTest, ASlotOfTheAskedSizeIsReadAsItIs) {
  upload(0);
  const std::vector<std::uint8_t> second = upload(1);
  auto s = r().start_comp_crop_readback(1, 11, kCw, kCh);
  ASSERT_TRUE(s);
  EXPECT_EQ(A::stream_target(r(), 11), nullptr);
  const StreamFrame frame = landed(*s);
  ASSERT_EQ(frame.state, State::Ready);
  EXPECT_EQ(frame.pixels, second);
}

TEST_F(CompCropTest, OtherSizesAreScaledThroughACrop) {
  // Input 0 in flat grey levels per 4 x 4 block: a quarter size keeps them.
  std::vector<std::uint8_t> blocks(std::size_t{kCw} * kCh * 4);
  for (std::uint32_t y = 0; y < kCh; ++y) {
    for (std::uint32_t x = 0; x < kCw; ++x) {
      const std::size_t i = (std::size_t{y} * kCw + x) * 4;
      blocks[i] = blocks[i + 1] = blocks[i + 2] = static_cast<std::uint8_t>((x / 4 + y / 4 * 16) * 2);
      blocks[i + 3] = 255;
    }
  }
  r().composition().upload_input(0, kCw, kCh, kCw * 4, blocks, kCw, kCh);
  auto s = r().start_comp_crop_readback(0, 12, kCw / 4, kCh / 4);
  ASSERT_TRUE(s);
  const auto target = A::stream_target(r(), 12);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->label(), "comp_out");
  const StreamFrame frame = landed(*s);
  ASSERT_EQ(frame.state, State::Ready);
  ASSERT_EQ(frame.pixels.size(), std::size_t{kCw / 4} * 4 * (kCh / 4));
  for (std::uint32_t y = 0; y < kCh / 4; ++y) {
    for (std::uint32_t x = 0; x < kCw / 4; ++x) {
      // Raw sRGB bytes in, raw bytes out.
      ASSERT_NEAR(frame.pixels[(std::size_t{y} * (kCw / 4) + x) * 4], (x + y * 16) * 2, 1) << x << "," << y;
    }
  }

  // Width 0 works as 1.
  auto thin = r().start_comp_crop_readback(0, 13, 0, 8);
  ASSERT_TRUE(thin);
  EXPECT_EQ(thin->width, 1u);
  EXPECT_EQ(landed(*thin).state, State::Ready);

  // Unknown inputs and inputs without a place give none.
  EXPECT_FALSE(r().start_comp_crop_readback(4, 14, 8, 8));
  upload(3);
  ASSERT_EQ(r().composition().slots().size(), 4u);
  ASSERT_EQ(r().composition().slots()[2].live, 0u);
  EXPECT_FALSE(r().start_comp_crop_readback(2, 14, 8, 8));
  A::set_texture_side(r(), 16);
  EXPECT_FALSE(r().start_comp_crop_readback(0, 14, 17, 8));
  A::set_texture_side(r(), 0);
}

}  // namespace
}  // namespace tarnis::render
