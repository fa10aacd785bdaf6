#include "people/near.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>

#include <glm/geometric.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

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

}  // namespace

void pose_chunks(const PeoplePack& pack, std::span<const NearPerson> people, const PeopleAnim& anim,
                 std::span<glm::vec4> bones) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, people.size()), [&](const tbb::blocked_range<std::size_t>& range) {
    for (std::size_t i = range.begin(); i != range.end(); ++i) {
      pose_person(pack.persons[people[i].figure], people[i], anim, bones.subspan(i * kBoneRows, kBoneRows));
    }
  });
}

NearPeople near_people(const PeoplePack& pack, const CrowdLists& crowd, glm::vec3 eye, const glm::mat4& view_proj,
                       std::size_t limit, const PeopleAnim& anim, float phone_share) {
  NearPeople out;
  near_people(pack, crowd, eye, view_proj, limit, anim, phone_share, out);
  return out;
}

void near_people(const PeoplePack& pack, const CrowdLists& crowd, glm::vec3 eye, const glm::mat4& view_proj,
                 std::size_t limit, const PeopleAnim& anim, float phone_share, NearPeople& out) {
  choose_people(pack, crowd, eye, view_proj, limit, anim, phone_share, out);
  pose_chunks(pack, out.persons, anim, out.bones);
}

void choose_people(const PeoplePack& pack, const CrowdLists& crowd, glm::vec3 eye, const glm::mat4& view_proj,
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

}  // namespace tarnis::people
