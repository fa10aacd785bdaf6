/*
 * Triangulates a polygon with holes by cutting off ears, corners whose triangle holds no blocking
 * corner of the ring. ear_clip checks the input and hands it to a Clipper, which builds linked
 * rings of nodes, splices the holes into the outer ring through bridges, and then takes rings from
 * a work stack. A ring with no ear left goes through stronger passes: dropping flat corners,
 * curing local crossings, and finally splitting along a diagonal, which queues both halves from
 * the first pass again. The passes share one node array and one work budget, so tangled input ends
 * in failure rather than in a very long run.
 */
#include "scene/ear_clip.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace tarnis::scene {

namespace {

// Marks a missing node in ring handles and z-order links, and stands for the default end in
// filter.
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// Rings with more points than this get the z-order index for the ear search.
constexpr std::size_t kHashThreshold = 80;

// Nodes live in one array and are named by index, because the array may move when split appends to
// it. Several nodes can carry the same point index, since split copies both ends of a bridge or
// diagonal. A removed node stays in the array with its old links.
struct Node {
  double x = 0.0;
  double y = 0.0;
  std::uint32_t i = 0;  // point index
  std::uint32_t prev = kNone;
  std::uint32_t next = kNone;
  // Neighbours in z-order (only while the ring is indexed).
  std::uint32_t prev_z = kNone;
  std::uint32_t next_z = kNone;
  std::uint32_t z = 0;
};

// Twice the signed area of the triangle (a, b, c): positive when c lies to
// the left of a->b, that is when a, b, c turn counter-clockwise.
inline double cross(const Node& a, const Node& b, const Node& c) {
  // For a (0,0), b (2,0), c (0,1) this gives 2 * 1 - 0 * 0 = 2, for an area of 1.
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Returns -1, 0 or 1, so that segments_meet can compare sides without looking at magnitudes.
inline int sign(double v) { return (v > 0.0) - (v < 0.0); }

// Exact comparison is enough to recognise the copies made by split, because they hold the very
// same doubles.
inline bool same_place(const Node& a, const Node& b) { return a.x == b.x && a.y == b.y; }

// Whether q lies within the bounding box of p and r (q collinear with them).
inline bool on_segment(const Node& p, const Node& q, const Node& r) {
  return q.x <= std::max(p.x, r.x) && q.x >= std::min(p.x, r.x) && q.y <= std::max(p.y, r.y) &&
         q.y >= std::min(p.y, r.y);
}

// Whether segments p1-q1 and p2-q2 meet, touching and overlapping included.
bool segments_meet(const Node& p1, const Node& q1, const Node& p2, const Node& q2) {
  const int o1 = sign(cross(p1, q1, p2));
  const int o2 = sign(cross(p1, q1, q2));
  const int o3 = sign(cross(p2, q2, p1));
  const int o4 = sign(cross(p2, q2, q1));
  // Each segment has the other's ends on different sides. This also catches an end resting on the
  // other segment: (0,0)-(4,0) and (2,0)-(2,3) give signs 0, 1 and 1, -1.
  if (o1 != o2 && o3 != o4) return true;
  // The box tests decide the collinear cases, where the four signs are all 0: (0,0)-(2,0) and
  // (1,0)-(3,0) meet at (1,0), while (0,0)-(1,0) and (2,0)-(3,0) do not.
  if (o1 == 0 && on_segment(p1, p2, q1)) return true;
  if (o2 == 0 && on_segment(p1, q2, q1)) return true;
  if (o3 == 0 && on_segment(p2, p1, q2)) return true;
  if (o4 == 0 && on_segment(p2, q1, q2)) return true;
  return false;
}

// Point (px, py) inside or on the triangle, whichever way the triangle winds.
bool in_triangle(double ax, double ay, double bx, double by, double cx, double cy, double px, double py) {
  const double d1 = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
  const double d2 = (cx - bx) * (py - by) - (cy - by) * (px - bx);
  const double d3 = (ax - cx) * (py - cy) - (ay - cy) * (px - cx);
  const bool has_neg = d1 < 0.0 || d2 < 0.0 || d3 < 0.0;
  const bool has_pos = d1 > 0.0 || d2 > 0.0 || d3 > 0.0;
  // Mixed signs mean the point is left of one side and right of another, so it is outside. Zeros
  // count for neither, which keeps points on the border inside.
  return !(has_neg && has_pos);
}

// Point p inside or on the counter-clockwise triangle a, b, c, but not at a.
inline bool in_ccw_triangle_not_at_a(const Node& a, const Node& b, const Node& c, const Node& p) {
  // A bridge leaves two nodes at one place, and the twin of a must not block the ear. A point
  // lying at b or c still counts as inside.
  if (p.x == a.x && p.y == a.y) return false;
  return cross(a, b, p) >= 0.0 && cross(b, c, p) >= 0.0 && cross(c, a, p) >= 0.0;
}

// Serves one polygon: construct it, then call run once. It keeps views of the caller's coordinates
// and hole starts and appends to the caller's vector, so all three must outlive it.
class Clipper {
 public:
  Clipper(std::span<const double> coords, std::span<const std::uint32_t> hole_starts, std::vector<std::uint32_t>& out)
      : coords_(coords), holes_(hole_starts), out_(out) {
    const std::size_t n = coords.size() / 2;
    const double log_n = std::log2(static_cast<double>(n) + 2.0);
    // The fixed part lets small but awkward input finish, and the rest grows with n log n. For n =
    // 1022 the logarithm is 10, giving 2,000,000 + 200 * 1022 * 10 = 4,044,000 units.
    budget_ = 2'000'000 + static_cast<std::int64_t>(200.0 * static_cast<double>(n) * log_n);
  }

  // False when the work budget ran out.
  bool run() {
    const auto n = static_cast<std::uint32_t>(coords_.size() / 2);
    // The outer loop ends where the first hole starts. A first hole starting at 0 leaves the outer
    // loop empty, and the result is then an empty list, not a failure.
    const std::uint32_t outer_end = holes_.empty() ? n : std::min(holes_.front(), n);
    // Room for every input point and the two copies each hole's bridge adds. Later diagonals may
    // still grow the array, so no reference may be held across split.
    nodes_.reserve(static_cast<std::size_t>(n) + 2 * holes_.size() + 16);
    std::uint32_t outer = build_ring(0, outer_end, true);
    // Equal neighbours mean a ring of one or two nodes, which has no area.
    if (outer == kNone || node(outer).next == node(outer).prev) return true;
    if (!holes_.empty()) outer = join_holes(outer, n);
    if (n > kHashThreshold) {
      double min_x = coords_[0], min_y = coords_[1], max_x = min_x, max_y = min_y;
      for (std::size_t k = 0; k + 1 < coords_.size(); k += 2) {
        min_x = std::min(min_x, coords_[k]);
        max_x = std::max(max_x, coords_[k]);
        min_y = std::min(min_y, coords_[k + 1]);
        max_y = std::max(max_y, coords_[k + 1]);
      }
      // Both axes use the longer side, so the grid cells are square. A 10 by 5 box gives a scale
      // of 3276.7, and its far corner lands in cell (32767, 16383).
      const double size = std::max(max_x - min_x, max_y - min_y);
      hashed_ = true;
      min_x_ = min_x;
      min_y_ = min_y;
      inv_size_ = size > 0.0 ? 32767.0 / size : 0.0;
    }
    // An explicit stack replaces recursion, so many nested splits cannot exhaust the call stack.
    // The number beside each ring is the pass that clip should run on it.
    work_.push_back({outer, 0});
    while (!work_.empty() && !exhausted()) {
      const auto [ring, pass] = work_.back();
      work_.pop_back();
      clip(ring, pass);
    }
    return !exhausted();
  }

 private:
  Node& node(std::uint32_t k) { return nodes_[k]; }

  // Checked between steps rather than inside every scan, so the budget may dip below zero while
  // one lap of a ring finishes.
  bool exhausted() const { return budget_ < 0; }
  void spend(std::int64_t units = 1) { budget_ -= units; }

  std::uint32_t insert(std::uint32_t point, std::uint32_t last) {
    const auto k = static_cast<std::uint32_t>(nodes_.size());
    Node n;
    n.i = point;
    n.x = coords_[2 * static_cast<std::size_t>(point)];
    n.y = coords_[2 * static_cast<std::size_t>(point) + 1];
    // The first node links to itself, so the ring is closed after every insertion.
    if (last == kNone) {
      n.prev = k;
      n.next = k;
    } else {
      n.next = node(last).next;
      n.prev = last;
    }
    nodes_.push_back(n);
    if (last != kNone) {
      node(node(last).next).prev = k;
      node(last).next = k;
    }
    return k;
  }

  // Unlinks k from its ring and from the z-order list, which stays usable without a new sort. The
  // node's own links are left untouched, and filter relies on that when it reads the previous node
  // after the removal.
  void remove(std::uint32_t k) {
    const Node& p = node(k);
    node(p.next).prev = p.prev;
    node(p.prev).next = p.next;
    if (p.prev_z != kNone) node(p.prev_z).next_z = p.next_z;
    if (p.next_z != kNone) node(p.next_z).prev_z = p.prev_z;
  }

  // A circular list of points [begin, end), counter-clockwise when `ccw`
  // (the outer loop), clockwise otherwise (holes).
  std::uint32_t build_ring(std::uint32_t begin, std::uint32_t end, bool ccw) {
    if (begin >= end) return kNone;
    const double x0 = coords_[2 * static_cast<std::size_t>(begin)];
    const double y0 = coords_[2 * static_cast<std::size_t>(begin) + 1];
    double area = 0.0;
    for (std::uint32_t j = begin; j < end; ++j) {
      const std::uint32_t k = j + 1 == end ? begin : j + 1;
      // Measuring from the loop's first point keeps the products small when the polygon lies far
      // from the origin, so less precision is lost.
      const double xj = coords_[2 * static_cast<std::size_t>(j)] - x0;
      const double yj = coords_[2 * static_cast<std::size_t>(j) + 1] - y0;
      const double xk = coords_[2 * static_cast<std::size_t>(k)] - x0;
      const double yk = coords_[2 * static_cast<std::size_t>(k) + 1] - y0;
      area += xj * yk - xk * yj;
    }
    spend(end - begin);
    std::uint32_t last = kNone;
    // The sum is twice the signed area, positive for a counter-clockwise loop. Points are inserted
    // backwards when the loop winds the wrong way, because the ear and bridge tests depend on the
    // winding.
    if ((area > 0.0) == ccw) {
      for (std::uint32_t j = begin; j < end; ++j) last = insert(j, last);
    } else {
      for (std::uint32_t j = end; j-- > begin;) last = insert(j, last);
    }
    // Drops the closing point of a loop that repeats its first one.
    if (last != kNone && node(last).next != last && same_place(node(last), node(node(last).next))) {
      const std::uint32_t next = node(last).next;
      remove(last);
      last = next;
    }
    return last;
  }

  // Drops repeated points and points where the ring runs straight on or
  // doubles back, between start and end (the whole ring by default).
  std::uint32_t filter(std::uint32_t start, std::uint32_t end = kNone) {
    if (start == kNone) return start;
    if (end == kNone) end = start;
    std::uint32_t p = start;
    bool again = false;
    do {
      spend();
      again = false;
      const Node& n = node(p);
      if (same_place(n, node(n.next)) || cross(node(n.prev), n, node(n.next)) == 0.0) {
        remove(p);
        // Steps back after a removal, because the previous corner has a new neighbour and may now
        // be flat itself. Moving end to that node also keeps the stop mark on a node still in the
        // ring.
        p = end = n.prev;
        if (p == node(p).next) break;
        again = true;
      } else {
        p = n.next;
      }
    } while ((again || p != end) && !exhausted());
    return end;
  }

  // Writes point indices, not node indices, so copies made by split turn back into the caller's
  // points.
  void emit(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    out_.push_back(node(a).i);
    out_.push_back(node(b).i);
    out_.push_back(node(c).i);
  }

  // ---- holes ----

  std::uint32_t join_holes(std::uint32_t outer, std::uint32_t n) {
    std::vector<std::uint32_t> leftmost;
    for (std::size_t h = 0; h < holes_.size(); ++h) {
      const std::uint32_t begin = std::min(holes_[h], n);
      const std::uint32_t end = h + 1 < holes_.size() ? std::min(holes_[h + 1], n) : n;
      std::uint32_t ring = filter(build_ring(begin, end, false));
      if (ring == kNone || node(ring).next == node(ring).prev) continue;  // no area
      // Starts the bridge at the lowest of the leftmost points, so the rest of the hole does not
      // lie to the left of it.
      std::uint32_t best = ring;
      std::uint32_t p = ring;
      do {
        const Node& q = node(p);
        if (q.x < node(best).x || (q.x == node(best).x && q.y < node(best).y)) best = p;
        p = q.next;
      } while (p != ring);
      leftmost.push_back(best);
    }
    // Left to right, so each bridge can land on an earlier hole.
    std::sort(leftmost.begin(), leftmost.end(), [&](std::uint32_t a, std::uint32_t b) {
      const Node& na = nodes_[a];
      const Node& nb = nodes_[b];
      return na.x != nb.x ? na.x < nb.x : na.y < nb.y;
    });
    for (std::uint32_t hole : leftmost) {
      if (exhausted()) break;
      const std::uint32_t bridge = find_bridge(hole, outer);
      if (bridge == kNone) continue;  // the hole is not inside the outer loop
      const std::uint32_t back = split(bridge, hole);
      // Rechecks the corners at the bridge, which have new neighbours. The second call also
      // returns a node still in the ring, to serve as the outer handle for the next hole.
      filter(back, node(back).next);
      outer = filter(bridge, node(bridge).next);
    }
    return outer;
  }

  // A point of the outer ring that the hole's leftmost point sees: cast a ray
  // to the left, take the nearest edge facing the hole, then the point inside
  // the sight triangle with the smallest angle to the ray.
  std::uint32_t find_bridge(std::uint32_t hole, std::uint32_t outer) {
    const double hx = node(hole).x;
    const double hy = node(hole).y;
    double qx = -std::numeric_limits<double>::infinity();
    std::uint32_t m = kNone;
    std::uint32_t p = outer;
    do {
      spend();
      const Node& a = node(p);
      const Node& b = node(a.next);
      // Only edges running down count: on a counter-clockwise ring they have the inside on their
      // right-hand side in x, towards the hole. Skipping level edges also keeps the division below
      // from dividing by zero.
      if (hy <= a.y && hy >= b.y && b.y != a.y) {
        const double x = a.x + (hy - a.y) * (b.x - a.x) / (b.y - a.y);
        if (x <= hx && x > qx) {
          qx = x;
          // Takes the edge's left end as the first guess. In the square (0,0), (4,0), (4,4), (0,4)
          // with the hole point (1,2), the edge from (0,4) to (0,0) is hit at x = 0 and the guess
          // is (0,0).
          m = a.x < b.x ? p : a.next;
          if (x == hx) return m;  // the hole touches this edge
        }
      }
      p = a.next;
    } while (p != outer);
    if (m == kNone) return kNone;

    // The lap must end at the first guess, since m changes during the scan.
    const std::uint32_t stop = m;
    const double mx = node(m).x;
    const double my = node(m).y;
    double tan_min = std::numeric_limits<double>::infinity();
    p = m;
    do {
      spend();
      const Node& c = node(p);
      // A ring point in the triangle between the hole point, the hit and the guess could block the
      // sight line, so it becomes a candidate itself. Requiring hx != c.x keeps the slope below
      // finite.
      if (hx >= c.x && c.x >= mx && hx != c.x && in_triangle(hx, hy, qx, hy, mx, my, c.x, c.y)) {
        const double tan = std::abs(hy - c.y) / (hx - c.x);
        if (locally_inside(p, hole) &&
            (tan < tan_min ||
             (tan == tan_min && (c.x > node(m).x || (c.x == node(m).x && sector_contains_sector(m, p)))))) {
          m = p;
          tan_min = tan;
        }
      }
      p = c.next;
    } while (p != stop);
    return m;
  }

  // Whether the corner at m lies inside the corner at p (both at one place).
  bool sector_contains_sector(std::uint32_t m, std::uint32_t p) {
    const Node& nm = node(m);
    const Node& np = node(p);
    return cross(node(nm.prev), nm, node(np.prev)) > 0.0 && cross(node(np.next), nm, node(nm.next)) > 0.0;
  }

  // Joins a and b by a two-way diagonal: the ring through a continues at b,
  // and copies of both close the other part. Returns the copy of b.
  std::uint32_t split(std::uint32_t a, std::uint32_t b) {
    const auto a2 = static_cast<std::uint32_t>(nodes_.size());
    const std::uint32_t b2 = a2 + 1;
    // Copies by value, because the appends below may move the array. The z links are cleared so
    // that the copies do not claim places in a list that does not hold them.
    Node na = node(a);
    Node nb = node(b);
    na.prev_z = na.next_z = nb.prev_z = nb.next_z = kNone;
    nodes_.push_back(na);
    nodes_.push_back(nb);
    // The same relinking merges two separate rings into one or cuts one ring in two. In the ring
    // 0-1-2-3, split(0, 2) adds nodes 4 and 5 and leaves the rings 0-2-3 and 4-1-5.
    const std::uint32_t an = node(a).next;
    const std::uint32_t bp = node(b).prev;
    node(a).next = b;
    node(b).prev = a;
    node(a2).next = an;
    node(an).prev = a2;
    node(b2).next = a2;
    node(a2).prev = b2;
    node(bp).next = b2;
    node(b2).prev = bp;
    return b2;
  }

  // ---- ear clipping ----

  std::uint32_t z_order(double x, double y) const {
    const double fx = std::clamp((x - min_x_) * inv_size_, 0.0, 32767.0);
    const double fy = std::clamp((y - min_y_) * inv_size_, 0.0, 32767.0);
    auto spread = [](std::uint32_t v) {
      v = (v | (v << 8)) & 0x00FF00FFu;
      v = (v | (v << 4)) & 0x0F0F0F0Fu;
      v = (v | (v << 2)) & 0x33333333u;
      v = (v | (v << 1)) & 0x55555555u;
      return v;
    };
    // Interleaves the two 15-bit cell numbers, x in the even bits and y in the odd ones. Cell (3,
    // 1) gives 5 | (1 << 1) = 7.
    return spread(static_cast<std::uint32_t>(fx)) | (spread(static_cast<std::uint32_t>(fy)) << 1);
  }

  // Rebuilds the z-order links of the whole ring. The list begins in ring order and is cut open
  // before start, because the sort needs a list that ends.
  void index_ring(std::uint32_t start) {
    std::uint32_t p = start;
    do {
      spend();
      Node& n = node(p);
      n.z = z_order(n.x, n.y);
      n.prev_z = n.prev;
      n.next_z = n.next;
      p = n.next;
    } while (p != start);
    node(node(start).prev_z).next_z = kNone;
    node(start).prev_z = kNone;
    sort_by_z(start);
  }

  // Bottom-up merge sort of the z-order list.
  void sort_by_z(std::uint32_t list) {
    // Run lengths double with each lap until a single merge covers the list. Five nodes take 3,
    // then 2, then 1 merges. The backward links are rewritten along with the forward ones, since
    // is_ear walks both ways.
    std::size_t run = 1;
    while (true) {
      std::uint32_t p = list;
      list = kNone;
      std::uint32_t tail = kNone;
      std::size_t merges = 0;
      while (p != kNone) {
        ++merges;
        std::uint32_t q = p;
        std::size_t p_size = 0;
        for (std::size_t k = 0; k < run && q != kNone; ++k) {
          ++p_size;
          q = node(q).next_z;
        }
        std::size_t q_size = run;
        while (p_size > 0 || (q_size > 0 && q != kNone)) {
          std::uint32_t e = kNone;
          if (p_size != 0 && (q_size == 0 || q == kNone || node(p).z <= node(q).z)) {
            e = p;
            p = node(p).next_z;
            --p_size;
          } else {
            e = q;
            q = node(q).next_z;
            --q_size;
          }
          if (tail != kNone) {
            node(tail).next_z = e;
          } else {
            list = e;
          }
          node(e).prev_z = tail;
          tail = e;
        }
        p = q;
      }
      spend(static_cast<std::int64_t>(merges));
      node(tail).next_z = kNone;
      if (merges <= 1) return;
      run *= 2;
    }
  }

  // A reflex or straight corner inside the candidate ear blocks it.
  bool blocks(std::uint32_t k, const Node& a, const Node& b, const Node& c, double x0, double y0, double x1,
              double y1) {
    const Node& p = node(k);
    // The cheap box test comes first, to spare the cross products for most far-off nodes.
    return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1 && in_ccw_triangle_not_at_a(a, b, c, p) &&
           cross(node(p.prev), p, node(p.next)) <= 0.0;
  }

  // Tests whether the corner turns left and no blocking corner lies in its triangle. A ring of
  // three nodes has nothing else to test, so its left-turning corner is an ear at once.
  bool is_ear(std::uint32_t ear) {
    const Node& b = node(ear);
    const Node& a = node(b.prev);
    const Node& c = node(b.next);
    if (cross(a, b, c) <= 0.0) return false;
    const double x0 = std::min({a.x, b.x, c.x}), y0 = std::min({a.y, b.y, c.y});
    const double x1 = std::max({a.x, b.x, c.x}), y1 = std::max({a.y, b.y, c.y});
    if (hashed_) {
      // The key never falls when x or y grows, so every point in the ear's box has a key between
      // those of the box's two corners. Nodes outside that key range need no test.
      const std::uint32_t min_z = z_order(x0, y0);
      const std::uint32_t max_z = z_order(x1, y1);
      std::uint32_t p = b.prev_z;
      std::uint32_t n = b.next_z;
      // Walks outwards from the ear in both directions at once, as a blocking corner is likely to
      // be near. The two loops after it finish whichever side is left.
      while (p != kNone && node(p).z >= min_z && n != kNone && node(n).z <= max_z) {
        spend(2);
        if (p != b.prev && p != b.next && blocks(p, a, b, c, x0, y0, x1, y1)) return false;
        p = node(p).prev_z;
        if (n != b.prev && n != b.next && blocks(n, a, b, c, x0, y0, x1, y1)) return false;
        n = node(n).next_z;
      }
      while (p != kNone && node(p).z >= min_z) {
        spend();
        if (p != b.prev && p != b.next && blocks(p, a, b, c, x0, y0, x1, y1)) return false;
        p = node(p).prev_z;
      }
      while (n != kNone && node(n).z <= max_z) {
        spend();
        if (n != b.prev && n != b.next && blocks(n, a, b, c, x0, y0, x1, y1)) return false;
        n = node(n).next_z;
      }
      return true;
    }
    for (std::uint32_t p = c.next; p != b.prev; p = node(p).next) {
      spend();
      if (blocks(p, a, b, c, x0, y0, x1, y1)) return false;
    }
    return true;
  }

  // Whether the diagonal from a towards b starts inside the polygon at a.
  bool locally_inside(std::uint32_t ka, std::uint32_t kb) {
    const Node& a = node(ka);
    const Node& b = node(kb);
    const Node& ap = node(a.prev);
    const Node& an = node(a.next);
    // At a convex corner the direction must lie between both edges. At a reflex or straight one it
    // is enough to be on the inner side of either edge.
    if (cross(ap, a, an) > 0.0) return cross(a, an, b) >= 0.0 && cross(a, ap, b) <= 0.0;
    return cross(a, an, b) > 0.0 || cross(a, ap, b) < 0.0;
  }

  // Edges that touch either end are skipped by point index rather than by node, so edges at a
  // bridge copy of an end do not count as crossings.
  bool crosses_ring(std::uint32_t ka, std::uint32_t kb) {
    const Node& a = node(ka);
    const Node& b = node(kb);
    std::uint32_t p = ka;
    do {
      spend();
      const Node& s = node(p);
      const Node& t = node(s.next);
      if (s.i != a.i && t.i != a.i && s.i != b.i && t.i != b.i && segments_meet(s, t, a, b)) return true;
      p = s.next;
    } while (p != ka);
    return false;
  }

  // Even-odd test of the diagonal's midpoint against the ring.
  bool middle_inside(std::uint32_t ka, std::uint32_t kb) {
    const double px = (node(ka).x + node(kb).x) / 2.0;
    const double py = (node(ka).y + node(kb).y) / 2.0;
    bool inside = false;
    std::uint32_t p = ka;
    do {
      spend();
      const Node& s = node(p);
      const Node& t = node(s.next);
      // Comparing with > on both ends counts a ring point level with the midpoint for only one of
      // two edges passing through it, so the parity stays right.
      if ((s.y > py) != (t.y > py) && t.y != s.y && px < (t.x - s.x) * (py - s.y) / (t.y - s.y) + s.x) {
        inside = !inside;
      }
      p = s.next;
    } while (p != ka);
    return inside;
  }

  bool valid_diagonal(std::uint32_t ka, std::uint32_t kb) {
    const Node& a = node(ka);
    const Node& b = node(kb);
    if (node(a.next).i == b.i || node(a.prev).i == b.i || crosses_ring(ka, kb)) return false;
    // Being inside at both ends does not settle the middle, hence the midpoint test. The last
    // condition refuses a diagonal when a, b and the points before them all lie on one line.
    if (locally_inside(ka, kb) && locally_inside(kb, ka) && middle_inside(ka, kb) &&
        (cross(node(a.prev), a, node(b.prev)) != 0.0 || cross(a, node(b.prev), b) != 0.0)) {
      return true;
    }
    // Two copies of one point where the ring touches itself.
    return same_place(a, b) && cross(node(a.prev), a, node(a.next)) < 0.0 &&
           cross(node(b.prev), b, node(b.next)) < 0.0;
  }

  // Cuts off the small triangles of places where the ring crosses itself.
  std::uint32_t cure_crossings(std::uint32_t start) {
    std::uint32_t p = start;
    do {
      spend();
      const std::uint32_t a = node(p).prev;
      const std::uint32_t pn = node(p).next;
      const std::uint32_t b = node(pn).next;
      if (!same_place(node(a), node(b)) && segments_meet(node(a), node(p), node(pn), node(b)) &&
          locally_inside(a, b) && locally_inside(b, a)) {
        // The edges a-p and pn-b meet, so the corner is closed with one triangle and a is linked
        // straight to b. This triangle may wind either way, unlike those from clip.
        emit(a, p, b);
        remove(p);
        remove(pn);
        // The old start may be one of the removed nodes, so the lap restarts from b, which is
        // still in the ring.
        p = start = b;
      }
      p = node(p).next;
    } while (p != start && !exhausted());
    return filter(p);
  }

  // Splits the ring along some valid diagonal and queues both parts.
  void split_and_queue(std::uint32_t start) {
    std::uint32_t a = start;
    do {
      for (std::uint32_t b = node(node(a).next).next; b != node(a).prev; b = node(b).next) {
        if (exhausted()) return;
        // Two nodes of one point are not joined, as the diagonal would have no length.
        if (node(a).i != node(b).i && valid_diagonal(a, b)) {
          std::uint32_t c = split(a, b);
          // Both parts are filtered before either is indexed again, while their z links still
          // belong to the same old list. Queuing them with pass 0 then gives each part its own
          // index.
          a = filter(a, node(a).next);
          c = filter(c, node(c).next);
          work_.push_back({a, 0});
          work_.push_back({c, 0});
          return;
        }
      }
      a = node(a).next;
    } while (a != start);
    // No diagonal anywhere: the rest of this ring has no usable area.
  }

  // Cuts ears until two nodes remain or a full lap finds none. A square with nodes 0 to 3, entered
  // at 3, gives (2, 3, 0), then moves on to 1 and gives (0, 1, 2).
  void clip(std::uint32_t ear, int pass) {
    if (ear == kNone) return;
    if (pass == 0 && hashed_) index_ring(ear);
    std::uint32_t stop = ear;
    while (node(ear).prev != node(ear).next) {
      if (exhausted()) return;
      const std::uint32_t prev = node(ear).prev;
      const std::uint32_t next = node(ear).next;
      if (is_ear(ear)) {
        emit(prev, ear, next);
        remove(ear);
        // Skipping the next corner avoids long thin fans.
        ear = node(next).next;
        // The cut changed the ring, so a full new lap is needed before giving up.
        stop = ear;
        continue;
      }
      ear = next;
      if (ear == stop) {
        // Each pass is tried only after the cheaper one before it fails, and the ring goes back on
        // the stack with the next pass number. Passes 1 and 2 reuse the z-order list, which remove
        // has kept up to date.
        if (pass == 0) {
          work_.push_back({filter(ear), 1});
        } else if (pass == 1) {
          work_.push_back({cure_crossings(filter(ear)), 2});
        } else {
          split_and_queue(ear);
        }
        return;
      }
    }
  }

  std::span<const double> coords_;
  std::span<const std::uint32_t> holes_;
  std::vector<std::uint32_t>& out_;
  std::vector<Node> nodes_;
  std::vector<std::pair<std::uint32_t, int>> work_;
  std::int64_t budget_ = 0;
  bool hashed_ = false;
  double min_x_ = 0.0;
  double min_y_ = 0.0;
  double inv_size_ = 0.0;
};

}  // namespace

std::optional<std::vector<std::uint32_t>> ear_clip(std::span<const double> coords,
                                                   std::span<const std::uint32_t> hole_starts) {
  const std::size_t n = coords.size() / 2;
  // Too few points is a valid empty result, unlike the failures below.
  if (n < 3) return std::vector<std::uint32_t>{};
  // Indices, bridge copies included, must stay below the "none" marker.
  if (n + 2 * hole_starts.size() + 2 >= kNone / 4) return std::nullopt;
  for (std::size_t k = 0; k < 2 * n; ++k) {
    if (!std::isfinite(coords[k])) return std::nullopt;
  }
  for (std::size_t h = 0; h < hole_starts.size(); ++h) {
    // A start equal to the one before it, or equal to n, is accepted and describes an empty hole,
    // which join_holes skips.
    if (hole_starts[h] > n || (h > 0 && hole_starts[h] < hole_starts[h - 1])) return std::nullopt;
  }
  std::vector<std::uint32_t> triangles;
  // Each bridge adds two nodes, and a ring of k nodes gives at most k - 2 triangles. A square with
  // a square hole has 8 + 2 = 10 nodes, so 8 triangles or 24 indices fit in the 30 reserved.
  triangles.reserve((n + 2 * hole_starts.size()) * 3);
  Clipper clipper(coords, hole_starts, triangles);
  // Triangles found before the budget ran out are discarded, so the caller does not get a partial
  // cover.
  if (!clipper.run()) return std::nullopt;
  return triangles;
}

}  // namespace tarnis::scene
