#pragma once
// Near-camera people: every frame, the crowd members close to the eye and
// inside the view are drawn as real figures of the people pack instead of
// low-poly crowd figures. `near_people` picks them, gives each a figure and
// its accessories, orders them into draw batches and poses them on the
// thread pool. The crowd shader hides every crowd figure nearer than the
// returned cut distance, so nobody is drawn twice.
//
// The result is the same for any number of pool threads: candidates are
// gathered in list order, the limit selects by (distance, list, index), and
// each pose job writes only its own person's bone rows.

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "people/pack.hpp"
#include "people/pose.hpp"
#include "render/records.hpp"

namespace tarnis::people {

using PeopleBatch = render::PeopleBatch;

// Only crowd members this near the eye (metres) can become real people; it
// is also the cut distance when every candidate is kept.
inline constexpr float kNearRadius = 140.0f;

struct NearPeople {
  std::vector<NearPerson> persons;  // draw order
  std::vector<glm::vec4> bones;     // kBoneRows per person, same order
  std::vector<render::PeopleInstance> instances;  // same order; bone row = index
  std::vector<PeopleBatch> batches;
  float cut = 0.0f;  // crowd figures nearer than this are hidden
};

// The crowd's three lists: 0 men, 1 and 2 women.
using CrowdLists = std::array<std::span<const render::CrowdInstance>, 3>;

// `view_proj` takes world points to the renderer's clip space (column
// vectors); `limit` is the most people drawn real; `phone_share` (0..1) the
// fraction of plain audience members filming.
NearPeople near_people(const PeoplePack& pack, const CrowdLists& crowd, glm::vec3 eye, const glm::mat4& view_proj,
                       std::size_t limit, const PeopleAnim& anim, float phone_share);

// The same into `out`, reusing its storage: a caller that keeps one result
// from frame to frame allocates nothing once the lists have grown.
void near_people(const PeoplePack& pack, const CrowdLists& crowd, glm::vec3 eye, const glm::mat4& view_proj,
                 std::size_t limit, const PeopleAnim& anim, float phone_share, NearPeople& out);

// near_people without the posing: the chosen people, their instances and
// batches, and bone rows for them (rows `out` had before keep their values,
// new rows are zero; the posing writes every row).
void choose_people(const PeoplePack& pack, const CrowdLists& crowd, glm::vec3 eye, const glm::mat4& view_proj,
                   std::size_t limit, const PeopleAnim& anim, float phone_share, NearPeople& out);

// Poses people[i] into bones[kBoneRows * i ...] on the thread pool.
void pose_chunks(const PeoplePack& pack, std::span<const NearPerson> people, const PeopleAnim& anim,
                 std::span<glm::vec4> bones);

}  // namespace tarnis::people
