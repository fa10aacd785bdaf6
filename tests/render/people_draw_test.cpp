// The audience's uploads and the near people: crowd ranges, the crowd
// uniforms, the people pack on the GPU with its refusals, the per-frame
// bones, instances and draw runs, and a hand-made two-figure pack drawn in
// the flat look.

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>

#include "render/frame_values.hpp"
#include "shared_renderer.hpp"
#include "support/log_capture.hpp"
#include "util/log.hpp"

namespace tarnis::render {
namespace {

using A = RendererTestAccess;

// Warnings of the renderer while it lives.
struct RenderLog : test::LogCapture {
  // Messages are caught from construction on, so a test makes this before the calls whose warnings
  // it counts.
  RenderLog() : test::LogCapture("tarnis::render") {}
};

// Copies the whole buffer, padding included, and drops trailing bytes that do not fill a T. The
// memcpy needs T to be trivially copyable and laid out as the GPU data is.
template <typename T>
std::vector<T> read_back(const gpu::Buffer& b) {
  const std::vector<std::byte> bytes = b.read(0, b.size());
  std::vector<T> out(bytes.size() / sizeof(T));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
  return out;
}

// The tag travels in the x position, so a test can tell after reading back which instance landed
// where.
CrowdInstance tagged(float tag) {
  CrowdInstance c;
  c.pos_yaw = {tag, 0.0f, 0.0f, 0.0f};
  return c;
}

// ---- a hand-made pack of two figures

// A quad in the x-z plane facing -y at depth y, bound to bone `bone`, with
// picture coordinates over [u0, u1] x [0.25, 0.75].
void quad(std::vector<PackVertex>& v, std::vector<std::uint16_t>& i, glm::vec2 x, glm::vec2 z, float y,
          std::uint8_t layer, glm::vec2 u = {0.25f, 0.75f}, std::uint8_t bone = 0) {
  // Taken before the corners are added, so the indices count from the start of this part's vertex
  // list. A second quad in the same list gets 4, 5, 6, 4, 6, 7.
  const auto first = static_cast<std::uint16_t>(v.size());
  // Adding a half rounds to the nearest step: 0.25 becomes 16384 and 0.75 becomes 49151.
  const auto unorm = [](float f) { return static_cast<std::uint16_t>(f * 65535.0f + 0.5f); };
  // The corners run (x.x, z.x), (x.y, z.x), (x.y, z.y), (x.x, z.y), which is counter-clockwise
  // seen from -y, in agreement with the normal below.
  for (int k = 0; k < 4; ++k) {
    PackVertex p;
    p.pos = {k == 1 || k == 2 ? x.y : x.x, y, k >= 2 ? z.y : z.x};
    p.normal = {0, -127, 0, 0};
    p.uv = {unorm(k == 1 || k == 2 ? u.y : u.x), unorm(k >= 2 ? 0.75f : 0.25f)};
    p.bones = {bone, 0, 0, 0};
    // The full weight goes to one bone, so the quad moves rigidly with it.
    p.weights = {255, 0, 0, 0};
    p.layer = {layer, 0, 0, 0};
    v.push_back(p);
  }
  for (int k : {0, 1, 2, 0, 2, 3}) i.push_back(static_cast<std::uint16_t>(first + k));
}

// Each level is filled afresh instead of being filtered from the one above, so the two halves keep
// their exact values. Side 8 with 2 levels gives 8 x 8 and 4 x 4. At side 1 the left half is empty
// and the single texel takes the right value.
MipChain solid_chain(std::uint32_t side, std::uint32_t levels, std::array<std::uint8_t, 4> left,
                     std::array<std::uint8_t, 4> right) {
  MipChain c;
  for (std::uint32_t k = 0; k < levels; ++k) {
    MipLevel l;
    l.side = std::max(side >> k, 1u);
    for (std::uint32_t y = 0; y < l.side; ++y)
      for (std::uint32_t x = 0; x < l.side; ++x) {
        const auto& texel = x < l.side / 2 ? left : right;
        l.rgba.insert(l.rgba.end(), texel.begin(), texel.end());
      }
    c.levels.push_back(std::move(l));
  }
  return c;
}

// Figure 0: parts 0 (body, two hair patches, phone body and screen, a
// lightstick) and 1 (one triangle); figure 1: part 0 (body). The hair of
// figure 0 is alpha 128 on its left half and 102 on its right half.
struct HandPack {
  // The upload refers to these lists instead of holding its own copies; the refusal test relies on
  // that when it changes a list after construction. Copying a HandPack would leave the copy's
  // upload pointing at the first one's lists, so it is built in place and must outlive its use.
  std::vector<PackVertex> v0, v1, v2;
  std::vector<std::uint16_t> i0, i1, i2;
  std::vector<MipChain> colour, hair;
  PeopleUpload upload;

