#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <cmath>
#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "people/near.hpp"

// The choice of near people checked against a plain version of it: every
// member tested one by one, a selection over (distance, list, index) tuples
// and a stable sort, on seeded crowds and cameras with ties in distance,
// members exactly on the view's and the radius's edges, and members at
// places that are not numbers.

namespace tarnis::people {
namespace {

struct Candidate {
  float distance;
  std::uint32_t list;
  std::uint32_t index;
};

bool nearer(const Candidate& a, const Candidate& b) {
  return std::tie(a.distance, a.list, a.index) < std::tie(b.distance, b.list, b.index);
}

float fract0(float v) { return v - std::trunc(v); }

float hash_fract(float v) { return fract0(std::abs(std::sin(v * 12.9898f) * 43758.547f)); }

std::uint8_t level_of_detail(float distance) { return distance < 14.0f ? 0 : distance < 38.0f ? 1 : 2; }

void plain_choose(const PeoplePack& pack, const CrowdLists& crowd, glm::vec3 eye, const glm::mat4& view_proj,
                   std::size_t limit, const PeopleAnim& anim, float phone_share, NearPeople& out) {
  out.persons.clear();
  out.bones.clear();
  out.instances.clear();
  out.batches.clear();
  out.cut = 0.0f;
  // read_pack never gives a pack without men or women; a hand-made one draws nobody.
  if (pack.men.empty() || pack.women.empty()) return;
  // 1. Candidates: near enough and inside the view widened by 2.6 clip
  // units on every side (no near or far plane). The list is kept from frame
  // to frame: a large crowd gives tens of thousands.
  thread_local std::vector<Candidate> candidates;
  std::size_t total = 0;
  for (const auto& members : crowd) total += members.size();
  if (candidates.size() < total) candidates.resize(total);
  // Every member is tested without branching and written to the next free
  // slot, which only moves on when it is kept: the keep/drop pattern of a
  // crowd is random, and branches on it would mostly be mispredicted.
  const glm::vec4 row_x(view_proj[0][0], view_proj[1][0], view_proj[2][0], view_proj[3][0]);
  const glm::vec4 row_y(view_proj[0][1], view_proj[1][1], view_proj[2][1], view_proj[3][1]);
  const glm::vec4 row_w(view_proj[0][3], view_proj[1][3], view_proj[2][3], view_proj[3][3]);
  std::size_t kept = 0;
  for (std::uint32_t list = 0; list < crowd.size(); ++list) {
    const auto members = crowd[list];
    for (std::uint32_t i = 0; i < members.size(); ++i) {
      const glm::vec3 feet(members[i].pos_yaw);
      const glm::vec3 off = feet - eye;
      const float d2 = glm::dot(off, off);  // the root only for those kept
      // Clip x, y and w of the point 0.9 m above the feet (z is not tested).
      const glm::vec4 p(feet.x, feet.y, feet.z + 0.9f, 1.0f);
      const float cx = glm::dot(row_x, p), cy = glm::dot(row_y, p), cw = glm::dot(row_w, p);
      const float wide = cw + 2.6f;
      const bool keep = (d2 <= kNearRadius * kNearRadius) & (cw >= -1.3f) & (cx >= -wide) & (cx <= wide) & (cy >= -wide) & (cy <= wide);
      candidates[kept] = {d2, list, i};
      kept += keep ? 1 : 0;
    }
  }
  // Distances, so that members whose squared distances differ but whose
  // distances round alike tie (and fall by list and index).
  for (std::size_t k = 0; k < kept; ++k) candidates[k].distance = std::sqrt(candidates[k].distance);
  const auto chosen_end = candidates.begin() + static_cast<std::ptrdiff_t>(kept);
  if (kept == 0 || limit == 0) return;
  // 2. The limit, by selection: ties fall by list and index.
  std::size_t count = kept;
  if (kept > limit) {
    const auto nth = candidates.begin() + static_cast<std::ptrdiff_t>(limit);
    std::nth_element(candidates.begin(), nth, chosen_end, nearer);
    out.cut = nth->distance;
    count = limit;
    // Back to list order, so that the order of the kept people does not
    // depend on how the selection left them.
    std::sort(candidates.begin(), nth,
              [](const Candidate& a, const Candidate& b) { return std::tie(a.list, a.index) < std::tie(b.list, b.index); });
  } else {
    out.cut = kNearRadius;
  }

  // 3-5. Figure, accessories and record.
  out.persons.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    const Candidate& c = candidates[k];
    const render::CrowdInstance& m = crowd[c.list][c.index];
    const glm::vec4 pos = m.pos_yaw, style = m.style;
    float s = hash_fract(pos.x * 0.731f + pos.y * 1.37f + style.y * 3.1f);
    if (!(s >= 0.0f && s < 1.0f)) s = 0.0f;  // a phase that is not a number
    const bool women = c.list != 0;
    const std::vector<std::uint32_t>& gender = women ? pack.women : pack.men;
    const auto n = static_cast<float>(gender.size());
    std::uint32_t figure = gender[static_cast<std::size_t>(std::min(std::floor(n * s), n - 1.0f))];

    const float E = style.w;
    const bool seated = E >= 31.5f;
    const float E1 = seated ? E - 32.0f : E;
    const bool stick = E1 >= 15.5f;
    const float A = stick ? E1 - 16.0f : E1;
    const bool singer = A > 3.5f && A < 4.5f;
    std::uint32_t flags = 0;
    if (stick || A > 3.5f) {
      if (stick && anim.sticks_on) flags |= kStick;
      if (singer) {
        flags |= kMic;
        if (women) {
          flags |= kGown;
          figure = pack.party;
        }
      }
    } else if (!seated) {
      const float s2 = hash_fract(s * 5.1f + 0.3f);
      if (s2 < phone_share && E < 1.5f) flags |= kPhone;
    }

    const PackPerson& fig = pack.persons[figure];
    NearPerson p;
    p.position = glm::vec3(pos);
    p.yaw = pos.w;
    p.scale = style.x * 1.72f / (fig.height > 1.0f ? fig.height : 1.0f);  // a height that is not a number counts as 1
    p.phase = style.y;
    p.lively = style.z;
    p.action = A;
    p.walk = A > 3.5f ? style.y : 0.0f;
    p.flags = flags;
    p.colour = m.colors[0];
    p.distance = c.distance;
    p.figure = static_cast<std::uint16_t>(figure);
    p.seated = seated;
    out.persons.push_back(p);
  }

