#include "people/near.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <bit>
#include <cstddef>
#include <limits>
#include <vector>

#include <glm/geometric.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "util/simd.hpp"

namespace tarnis::people {
namespace {

// A candidate as one number: its distance's bits above its place in the
// three lists taken one after the other. Distances are never negative, so
// their bits order as they do, and the numbers order by (distance, list,
// index) with one integer comparison.
using Key = std::uint64_t;

Key key_of(float distance, std::uint32_t place) {
  return (Key{std::bit_cast<std::uint32_t>(distance)} << 32) | place;
}

float distance_of(Key key) { return std::bit_cast<float>(static_cast<std::uint32_t>(key >> 32)); }

float fract0(float v) { return v - std::trunc(v); }

float hash_fract(float v) { return fract0(std::abs(std::sin(v * 12.9898f) * 43758.547f)); }

std::uint8_t level_of_detail(float distance) { return distance < 14.0f ? 0 : distance < 38.0f ? 1 : 2; }

// Leaves in keys[0, limit) the `limit` smallest of keys[0, kept) and at
// keys[limit] the next one, as std::nth_element does (limit < kept). The
// keys are unique, so both are the same whatever the method. Most keys lie
// in buckets of their top 12 bits wholly below or above the one where the
// limit falls: one counting pass and one moving pass place them, and only
// that bucket's keys are selected among.
void select_nearest(Key* keys, std::size_t kept, std::size_t limit) {
  constexpr int kShift = 52;
  thread_local std::vector<std::uint32_t> counts;
  thread_local std::vector<Key> edge;
  counts.assign(std::size_t{1} << (64 - kShift), 0);
  for (std::size_t k = 0; k < kept; ++k) ++counts[keys[k] >> kShift];
  std::size_t bucket = 0, below = 0;
  while (below + counts[bucket] <= limit) below += counts[bucket++];
  // Keys below the bucket to the front, in place (never ahead of the
  // reading), the bucket's own aside; without branches on the keys.
  if (edge.size() <= counts[bucket]) edge.resize(counts[bucket] + 1);  // the last write may fall one past
  std::size_t front = 0, aside = 0;
  for (std::size_t k = 0; k < kept; ++k) {
    const Key key = keys[k];
    const std::size_t b = key >> kShift;
    keys[front] = key;
    front += b < bucket ? 1 : 0;
    edge[aside] = key;
    aside += b == bucket ? 1 : 0;
  }
  std::copy(edge.begin(), edge.begin() + static_cast<std::ptrdiff_t>(aside), keys + front);
  std::nth_element(keys + front, keys + limit, keys + front + aside);
}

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
  out.instances.clear();
  out.batches.clear();
  out.cut = 0.0f;
  std::size_t total = 0;
  for (const auto& members : crowd) total += members.size();
  // read_pack never gives a pack without men or women; a hand-made one draws
  // nobody. Places are 32-bit: a crowd of more is beyond any memory.
  if (pack.men.empty() || pack.women.empty() || total > std::numeric_limits<std::uint32_t>::max()) {
    out.bones.clear();
    return;
  }
  // 1. Candidates: near enough and inside the view widened by 2.6 clip
  // units on every side (no near or far plane). The list is kept from frame
  // to frame: a large crowd gives tens of thousands.
  thread_local std::vector<Key> candidates;
  if (candidates.size() < total) candidates.resize(total);
  Key* const keys = candidates.data();
  // Every member is tested without branching and written to the next free
  // slot, which only moves on when it is kept: the keep/drop pattern of a
  // crowd is random, and branches on it would mostly be mispredicted.
  // Distances are rounded to floats, so that members whose squared
  // distances differ but whose distances round alike tie (and fall by list
  // and index).
  const glm::vec4 row_x(view_proj[0][0], view_proj[1][0], view_proj[2][0], view_proj[3][0]);
  const glm::vec4 row_y(view_proj[0][1], view_proj[1][1], view_proj[2][1], view_proj[3][1]);
  const glm::vec4 row_w(view_proj[0][3], view_proj[1][3], view_proj[2][3], view_proj[3][3]);
  constexpr float kRadius2 = kNearRadius * kNearRadius;
  std::size_t kept = 0;
  std::uint32_t place = 0;
  for (const auto& members : crowd) {
    const std::size_t size = members.size();
    std::size_t i = 0;
#if TARNIS_SSE2
    // Four members at a time, each sum in the order the one-member test
    // below adds it, so both keep and measure alike to the last bit.
    static_assert(offsetof(render::CrowdInstance, pos_yaw) == 0 && sizeof(render::CrowdInstance) == 48);
    const __m128 ex = _mm_set1_ps(eye.x), ey = _mm_set1_ps(eye.y), ez = _mm_set1_ps(eye.z);
    const __m128 x0 = _mm_set1_ps(row_x.x), x1 = _mm_set1_ps(row_x.y), x2 = _mm_set1_ps(row_x.z), x3 = _mm_set1_ps(row_x.w);
    const __m128 y0 = _mm_set1_ps(row_y.x), y1 = _mm_set1_ps(row_y.y), y2 = _mm_set1_ps(row_y.z), y3 = _mm_set1_ps(row_y.w);
    const __m128 w0 = _mm_set1_ps(row_w.x), w1 = _mm_set1_ps(row_w.y), w2 = _mm_set1_ps(row_w.z), w3 = _mm_set1_ps(row_w.w);
    const __m128 lift = _mm_set1_ps(0.9f), behind = _mm_set1_ps(-1.3f), margin = _mm_set1_ps(2.6f);
    const __m128 radius2 = _mm_set1_ps(kRadius2), sign = _mm_set1_ps(-0.0f);
    alignas(16) float distance[4];
    for (; i + 4 <= size; i += 4) {
      const float* m = &members[i].pos_yaw.x;
      __m128 px = _mm_loadu_ps(m), py = _mm_loadu_ps(m + 12), pz = _mm_loadu_ps(m + 24), pw = _mm_loadu_ps(m + 36);
      _MM_TRANSPOSE4_PS(px, py, pz, pw);
      const __m128 ox = _mm_sub_ps(px, ex), oy = _mm_sub_ps(py, ey), oz = _mm_sub_ps(pz, ez);
      const __m128 d2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(ox, ox), _mm_mul_ps(oy, oy)), _mm_mul_ps(oz, oz));
      const __m128 head = _mm_add_ps(pz, lift);
      const auto clip = [&](__m128 r0, __m128 r1, __m128 r2, __m128 r3) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(r0, px), _mm_mul_ps(r1, py)), _mm_add_ps(_mm_mul_ps(r2, head), r3));
      };
      const __m128 cx = clip(x0, x1, x2, x3), cy = clip(y0, y1, y2, y3), cw = clip(w0, w1, w2, w3);
      const __m128 wide = _mm_add_ps(cw, margin), low = _mm_xor_ps(wide, sign);
      __m128 keep = _mm_and_ps(_mm_cmple_ps(d2, radius2), _mm_cmpge_ps(cw, behind));
      keep = _mm_and_ps(keep, _mm_and_ps(_mm_cmpge_ps(cx, low), _mm_cmple_ps(cx, wide)));
      keep = _mm_and_ps(keep, _mm_and_ps(_mm_cmpge_ps(cy, low), _mm_cmple_ps(cy, wide)));
      const auto mask = static_cast<unsigned>(_mm_movemask_ps(keep));
      _mm_store_ps(distance, _mm_sqrt_ps(d2));
      const auto at = place + static_cast<std::uint32_t>(i);
      for (unsigned k = 0; k < 4; ++k) {
        keys[kept] = key_of(distance[k], at + k);
        kept += (mask >> k) & 1u;
      }
    }