  HandPack() {
    quad(v0, i0, {-0.5f, 0.5f}, {0.0f, 1.0f}, 0.0f, 0);
    // The two hair quads lie on bone 7 and take u from 0.1 to 0.4 and from 0.6 to 0.9. Each stays
    // well inside one half of the hair picture, so filtering does not mix the two alphas.
    quad(v0, i0, {-0.45f, -0.15f}, {1.2f, 1.5f}, 0.0f, 2, {0.1f, 0.4f}, 7);
    quad(v0, i0, {0.15f, 0.45f}, {1.2f, 1.5f}, 0.0f, 2, {0.6f, 0.9f}, 7);
    quad(v0, i0, {-1.2f, -0.8f}, {0.2f, 0.5f}, 0.0f, 9, {0.25f, 0.75f}, 13);
    quad(v0, i0, {0.8f, 1.2f}, {0.2f, 0.5f}, 0.0f, 10, {0.25f, 0.75f}, 13);
    quad(v0, i0, {0.8f, 1.2f}, {0.7f, 1.0f}, 0.0f, 8, {0.25f, 0.75f}, 13);
    // Reuses the body's first three corners. With 3 vertices the valid indices are 0 to 2, which
    // the refusal test steps over by one.
    v1 = {v0[0], v0[1], v0[2]};
    i1 = {0, 1, 2};
    quad(v2, i2, {-0.5f, 0.5f}, {0.0f, 1.0f}, 0.0f, 0);
    colour = {solid_chain(8, 2, {200, 30, 30, 255}, {200, 30, 30, 255}),
              solid_chain(8, 2, {30, 200, 30, 255}, {30, 200, 30, 255}),
              solid_chain(8, 2, {30, 30, 200, 255}, {30, 30, 200, 255}),
              solid_chain(8, 2, {200, 200, 200, 255}, {200, 200, 200, 255})};
    hair = {solid_chain(8, 2, {230, 200, 20, 128}, {230, 200, 20, 102}), solid_chain(8, 2, {0, 0, 0, 0}, {0, 0, 0, 0})};
    PeopleAvatarUpload a0, a1;
    // The lists stand for the near, middle and far parts in that order. An empty one means the
    // figure has no such part, and `parts` agrees with the number of filled ones.
    a0.vertices = {v0, v1, {}};
    a0.indices = {i0, i1, {}};
    a0.parts = 2;
    a1.vertices = {v2, {}, {}};
    a1.indices = {i2, {}, {}};
    a1.parts = 1;
    upload.avatars = {a0, a1};
    upload.colour = colour;
    upload.hair = hair;
  }
};

// 20 bones that all move the pose space by `t`.
std::vector<glm::vec4> bones_at(glm::vec3 t) {
  // Each bone is three rows of a 3 x 4 matrix with the translation in the last column. Twenty
  // bones make 60 rows, the width of the bone texture, so one person fills one texture row.
  std::vector<glm::vec4> rows;
  for (int b = 0; b < 20; ++b) {
    rows.emplace_back(1, 0, 0, t.x);
    rows.emplace_back(0, 1, 0, t.y);
    rows.emplace_back(0, 0, 1, t.z);
  }
  return rows;
}

// The row picks the person's line in the bone texture and the avatar picks the figure. Flag bit 1
// shows the lightstick and bit 2 the phone, as the look tests below check.
PeopleInstance someone(std::uint32_t row, std::uint32_t avatar, std::uint32_t flags) {
  PeopleInstance p;
  p.ia = {row, avatar, flags, 0xff3050a0u};
  return p;
}

class PeopleUploads : public SharedRendererTest {};

TEST_F(PeopleUploads, CrowdListsBecomeRangesOfOneBuffer) {
  struct Case {
    std::size_t a, b, c;
  };
  // The cases cover an empty list between two full ones, no people, and a lone middle list. For 5,
  // 0 and 3 the ranges start at 0, 5 and 5. The last case also shows that a buffer comes back
  // after the empty upload dropped it.
  for (const Case& k : {Case{5, 0, 3}, Case{0, 0, 0}, Case{0, 2, 0}}) {
    SCOPED_TRACE(::testing::Message() << k.a << " " << k.b << " " << k.c);
    std::vector<CrowdInstance> lists[3];
    // The tag runs on from one list to the next, so in the joined buffer instance i must carry the
    // value i.
    float tag = 0.0f;
    for (auto [list, n] : {std::pair{0, k.a}, std::pair{1, k.b}, std::pair{2, k.c}})
      for (std::size_t i = 0; i < n; ++i) lists[list].push_back(tagged(tag++));
    r().upload_crowd(lists[0], lists[1], lists[2]);
    const auto& ranges = A::crowd_ranges(r());
    EXPECT_EQ(ranges[0].first_instance, 0u);
    EXPECT_EQ(ranges[0].instance_count, k.a);
    EXPECT_EQ(ranges[1].first_instance, k.a);
    EXPECT_EQ(ranges[1].instance_count, k.b);
    EXPECT_EQ(ranges[2].first_instance, k.a + k.b);
    EXPECT_EQ(ranges[2].instance_count, k.c);
    const std::size_t total = k.a + k.b + k.c;
    if (total == 0) {
      // With nobody in the crowd there is no buffer, so users of it have to check for null. The
      // ranges are still written, with counts of zero.
      EXPECT_EQ(A::crowd_inst(r()), nullptr);
      continue;
    }
    ASSERT_NE(A::crowd_inst(r()), nullptr);
    EXPECT_EQ(A::crowd_inst(r())->label(), "crowd_inst");
    const auto back = read_back<CrowdInstance>(*A::crowd_inst(r()));
    ASSERT_EQ(back.size(), total);
    for (std::size_t i = 0; i < total; ++i) EXPECT_EQ(back[i].pos_yaw.x, static_cast<float>(i));
  }
}

TEST_F(PeopleUploads, CrowdUniformsWrapTheClockAndKeepTheGridUnlessGiven) {
  struct Case {
    float in, want;
  };
  // The clock wraps at 4096: 5000 gives 904 and -1 gives 4095. For -1e-9, adding 4096 in float
  // rounds to 4096 itself, which is outside the range and must come out as 0. Infinity has no
  // remainder and gives 0 too.
  for (const Case& k : {Case{5000.0f, 904.0f}, Case{-1.0f, 4095.0f}, Case{4096.0f, 0.0f}, Case{-1e-9f, 0.0f},
                        Case{std::numeric_limits<float>::infinity(), 0.0f}}) {
    // The same value goes into the first two numbers, as both must wrap; the 0.5 and 1.0 beside
    // them and the stick values must come through unchanged.
    r().write_crowd_params({glm::vec4(k.in, k.in, 0.5f, 1.0f), glm::vec4(2, 0.5f, 0, 0), glm::vec4(0),
                            glm::vec4(0), glm::vec4(0), glm::vec4(0)},
                           {});
    const auto back = read_back<CrowdParams>(*A::crowd_params_buffer(r()));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].anim, glm::vec4(k.want, k.want, 0.5f, 1.0f)) << k.in;
    EXPECT_EQ(back[0].stick, glm::vec4(2, 0.5f, 0, 0));
  }
  // The values equal their index, and the check below reads up to kCrowdGridCells of them, so this
  // list must not be shorter than that.
  std::vector<glm::vec4> grid(700);
  for (std::size_t i = 0; i < grid.size(); ++i) grid[i] = glm::vec4(static_cast<float>(i));
  r().write_crowd_params({}, grid);
  // An empty grid means "keep the last one", not "clear it". The clock changes here while the
  // cells must stay.
  r().write_crowd_params({glm::vec4(1.0f)}, {});
  const auto back = read_back<CrowdParams>(*A::crowd_params_buffer(r()));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].anim, glm::vec4(1.0f));
  for (std::size_t i = 0; i < kCrowdGridCells; ++i) ASSERT_EQ(back[0].grid[i].x, static_cast<float>(i));
}

