/*
 * Tests the reader that turns a block of bytes into a PeoplePack. Most cases build figures in
 * memory with figure, serialise them with pack_of and hand the bytes to read_pack, which must
 * either keep the figures and append the accessories or say what is wrong. Several broken packs
 * come from patching a good block at the offsets that pack_of reports in CountFields, so those
 * cases depend on the file layout. The later tests look at push_tube on its own, the log line of
 * load_pack, and the built-in pack, whose figures must meet size, weight and proportion limits.
 */
#include "people/pack.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "i18n/i18n.hpp"
#include "people/embedded_pack.hpp"
#include "people/small_pack.hpp"

namespace tarnis::people {
namespace {

using testing::figure;
using testing::pack_of;

std::size_t count_layer(const PackMesh& m, std::uint8_t layer) {
  return static_cast<std::size_t>(
      std::count_if(m.vertices.begin(), m.vertices.end(), [&](const auto& v) { return v.layer[0] == layer; }));
}

// A good pack gives the marker (read), which matches no expected message, so a case that should
// fail but reads shows up as a plain text mismatch.
std::string error_of(const std::vector<std::uint8_t>& bytes) {
  auto read = read_pack(bytes);
  return read ? std::string("(read)") : read.error().text();
}

// A literal passed here ends at its first zero byte, because string_view takes its length up to
// the terminator. Counts with zero bytes are therefore written in afterwards, over spaces, by
// with_u32.
std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(ReadPack, SplitsTheFiguresAndAddsTheAccessories) {
  auto woman = figure("Ann", 1, 3);
  woman.name = std::string("A\xff", 2);  // invalid UTF-8 becomes U+FFFD
  // The arguments are name, kind and, where given, the number of meshes. The figure with Party in
  // its name goes into neither men nor women and is reached through party alone, here index 2.
  const auto bytes = pack_of({figure("Bob", 0, 2), woman, figure("Cy Party", 1), figure("Dan", 7)});
  auto read = read_pack(bytes);
  ASSERT_TRUE(read) << read.error().text();
  const PeoplePack& p = *read;
  ASSERT_EQ(p.persons.size(), 4u);
  EXPECT_EQ(p.men, (std::vector<std::uint32_t>{0, 3}));  // kind 7 is a man too
  EXPECT_EQ(p.women, (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(p.party, 2u);
  EXPECT_EQ(p.persons[1].name, "A\xef\xbf\xbd");
  EXPECT_TRUE(p.persons[2].party && p.persons[2].female);
  EXPECT_FLOAT_EQ(p.persons[0].height, 1.75f);
  EXPECT_EQ(p.persons[0].joints[13], figure("x", 0).joints[13]);
  EXPECT_EQ(p.persons[0].body, testing::png(4, 4));
  EXPECT_EQ(p.persons[0].hair, testing::png(8, 8, {0, 0, 0, 0}));
  // The second mesh of Bob has three indices and two padding bytes; the
  // woman's three levels read past it alike.
  ASSERT_EQ(p.persons[0].meshes.size(), 2u);
  ASSERT_EQ(p.persons[1].meshes.size(), 3u);
  for (const PackPerson& person : p.persons) {
    for (std::size_t m = 0; m < person.meshes.size(); ++m) {
      const PackMesh& mesh = person.meshes[m];
      const std::size_t own = 4, own_indices = m % 2 == 1 ? 3 : 6;
      // The added vertices are three tubes of 19 and a phone of 24, 81 in all, so a man's mesh
      // goes from 4 to 85. A female figure, the party one included, also gets a gown of 168, which
      // makes 253.
      EXPECT_EQ(mesh.vertices.size(), own + (person.female ? 19 * 3 + 24 + 168 : 19 * 3 + 24)) << person.name;
      // Three tubes of 72 indices and a phone of 36 add 252. The gown's 840 are 7 x 20 quads of
      // two triangles each, which fits a grid of 8 x 21 = 168 corners.
      EXPECT_EQ(mesh.indices.size(), own_indices + 3 * 72 + 36 + (person.female ? 7 * 20 * 6 : 0));
      EXPECT_EQ(count_layer(mesh, kLayerStick), 19u);
      EXPECT_EQ(count_layer(mesh, kLayerPhone) + count_layer(mesh, kLayerScreen), 24u);
      EXPECT_EQ(count_layer(mesh, kLayerScreen), 4u);
      EXPECT_EQ(count_layer(mesh, kLayerMic), 38u);
      EXPECT_EQ(count_layer(mesh, kLayerGown), person.female ? 168u : 0u);
      // Accessory indices must be shifted by the figure's own vertex count when they are appended;
      // a shift that is too large lands past the end and is caught here.
      for (std::uint16_t i : mesh.indices) ASSERT_LT(i, mesh.vertices.size());
      for (const auto& v : mesh.vertices) ASSERT_EQ(v.weights[0] + v.weights[1] + v.weights[2] + v.weights[3], 255);
    }
  }
}

TEST(ReadPack, WithoutPartyTheFirstWomanSings) {
  auto read = read_pack(pack_of({figure("W1", 1), figure("M", 0), figure("W2", 1)}));
  ASSERT_TRUE(read);
  // A singer chosen this way stays in women as well, unlike a figure named Party, so index 0
  // appears in both places.
  EXPECT_EQ(read->party, 0u);
  EXPECT_EQ(read->women, (std::vector<std::uint32_t>{0, 2}));
}

TEST(ReadPack, KeepsThreeLevels) {
  // Five levels go in and kMaxMeshes come out: the further ones are dropped and are not an error.
  auto read = read_pack(pack_of({figure("M", 0, 5), figure("W", 1)}));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->persons[0].meshes.size(), kMaxMeshes);
}

// Writes v in little-endian order, as the pack stores it: 1025 becomes 01 04 00 00. The block is
// taken by value, so one good pack can serve several cases. Four bytes must exist from at onwards.
std::vector<std::uint8_t> with_u32(std::vector<std::uint8_t> bytes, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  return bytes;
}

TEST(ReadPack, RefusesBrokenPacks) {
  const auto good = pack_of({figure("M", 0), figure("W", 1)});
  people_gen::CountFields fields;
  // This pack has no woman, yet the cases built from it expect a bad index, so the mesh checks
  // have to come before the check that both men and women are there.
  const auto man = pack_of({figure("Max", 0)}, &fields);
  // fields.u32: count, V, I, three picture lengths.
  const std::size_t v_at = fields.u32[1], i_at = fields.u32[2];
  auto bad_index = man;
  // Past the 4-byte index count lie four vertices of 32 bytes and then the 16-bit indices, so this
  // is the low byte of the sixth. With V = 4 the last good index is 3.
  bad_index[i_at + 4 + 4 * 32 + 2 * 5] = 4;  // the last index equals V
  // The first vertex weights bone 20 of a 20-bone skeleton.
  auto bone_20 = man;
  // The struct's offsets can be used on the file because vertices are stored in that same layout.
  // The weight has to be set too, since an unknown bone with weight 0 is accepted.
  bone_20[i_at + 4 + offsetof(render::PackVertex, bones)] = 20;
  bone_20[i_at + 4 + offsetof(render::PackVertex, weights)] = 255;
  // The man does not save this pack: the party figure is left out of women, and one empty list is
  // enough to refuse.
  auto party_only = pack_of({figure("M", 0), figure("Party girl", 1)});
  std::vector<std::uint8_t> cut_in_joints = bytes_of("PPL1");
  // The first four bytes are the figure count 1; the other three bring the height to offset 11.
  // Joints are made of 4-byte values, so the eighth begins at 15 + 7 x 4 = 43 and would need bytes
  // up to 46, while the last byte is at 44.
  for (int b : {1, 0, 0, 0, 1, int{'M'}, 0}) cut_in_joints.push_back(static_cast<std::uint8_t>(b));
  cut_in_joints.resize(45, 0);  // height at 11, joints from 15: the value at 43 does not fit

  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::string error;
  };
  // The number after "cut at" is where the value that does not fit begins, so three bytes of magic
  // fail at 0. Limits on counts are tested before the data is sought: 1025 figures and an
  // oversized V get their own messages although the block is far too short for either. That V
  // would give 65537 vertices with the accessories, one more than 16-bit indices can reach. In the
  // picture case the length sits in the four bytes before the last picture, and the error gives
  // the start of its data.
  const std::vector<Case> cases = {
      {"empty", {}, "cut at 0"},
      {"three bytes", bytes_of("PPL"), "cut at 0"},
      {"other magic", bytes_of("PPL2\0\0\0\0"), "not a people pack"},
      {"magic alone", bytes_of("PPL1"), "cut at 4"},
      {"no figures", with_u32(bytes_of("PPL1    "), 4, 0), "no men or women in the pack"},
      {"too many figures", with_u32(bytes_of("PPL1    "), 4, 1025), "too many figures in the pack: 1025"},
      {"cut in the joints", cut_in_joints, "cut at 43"},
      {"index equal to V", bad_index, "bad index in Max"},
      {"weighted bone index 20", bone_20, "bad index in Max"},
      {"V past 16-bit with the accessories", with_u32(man, v_at, 65536 - kManExtraVertices + 1), "bad index in Max"},
      {"only woman is the party figure", party_only, "no men or women in the pack"},
      {"picture longer than the block", with_u32(good, good.size() - testing::png(8, 8, {0, 0, 0, 0}).size() - 4, 1u << 30),
       "cut at " + std::to_string(good.size() - testing::png(8, 8, {0, 0, 0, 0}).size())},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.bytes), c.error) << c.what;
  // The largest mesh a man may have still reads.
  const std::uint32_t most = 65536 - kManExtraVertices;
  auto big = figure("Big", 0);
  // 65455 own vertices plus the 81 added make 65536, so the highest index is 65535 and still fits.
  // Filling with copies of a valid vertex keeps the bones acceptable.
  big.meshes[0].vertices.resize(most, big.meshes[0].vertices[0]);
  EXPECT_TRUE(read_pack(pack_of({big, figure("W", 1)})));
}

// Meshes of every size up to a few blocks, with one bone or index changed
// anywhere (including the fourth level, which is checked but not kept): the
// reader refuses exactly the unknown weighted bones and the indices past the
// vertices, and keeps the rest as written.
TEST(ReadPack, JudgesEveryBoneAndIndexWhereverItLies) {
  // The fixed seed repeats the same trials on each run with the same standard library, so the
  // trial number in a failure can be reproduced.
  std::mt19937 rng(91);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int trial = 0; trial < 300; ++trial) {
    auto man = figure("Max", 0, 4);
    for (auto& mesh : man.meshes) {
      // The counts need not be multiples of three, so odd index counts, which need padding, come
      // up as well.
      const int vertices = pick(1, 80), indices = pick(1, 150);
      mesh.vertices.resize(static_cast<std::size_t>(vertices));
      for (auto& v : mesh.vertices) {
        for (int k = 0; k < 4; ++k) {
          v.joints[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(pick(0, 19));
          // The four weights need not sum to 255: the reader must hand them on unchanged, not
          // rescale them.
          v.weights[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(pick(0, 255));
        }
        v.pos = glm::vec3(static_cast<float>(pick(0, 1000)), 0.5f, -1.0f);
      }
      mesh.indices.resize(static_cast<std::size_t>(indices));
      for (auto& i : mesh.indices) i = static_cast<std::uint16_t>(pick(0, vertices - 1));
    }
    // A pick of 3 lands in the fourth level, so a reader that skipped dropped levels without
    // checking them would fail.
    auto& mesh = man.meshes[static_cast<std::size_t>(pick(0, 3))];
    bool good = true;
    if (trial % 2 == 0) {
      auto& v = mesh.vertices[static_cast<std::size_t>(pick(0, static_cast<int>(mesh.vertices.size()) - 1))];
      const auto k = static_cast<std::size_t>(pick(0, 3));
      // One draw in four keeps bone 19, the last known one, and one weight in three is 0, so both
      // sides of each limit are hit. Bone 200 with weight 0 is accepted, bone 20 with weight 1 is
      // refused.
      v.joints[k] = static_cast<std::uint8_t>(pick(0, 3) == 0 ? 19 : pick(20, 255));
      v.weights[k] = static_cast<std::uint8_t>(pick(0, 2) == 0 ? 0 : pick(1, 255));
      good = v.joints[k] < kJoints || v.weights[k] == 0;
    } else {
      auto& i = mesh.indices[static_cast<std::size_t>(pick(0, static_cast<int>(mesh.indices.size()) - 1))];
      const int vertices = static_cast<int>(mesh.vertices.size());
      i = static_cast<std::uint16_t>(pick(0, 2) == 0 ? vertices - 1 : pick(vertices, 65535));
      // The limit is the vertex count in the file, not the larger count after the accessories:
      // with 10 vertices, index 12 is bad even though the finished mesh would have 91.
      good = i < vertices;
    }
    auto read = read_pack(pack_of({man, figure("W", 1)}));
    ASSERT_EQ(read.ok(), good) << trial;
    if (!good) {
      EXPECT_EQ(read.error().text(), "bad index in Max") << trial;
      continue;
    }
    const PackPerson& p = read->persons[0];
    ASSERT_EQ(p.meshes.size(), kMaxMeshes);
    for (std::size_t m = 0; m < kMaxMeshes; ++m) {
      const auto& written = man.meshes[m];
      const auto& kept = p.meshes[m];
      // The figure's own vertices and indices stay in front and the accessories follow, so
      // positions in the written mesh can be compared one to one.
      ASSERT_EQ(kept.vertices.size(), written.vertices.size() + kManExtraVertices);
      ASSERT_TRUE(std::equal(written.indices.begin(), written.indices.end(), kept.indices.begin()));
      for (std::size_t v = 0; v < written.vertices.size(); ++v) {
        ASSERT_EQ(kept.vertices[v].pos, written.vertices[v].pos);
        ASSERT_EQ(kept.vertices[v].bones, written.vertices[v].joints);
        ASSERT_EQ(kept.vertices[v].weights, written.vertices[v].weights);
      }
    }
  }
}

TEST(ReadPack, EveryTruncationAndEveryHugeCountFailsAtOnce) {
  people_gen::CountFields fields;
  const auto bytes = pack_of({figure("M", 0, 2), figure("W", 1)}, &fields);
  ASSERT_TRUE(read_pack(bytes));
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    const std::string error = error_of(cut);
    ASSERT_EQ(error.rfind("cut at ", 0), 0u) << n << ": " << error;
    // Seven characters, the length of the prefix, are skipped to get the offset. It marks the
    // start of the value that is cut, so it cannot exceed the number of bytes left.
    ASSERT_LE(std::stoul(error.substr(7)), n);
  }
  // Added to an offset in 32-bit arithmetic, this value would wrap to one less than the offset and
  // seem to fit, so the length checks have to avoid that.
  for (std::size_t at : fields.u32) {
    EXPECT_FALSE(read_pack(with_u32(bytes, at, 0xFFFFFFFFu))) << at;
  }
  for (std::size_t at : fields.u8) {
    auto b = bytes;
    b[at] = 0xFF;
    EXPECT_FALSE(read_pack(b)) << at;
  }
}

TEST(PushTube, IsClosedAtTheFarEndAndFacesOutwards) {
  PackMesh mesh;
  const glm::vec3 p1(0.2f, 0.1f, 1.0f), p2(0.5f, 0.1f, 0.8f);
  push_tube(mesh, p1, p2, 0.02f, 0.03f, kLayerMic);
  ASSERT_EQ(mesh.vertices.size(), 19u);
  ASSERT_EQ(mesh.indices.size(), 72u);
  const glm::vec3 axis = glm::normalize(p2 - p1);
  // 72 indices are 24 triangles: the first 16, indices 0 to 47, form the side and the last 8 the
  // cap at the far end.
  for (std::size_t t = 0; t < mesh.indices.size(); t += 3) {
    const glm::vec3 a = mesh.vertices[mesh.indices[t]].pos, b = mesh.vertices[mesh.indices[t + 1]].pos,
                    c = mesh.vertices[mesh.indices[t + 2]].pos;
    // The cross product points to the side from which a, b, c run anticlockwise, so the test below
    // judges the winding and not the stored normals.
    const glm::vec3 n = glm::cross(b - a, c - a);
    const glm::vec3 centre = (a + b + c) / 3.0f;
    const glm::vec3 on_axis = p1 + axis * glm::dot(centre - p1, axis);
    // Side triangles face away from the axis, cap triangles along it.
    const glm::vec3 out = t < 48 ? centre - on_axis : axis;
    EXPECT_GT(glm::dot(n, out), 0.0f) << t;
  }
  for (const auto& v : mesh.vertices) {
    // The whole tube hangs on joint 13 with full weight, so it moves rigidly with that joint.
    EXPECT_EQ(v.bones[0], 13);
    EXPECT_EQ(v.weights[0], 255);
    EXPECT_EQ(v.layer[0], kLayerMic);
  }
}

TEST(PushTube, PhoneScreenFacesBackForAnyArmInTheSidePlane) {
  // The reader builds the phone from the rest arm: any arm in the x-z plane
  // short of level (where the phone's width axis vanishes) gives one screen.
  for (float angle : {0.3f, 0.698f, 1.5707964f}) {
    auto f = figure("M", 0);
    // The rest arm points sideways and down by angle: at 0.3 it is about 17 degrees below level,
    // at 1.5707964 it hangs straight down.
    f.joints[13] = f.joints[12] + glm::vec3(std::cos(angle), 0.0f, -std::sin(angle)) * 0.25f;
    auto read = read_pack(pack_of({f, figure("W", 1)}));
    ASSERT_TRUE(read);
    const PackMesh& mesh = read->persons[0].meshes[0];
    EXPECT_EQ(count_layer(mesh, kLayerScreen), 4u) << angle;
    for (const auto& v : mesh.vertices) {
      if (v.layer[0] == kLayerScreen) {
        // Below -120 is close to the end of a signed byte's range, so the normal points almost
        // straight towards -y.
        EXPECT_LT(v.normal[1], -120) << angle;
      }
    }
  }
}

TEST(LoadPack, LogsWhyThePackIsBroken) {
  // The language is set and the capture opened before the load, since the message is produced
  // during it. The prefix is translated, while the reader's own text stays English.
  i18n::set_language("vi");
  testing::LogCapture log;
  EXPECT_FALSE(load_pack(bytes_of("PPL0....")));
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("gói người hỏng: not a people pack"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("warn"), std::string::npos) << lines[0];
}

TEST(GeneratedPack, HasTheCastAtEveryLevel) {
  const PeoplePack* p = pack();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(pack(), p);  // read once
  // Ten men, ten women and the party figure, who is in neither list.
  ASSERT_EQ(p->persons.size(), 21u);
  EXPECT_EQ(p->men.size(), 10u);
  EXPECT_EQ(p->women.size(), 10u);
  EXPECT_NE(p->persons[p->party].name.find("Party"), std::string::npos);
  EXPECT_TRUE(p->persons[p->party].female);
  static constexpr std::size_t kTargets[3] = {5200, 1500, 500};
  for (const PackPerson& person : p->persons) {
    EXPECT_GE(person.height, 1.60f) << person.name;
    EXPECT_LE(person.height, 1.90f) << person.name;
    ASSERT_EQ(person.meshes.size(), 3u) << person.name;
    for (std::size_t level = 0; level < 3; ++level) {
      const PackMesh& mesh = person.meshes[level];
      std::size_t own = 0;
      // A triangle is credited to the figure by the layer of its first vertex; layers above
      // kLayerHair are left out as accessories. For the 5200 target the allowed range is 4420 to
      // 5980.
      for (std::size_t t = 0; t < mesh.indices.size(); t += 3) own += mesh.vertices[mesh.indices[t]].layer[0] <= kLayerHair;
      EXPECT_GE(own, kTargets[level] * 85 / 100) << person.name << " level " << level;
      EXPECT_LE(own, kTargets[level] * 115 / 100) << person.name << " level " << level;
      EXPECT_EQ(count_layer(mesh, kLayerScreen), 4u) << person.name;
      for (const auto& v : mesh.vertices) {
        ASSERT_EQ(v.weights[0] + v.weights[1] + v.weights[2] + v.weights[3], 255) << person.name;
        // Stricter than the reader: here even a bone with weight 0 must be a known one.
        for (std::uint8_t b : v.bones) ASSERT_LT(b, kJoints);
      }
    }
    // Head joint 0.92 of the height; the lips 0.1 m in front of it and 0.06 m below.
    EXPECT_NEAR(person.joints[5].z, 0.92f * person.height, 1e-4f) << person.name;
    // For a height of 1.80 joint 15 must lie at 0.513.
    EXPECT_NEAR(person.joints[15].z, 0.285f * person.height, 1e-4f);
  }
}

}  // namespace
}  // namespace tarnis::people
