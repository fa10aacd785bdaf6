/*
 * Keeps a count of leases per view id: lease() raises it, and ViewLease's destructor, reset() or
 * move assignment lowers it through release(), which erases the entry at zero and with it the
 * entry's hold on its targets.
 */
#include "render/view_lease.hpp"

#include <utility>

namespace tarnis::render {

ViewLease LeasedViews::lease(const std::shared_ptr<LeasedViews>& views, std::uint64_t id) {
  ++views->entries_[id].leases;
  return ViewLease(views, id);
}

LeasedViews::Entry* LeasedViews::entry_of(const ViewLease& lease) {
  const std::shared_ptr<LeasedViews> owner = lease.views_.lock();
  // An empty lease locks to null and another renderer's lease to a different pointer, so a
  // matching id alone never reaches an entry here.
  if (owner.get() != this) return nullptr;
  const auto it = entries_.find(lease.id_);
  return it == entries_.end() ? nullptr : &it->second;
}

const ViewTargets* LeasedViews::targets(std::uint64_t id) const {
  const auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : it->second.targets.get();
}

void LeasedViews::drop_targets() {
  for (auto& [id, entry] : entries_) entry.targets.reset();
}

std::size_t LeasedViews::held() const {
  std::size_t n = 0;
  for (const auto& [id, entry] : entries_) n += entry.targets != nullptr ? 1 : 0;
  return n;
}

void LeasedViews::release(std::uint64_t id) {
  const auto it = entries_.find(id);
  if (it == entries_.end()) return;
  if (--it->second.leases == 0) entries_.erase(it);
}

ViewLease::ViewLease(ViewLease&& other) noexcept
    : views_(std::exchange(other.views_, {})), id_(std::exchange(other.id_, 0)) {}

ViewLease& ViewLease::operator=(ViewLease&& other) noexcept {
  if (this != &other) {
    // When both leases are on one id, the count only drops from 2 to 1 here, because `other` still
    // counts.
    reset();
    views_ = std::exchange(other.views_, {});
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void ViewLease::reset() {
  if (const std::shared_ptr<LeasedViews> views = views_.lock()) views->release(id_);
  views_.reset();
  id_ = 0;
}

}  // namespace tarnis::render