TEST_F(PeopleUploads, PackGoesUpOnceWithItsMeshTableAndPictures) {
  // Without a pack the call reports whether people are ready, so null gives false here and true
  // once the pack is up.
  EXPECT_FALSE(r().upload_people_pack(nullptr));
  EXPECT_FALSE(r().people_ready());
  const HandPack pack;
  ASSERT_TRUE(r().upload_people_pack(&pack.upload));
  ASSERT_TRUE(r().people_ready());
  EXPECT_TRUE(r().upload_people_pack(nullptr));  // already there

  const auto& gpu = *A::people_gpu(r());
  ASSERT_EQ(gpu.parts.size(), 2u);
  // These are 24 vertices and 36 indices, from six quads. Figure 0's middle part adds 3 of each,
  // so figure 1 starts at vertex 27 and index 39.
  const std::uint32_t n0 = static_cast<std::uint32_t>(pack.v0.size()), m0 = static_cast<std::uint32_t>(pack.i0.size());
  EXPECT_EQ(gpu.parts[0][0]->base_vertex, 0u);
  EXPECT_EQ(gpu.parts[0][0]->index_count, m0);
  EXPECT_EQ(gpu.parts[0][1]->base_vertex, n0);
  EXPECT_EQ(gpu.parts[0][1]->first_index, m0);
  EXPECT_EQ(gpu.parts[0][1]->index_count, 3u);
  EXPECT_FALSE(gpu.parts[0][2].has_value());
  EXPECT_EQ(gpu.parts[1][0]->base_vertex, n0 + 3);
  EXPECT_EQ(gpu.parts[1][0]->first_index, m0 + 3);
  EXPECT_FALSE(gpu.parts[1][1].has_value());
  // 36 + 3 + 6 indices: one 0 makes the count even.
  const auto indices = read_back<std::uint16_t>(*gpu.indices);
  ASSERT_EQ(indices.size(), 46u);
  // This is the last index of figure 1's quad, still counted from its own part. The draw's base
  // vertex of 27 moves it to vertex 30, so the joined indices must not be shifted as well.
  EXPECT_EQ(indices[44], 3u);
  EXPECT_EQ(indices[45], 0u);
  const auto vertices = read_back<PackVertex>(*gpu.vertices);
  ASSERT_EQ(vertices.size(), pack.v0.size() + 3 + pack.v2.size());
  EXPECT_EQ(vertices[n0 + 3].pos, pack.v2[0].pos);

  EXPECT_EQ(gpu.colour->label(), "people_color");
  // One layer per picture, four here, and the levels equal those of the chains.
  EXPECT_EQ(gpu.colour->desc().depth_or_layers, 4u);
  EXPECT_EQ(gpu.colour->desc().levels, 2u);
  EXPECT_EQ(gpu.colour->desc().format, gpu::Format::SRGB8_A8);
  EXPECT_EQ(gpu.hair->desc().depth_or_layers, 2u);
  EXPECT_EQ(gpu.sampler->desc().wrap, gpu::Wrap::Repeat);
  // The wanted 4 is capped by what the device offers, so the test also holds where less is
  // available.
  EXPECT_EQ(gpu.sampler->desc().anisotropy, std::min(4.0f, r().device().limits().max_anisotropy));
  EXPECT_EQ(gpu.bone_rows, 256u);
  EXPECT_EQ(gpu.bones->desc().width, 60u);
  EXPECT_EQ(gpu.bones->desc().format, gpu::Format::RGBA32F);
  EXPECT_EQ(gpu.group->label(), "people_bg");
}

