#pragma once
// Off-screen views that live across renders: an NDI output's camera, the
// export, a phone viewer's own view. A view's targets (hundreds of MB at
// 4K) stay with the renderer between two renders for as long as someone
// holds a lease on the view, and are freed when the last lease goes, so no
// list of who needs which view is kept anywhere else:
//
//   render::ViewLease lease = renderer.lease_view(id);  // the consumer keeps it
//   renderer.render_view(lease, camera, w, h, time);     // targets made once, then reused
//   renderer.saved_view(id);                            // read its pictures
//   lease = {};                                         // the last lease: the targets go
//
// Several consumers may lease one id; the view lives while any of them
// holds it. Leases are used on the renderer's thread only. A lease may
// outlive its renderer: it then frees nothing.

#include <cstdint>
#include <map>
#include <memory>

namespace tarnis::render {

struct ViewTargets;
class ViewLease;

// The renderer's leased views: per id, how many leases hold it and its
// targets (null until its first render).
class LeasedViews {
 public:
  struct Entry {
    std::uint32_t leases = 0;
    std::shared_ptr<ViewTargets> targets;
  };

  // A lease on `id`, made through a shared LeasedViews (the renderer's).
  static ViewLease lease(const std::shared_ptr<LeasedViews>& views, std::uint64_t id);
  // The entry of a lease made from these views; null for an empty lease or
  // one of another renderer.
  Entry* entry_of(const ViewLease& lease);
  // The targets of a leased view; null when none.
  const ViewTargets* targets(std::uint64_t id) const;
  // Frees every view's targets; the leases stay (a view is made again on
  // its next render).
  void drop_targets();
  // Views whose targets are held.
  std::size_t held() const;

 private:
  friend class ViewLease;
  void release(std::uint64_t id);
  std::map<std::uint64_t, Entry> entries_;
};

class ViewLease {
 public:
  ViewLease() = default;  // holds no view
  ~ViewLease() { reset(); }
  ViewLease(ViewLease&& other) noexcept;
  ViewLease& operator=(ViewLease&& other) noexcept;
  ViewLease(const ViewLease&) = delete;
  ViewLease& operator=(const ViewLease&) = delete;

  // Gives the view up (its targets go with the last lease).
  void reset();
  // Whether this lease holds a view of a renderer that still exists.
  explicit operator bool() const { return !views_.expired(); }
  std::uint64_t id() const { return id_; }

 private:
  friend class LeasedViews;
  ViewLease(std::weak_ptr<LeasedViews> views, std::uint64_t id) : views_(std::move(views)), id_(id) {}
  std::weak_ptr<LeasedViews> views_;
  std::uint64_t id_ = 0;
};

}  // namespace tarnis::render
