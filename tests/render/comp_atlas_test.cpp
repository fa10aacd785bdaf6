// The composition atlas on the GPU: frames written at their slots, pixels
// moved when the texture grows, mips drawn in linear light, and frames the
// texture limit or their own size keep out.

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "shared_renderer.hpp"
#include "support/log_capture.hpp"
#include "util/log.hpp"

namespace tarnis::render {
namespace {

using A = RendererTestAccess;

// An RGBA picture of w x h whose every pixel differs from its neighbours,
// rows `stride` bytes apart (the padding holds 0x55).
std::vector<std::uint8_t> picture(std::uint32_t w, std::uint32_t h, std::uint8_t seed, std::size_t stride = 0) {
  if (stride == 0) stride = std::size_t{w} * 4;
  std::vector<std::uint8_t> p(stride * h, 0x55);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* px = &p[y * stride + x * 4];
      px[0] = static_cast<std::uint8_t>(x * 7 + seed);
      px[1] = static_cast<std::uint8_t>(y * 13 + seed);
      px[2] = static_cast<std::uint8_t>(x * y + seed * 3);
      px[3] = 255;
    }
  }
  return p;
}

// A rectangle of the composition's level `level`, tightly packed.
std::vector<std::uint8_t> region(const gpu::Texture& t, std::uint32_t level, std::uint32_t x, std::uint32_t y,
                                 std::uint32_t w, std::uint32_t h) {
  const std::vector<std::byte> all = t.read(level);
  const std::size_t tw = t.level_width(level);
  std::vector<std::uint8_t> out;
  for (std::uint32_t row = 0; row < h; ++row) {
    const auto* from = reinterpret_cast<const std::uint8_t*>(all.data()) + ((y + row) * tw + x) * 4;
    out.insert(out.end(), from, from + std::size_t{w} * 4);
  }
  return out;
}

// Warnings of the renderer while it lives.
struct RenderLog : test::LogCapture {
  RenderLog() : test::LogCapture("tarnis::render") {}
};

class CompAtlas : public SharedRendererTest {};