// A refusal must leave people not ready, warn once, and stay in force without a second warning
// when the same pack is offered again.
TEST_F(PeopleUploads, PacksTheGpuCannotHoldAreRefusedWithOneWarning) {
  struct Case {
    const char* name;
    void (*spoil)(HandPack&);
    std::uint32_t layer_limit;
    const char* says;
  };
  // Each pack is spoilt in one way. An index of 3 in a part with 3 vertices must be refused even
  // though the joined buffer has a vertex there, as it would draw another figure's corner. The
  // shortened level has 63 bytes instead of 4 x 4 x 4 = 64. Only the first case sets a layer
  // limit, 3 against four pictures.
  const Case cases[] = {
      {"more layers than the GPU takes", [](HandPack&) {}, 3, "picture layers"},
      {"an index past its part", [](HandPack& p) { p.i1[2] = 3; }, 0, "leaves its mesh part"},
      {"a picture of another size", [](HandPack& p) { p.hair[1] = solid_chain(16, 2, {}, {}); }, 0, "hair pictures"},
      {"a level of the wrong size", [](HandPack& p) { p.colour[3].levels[1].rgba.pop_back(); }, 0, "level 1"},
      {"too few pictures", [](HandPack& p) { p.upload.colour = std::span(p.colour).first(3); }, 0, "3 pictures"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The reset forgets the last refusal; without it the next case would be turned away silently
    // and its warning would be missing.
    A::reset_people(r());
    A::set_array_layers(r(), k.layer_limit);
    HandPack pack;
    // This has to come before the upload and after the constructor, which sets up the lists being
    // spoilt.
    k.spoil(pack);
    const RenderLog log;
    EXPECT_FALSE(r().upload_people_pack(&pack.upload));
    EXPECT_FALSE(r().upload_people_pack(&pack.upload));
    EXPECT_FALSE(r().people_ready());
    const auto said = log.messages();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find(k.says), std::string::npos) << said[0];
  }
  // Four layers fit exactly.
  A::reset_people(r());
  // The limit itself is allowed: four pictures against a limit of 4.
  A::set_array_layers(r(), 4);
  const HandPack pack;
  EXPECT_TRUE(r().upload_people_pack(&pack.upload));
}

