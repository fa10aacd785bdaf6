// The lights uploads read back from their buffers: spots cut at 128, the
// bounce colour of the beams, instance buffers growing in powers of two,
// light bodies sorted into one range per mesh, and the shadow atlas
// accepted, reset or refused.

#include <gtest/gtest.h>

#include <cstring>
#include <numbers>
#include <vector>

#include "shared_renderer.hpp"
#include "support/log_capture.hpp"
#include "util/log.hpp"

namespace tarnis::render {
namespace {

using A = RendererTestAccess;

// Copies raw buffer bytes into typed records. The division rounds down, so trailing bytes that do
// not fill a whole T are dropped. T must be trivially copyable, because the records are filled
// with memcpy.
template <typename T>
std::vector<T> as(const std::vector<std::byte>& bytes) {
  std::vector<T> out(bytes.size() / sizeof(T));
  // The length comes from the rounded-down record count, so the copy cannot read past the end of
  // bytes.
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
  return out;
}

// Whole records that fit in the buffer. A null buffer counts as 0, so a test reports a wrong
// capacity instead of crashing.
std::size_t capacity(const std::shared_ptr<gpu::Buffer>& b, std::size_t stride) {
  return b ? b->size() / stride : 0;
}

// Warnings of the renderer while it lives.
struct RenderLog : test::LogCapture {
  RenderLog() : test::LogCapture("tarnis::render") {}
};

// A beam pointing straight down from a height of 5. The tangent of the half angle travels in
// dir.w, and the bounce checks work from that value and the colour.
BeamInstance beam(float tan_half, glm::vec3 color) {
  BeamInstance b;
  b.origin = {0.0f, 5.0f, 0.0f, 10.0f};
  b.dir = {0.0f, -1.0f, 0.0f, tan_half};
  b.color = {color, 0.1f};
  return b;
}

class LightsUpload : public SharedRendererTest {};

TEST_F(LightsUpload, SpotsBeyondTheBlockAreDroppedAndItsTailIsZero) {
  std::vector<Spot> spots(200);
  // Positions start at 1, so no uploaded spot can be mistaken for a zeroed lane.
  for (std::size_t i = 0; i < spots.size(); ++i) spots[i].pos = glm::vec4(static_cast<float>(i + 1));
  r().lights().upload_lights({}, spots, LightScales{0.5f, 1.0f, 2.0f, 3.0f});
  // Reads the whole block, not just the used lanes, so that its length and its tail can be checked
  // as well.
  const auto block = as<Spot>(A::spots_buffer(r())->read(0, sizeof(Spots)));
  ASSERT_EQ(block.size(), MAX_SPOTS);
  for (std::size_t i = 0; i < MAX_SPOTS; ++i) ASSERT_EQ(block[i].pos.x, static_cast<float>(i + 1)) << i;
  // The count is cut together with the data: 200 spots went in, 128 are reported.
  EXPECT_EQ(A::light_counts(r())[0], 128u);
  EXPECT_EQ(A::light_scales(r()).glow_gain, 3.0f);

  // Fewer spots later: the lanes they no longer use hold zeros.
  r().lights().upload_lights({}, std::span(spots).first(3), LightScales{});
  // This upload lands on a block that was full. Lane 3 held 4.0 from the first upload, so a zero
  // there shows that the tail was overwritten.
  const auto fewer = as<Spot>(A::spots_buffer(r())->read(0, sizeof(Spots)));
  EXPECT_EQ(fewer[2].pos.x, 3.0f);
  for (std::size_t i = 3; i < MAX_SPOTS; ++i) ASSERT_EQ(fewer[i].pos, glm::vec4(0.0f)) << i;
  EXPECT_EQ(A::light_counts(r())[0], 3u);
}

TEST_F(LightsUpload, BounceFollowsTheConesAndIgnoresNegativeLight) {
  // Compares per channel with a relative tolerance of 1e-5. The tiny absolute part keeps the check
  // usable where the wanted value is zero.
  const auto near = [](std::array<float, 3> got, glm::vec3 want) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 1e-9f + 1e-5f * std::abs(want[c])) << c;
  };
  // tan 1: π sin² 45° = π/2.
  std::vector<BeamInstance> one = {beam(1.0f, {1.0f, 2.0f, -1.0f})};
  r().lights().upload_lights(one, {}, LightScales{});
  // With tan 1, sin² is 1 / (1 + 1) = 0.5, so red is about 0.000314 and green twice that. Blue was
  // -1 and has to count as 0 instead of taking light away.
  near(A::bounce(r()), 0.0002f * std::numbers::pi_v<float> / 2.0f * glm::vec3(1.0f, 2.0f, 0.0f));
  EXPECT_EQ(A::light_counts(r())[1], 1u);

