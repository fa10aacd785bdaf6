#include "lights/ray_memo.hpp"

namespace tarnis::lights::engine {

RayMemoHold::RayMemoHold(LightEngine::RayMemo* memo, const std::shared_ptr<const occlusion::OcclusionGrid>& grid,
                         std::size_t fixtures, List list) {
  if (memo == nullptr || grid == nullptr) return;
  lock_ = std::unique_lock<std::mutex>(memo->busy, std::try_to_lock);
  if (!lock_.owns_lock()) return;
  memo_ = memo;
  const bool same = memo->grid == grid.get() && !memo->owner.owner_before(grid) && !grid.owner_before(memo->owner);
  if (!same) {
    for (auto& l : memo->lists) l.clear();
    memo->owner = grid;
    memo->grid = grid.get();
  }
  list_ = &memo->lists[list];
  if (list_->size() != fixtures) list_->assign(fixtures, {});
}

float RayMemoHold::cast_afresh(const occlusion::OcclusionGrid& grid, std::size_t fixture, std::size_t slot,
                               glm::vec3 o, glm::vec3 d, float t_min, float t_max) {
  if (list_ == nullptr || fixture >= list_->size()) return grid.light_ray_distance(o, d, t_min, t_max);
  std::vector<LightEngine::RayMemo::Entry>& entries = (*list_)[fixture];
  if (entries.size() <= slot) entries.resize(slot + 1);
  LightEngine::RayMemo::Entry& e = entries[slot];
  e.key = {o.x, o.y, o.z, d.x, d.y, d.z, t_min, t_max};
  e.length = grid.light_ray_distance(o, d, t_min, t_max);
  e.valid = true;
  return e.length;
}

}  // namespace tarnis::lights::engine