TEST_F(PeopleUploads, FrameGrowsBonesAndInstancesAndKeepsOnlyRunsThePackHas) {
  const HandPack pack;
  // Before the pack is on the GPU nobody is drawn.
  const std::vector<PeopleBatch> run = {{0, 0, 0, 1}};
  const std::vector<PeopleInstance> one = {someone(0, 0, 0)};
  // People sent before the pack are not kept for later. The frame has to be sent again once the
  // pack is up.
  r().upload_people(bones_at({}), one, run);
  EXPECT_TRUE(A::people_draws(r()).empty());
  ASSERT_TRUE(r().upload_people_pack(&pack.upload));

  struct Case {
    std::uint32_t people, rows;
    std::size_t inst_bytes;
  };
  // The cases share one renderer, so their order matters. Going from 200 to 257 people passes 256
  // rows and doubles them to 512. Three people afterwards keep the grown texture and buffer, so
  // the sizes do not shrink again.
  for (const Case& k : {Case{1, 256, 4096}, Case{200, 256, 8192}, Case{257, 512, 16384}, Case{3, 512, 16384}}) {
    SCOPED_TRACE(k.people);
    std::vector<glm::vec4> bones;
    std::vector<PeopleInstance> people;
    for (std::uint32_t i = 0; i < k.people; ++i) {
      // Person i is moved by i along x, which marks the row so that the read-back below can tell
      // whose bones it holds.
      const auto b = bones_at({static_cast<float>(i), 0, 0});
      bones.insert(bones.end(), b.begin(), b.end());
      people.push_back(someone(i, 0, 0));
    }
    r().upload_people(bones, people, {{{0, 0, 0, k.people}}});
    EXPECT_EQ(A::people_gpu(r())->bone_rows, k.rows);
    EXPECT_EQ(A::people_gpu(r())->bones->desc().height, k.rows);
    EXPECT_EQ(A::people_inst(r())->size(), k.inst_bytes);
    EXPECT_EQ(A::people_draws(r()).size(), 1u);
    // The last person's bone 19, first matrix row: x moved by the person's index.
    const std::vector<std::byte> texels = A::people_gpu(r())->bones->read(0);
    glm::vec4 last;
    // A row is 60 texels and bone 19 starts at 19 * 3 = 57. For 200 people the offset is 199 * 60
    // + 57 = 11997 texels, which lies in the last row in use.
    std::memcpy(&last, texels.data() + ((std::size_t{k.people} - 1) * 60 + 57) * sizeof(glm::vec4), sizeof last);
    EXPECT_EQ(last, glm::vec4(1, 0, 0, static_cast<float>(k.people - 1)));
  }

  const std::vector<PeopleInstance> three = {someone(0, 0, 0), someone(1, 1, 0), someone(2, 0, 0)};
  std::vector<glm::vec4> bones;
  for (int i = 0; i < 3; ++i) {
    const auto b = bones_at({});
    bones.insert(bones.end(), b.begin(), b.end());
  }
  // A run is its first person, the figure, the part and the number of people. The run of two from
  // person 2 would need a person 3, while the indices end at 2. Such runs are dropped one by one
  // and the rest of the frame is still drawn.
  const std::vector<PeopleBatch> runs = {
      {0, 0, 1, 1},  // figure 0, middle part: drawn
      {1, 1, 0, 1},  // figure 1, near part: drawn
      {1, 1, 1, 1},  // figure 1 has no middle part
      {2, 0, 2, 1},  // figure 0 has no far part
      {2, 2, 0, 1},  // no figure 2
      {2, 0, 0, 2},  // past the three people
      {2, 0, 3, 1},  // no part 3
  };
  r().upload_people(bones, three, runs);
  const auto& draws = A::people_draws(r());
  // The two valid runs stay in the order given. This has to hold before the entries are read
  // below.
  ASSERT_EQ(draws.size(), 2u);
  const auto& gpu = *A::people_gpu(r());
  EXPECT_EQ(draws[0].base_vertex, static_cast<std::int32_t>(gpu.parts[0][1]->base_vertex));
  EXPECT_EQ(draws[0].first_index, gpu.parts[0][1]->first_index);
  EXPECT_EQ(draws[0].index_count, 3u);
  // The first instance is the run's first person, so the shader reads that person's entry and,
  // through it, the bone row.
  EXPECT_EQ(draws[0].first_instance, 0u);
  EXPECT_EQ(draws[1].first_index, gpu.parts[1][0]->first_index);
  EXPECT_EQ(draws[1].first_instance, 1u);
  EXPECT_EQ(draws[1].instance_count, 1u);
  // An empty frame leaves nobody to draw.
  r().upload_people({}, {}, {});
  EXPECT_TRUE(A::people_draws(r()).empty());
}