  // A cone wider than tan 3 bounces like tan 3; two beams add.
  std::vector<BeamInstance> wide = {beam(5.0f, {1.0f, 1.0f, 1.0f}), beam(3.0f, {1.0f, 0.0f, 0.0f})};
  r().lights().upload_lights(wide, {}, LightScales{});
  // For tan 3, sin² is 9 / (1 + 9). Without the limit, the tan 5 beam would weigh 25 / 26 instead.
  const float w3 = std::numbers::pi_v<float> * 9.0f / 10.0f;
  // Both beams get the same weight, so their colours simply add: (1, 1, 1) + (1, 0, 0) = (2, 1,
  // 1).
  near(A::bounce(r()), 0.0002f * w3 * glm::vec3(2.0f, 1.0f, 1.0f));
  const auto written = as<BeamInstance>(A::beams_buffer(r())->read(0, 2 * sizeof(BeamInstance)));
  // The limit applies to the bounce sum only; the record in the buffer keeps its real tangent of
  // 5.
  EXPECT_EQ(written[0].dir.w, 5.0f);
  EXPECT_EQ(written[1].color.r, 1.0f);

  // No beams: no bounce, no count, the buffer's records stay.
  r().lights().upload_lights({}, {}, LightScales{});
  near(A::bounce(r()), glm::vec3(0.0f));
  EXPECT_EQ(A::light_counts(r())[1], 0u);
  // The 5.0 is left over from the wide upload, so readers must go by the count and not by the
  // buffer's contents.
  EXPECT_EQ(as<BeamInstance>(A::beams_buffer(r())->read(0, sizeof(BeamInstance)))[0].dir.w, 5.0f);
}