  // 6. Order by (figure, level of detail), stably, and batch.
  std::stable_sort(out.persons.begin(), out.persons.end(), [](const NearPerson& a, const NearPerson& b) {
    return std::make_pair(a.figure, level_of_detail(a.distance)) < std::make_pair(b.figure, level_of_detail(b.distance));
  });
  for (std::uint32_t i = 0; i < out.persons.size(); ++i) {
    const NearPerson& p = out.persons[i];
    const std::uint8_t lod = level_of_detail(p.distance);
    if (!out.batches.empty() && out.batches.back().avatar == p.figure && out.batches.back().part == lod) {
      ++out.batches.back().count;
    } else {
      out.batches.push_back({i, p.figure, lod, 1});
    }
  }

  // 7. Zeroed bone slots; near_people poses into them.
  out.bones.assign(out.persons.size() * kBoneRows, glm::vec4(0.0f));

  // 8. Instances.
  out.instances.reserve(out.persons.size());
  for (std::uint32_t i = 0; i < out.persons.size(); ++i) {
    const NearPerson& p = out.persons[i];
    render::PeopleInstance inst;
    inst.ia = {i, p.figure, p.flags, p.colour};
    inst.ib = glm::vec4(p.position.x, p.position.y, p.phase, 0.0f);
    out.instances.push_back(inst);
  }
}


void expect_same(const NearPeople& got, const NearPeople& want, const std::string& what) {
  ASSERT_EQ(got.persons.size(), want.persons.size()) << what;
  EXPECT_EQ(std::bit_cast<std::uint32_t>(got.cut), std::bit_cast<std::uint32_t>(want.cut)) << what;
  for (std::size_t i = 0; i < got.persons.size(); ++i) {
    const NearPerson& a = got.persons[i];
    const NearPerson& b = want.persons[i];
    const auto fields = [](const NearPerson& p) {
      return std::make_tuple(p.position.x, p.position.y, p.position.z, p.yaw, p.scale, p.phase, p.lively, p.action, p.walk,
                             p.flags, p.colour, p.distance, p.figure, p.seated);
    };
    ASSERT_TRUE(fields(a) == fields(b)) << what << ", person " << i;
  }
  EXPECT_EQ(got.batches, want.batches) << what;
  ASSERT_EQ(got.instances.size(), want.instances.size()) << what;
  for (std::size_t i = 0; i < got.instances.size(); ++i) {
    ASSERT_EQ(got.instances[i].ia, want.instances[i].ia) << what;
    ASSERT_EQ(got.instances[i].ib, want.instances[i].ib) << what;
  }
  EXPECT_EQ(got.bones.size(), want.bones.size()) << what;
}

TEST(NearPeople, ChoosesAsThePlainSelectionOnSeededCrowds) {
  const PeoplePack* pack = people::pack();
  ASSERT_NE(pack, nullptr);
  std::mt19937 rng(91);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const auto below = [&](int n) { return static_cast<int>(unit(rng) * static_cast<float>(n)) % n; };
  NearPeople reused;  // one result kept from case to case, as a frame loop keeps it
  for (int c = 0; c < 400; ++c) {
    const std::string what = "case " + std::to_string(c);
    // The camera: a perspective view from a random place, or (every fourth
    // case) the plain view whose clip x is the world x and clip w the world
    // y, whose edges |x| = y + 2.6 members can sit on exactly.
    const bool plain = c % 4 == 0;
    const glm::vec3 eye = plain ? glm::vec3(0.0f) : glm::vec3(unit(rng) * 40 - 20, unit(rng) * 40 - 20, 1.0f + unit(rng) * 5);
    glm::mat4 vp(0.0f);
    if (plain) {
      vp[0][0] = 1.0f;
      vp[1][1] = 0.5f;
      vp[1][3] = 1.0f;
    } else {
      const float turn = unit(rng) * 6.2832f;
      vp = glm::perspective(0.4f + unit(rng) * 1.2f, 1.0f + unit(rng), 0.1f, 1000.0f) *
           glm::lookAt(eye, eye + glm::vec3(std::sin(turn), std::cos(turn), unit(rng) - 0.7f), glm::vec3(0, 0, 1));
    }
    std::array<std::vector<render::CrowdInstance>, 3> lists;
    for (auto& list : lists) {
      const int size = below(4) == 0 ? below(6) : below(1500);  // some lists too short for a group of four
      for (int i = 0; i < size; ++i) {
        render::CrowdInstance m;
        glm::vec3 at;
        switch (below(8)) {
          case 0:  // whole metres: many equal distances
            at = glm::round(eye) + glm::vec3(below(41) - 20, below(41) - 20, 0);
            break;
          case 1: {  // on the widened view's side, in the plain view
            const float y = static_cast<float>(below(60)) * 0.5f;
            at = glm::vec3((below(2) == 0 ? 1.0f : -1.0f) * (y + 2.6f), y, -0.9f);
            break;
          }
          case 2:  // on the radius
            at = eye + glm::vec3(kNearRadius * (below(2) == 0 ? 1.0f : -1.0f), 0.0f, 0.0f);
            break;
          case 3:  // a place that is not a number, now and then
            at = below(20) == 0 ? glm::vec3(std::nanf(""), 0, 0) : eye + glm::vec3(0.5f, 0.0f, 0.0f);
            break;
          default:
            at = glm::vec3(unit(rng) * 360 - 180, unit(rng) * 360 - 180, unit(rng) * 4 - 1);
        }
        const float code = static_cast<float>(below(12)) + (below(4) == 0 ? 16.0f : 0.0f) + (below(6) == 0 ? 32.0f : 0.0f);
        m.pos_yaw = glm::vec4(at, unit(rng) * 6.28f);
        m.style = glm::vec4(0.9f + 0.2f * unit(rng), unit(rng), unit(rng), code);
        m.colors = {static_cast<std::uint32_t>(rng()), 0, 0, 0};
        list.push_back(m);
      }
    }
    const CrowdLists crowd = {lists[0], lists[1], lists[2]};
    const std::size_t limits[] = {0, 1, 7, 300, 5000};
    const std::size_t limit = limits[below(5)] + static_cast<std::size_t>(below(3));
    const PeopleAnim anim{unit(rng) * 50, unit(rng) * 100, unit(rng), unit(rng) * 2, below(2) == 0};
    const float share = unit(rng);
    NearPeople want;
    plain_choose(*pack, crowd, eye, vp, limit, anim, share, want);
    NearPeople fresh;
    choose_people(*pack, crowd, eye, vp, limit, anim, share, fresh);
    expect_same(fresh, want, what);
    choose_people(*pack, crowd, eye, vp, limit, anim, share, reused);
    expect_same(reused, want, what + ", reused");
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace tarnis::people
