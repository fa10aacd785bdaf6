/*
 * Claims an engine's ray memo for one builder without waiting, and empties its entries when the
 * grid or the fixture count has changed.
 */
#include "lights/ray_memo.hpp"

namespace tarnis::lights::engine {

RayMemoHold::RayMemoHold(LightEngine::RayMemo* memo, const std::shared_ptr<const occlusion::OcclusionGrid>& grid,
                         std::size_t fixtures, List list) {
  if (memo == nullptr || grid == nullptr) return;
  lock_ = std::unique_lock<std::mutex>(memo->busy, std::try_to_lock);
  if (!lock_.owns_lock()) return;
  memo_ = memo;
  list_ = list;
  // Ownership is compared as well, since an equal address alone does not prove it is the same
  // grid.
  const bool same = memo->grid == grid.get() && !memo->owner.owner_before(grid) && !grid.owner_before(memo->owner);
  if (!same) {
    for (auto& l : memo->lists) l.clear();
    memo->owner = grid;
    memo->grid = grid.get();
  }
  for (auto& l : memo->lists) {
    if (l.size() != fixtures) l.assign(fixtures, {});
  }
}

}  // namespace tarnis::lights::engine