TEST_F(LightsUpload, InstanceBuffersGrowToPowersOfTwoAboveTheirFloors) {
  std::vector<BeamInstance> beams(1, beam(0.1f, glm::vec3(1.0f)));
  r().lights().upload_lights(beams, {}, LightScales{});
  // One beam gets the floor of 64 records. Since buffers do not shrink with the list, this needs a
  // renderer that has not yet held more than 64 beams.
  EXPECT_EQ(capacity(A::beams_buffer(r()), sizeof(BeamInstance)), 64u);
  // One more than the floor, which forces the step to the next power of two, 128.
  beams.resize(65, beam(0.2f, glm::vec3(1.0f)));
  r().lights().upload_lights(beams, {}, LightScales{});
  EXPECT_EQ(capacity(A::beams_buffer(r()), sizeof(BeamInstance)), 128u);
  // A shorter list keeps the bigger buffer.
  beams.resize(2);
  r().lights().upload_lights(beams, {}, LightScales{});
  EXPECT_EQ(capacity(A::beams_buffer(r()), sizeof(BeamInstance)), 128u);

  std::vector<LaserInstance> lasers(1);
  lasers[0].b = {1.0f, 2.0f, 3.0f, 0.0f};
  r().lights().upload_lasers(lasers);
  EXPECT_EQ(capacity(A::lasers_buffer(r()), sizeof(LaserInstance)), 256u);
  EXPECT_EQ(as<LaserInstance>(A::lasers_buffer(r())->read(0, sizeof(LaserInstance)))[0].b.z, 3.0f);
  // Resizing keeps laser 0 with its b.z of 3, which is looked for again after the buffer has
  // grown. 257 is one past the floor of 256.
  lasers.resize(257);
  r().lights().upload_lasers(lasers);
  EXPECT_EQ(capacity(A::lasers_buffer(r()), sizeof(LaserInstance)), 512u);
  EXPECT_EQ(A::light_counts(r())[2], 257u);
  // No lasers: nothing drawn, the records stay.
  r().lights().upload_lasers({});
  EXPECT_EQ(A::light_counts(r())[2], 0u);
  EXPECT_EQ(as<LaserInstance>(A::lasers_buffer(r())->read(0, sizeof(LaserInstance)))[0].b.z, 3.0f);

  // One past 1024, so the capacity must become 2048. The mark sits in the last particle, so
  // reading it back shows that the upload reached the end of the list.
  std::vector<ParticleInstance> particles(1025);
  particles[1024].vel.w = 7.0f;
  r().lights().upload_particles(particles);
  EXPECT_EQ(capacity(A::particles_buffer(r()), sizeof(ParticleInstance)), 2048u);
  EXPECT_EQ(A::light_counts(r())[3], 1025u);
  EXPECT_EQ(as<ParticleInstance>(A::particles_buffer(r())->read(1024 * sizeof(ParticleInstance),
                                                                 sizeof(ParticleInstance)))[0]
                .vel.w,
            7.0f);
}

TEST_F(LightsUpload, BodiesAreSortedInPlaceIntoOneRangePerMesh) {
  std::vector<FixtureBody> bodies(4);
  // Mesh 3 appears twice, with another mesh between, to test grouping and stability. Code 9 lies
  // beyond the eight range slots.
  const std::array<std::uint8_t, 4> codes = {3, 0, 3, 9};
  for (std::size_t i = 0; i < 4; ++i) {
    bodies[i].mesh = codes[i];
    bodies[i].instance.pos_scale.x = static_cast<float>(i);  // the order they came in
  }
  r().lights().upload_fixtures(bodies);
  std::vector<std::uint8_t> sorted;
  std::vector<float> origin;
  for (const FixtureBody& b : bodies) {
    sorted.push_back(b.mesh);
    origin.push_back(b.instance.pos_scale.x);
  }
  EXPECT_EQ(sorted, (std::vector<std::uint8_t>{0, 3, 3, 9}));
  // The two bodies of mesh 3 came in as 0 and 2 and keep that order.
  EXPECT_EQ(origin, (std::vector<float>{1.0f, 0.0f, 2.0f, 3.0f}));  // stable
  using R = InstanceRange;
  // Each range is a first index and a count: mesh 3 starts at 1 and has two bodies. Code 9 is
  // counted in the last slot, 7, although the body itself keeps its code.
  const std::array<R, 8> want = {R{0, 1}, R{}, R{}, R{1, 2}, R{}, R{}, R{}, R{3, 1}};
  EXPECT_EQ(r().lights().fixture_instance_ranges(), want);
  EXPECT_EQ(capacity(A::fixture_inst_buffer(r()), sizeof(FixtureInstance)), 64u);
  const auto written = as<FixtureInstance>(A::fixture_inst_buffer(r())->read(0, 4 * sizeof(FixtureInstance)));
  // The buffer must follow the sorted order, because the ranges index into it.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(written[i].pos_scale.x, origin[i]) << i;

  std::vector<FixtureBody> none;
  r().lights().upload_fixtures(none);
  EXPECT_EQ(r().lights().fixture_instance_ranges(), (std::array<R, 8>{}));
}

// Every texel is 150 except the first, whose 3.5 shows that these very texels reached the texture.
ShadowAtlas atlas(std::uint32_t w, std::uint32_t h) {
  ShadowAtlas a{w, h, std::vector<float>(std::size_t{w} * h, 150.0f)};
  a.texels[0] = 3.5f;
  return a;
}

