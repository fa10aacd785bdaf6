/*
 * Checks the choice and posing of near people on small crowds whose right answer can be worked out
 * by hand: who is a candidate, whom the limit keeps, which accessories an action code gives, and
 * how the chosen are batched. The small cases build members by hand, send them through near_people
 * with the eye at the origin, and compare persons, batches and instances with written-out values.
 * The last test uses the built-in pack instead and compares the posed bones bit for bit between
 * two thread counts.
 */
#include "people/near.hpp"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cstring>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "people/small_pack.hpp"

namespace tarnis::people {
namespace {

using testing::figure;

// The number of men must be 1 to 3: there are only three names, and a pack without men is not
// readable. The party figure is a separate woman, so that a test can tell it from the two plain
// ones.
PeoplePack small_pack(int men = 2) {
  std::vector<people_gen::Figure> figs;
  static const char* const kMen[] = {"M0", "M1", "M2"};
  for (int i = 0; i < men; ++i) figs.push_back(figure(kMen[i], 0));
  figs.push_back(figure("W0", 1));
  figs.push_back(figure("W1", 1));
  figs.push_back(figure("Party", 1));
  auto read = read_pack(testing::pack_of(figs));
  EXPECT_TRUE(read);
  return std::move(read).value();
}

// The code lands in style.w, which packs three things: 32 for seated, 16 for a stick, and the
// action in what is left. The phase in style.y doubles as the walking distance of performers.
render::CrowdInstance member(glm::vec3 feet, float code = 0.0f, float phase = 0.25f) {
  render::CrowdInstance c;
  c.pos_yaw = glm::vec4(feet, 0.3f);
  c.style = glm::vec4(1.0f, phase, 0.5f, code);
  c.colors = {0xFF112233u, 0, 0, 0};
  return c;
}

// Everything within a few kilometres lies inside this view.
const glm::mat4 kWide = glm::scale(glm::mat4(1.0f), glm::vec3(0.001f, 0.001f, 0.001f));

// With the eye at the origin, a member's distance is simply the length of its feet vector. The
// default phone share of 0 keeps phones out of tests that don't ask for them.
NearPeople pick(const PeoplePack& pack, std::vector<render::CrowdInstance> men, std::size_t limit,
                std::vector<render::CrowdInstance> women = {}, const glm::mat4& vp = kWide, PeopleAnim anim = {},
                float phone_share = 0.0f) {
  return near_people(pack, {men, women, {}}, glm::vec3(0.0f), vp, limit, anim, phone_share);
}

TEST(NearPeople, CandidatesAreNearAndInTheWidenedView) {
  const PeoplePack pack = small_pack();
  // clip.w is the member's y; clip.x its x: the view is |x| <= y + 2.6.
  glm::mat4 vp(0.0f);
  vp[0][0] = 1.0f;  // x -> clip x
  vp[1][3] = 1.0f;  // y -> clip w
  struct Case {
    glm::vec3 feet;
    bool candidate;
  };
  // Each pair straddles one edge: the radius of 140 m, which itself still counts; the lower bound
  // of -1.3 on clip w; and the side, where y = 10 allows |x| up to 12.6, so 12.5 passes and 12.7
  // fails.
  const std::vector<Case> cases = {
      {{0.0f, 140.0f, 0.0f}, true},  {{0.0f, 140.01f, 0.0f}, false}, {{0.0f, -1.2f, 0.0f}, true},
      {{0.0f, -1.4f, 0.0f}, false},  {{12.5f, 10.0f, 0.0f}, true},   {{12.7f, 10.0f, 0.0f}, false},
  };
  for (const Case& c : cases) {
    const NearPeople near = pick(pack, {member(c.feet)}, 10, {}, vp);
    EXPECT_EQ(near.persons.size(), c.candidate ? 1u : 0u) << c.feet.x << "," << c.feet.y;
    // A limit that drops nobody leaves the cut at the full radius; without candidates it stays 0.
    EXPECT_EQ(near.cut, c.candidate ? kNearRadius : 0.0f);
  }
}

TEST(NearPeople, TheLimitKeepsTheNearestAndCutsAtTheNextOne) {
  const PeoplePack pack = small_pack();
  std::vector<render::CrowdInstance> men, women;
  for (int d : {7, 3, 9, 1, 5}) men.push_back(member({static_cast<float>(d), 0.0f, 0.0f}));
  // Odd distances for men and even ones for women, so that the nearest can only be found by
  // comparing across both lists.
  for (int d : {2, 10, 6, 4, 8}) women.push_back(member({0.0f, static_cast<float>(d), 0.0f}));
  struct Case {
    std::size_t limit;
    std::vector<float> kept;
    float cut;
  };
  // The cut is the distance of the nearest member left out: limit 4 keeps 1 to 4 and cuts at 5. At
  // limit 10 all ten fit, so it is the radius again.
  const std::vector<Case> cases = {
      {4, {1, 2, 3, 4}, 5.0f}, {9, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 10.0f}, {10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 140.0f},
      {50, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 140.0f}, {0, {}, 0.0f},
  };
  for (const Case& c : cases) {
    const NearPeople near = pick(pack, men, c.limit, women);
    std::vector<float> kept;
    for (const NearPerson& p : near.persons) kept.push_back(p.distance);
    // Persons come out by figure and level of detail, not by distance.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, c.kept) << c.limit;
    EXPECT_EQ(near.cut, c.cut) << c.limit;
    EXPECT_EQ(near.instances.size(), kept.size());
    EXPECT_EQ(near.bones.size(), kept.size() * kBoneRows);
  }
  // Ties fall by list, then index: the men's second member before the women's first.
  const NearPeople tie = pick(pack, {member({5, 0, 0}), member({0, 5, 0})}, 2, {member({-5, 0, 0})});
  ASSERT_EQ(tie.persons.size(), 2u);
  // The woman left out stands at 5 m too, so the cut can equal the distance of people who were
  // kept.
  EXPECT_EQ(tie.cut, 5.0f);
  for (const NearPerson& p : tie.persons) EXPECT_TRUE(pack.persons[p.figure].female == false);
}

TEST(NearPeople, AccessoriesFollowTheActionCode) {
  const PeoplePack pack = small_pack();
  struct Case {
    const char* what;
    bool woman;
    float code;
    bool sticks_on;
    float phone_share;
    std::uint32_t flags;
    bool party;
  };
  // A share of 1 lets everyone film whom the code allows: standing, no stick, action 0 or 1. A
  // stick rules out the phone even while sticks are off, hence flags 0 for code 16. Code 20 is 16
  // + 4, a singer holding a stick.
  const std::vector<Case> cases = {
      {"woman singer", true, 4, false, 1, kMic | kGown, true},
      {"man singer", false, 4, false, 1, kMic, false},
      {"woman singer with a stick, sticks on", true, 20, true, 1, kStick | kMic | kGown, true},
      {"stick holder, sticks on", false, 16 + 2, true, 1, kStick, false},
      {"stick holder, sticks off", false, 16, false, 1, 0, false},
      {"seated stick holder", true, 32 + 16, true, 1, kStick, false},
      {"seated plain member never films", false, 32, false, 1, 0, false},
      {"both hands up never films", false, 2, false, 1, 0, false},
      {"plain member films", false, 0, false, 1, kPhone, false},
      {"one hand up films", true, 1, false, 1, kPhone, false},
      {"nobody films with share 0", false, 0, false, 0, 0, false},
      {"dancer", true, 5, true, 1, 0, false},
  };
  for (const Case& c : cases) {
    const auto m = member({3, 4, 0}, c.code);
    PeopleAnim anim;
    anim.sticks_on = c.sticks_on;
    const NearPeople near = c.woman ? pick(pack, {}, 5, {m}, kWide, anim, c.phone_share)
                                    : pick(pack, {m}, 5, {}, kWide, anim, c.phone_share);
    ASSERT_EQ(near.persons.size(), 1u) << c.what;
    EXPECT_EQ(near.persons[0].flags, c.flags) << c.what;
    EXPECT_EQ(near.persons[0].figure == pack.party, c.party) << c.what;
    EXPECT_EQ(pack.persons[near.persons[0].figure].female, c.woman) << c.what;
    EXPECT_EQ(near.instances[0].ia[2], c.flags);
  }
}

TEST(NearPeople, BatchesByFigureAndLevel) {
  const PeoplePack pack = small_pack(1);  // every man is figure 0
  auto near_m = member({0, 10, 0}), far_m = member({0, 20, 0}), near2 = member({0, -11, 0}), farthest = member({40, 0, 0});
  const NearPeople near = pick(pack, {near_m, far_m, near2, farthest}, 10);
  ASSERT_EQ(near.persons.size(), 4u);
  // Levels change at 14 m and 38 m. The list order 10, 20, 11, 40 m is sorted stably to 10, 11,
  // 20, 40, giving two people at level 0, then one each at levels 1 and 2.
  const std::vector<PeopleBatch> expected = {{0, 0, 0, 2}, {2, 0, 1, 1}, {3, 0, 2, 1}};
  EXPECT_EQ(near.batches, expected);
  EXPECT_EQ(near.persons[0].distance, 10.0f);
  EXPECT_EQ(near.persons[1].distance, 11.0f);
  for (std::uint32_t i = 0; i < 4; ++i) {
    const auto& inst = near.instances[i];
    EXPECT_EQ(inst.ia[0], i);
    EXPECT_EQ(inst.ia[3], 0xFF112233u);
    EXPECT_EQ(inst.ib, glm::vec4(near.persons[i].position.x, near.persons[i].position.y, 0.25f, 0.0f));
  }
  // A performer keeps its walking distance; scale normalises to 1.72 m.
  auto walker = member({1, 1, 0}, 5, 3.0f);
  walker.style.x = 1.1f;
  const NearPeople w = pick(pack, {walker}, 10);
  EXPECT_FLOAT_EQ(w.persons[0].walk, 3.0f);
  // The 1.75 is the height of the test figure, which the scale divides out.
  EXPECT_FLOAT_EQ(w.persons[0].scale, 1.1f * 1.72f / 1.75f);
  EXPECT_FLOAT_EQ(pick(pack, {member({1, 1, 0}, 2, 3.0f)}, 10).persons[0].walk, 0.0f);
}

TEST(NearPeople, SameBonesForOneAndEightPoolThreads) {
  const PeoplePack* pack = people::pack();
  ASSERT_NE(pack, nullptr);
  std::array<std::vector<render::CrowdInstance>, 3> lists;
  for (int i = 0; i < 900; ++i) {
    const float code = static_cast<float>(i % 12) + (i % 5 == 0 ? 16.0f : 0.0f) + (i % 7 == 0 ? 32.0f : 0.0f);
    lists[static_cast<std::size_t>(i % 3)].push_back(
        member({static_cast<float>(i % 30) - 15.0f, static_cast<float>(i / 30) * 0.8f + 2.0f, 0.0f}, code, 0.1f * static_cast<float>(i % 17)));
  }
  const glm::mat4 vp = glm::perspective(1.0f, 1.6f, 0.1f, 500.0f) *
                       glm::lookAt(glm::vec3(0, -5, 1.7f), glm::vec3(0, 10, 1), glm::vec3(0, 0, 1));
  PeopleAnim anim{12.3f, 40.6f, 0.8f, 1.3f, true};
  const auto run = [&](int threads) {
    // The arena caps how many threads the parallel work inside execute may use.
    tbb::task_arena arena(threads);
    NearPeople out;
    arena.execute([&] { out = near_people(*pack, {lists[0], lists[1], lists[2]}, {0, -5, 1.7f}, vp, 600, anim, 0.4f); });
    return out;
  };
  const NearPeople one = run(1), eight = run(8);
  ASSERT_EQ(one.persons.size(), 600u);
  // Must be fatal: the memcmp below reads as many bytes from both arrays.
  ASSERT_EQ(one.bones.size(), eight.bones.size());
  EXPECT_EQ(std::memcmp(one.bones.data(), eight.bones.data(), one.bones.size() * sizeof(glm::vec4)), 0);
  EXPECT_EQ(one.batches, eight.batches);
  // Equal bits could still be equal NaNs. One infinite or NaN component makes the whole sum
  // non-finite, so a single test covers the row.
  for (const glm::vec4& row : one.bones) ASSERT_TRUE(std::isfinite(row.x + row.y + row.z + row.w));
}

}  // namespace
}  // namespace tarnis::people