// One texture row per person makes the texture's height limit the limit on people. Past it the
// whole frame is refused, not cut down to the first 300.
TEST_F(PeopleUploads, MorePeopleThanBoneRowsDrawNobodyWithOneWarning) {
  const HandPack pack;
  ASSERT_TRUE(r().upload_people_pack(&pack.upload));
  A::set_texture_side(r(), 300);
  EXPECT_EQ(r().max_people(), 300u);
  const RenderLog log;
  // 300 fits exactly, 301 is one too many, and the second 301 checks that the warning is not
  // repeated.
  for (std::uint32_t n : {300u, 301u, 301u}) {
    // The bones can be zero, as only their count is checked here and nothing is rendered.
    std::vector<glm::vec4> bones(std::size_t{n} * 60, glm::vec4(0.0f));
    std::vector<PeopleInstance> people(n);
    r().upload_people(bones, people, {{{0, 0, 0, n}}});
    EXPECT_EQ(A::people_draws(r()).size(), n <= 300 ? 1u : 0u) << n;
  }
  // 300 people fit: the rows stop at the limit instead of the next power of two.
  EXPECT_EQ(A::people_gpu(r())->bone_rows, 300u);
  // Bone rows that do not cover everyone are refused too (the warning is
  // already given).
  r().upload_people(bones_at({}), std::vector<PeopleInstance>(2), {{{0, 0, 0, 2}}});
  // Two people need 120 bone rows and got 60. Drawing them would read rows that this frame did not
  // write.
  EXPECT_TRUE(A::people_draws(r()).empty());
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_NE(log.messages()[0].find("301 people"), std::string::npos);
}

// ---- the hand-made pack drawn in the flat look

constexpr std::uint32_t kW = 160, kH = 90;

