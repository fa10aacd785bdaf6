// The linear colour of an off-screen view read back for float stills: what
// its "hdr" target holds, with negatives and NaN made 0, and nothing for a
// view that was never rendered.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "app_gl/support/app_harness.hpp"
#include "render/renderer.hpp"
#include "render/view_targets.hpp"
#include "support/gl/gl_test.hpp"
#include "app/work/outputs.hpp"

namespace tarnis::app {
namespace {

class CaptureHdrTest : public test::GlTest {};

TEST_F(CaptureHdrTest, ReadsTheSavedViewsLinearColour) {
  test::AppHarness h;
  ASSERT_TRUE(h.ok()) << h.error();
  // No frame is needed (nor wanted: the stage view is slow on a software
  // rasteriser): the renderer draws the view on its own.
  constexpr std::uint64_t kView = 0x5EC0DE00;
  EXPECT_FALSE(h.app().outputs().capture_view_hdr(kView));

  render::Renderer& renderer = h.app().session().renderer();
  constexpr std::uint32_t w = 8, hgt = 4;
  const auto camera = project::Camera::look_at({0.0f, 2.0f, 10.0f}, {0.0f, 1.0f, 0.0f}, 50.0f);
  render::ViewLease lease = renderer.lease_view(kView);
  ASSERT_TRUE(renderer.render_view(lease, camera, w, hgt, 0.0f));
  const render::ViewTargets* view = renderer.saved_view(kView);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->hdr);

  // Pixel (2, 1) holds -0.5, NaN and 2.0 (alpha 1) as half floats.
  const std::array<std::uint16_t, 4> texel = {0xB800, 0x7E00, 0x4000, 0x3C00};
  view->hdr->write(0, 2, 1, 0, 1, 1, 1, std::as_bytes(std::span(texel)));

  const auto picture = h.app().outputs().capture_view_hdr(kView);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, w);
  EXPECT_EQ(picture->height, hgt);
  ASSERT_EQ(picture->rgb.size(), std::size_t{w} * hgt * 3);
  const std::size_t at = (std::size_t{1} * w + 2) * 3;
  EXPECT_EQ(picture->rgb[at], 0.0f);
  EXPECT_EQ(picture->rgb[at + 1], 0.0f);
  EXPECT_EQ(picture->rgb[at + 2], 2.0f);
  for (const float v : picture->rgb) ASSERT_TRUE(std::isfinite(v) && v >= 0.0f) << v;

  lease.reset();
  EXPECT_FALSE(h.app().outputs().capture_view_hdr(kView));
}

}  // namespace
}  // namespace tarnis::app