TEST_F(LightsUpload, ShadowAtlasIsAcceptedResetOrRefused) {
  // With a side of 2048, a row holds 42 tiles of 48 texels, 2016 in all; a 43rd would need 2064.
  // 40 cubes are 240 faces, so 6 rows or 288 texels; 400 cubes need 58 rows, 2784 texels, which is
  // over the limit.
  A::set_texture_side(r(), 2048);
  EXPECT_EQ(r().lights().shadow_atlas_width_limit(), 2048u);
  r().settings().shadows = true;
  project::Camera camera;

  // 40 fixtures' cubes.
  const ShadowAtlas small = atlas(2016, 288);
  r().lights().update_shadow_maps(&small);
  const auto texture = A::shadow_maps(r());
  EXPECT_EQ(texture->desc().width, 2016u);
  EXPECT_EQ(texture->desc().height, 288u);
  // A new texture must also be put into the frame's bind group, while the neighbouring slots keep
  // their resources.
  EXPECT_EQ(A::frame_bg(r())->resource(2)->texture, texture);
  EXPECT_EQ(A::frame_bg(r())->resource(3)->texture, A::gobos(r()));
  EXPECT_EQ(A::frame_bg(r())->resource(1)->buffer, A::spots_buffer(r()));
  EXPECT_EQ(A::shadow_tiles_per_row(r()), 42u);
  EXPECT_TRUE(A::shadow_maps_present(r()));
  EXPECT_EQ(as<float>(texture->read(0))[0], 3.5f);
  // The shadow flag is read from the frame buffer, so a frame has to be rendered after each change
  // before it is checked.
  ASSERT_TRUE(r().render_frame(camera, 16, 16, 0.0f));
  EXPECT_EQ(as<Frame>(A::frame_buffer(r())->read(0, sizeof(Frame)))[0].shadow.z, 1.0f);

  // 400 fixtures' cubes are too high; an atlas short of texels is refused too.
  {
    RenderLog log;
    const ShadowAtlas tall = atlas(2016, 2784);
    r().lights().update_shadow_maps(&tall);
    ShadowAtlas short_of_texels = atlas(96, 48);
    // The size of 96 x 48 fits the limit, so only the missing texel can get this atlas refused.
    short_of_texels.texels.pop_back();
    r().lights().update_shadow_maps(&short_of_texels);
    const std::vector<std::string> said = log.messages();
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[0], "shadow maps too big (2016\u00d72784), shadows off");
  }
  // A refusal leaves the earlier texture in place and bound; only the present flag, and with it
  // shadow.z, turns shadows off.
  EXPECT_EQ(A::shadow_maps(r()), texture);
  EXPECT_EQ(A::frame_bg(r())->resource(2)->texture, texture);
  EXPECT_FALSE(A::shadow_maps_present(r()));
  ASSERT_TRUE(r().render_frame(camera, 16, 16, 0.0f));
  EXPECT_EQ(as<Frame>(A::frame_buffer(r())->read(0, sizeof(Frame)))[0].shadow.z, 0.0f);

  // None: the free view in every direction.
  r().lights().update_shadow_maps(&small);
  r().lights().update_shadow_maps(nullptr);
  EXPECT_EQ(A::shadow_maps(r())->desc().width, 1u);
  EXPECT_EQ(A::shadow_maps(r())->desc().height, 1u);
  EXPECT_EQ(as<float>(A::shadow_maps(r())->read(0)), std::vector<float>{150.0f});
  EXPECT_EQ(A::frame_bg(r())->resource(2)->texture, A::shadow_maps(r()));
  // One tile per row, not zero, goes with the one-texel atlas.
  EXPECT_EQ(A::shadow_tiles_per_row(r()), 1u);
  EXPECT_FALSE(A::shadow_maps_present(r()));
}

}  // namespace
}  // namespace tarnis::render