#endif
    for (; i < size; ++i) {
      const glm::vec3 feet(members[i].pos_yaw);
      const glm::vec3 off = feet - eye;
      const float d2 = glm::dot(off, off);
      // Clip x, y and w of the point 0.9 m above the feet (z is not tested).
      const glm::vec4 p(feet.x, feet.y, feet.z + 0.9f, 1.0f);
      const float cx = glm::dot(row_x, p), cy = glm::dot(row_y, p), cw = glm::dot(row_w, p);
      const float wide = cw + 2.6f;
      const bool keep = (d2 <= kRadius2) & (cw >= -1.3f) & (cx >= -wide) & (cx <= wide) & (cy >= -wide) & (cy <= wide);
      keys[kept] = key_of(std::sqrt(d2), place + static_cast<std::uint32_t>(i));
      kept += keep ? 1 : 0;
    }
    place += static_cast<std::uint32_t>(size);
  }
  if (kept == 0 || limit == 0) {
    out.bones.clear();
    return;
  }
  // 2. The limit, by selection: ties fall by list and index.
  std::size_t count = kept;
  if (kept > limit) {
    select_nearest(keys, kept, limit);
    out.cut = distance_of(keys[limit]);
    count = limit;
  } else {
    out.cut = kNearRadius;
  }
  // Back to list order, so that the order of the kept people does not
  // depend on how the selection left them: place above distance.
  for (std::size_t k = 0; k < count; ++k) keys[k] = (keys[k] << 32) | (keys[k] >> 32);
  if (kept > limit) std::sort(keys, keys + count);
  const std::uint32_t second = static_cast<std::uint32_t>(crowd[0].size());
  const std::uint32_t third = second + static_cast<std::uint32_t>(crowd[1].size());

  // 3-5. Figure, accessories and record, into a scratch list that the
  // ordering below scatters into place.
  thread_local std::vector<NearPerson> made;
  made.resize(count);
  for (std::size_t k = 0; k < count; ++k) {
    const auto at = static_cast<std::uint32_t>(keys[k] >> 32);
    const std::uint32_t list = at < second ? 0 : at < third ? 1 : 2;
    const std::uint32_t index = at - (list == 0 ? 0 : list == 1 ? second : third);
#if TARNIS_SSE2
    // The members are read in memory order but far apart: ask for a few
    // ahead before they are needed.
    if (k + 8 < count) {
      const auto ahead = static_cast<std::uint32_t>(keys[k + 8] >> 32);
      const std::uint32_t l = ahead < second ? 0 : ahead < third ? 1 : 2;
      const std::uint32_t a = ahead - (l == 0 ? 0 : l == 1 ? second : third);
      _mm_prefetch(reinterpret_cast<const char*>(&crowd[l][a]), _MM_HINT_T0);
    }
#endif
    const render::CrowdInstance& m = crowd[list][index];
    const glm::vec4 pos = m.pos_yaw, style = m.style;
    float s = hash_fract(pos.x * 0.731f + pos.y * 1.37f + style.y * 3.1f);
    if (!(s >= 0.0f && s < 1.0f)) s = 0.0f;  // a phase that is not a number
    const bool women = list != 0;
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
    NearPerson& p = made[k];
    p = NearPerson{};
    p.position = glm::vec3(pos);
    p.yaw = pos.w;
    p.scale = style.x * 1.72f / (fig.height > 1.0f ? fig.height : 1.0f);  // a height that is not a number counts as 1
    p.phase = style.y;
    p.lively = style.z;
    p.action = A;
    p.walk = A > 3.5f ? style.y : 0.0f;
    p.flags = flags;
    p.colour = m.colors[0];
    p.distance = distance_of(keys[k] << 32);
    p.figure = static_cast<std::uint16_t>(figure);
    p.seated = seated;
  }

  // 6. Order by (figure, level of detail), stably: counted into place, as
  // both are small numbers. Then batch.
  thread_local std::vector<std::uint32_t> starts;
  starts.assign(pack.persons.size() * 3 + 1, 0);
  const auto bucket = [](const NearPerson& p) { return std::size_t{p.figure} * 3 + level_of_detail(p.distance); };
  for (const NearPerson& p : made) ++starts[bucket(p) + 1];
  for (std::size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
  out.persons.resize(count);
  for (const NearPerson& p : made) out.persons[starts[bucket(p)]++] = p;
  for (std::uint32_t i = 0; i < out.persons.size(); ++i) {
    const NearPerson& p = out.persons[i];
    const std::uint8_t lod = level_of_detail(p.distance);
    if (!out.batches.empty() && out.batches.back().avatar == p.figure && out.batches.back().part == lod) {
      ++out.batches.back().count;
    } else {
      out.batches.push_back({i, p.figure, lod, 1});
    }
  }

  // 7. Bone slots for the posing, which writes every row: rows kept from
  // the last call hold its poses until then, new rows are zero.
  out.bones.resize(out.persons.size() * kBoneRows);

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