TEST_F(CompAtlas, FramesLandInTheirSlotsAndMoveWhenTheTextureGrows) {
  const std::vector<std::uint8_t> main = picture(64, 32, 1);
  r().composition().upload_input(0, 64, 32, 64 * 4, main, 64, 32);
  EXPECT_EQ(r().composition().slots(), (std::vector<CompSlot>{{1, 0, 0, 64, 32, 64, 32}}));
  ASSERT_EQ(r().composition().texture()->desc().width, 64u);
  EXPECT_EQ(r().composition().texture()->desc().levels, 7u);
  EXPECT_EQ(region(*r().composition().texture(), 0, 0, 0, 64, 32), main);
  EXPECT_TRUE(A::comp_mips_stale(r()));
  EXPECT_TRUE(A::comp_frame_arrived(r()));

  // Input 1 with rows 2 bytes longer than its pixels: repacked, then the
  // texture grows to hold it beside the main composition.
  std::uint64_t generation = A::screen_generation(r());
  const std::vector<std::uint8_t> second = picture(48, 20, 2, 48 * 4 + 2);
  r().composition().upload_input(1, 48, 20, 48 * 4 + 2, second, 96, 40);
  EXPECT_EQ(A::screen_generation(r()), generation + 1);
  EXPECT_EQ(r().composition().slots()[1], (CompSlot{1, 80, 0, 48, 20, 96, 40}));
  EXPECT_EQ(A::screen_bg(r())->resource(1)->texture, r().composition().texture());
  EXPECT_EQ(region(*r().composition().texture(), 0, 0, 0, 64, 32), main) << "moved with the new texture";
  EXPECT_EQ(region(*r().composition().texture(), 0, 80, 0, 48, 20), picture(48, 20, 2));

  // A new nominal size alone keeps the place, the texture and the pixels.
  const auto texture = r().composition().texture();
  generation = A::screen_generation(r());
  const CompSlot slot = r().composition().ensure_slot(1, 48, 20, 480, 200);
  EXPECT_EQ(slot, (CompSlot{1, 80, 0, 48, 20, 480, 200}));
  EXPECT_EQ(r().composition().texture(), texture);
  EXPECT_EQ(A::screen_generation(r()), generation);
  EXPECT_EQ(region(*r().composition().texture(), 0, 80, 0, 48, 20), picture(48, 20, 2));

  // A taller input 2 goes before input 1, whose pixels move along.
  r().composition().upload_input(2, 40, 30, 40 * 4, picture(40, 30, 3), 40, 30);
  EXPECT_EQ(A::screen_generation(r()), generation + 1) << "raised once for the new texture";
  EXPECT_EQ(r().composition().slots()[2], (CompSlot{1, 80, 0, 40, 30, 40, 30}));
  EXPECT_EQ(r().composition().slots()[1], (CompSlot{1, 136, 0, 48, 20, 480, 200}));
  EXPECT_EQ(region(*r().composition().texture(), 0, 136, 0, 48, 20), picture(48, 20, 2));
  EXPECT_EQ(region(*r().composition().texture(), 0, 0, 0, 64, 32), main);
  EXPECT_EQ(region(*r().composition().texture(), 0, 80, 0, 40, 30), picture(40, 30, 3));

  // Slots leave the list; the texture stays.
  const auto kept = r().composition().texture();
  r().composition().remove_slot(1);
  EXPECT_EQ(r().composition().slots().size(), 2u);
  EXPECT_EQ(r().composition().slots()[1].w, 40u);
  r().composition().remove_slot(7);
  r().composition().truncate_slots(5);
  EXPECT_EQ(r().composition().slots().size(), 2u);
  r().composition().truncate_slots(1);
  EXPECT_EQ(r().composition().slots().size(), 1u);
  EXPECT_EQ(r().composition().texture(), kept);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(CompAtlas, AnInputArrivingFirstLeavesTheOnesBeforeItEmpty) {
  r().composition().upload_input(0, 64, 32, 64 * 4, picture(64, 32, 1), 1920, 1080);
  r().composition().upload_input(3, 32, 16, 32 * 4, picture(32, 16, 4), 32, 16);
  ASSERT_EQ(r().composition().slots().size(), 4u);
  EXPECT_EQ(r().composition().slots()[1], CompSlot{});
  EXPECT_EQ(r().composition().slots()[2], CompSlot{});
  EXPECT_EQ(r().composition().slots()[3], (CompSlot{1, 80, 0, 32, 16, 32, 16}));
  EXPECT_EQ(region(*r().composition().texture(), 0, 80, 0, 32, 16), picture(32, 16, 4));
  // Uploads of nothing change nothing.
  r().composition().upload_input(1, 0, 16, 0, {}, 0, 0);
  EXPECT_EQ(r().composition().slots()[1], CompSlot{});
  // One row needs no stride, however large it says it is.
  const std::vector<std::uint8_t> row = {1, 2, 3, 255, 4, 5, 6, 255};
  r().composition().upload_input(1, 2, 1, std::numeric_limits<std::size_t>::max() - 3, row, 2, 1);
  ASSERT_EQ(r().composition().slots()[1].live, 1u);
  EXPECT_EQ(region(*r().composition().texture(), 0, r().composition().slots()[1].x, r().composition().slots()[1].y,
                   2, 1),
            row);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(CompAtlas, MipsAverageInLinearLight) {
  // Every 2 x 2 block holds two black and two white texels: linear 0.5,
  // which sRGB stores as 188 (128 would be an average of the bytes).
  constexpr std::uint32_t kSide = 16;
  std::vector<std::uint8_t> checker(kSide * kSide * 4);
  for (std::uint32_t y = 0; y < kSide; ++y) {
    for (std::uint32_t x = 0; x < kSide; ++x) {
      const std::uint8_t v = (x + y) % 2 == 0 ? 255 : 0;
      std::uint8_t* p = &checker[(y * kSide + x) * 4];
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  }
  r().composition().upload_input(0, kSide, kSide, kSide * 4, checker, kSide, kSide);
  ASSERT_EQ(r().composition().texture()->desc().levels, 5u);
  r().composition().build_mips();
  EXPECT_FALSE(A::comp_mips_stale(r()));
  for (std::uint32_t level : {1u, 4u}) {
    SCOPED_TRACE(level);
    const std::vector<std::byte> texels = r().composition().texture()->read(level);
    ASSERT_FALSE(texels.empty());
    for (std::size_t i = 0; i < texels.size(); i += 4) {
      for (std::size_t c = 0; c < 3; ++c) ASSERT_NEAR(static_cast<int>(texels[i + c]), 188, 1) << i;
      ASSERT_EQ(static_cast<int>(texels[i + 3]), 255);
    }
  }
  // The level above is untouched by the pass that read it.
  EXPECT_EQ(region(*r().composition().texture(), 0, 0, 0, kSide, kSide), checker);

  // A 1 x 1 texture has no level to draw: the flag is cleared, nothing else.
  const std::uint8_t one[4] = {9, 8, 7, 255};
  r().composition().truncate_slots(0);
  r().composition().upload_input(0, 1, 1, 4, one, 1, 1);
  ASSERT_EQ(r().composition().texture()->desc().levels, 1u);
  EXPECT_TRUE(A::comp_mips_stale(r()));
  r().composition().build_mips();
  EXPECT_FALSE(A::comp_mips_stale(r()));
  EXPECT_EQ(region(*r().composition().texture(), 0, 0, 0, 1, 1), (std::vector<std::uint8_t>{9, 8, 7, 255}));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(CompAtlas, FramesTheTextureCannotHoldAreNotWritten) {
  RenderLog log;
  A::set_texture_side(r(), 2048);
  EXPECT_EQ(r().max_texture_side(), 2048u);
  r().composition().upload_input(0, 1920, 1080, 1920 * 4, picture(1920, 1080, 5), 1920, 1080);
  // Packed below the main composition, input 1 would end at row 2096 of a
  // texture clamped to 2048 rows.
  const std::vector<std::uint8_t> tall = picture(1280, 1000, 6);
  r().composition().upload_input(1, 1280, 1000, 1280 * 4, tall, 1280, 1000);
  EXPECT_EQ(r().composition().texture()->desc().height, 2048u);
  ASSERT_EQ(r().composition().slots().size(), 2u);
  EXPECT_EQ(r().composition().slots()[1].live, 0u);
  EXPECT_EQ(r().composition().slots()[0].live, 1u);
  r().composition().upload_input(1, 1280, 1000, 1280 * 4, tall, 1280, 1000);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  // Frames that would read past their bytes or pass the limit.
  const std::vector<std::uint8_t> small = picture(8, 8, 7);
  r().composition().upload_input(2, 8, 8, 8 * 4, std::span(small).first(8 * 4 * 7), 8, 8);
  r().composition().upload_input(2, 8, 8, 7 * 4, small, 8, 8);
  r().composition().upload_input(2, 2049, 1, 2049 * 4, std::vector<std::uint8_t>(2049 * 4), 8, 8);
  EXPECT_EQ(r().composition().slots().size(), 2u) << "refused before any slot is made";

  std::size_t warnings = 0;
  for (const std::string& line : log.messages()) warnings += line.find("is not shown") != std::string::npos;
  EXPECT_EQ(warnings, 3u) << "once for input 1 at its size, once for each size of input 2";
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(CompAtlas, TheStreamDownscaleAveragesWholeDestinationPixels) {
  // 4 x 4 blocks whose first column is white: a quarter of each block, so
  // every pixel of the quarter-size picture reads 64 with alpha 1.
  constexpr std::uint32_t kSide = 32;
  std::vector<std::uint8_t> source_bytes(kSide * kSide * 4);
  for (std::uint32_t y = 0; y < kSide; ++y) {
    for (std::uint32_t x = 0; x < kSide; ++x) {
      std::uint8_t* p = &source_bytes[(y * kSide + x) * 4];
      p[0] = p[1] = p[2] = x % 4 == 0 ? 255 : 0;
      p[3] = 128;
    }
  }
  auto source = gpu::Texture::create("view output", {gpu::TextureKind::D2, gpu::Format::RGBA8, kSide, kSide, 1, 1, 1});
  source->write(0, 0, 0, 0, kSide, kSide, 1, std::as_bytes(std::span(source_bytes)));
  auto small =
      gpu::Texture::create("stream", {gpu::TextureKind::D2, gpu::Format::RGBA8, kSide / 4, kSide / 4, 1, 1, 1});
  auto group = gpu::BindGroup::create("blit_bg", A::group_layout(r(), GroupLayoutId::Mip),
                                      {{.binding = 0, .texture = source}, {.binding = 1, .sampler = A::clamp_samp(r())}});
  ASSERT_TRUE(group.ok()) << group.error().text();
  auto pass = gpu::RenderPass::create("blit", {{.texture = small}}, std::nullopt);
  ASSERT_TRUE(pass.ok()) << pass.error().text();
  const auto pipeline = A::pipeline(r(), PipelineId::BlitDown4);
  pass.value()->begin();
  pipeline->bind();
  group.value()->apply();
  pipeline->draw(3);
  pass.value()->end();
  const std::vector<std::uint8_t> out = read_rgba8(*small);
  for (std::size_t i = 0; i < out.size(); i += 4) {
    for (std::size_t c = 0; c < 3; ++c) ASSERT_NEAR(out[i + c], 64, 1) << i / 4;
    ASSERT_EQ(out[i + 3], 255);
  }
}

}  // namespace
}  // namespace tarnis::render