// Renders real frames at 160 x 90 in the flat look, where the checks take exact white for
// background. The tests compare pixels at projected world points, so they depend on the camera and
// the size staying the same between draw and pixel_of.
class PeopleLook : public SharedRendererTest {
 protected:
  void SetUp() override {
    SharedRendererTest::SetUp();
    // The shared set-up may skip or fail, for example without a usable GL context, and a return
    // there does not end this method, so it must stop before it touches the renderer.
    if (IsSkipped() || HasFatalFailure()) return;
    project::RenderSettings rs;
    rs.msaa = 1;
    rs.view = project::ViewMode::SketchUp;
    r().settings() = rs;
    // The flag is set by hand because this fixture uploads no scene.
    A::set_scene_uploaded(r(), true);
    // The camera stands on the -y side at the height of the figure's middle, so it looks straight
    // at quads that face -y.
    camera_ = project::Camera::look_at({0.0f, -5.0f, 0.75f}, {0.0f, 0.0f, 0.75f}, 50.0f);
    ASSERT_TRUE(r().upload_people_pack(&pack_.upload));
  }

  // One person of figure 0 (near part) moved by `t`, drawn.
  std::vector<std::uint8_t> draw(glm::vec3 t, std::uint32_t flags, float stick_mode, const std::string& png) {
    // Starts from the default uniforms and changes just the lightstick values, whose first number
    // is the mode. The empty grid below leaves the stored cells alone.
    CrowdParams c;
    c.stick = {stick_mode, 1.0f, 0.0f, 0.0f};
    c.stick_col = {0.0f, 1.0f, 0.0f, 0.0f};
    r().write_crowd_params({c.anim, c.stick, c.stick_col, c.place, c.place2, c.range}, {});
    r().upload_people(bones_at(t), {{someone(0, 0, flags)}}, {{{0, 0, 0, 1}}});
    // The uniforms, bones and instances have to be uploaded before this call, which draws from
    // them.
    EXPECT_TRUE(r().render_frame(camera_, kW, kH, 0.0f));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The picture is for looking at when a test fails; the checks use the bytes returned below.
    write_png(png, *r().output());
    return read_rgba8(*r().output());
  }

  // The pixel of a world point.
  glm::ivec2 pixel_of(glm::vec3 p) const {
    // Uses the renderer's own projection, so the point lands where the frame puts it. Image rows
    // count down from the top, so y is turned over. A point in the middle of the view gives (80,
    // 45); the cast picks the pixel that contains the point, not its centre.
    FrameInputs in;
    in.camera = camera_;
    in.width = kW;
    in.height = kH;
    const glm::vec4 c = jittered_view_proj(in) * glm::vec4(p, 1.0f);
    return {static_cast<int>((c.x / c.w * 0.5f + 0.5f) * kW), static_cast<int>((0.5f - c.y / c.w * 0.5f) * kH)};
  }

  static glm::ivec3 at(const std::vector<std::uint8_t>& img, glm::ivec2 px) {
    // Four bytes per pixel, row by row: (80, 45) starts at (45 * 160 + 80) * 4 = 29120. There is
    // no range check, so the point has to project inside the picture.
    const std::size_t i = (static_cast<std::size_t>(px.y) * kW + static_cast<std::size_t>(px.x)) * 4;
    return {img[i], img[i + 1], img[i + 2]};
  }
  // The match is exact, so the slightest tint counts as something drawn.
  static bool white(glm::ivec3 c) { return c == glm::ivec3(255); }

  // Centre of the red body pixels.
  static glm::vec2 body_centre(const std::vector<std::uint8_t>& img) {
    // Averages the centres of the pixels that are clearly red. The yellow hair fails on its green
    // and the phone screen on its red. With no red pixel the result is (-1, -1), which avoids
    // dividing by zero and fails the position checks.
    glm::vec2 sum(0.0f);
    int n = 0;
    for (std::uint32_t y = 0; y < kH; ++y)
      for (std::uint32_t x = 0; x < kW; ++x) {
        const glm::ivec3 c = at(img, {x, y});
        if (c.r > 150 && c.g < 120 && c.b < 120) {
          sum += glm::vec2(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
          ++n;
        }
      }
    return n > 0 ? sum / static_cast<float>(n) : glm::vec2(-1.0f);
  }

  // A member, so the lists behind the upload live as long as the test does.
  HandPack pack_;
  project::Camera camera_;
};

// The two frames differ in the bone translation alone, so a shift of the body shows that the
// vertex shader reads the person's bone row and takes the offset from the last column.
TEST_F(PeopleLook, BoneRowsPlaceThePerson) {
  const auto home = draw({0, 0, 0}, 0, 0.0f, "tarnis_people_home.png");
  const auto moved = draw({1, 0, 0}, 0, 0.0f, "tarnis_people_moved.png");
  // The body's centre is the projection of (0, 0, 0.5), then of (1, 0, 0.5).
  const glm::vec2 a = body_centre(home), b = body_centre(moved);
  // These are whole pixels, so the checks add 0.5 to reach the pixel's centre and allow one pixel
  // for the rounding.
  const glm::ivec2 pa = pixel_of({0, 0, 0.5f}), pb = pixel_of({1, 0, 0.5f});
  EXPECT_NEAR(a.x, static_cast<float>(pa.x) + 0.5f, 1.0f);
  EXPECT_NEAR(a.y, static_cast<float>(pa.y) + 0.5f, 1.0f);
  EXPECT_NEAR(b.x - a.x, static_cast<float>(pb.x - pa.x), 1.0f);
  // A move along x keeps the depth and the height, so the row must not change.
  EXPECT_NEAR(b.y, a.y, 0.5f);
  // Keeps the test from passing when neither frame moved: the shift has to be far larger than the
  // tolerance.
  EXPECT_GT(b.x - a.x, 15.0f);
}

TEST_F(PeopleLook, PhoneOnlyWithItsFlagAndHairOnlyWhereOpaqueEnough) {
  // The points are the centres of HandPack's quads, such as (-1, 0.35) for the phone body at x
  // -1.2 to -0.8 and z 0.2 to 0.5. If a quad moves, its point here has to move too.
  const glm::ivec2 phone = pixel_of({-1.0f, 0, 0.35f}), screen = pixel_of({1.0f, 0, 0.35f});
  const glm::ivec2 stick = pixel_of({1.0f, 0, 0.85f});
  const glm::ivec2 thick_hair = pixel_of({-0.3f, 0, 1.35f}), thin_hair = pixel_of({0.3f, 0, 1.35f});
  // These cover neither flag, each alone and both; 15 adds two higher bits, which must not disturb
  // the phone or the stick.
  for (std::uint32_t flags : {0u, 1u, 2u, 3u, 15u}) {
    SCOPED_TRACE(flags);
    const auto img = draw({0, 0, 0}, flags, 4.0f, "tarnis_people_flags" + std::to_string(flags) + ".png");
    const bool has_phone = (flags & 2u) != 0;
    // Comparing for equality checks both ways: the phone is missing without its flag and present
    // with it.
    EXPECT_EQ(white(at(img, phone)), !has_phone);
    EXPECT_EQ(white(at(img, screen)), !has_phone);
    EXPECT_EQ(white(at(img, stick)), (flags & 1u) == 0);
    if (has_phone) {
      // The phone body is dark; the screen glows its own blue whatever the light.
      EXPECT_LT(at(img, phone).r, 80);
      const glm::ivec3 s = at(img, screen);
      // The picture for the screen is compared by its balance of colours, not by exact values, so
      // small changes of shading do not break the test.
      EXPECT_GT(s.b, s.r + 20);
      EXPECT_GT(s.b, 150);
    }
    // Hair of alpha 128 shows (yellow); hair of alpha 102 is discarded.
    const glm::ivec3 h = at(img, thick_hair);
    // The picture is 230, 200, 20, so high red with low blue tells the hair from the white
    // background, whose blue is 255.
    EXPECT_GT(h.r, 150);
    EXPECT_LT(h.b, 100);
    EXPECT_TRUE(white(at(img, thin_hair)));
  }
  // Lightstick mode 0: no stick even with its flag.
  EXPECT_TRUE(white(at(draw({0, 0, 0}, 1u, 0.0f, "tarnis_people_stick_off.png"), stick)));
}

}  // namespace
}  // namespace tarnis::render
