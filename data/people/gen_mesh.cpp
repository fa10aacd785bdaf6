// Figure meshes: each body part is a lofted tube (rings of ellipses along an
// axis), skinned by its distance to the skeleton's bones. Parts overlap
// where they meet instead of being stitched: the shells hide each other and
// the loft stays simple enough to give every level of detail from one
// description.

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <utility>

#include <glm/geometric.hpp>

#include "gen.hpp"

namespace tarnis::people_gen {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// One elliptical cross-section of a part, in metres in the figure's space. The two radii are half
// axes; loft works out the directions they point in.
struct RingShape {
  glm::vec3 centre{0.0f};
  float rx = 0.0f;  // along the ring's side axis
  float ry = 0.0f;  // along the ring's front axis
};

// A bone segment used for the skinning weights, and its share for a part.
struct BoneUse {
  // An index into the skeleton's joints. The share scales the bone's distance weight before
  // normalising, so only the ratios between the shares of one part matter.
  int joint;
  float share;
};

// Everything loft needs to know about one part. The shape function must hold for the whole of [0,
// 1] and not just at the rings, because loft also samples it slightly to either side of each ring
// to find the axis.
struct LoftPlan {
  Part part;
  std::function<RingShape(float)> shape;  // t in [0, 1] along the part
  // It should not run parallel to the part's axis, since only its component across the axis is
  // used.
  glm::vec3 front{0.0f, 1.0f, 0.0f};      // the direction u = 0.5 faces
  int sides = 8, rings = 4;
  bool cap_start = true, cap_end = true;
  bool cosine_rings = false;  // denser rings at both ends (round parts)
  // Parts whose t climbs, such as the torso and head, set this so that the highest ring lands on
  // the top row of the rectangle. Legs, hair and skirt already run downwards and leave it off.
  bool upright = false;       // v runs from t = 1 (top of the picture) to t = 0
  std::uint8_t layer = 0;
  // Must not be empty: skin divides by the sum of these weights and corrects the first one.
  std::vector<BoneUse> bones;
  // Optional push of a vertex along its ring's front axis (the nose).
  std::function<float(float t, float psi)> bump;
};

glm::vec3 safe_unit(glm::vec3 v, glm::vec3 fallback) {
  const float len = glm::length(v);
  return len > 1e-8f ? v / len : fallback;
}

// Maps [-1, 1] to [-127, 127], leaving -128 unused so that opposite normals have exactly opposite
// bytes. A component of 0.5 becomes 64.
std::array<std::int8_t, 3> quantise(glm::vec3 n) {
  std::array<std::int8_t, 3> q{};
  for (int i = 0; i < 3; ++i) q[static_cast<std::size_t>(i)] = static_cast<std::int8_t>(std::clamp(std::lround(n[i] * 127.0f), -127L, 127L));
  return q;
}

std::uint16_t unorm16(float v) { return static_cast<std::uint16_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f)); }

// Projects p on the line and clamps to the segment's ends; a segment of no length is treated as a
// point. With a = (0,0,0), b = (0,0,2) and p = (0,1,3), the raw t of 1.5 becomes 1 and the
// distance is the square root of 2, measured from b.
float dist_to_segment(glm::vec3 p, glm::vec3 a, glm::vec3 b) {
  const glm::vec3 ab = b - a;
  const float len2 = glm::dot(ab, ab);
  const float t = len2 > 0.0f ? std::clamp(glm::dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
  return glm::length(p - (a + t * ab));
}

// Gathers one figure's mesh. The constructor fixes the bone segments, each loft call appends a
// part with its weights, and take hands the result over, so it has to come last.
class Builder {
 public:
  Builder(const std::array<glm::vec3, kJoints>& joints, float height) : joints_(joints), height_(height) {
    // Each joint's bone runs to its child; the end joints run on to the
    // finger tips, the crown and the toes.
    const glm::vec3 arm_r = safe_unit(joints[13] - joints[12], {1, 0, 0});
    const glm::vec3 arm_l = safe_unit(joints[9] - joints[8], {-1, 0, 0});
    // Index of the joint where each bone ends: 0 to 5 climb the spine to the head, 6 to 9 and 10
    // to 13 are the arms, 14 to 16 and 17 to 19 the legs. Each -1 needs its own end point below,
    // or its bone would shrink to a point at the joint.
    static constexpr std::array<int, kJoints> next = {1, 2, 3, 4, 5, -1, 7, 8, 9, -1, 11, 12, 13, -1, 15, 16, -1, 18, 19, -1};
    for (std::size_t j = 0; j < kJoints; ++j) {
      seg_a_[j] = joints[j];
      seg_b_[j] = next[j] >= 0 ? joints[static_cast<std::size_t>(next[j])] : joints[j];
    }
    seg_b_[5] = glm::vec3(0.0f, 0.01f * height, height);
    seg_b_[9] = joints[9] + arm_l * 0.1f * height;
    seg_b_[13] = joints[13] + arm_r * 0.1f * height;
    seg_b_[16] = joints[16] + glm::vec3(0.0f, 0.11f * height, -0.02f * height);
    seg_b_[19] = joints[19] + glm::vec3(0.0f, 0.11f * height, -0.02f * height);
  }

  // Samples the shape into rings, lays them out as a grid of points, derives normals from
  // neighbouring grid points, then joins the rings with triangles and closes the ends that ask for
  // it.
  void loft(const LoftPlan& plan) {
    // Three sides are the least that enclose a volume, and two rings keep the division by R - 1
    // below from dividing by zero.
    const int S = std::max(plan.sides, 3);
    const int R = std::max(plan.rings, 2);
    const Rect rect = part_rect(plan.part);
    const float tex = 512.0f;  // every picture is 512 x 512
    // Turns part coordinates into the stored texture position. For the torso's 256-pixel width, u
    // = 0 gives pixel 0.5 and u = 1 gives 255.5, both then divided by 512.
    const auto uv_of = [&](float u, float t) {
      const float v = plan.upright ? 1.0f - t : t;
      // Half a texel inside the rectangle keeps filtering off the neighbours.
      const float x = static_cast<float>(rect.x0) + 0.5f + u * static_cast<float>(rect.x1 - rect.x0 - 1);
      const float y = static_cast<float>(rect.y0) + 0.5f + v * static_cast<float>(rect.y1 - rect.y0 - 1);
      return std::array<std::uint16_t, 2>{unorm16(x / tex), unorm16(y / tex)};
    };

    std::vector<float> ts(static_cast<std::size_t>(R));
    for (int i = 0; i < R; ++i) {
      const float f = static_cast<float>(i) / static_cast<float>(R - 1);
      // With five rings the cosine spacing gives t = 0, 0.146, 0.5, 0.854 and 1 instead of even
      // quarters, which puts more rings where a round part curves in quickly.
      ts[static_cast<std::size_t>(i)] = plan.cosine_rings ? 0.5f - 0.5f * std::cos(kPi * f) : f;
    }
    std::vector<RingShape> shapes;
    for (float t : ts) shapes.push_back(plan.shape(t));
    // The axis is the direction the centre moves in around a ring, one-sided at the two ends.
    // Sampling the shape rather than the neighbouring rings keeps it the same however few rings a
    // level has.
    const auto axis_at = [&](std::size_t i) {
      const glm::vec3 a = plan.shape(std::max(ts[i] - 0.01f, 0.0f)).centre;
      const glm::vec3 b = plan.shape(std::min(ts[i] + 0.01f, 1.0f)).centre;
      return safe_unit(b - a, {0, 0, 1});
    };

    // Positions on a grid of R rings x (S + 1) columns (the last repeats
    // the first, for the picture seam).
    const std::size_t cols = static_cast<std::size_t>(S) + 1;
    std::vector<glm::vec3> grid(static_cast<std::size_t>(R) * cols);
    std::vector<glm::vec3> axes(static_cast<std::size_t>(R));
    for (std::size_t i = 0; i < static_cast<std::size_t>(R); ++i) {
      const glm::vec3 axis = axes[i] = axis_at(i);
      // Removing the axial component of front leaves a vector in the ring's plane; the fallback
      // covers a front that lies along the axis.
      const glm::vec3 e2 = safe_unit(plan.front - axis * glm::dot(axis, plan.front), {0, 1, 0});
      // With the axis up and the front at +y this gives +x. For parts that run downwards it gives
      // -x, so u goes round them in the opposite sense.
      const glm::vec3 e1 = glm::cross(e2, axis);
      for (std::size_t k = 0; k < cols; ++k) {
        // Column 0 starts at the back, which puts the picture seam there and the front at u = 0.5:
        // with 8 sides, k = 4 gives psi = pi / 2. The remainder makes the last column land exactly
        // on the first, so rounding opens no gap.
        const float psi = 2.0f * kPi * static_cast<float>(k % static_cast<std::size_t>(S)) / static_cast<float>(S) - 0.5f * kPi;
        const RingShape& r = shapes[i];
        glm::vec3 p = r.centre + r.rx * std::cos(psi) * e1 + r.ry * std::sin(psi) * e2;
        // The push happens before the normals are taken from the grid, so the shading follows the
        // raised shape.
        if (plan.bump) p += e2 * plan.bump(ts[i], psi);
        grid[i * cols + k] = p;
      }
    }
    // Rings clamp at the ends while columns wrap, with S added because a C++ remainder can be
    // negative. Columns 0 and S therefore see the same neighbours and get equal normals, which
    // hides the seam.
    const auto at = [&](std::ptrdiff_t i, std::ptrdiff_t k) {
      i = std::clamp<std::ptrdiff_t>(i, 0, R - 1);
      k = ((k % S) + S) % S;
      return grid[static_cast<std::size_t>(i) * cols + static_cast<std::size_t>(k)];
    };

    // Earlier parts already occupy the vertex list, so this part's indices are offset by its
    // current size.
    const std::size_t base = mesh_.vertices.size();
    for (std::size_t i = 0; i < static_cast<std::size_t>(R); ++i) {
      for (std::size_t k = 0; k < cols; ++k) {
        const auto ii = static_cast<std::ptrdiff_t>(i);
        const auto kk = static_cast<std::ptrdiff_t>(k);
        const glm::vec3 along = at(ii + 1, kk) - at(ii - 1, kk);
        const glm::vec3 around = at(ii, kk + 1) - at(ii, kk - 1);
        // Two tangents of the surface give its normal. The next two lines turn it away from the
        // ring's centre, and replace it with the radial direction where neighbouring rings
        // coincide and the tangent along the part vanishes.
        glm::vec3 n = safe_unit(glm::cross(around, along), {0, 0, 1});
        const glm::vec3 p = grid[i * cols + k];
        if (glm::dot(n, p - shapes[i].centre) < 0.0f) n = -n;
        if (glm::length(along) < 1e-6f) n = safe_unit(p - shapes[i].centre, axes[i]);
        push(p, n, uv_of(static_cast<float>(k) / static_cast<float>(S), ts[i]), plan);
      }
    }
    // Every quad becomes two triangles, wound counter-clockwise seen from outside. With 8 sides, 4
    // rings and both caps the part has 3 x 8 x 2 + 2 x 8 = 64 triangles.
    for (std::size_t i = 0; i + 1 < static_cast<std::size_t>(R); ++i) {
      for (std::size_t k = 0; k < static_cast<std::size_t>(S); ++k) {
        const std::size_t a = base + i * cols + k;
        const std::size_t b = a + 1, c = a + cols, d = a + cols + 1;
        tri(a, b, c);
        tri(b, d, c);
      }
    }
    // The rim is pushed again instead of sharing the tube's vertices, because a cap's normal
    // points along the axis and the tube's points outwards.
    const auto cap = [&](std::size_t ring, bool end) {
      const glm::vec3 n = end ? axes[ring] : -axes[ring];
      const std::size_t first = mesh_.vertices.size();
      for (std::size_t k = 0; k < cols; ++k) {
        push(grid[ring * cols + k], n, uv_of(static_cast<float>(k) / static_cast<float>(S), ts[ring]), plan);
      }
      const std::size_t centre = mesh_.vertices.size();
      push(shapes[ring].centre, n, uv_of(0.5f, ts[ring]), plan);
      for (std::size_t k = 0; k < static_cast<std::size_t>(S); ++k) {
        // Columns run counter-clockwise about the axis, so the start cap, which faces the other
        // way, needs its last two corners swapped.
        if (end) {
          tri(centre, first + k, first + k + 1);
        } else {
          tri(centre, first + k + 1, first + k);
        }
      }
    };
    if (plan.cap_start) cap(0, false);
    if (plan.cap_end) cap(static_cast<std::size_t>(R) - 1, true);
  }

  Mesh take() { return std::move(mesh_); }

 private:
  void push(glm::vec3 p, glm::vec3 n, std::array<std::uint16_t, 2> uv, const LoftPlan& plan) {
    Vertex v;
    v.pos = p;
    v.normal = quantise(n);
    v.uv = uv;
    v.layer = plan.layer;
    skin(v, plan.bones);
    mesh_.vertices.push_back(v);
  }

  // Indices are stored in 16 bits, so one mesh can address at most 65536 vertices; a larger index
  // would wrap.
  void tri(std::size_t a, std::size_t b, std::size_t c) {
    for (std::size_t i : {a, b, c}) mesh_.indices.push_back(static_cast<std::uint16_t>(i));
  }

  // Smooth weights from the inverse fourth power of the distance to each
  // allowed bone, the four largest kept and rounded to sum 255.
  void skin(Vertex& v, const std::vector<BoneUse>& bones) const {
    std::vector<std::pair<float, int>> w;
    // Softening keeps the weight finite for a vertex lying on a bone and flattens the peak there.
    // At a distance equal to soft, q is twice its minimum and the weight a quarter of its maximum.
    const float soft = 0.012f * height_;
    for (const BoneUse& b : bones) {
      const auto j = static_cast<std::size_t>(b.joint);
      const float d = dist_to_segment(v.pos, seg_a_[j], seg_b_[j]);
      const float q = d * d + soft * soft;
      w.emplace_back(b.share / (q * q), b.joint);
    }
    // A stable sort leaves equally weighted bones in the order the part lists them, so ties do not
    // depend on the library's sorting method.
    std::stable_sort(w.begin(), w.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    w.resize(std::min<std::size_t>(w.size(), 4));
    float sum = 0.0f;
    for (const auto& [weight, joint] : w) sum += weight;
    int total = 0;
    for (std::size_t i = 0; i < w.size(); ++i) {
      v.joints[i] = static_cast<std::uint8_t>(w[i].second);
      v.weights[i] = static_cast<std::uint8_t>(std::lround(255.0f * w[i].first / sum));
      total += v.weights[i];
    }
    // Rounding can miss 255 by a little, and the largest weight absorbs the difference. Two equal
    // bones round to 128 each, 256 in total, so the first drops to 127.
    v.weights[0] = static_cast<std::uint8_t>(v.weights[0] + (255 - total));
    for (std::size_t i = w.size(); i < 4; ++i) v.joints[i] = v.joints[0];
  }

  std::array<glm::vec3, kJoints> joints_;
  std::array<glm::vec3, kJoints> seg_a_{}, seg_b_{};
  float height_;
  Mesh mesh_;
};

// One profile entry, with radii and centre offset as fractions of the figure's height. The
// coordinate is a height for torso and legs, a distance forwards for feet, and t for arms.
struct Key {
  float at;  // axis coordinate
  float rx, ry, cy;
};

// Linear interpolation through keys sorted by `at`.
Key key_at(const std::vector<Key>& keys, float at) {
  // Values outside the keys take the nearest end, so the list must not be empty. Past this test,
  // at is greater than keys[i - 1].at whenever a pair is chosen, so the divisor below is positive.
  if (at <= keys.front().at) return keys.front();
  for (std::size_t i = 1; i < keys.size(); ++i) {
    if (at <= keys[i].at) {
      const Key& a = keys[i - 1];
      const Key& b = keys[i];
      const float f = (at - a.at) / (b.at - a.at);
      return {at, a.rx + f * (b.rx - a.rx), a.ry + f * (b.ry - a.ry), a.cy + f * (b.cy - a.cy)};
    }
  }
  return keys.back();
}

// Sides and rings both pass through here, so taking the root makes the triangle count grow roughly
// in proportion to detail. A detail of 0.25 turns 26 sides into 13, and least stops small parts
// from collapsing.
int scaled(int base, float detail, int least) {
  return std::max(least, static_cast<int>(std::lround(static_cast<float>(base) * std::sqrt(detail))));
}

}  // namespace

// The right and bottom edges are exclusive. The body parts' rectangles must not overlap, or
// painting one part would show on another; head and hair can both span the full square because
// they have pictures of their own.
Rect part_rect(Part part) {
  switch (part) {
    case Part::Torso: return {0, 0, 256, 256};
    case Part::ArmR: return {256, 0, 384, 256};
    case Part::ArmL: return {384, 0, 512, 256};
    case Part::LegR: return {0, 256, 128, 512};
    case Part::LegL: return {128, 256, 256, 512};
    case Part::FootR: return {256, 256, 320, 352};
    case Part::FootL: return {320, 256, 384, 352};
    case Part::Neck: return {384, 256, 512, 320};
    case Part::Skirt: return {256, 352, 512, 512};
    case Part::Head:
    case Part::Hair: return {0, 0, 512, 512};
  }
  return {0, 0, 512, 512};
}

float skirt_hem(const Look& look) {
  if (look.bottom == Bottom::Dress) return 0.31f;
  if (look.bottom == Bottom::Skirt) return 0.37f;
  return 0.0f;
}

// Joint positions in metres with the ground at z = 0, the figure facing +y and its right side at
// +x. The numbering must agree with the bone table in Builder and the joint lists in build_mesh.
std::array<glm::vec3, kJoints> skeleton(const Look& look) {
  const float H = look.height;
  const bool woman = look.kind == 1;
  const float hip = woman ? 1.08f : 0.95f;
  const float shoulder = (woman ? 0.9f : 1.0f) * (0.93f + 0.07f * look.build);
  // Half the shoulder width. A man of 1.78 m with build 1 gets 0.105 x 1.78 = 0.187 m.
  const float sw = 0.105f * H * shoulder;
  // Arms rest 40 degrees below the horizontal, in the x-z plane.
  const float c = std::cos(40.0f * kPi / 180.0f), s = std::sin(40.0f * kPi / 180.0f);
  const glm::vec3 dr(c, 0.0f, -s), dl(-c, 0.0f, -s);
  std::array<glm::vec3, kJoints> j{};
  j[0] = {0.0f, 0.0f, 0.53f * H};
  j[1] = {0.0f, 0.0f, 0.60f * H};
  j[2] = {0.0f, 0.0f, 0.67f * H};
  j[3] = {0.0f, 0.0f, 0.74f * H};
  j[4] = {0.0f, 0.0f, 0.855f * H};
  j[5] = {0.0f, 0.0f, 0.92f * H};
  j[6] = {-0.025f * H, 0.0f, 0.80f * H};
  j[7] = {-sw, 0.0f, 0.82f * H};
  j[8] = j[7] + dl * (0.186f * H);
  j[9] = j[8] + dl * (0.146f * H);
  j[10] = {0.025f * H, 0.0f, 0.80f * H};
  j[11] = {sw, 0.0f, 0.82f * H};
  j[12] = j[11] + dr * (0.186f * H);
  j[13] = j[12] + dr * (0.146f * H);
  const float hx = 0.05f * H * hip;
  j[14] = {-hx, 0.0f, 0.515f * H};
  j[15] = {-0.95f * hx, 0.005f * H, 0.285f * H};
  j[16] = {-0.9f * hx, -0.005f * H, 0.04f * H};
  j[17] = {hx, 0.0f, 0.515f * H};
  j[18] = {0.95f * hx, 0.005f * H, 0.285f * H};
  j[19] = {0.9f * hx, -0.005f * H, 0.04f * H};
  return j;
}

// Detail changes only the number of sides and rings, never the shapes, so every level has the same
// outline sampled more or less finely. Each part lists the bones allowed to move it, which keeps
// an arm near the hip from following a leg.
Mesh build_mesh(const Look& look, float detail) {
  const float H = look.height;
  const bool woman = look.kind == 1;
  const float g = look.build;
  const auto joints = skeleton(look);
  Builder b(joints, H);

  // Torso, from the crotch to the base of the neck.
  {
    const float hip = woman ? 1.1f : 1.0f, waist = woman ? 0.88f : 1.0f, shoulder = woman ? 0.9f : 1.0f;
    // Above 1.1 the build counts twice at the waist's depth: at 1.22 it is 0.062 x 1.22 x 1.22 =
    // 0.092 of the height.
    const float belly = g > 1.1f ? g : 1.0f;
    std::vector<Key> keys = {
        {0.465f, 0.075f * hip * g, 0.055f * g, 0.0f},
        {0.50f, 0.098f * hip * g, 0.068f * g, -0.004f},
        {0.54f, 0.100f * hip * g, 0.070f * g, -0.004f},
        {0.60f, 0.090f * waist * g, 0.062f * g * belly, 0.002f * belly},
        {0.66f, 0.092f * waist * g, 0.064f * g * belly, 0.003f * belly},
        {0.72f, 0.100f * g, (woman ? 0.078f : 0.070f) * g, woman ? 0.010f : 0.004f},
        {0.775f, 0.108f * shoulder * (0.9f + 0.1f * g), 0.066f * g, 0.002f},
        {0.815f, 0.104f * shoulder * (0.93f + 0.07f * g), 0.056f, 0.0f},
        {0.84f, 0.070f * shoulder, 0.045f, 0.0f},
        {kTorsoTop, 0.036f, 0.034f, 0.0f},
    };
    LoftPlan plan;
    plan.part = Part::Torso;
    plan.shape = [keys, H](float t) {
                    const float z = kTorsoBottom + t * (kTorsoTop - kTorsoBottom);
                    const Key k = key_at(keys, z);
                    return RingShape{{0.0f, k.cy * H, z * H}, k.rx * H, k.ry * H};
                  };
    plan.sides = scaled(26, detail, 6);
    plan.rings = scaled(22, detail, 4);
    plan.upright = true;
    // The arm roots and thighs have small shares, so the shoulders and hips give a little with the
    // limbs while the spine leads.
    plan.bones = {{0, 1.0f}, {1, 1.0f}, {2, 1.0f}, {3, 1.0f}, {4, 0.6f}, {6, 0.5f}, {10, 0.5f}, {14, 0.2f}, {17, 0.2f}};
    b.loft(plan);
  }
  // Neck, from inside the shoulders into the head.
  {
    const float r = 0.030f * H * (0.9f + 0.1f * g);
    LoftPlan plan;
    plan.part = Part::Neck;
    plan.shape = [H, r](float t) {
                    const float z = (0.835f + t * 0.07f) * H;
                    return RingShape{{0.0f, 0.004f * H * t, z}, r, r * 1.05f};
                  };
    plan.sides = scaled(14, detail, 4);
    plan.rings = scaled(3, detail, 2);
    // Both ends are hidden, so caps would be wasted: the neck starts at 0.835, below the torso's
    // top at 0.858, and ends at 0.905, above the head's lower end at 0.872.
    plan.cap_start = plan.cap_end = false;
    plan.upright = true;
    plan.bones = {{3, 0.5f}, {4, 1.0f}, {5, 0.5f}};
    b.loft(plan);
  }
  // Head: an egg, narrower at the jaw, with the face forward of the head joint.
  const auto head_shape = [H](float s, float grow) {
    // The outline of a ball, with s running from -1 at the bottom to 1 at the top. Below the
    // middle the width also shrinks: s = -0.5 gives a jaw factor of 0.86. The hair reuses this
    // shape with a positive grow to sit just outside the skull.
    const float f = std::sqrt(std::max(0.0f, 1.0f - s * s));
    const float jaw = s < 0.0f ? 1.0f - 0.28f * (-s) : 1.0f;
    const float cy = 0.02f * H + 0.006f * H * std::max(0.0f, -s);
    return RingShape{{0.0f, cy, (kHeadCentre + kHeadRadius * s) * H}, (0.044f * H * jaw + grow) * f + 0.0f,
                     (0.056f * H + grow) * f};
  };
  {
    const float eye_z = 0.937f * H, lips_z = 0.92f * H - 0.06f;
    LoftPlan plan;
    plan.part = Part::Head;
    plan.shape = [head_shape](float t) {
                    // The ends stop short of the poles, so the last rings keep some width, about
                    // 0.24 of the full radius at s = 0.97, and the caps close them.
                    const float s = kHeadBottomS + t * (kHeadTopS - kHeadBottomS);
                    return head_shape(s, 0.0f);
                  };
    plan.sides = scaled(26, detail, 6);
    plan.rings = scaled(18, detail, 4);
    plan.cosine_rings = true;
    plan.upright = true;
    plan.layer = 1;
    plan.bones = {{5, 1.0f}};
    // A product of two bell curves centred on the front and on the nose's height, peaking at 11
    // mm. At 0.16 radians to the side the push is down to about 4 mm. These lengths are in metres
    // and do not scale with the figure.
    plan.bump = [H, eye_z, lips_z](float t, float psi) {
      const float s = kHeadBottomS + t * (kHeadTopS - kHeadBottomS);
      const float z = (kHeadCentre + kHeadRadius * s) * H;
      const float nose_z = 0.5f * (eye_z + lips_z) + 0.004f;
      const float dpsi = psi - 0.5f * kPi;
      const float across = std::exp(-(dpsi * dpsi) / (0.16f * 0.16f));
      const float along = std::exp(-((z - nose_z) * (z - nose_z)) / (0.022f * 0.022f));
      return 0.011f * across * along;
    };
    b.loft(plan);
  }
  // Hair: a shell over the skull, long hair continuing down the back. Its
  // picture's alpha decides where the hair shows.
  if (look.hair != Hair::Bald) {
    const float grow = (look.hair == Hair::Short ? 0.006f : 0.011f) * H / 1.75f;
    const bool long_hair = look.hair == Hair::Long;
    const float top_z = (kHeadCentre + kHeadRadius * kHeadTopS) * H;
    const float bottom_z = long_hair ? kLongHairBottom * H : (kHeadCentre + kHeadRadius * kShortHairBottomS) * H;
    const float jaw_z = (kHeadCentre + kHeadRadius * kShortHairBottomS) * H;
    LoftPlan plan;
    plan.part = Part::Hair;
    plan.shape = [=](float t) {
                    const float z = top_z + t * (bottom_z - top_z);
                    // At or above the jaw line the shell follows the skull. Hair that is not long
                    // ends on this line, so it uses the lower branch at most through rounding,
                    // where the floor of 1e-3 keeps the division finite.
                    if (z >= jaw_z) return head_shape((z / H - kHeadCentre) / kHeadRadius, grow);
                    // Below the jaw line the hair hangs behind the neck and widens
                    // over the shoulders.
                    RingShape top = head_shape(kShortHairBottomS, grow);
                    // Runs from 0 at the jaw line to 1 at the hair's lower end. At 0 the ring
                    // equals the skull ring there, so the two pieces meet without a step.
                    const float f = (jaw_z - z) / std::max(jaw_z - bottom_z, 1e-3f);
                    return RingShape{{0.0f, top.centre.y - 0.035f * H * f, z}, top.rx + 0.02f * H * f,
                                     top.ry * (1.0f - 0.35f * f)};
                  };
    plan.sides = scaled(26, detail, 6);
    plan.rings = scaled(long_hair ? 16 : 11, detail, 3);
    plan.cap_start = true;
    plan.cap_end = false;
    plan.upright = false;
    plan.layer = 2;
    // A single bone makes the hair rigid with the head, including long hair that reaches the
    // shoulders.
    plan.bones = {{5, 1.0f}};
    b.loft(plan);
  }
  // Arms, shoulder to finger tips along the rest direction.
  for (int side : {1, -1}) {
    const std::size_t up = side > 0 ? 11 : 7, hand = side > 0 ? 13 : 9;
    const glm::vec3 d = safe_unit(joints[hand] - joints[up], {static_cast<float>(side), 0, 0});
    const float length = 0.467f * H;
    // Starting inside the torso hides the joint. The offset also places the keys: the elbow lies
    // at (0.03 + 0.186) / 0.467 = 0.4625 and the wrist at (0.03 + 0.186 + 0.146) / 0.467 = 0.775,
    // so changed bone lengths in skeleton need changed keys here.
    const glm::vec3 start = joints[up] - d * (0.03f * H);
    const float girth = (woman ? 0.9f : 1.0f) * (0.85f + 0.15f * g);
    const std::vector<Key> keys = {
        {0.0f, 0.030f, 0.030f, 0}, {0.07f, 0.031f, 0.031f, 0}, {0.2f, 0.027f, 0.028f, 0},
        {0.4f, 0.022f, 0.023f, 0}, {0.4625f, 0.021f, 0.021f, 0}, {0.6f, 0.022f, 0.020f, 0},
        {0.76f, 0.017f, 0.013f, 0}, {kArmWrist, 0.017f, 0.012f, 0}, {0.86f, 0.025f, 0.0125f, 0},
        {0.93f, 0.024f, 0.011f, 0}, {1.0f, 0.012f, 0.007f, 0},
    };
    LoftPlan plan;
    plan.part = side > 0 ? Part::ArmR : Part::ArmL;
    plan.shape = [=](float t) {
                    const Key k = key_at(keys, t);
                    // Build and sex thicken the arm only as far as the wrist; hands depend on
                    // height alone.
                    const float gt = t < kArmWrist ? girth : 1.0f;
                    return RingShape{start + d * (t * length), k.rx * H * gt, k.ry * H * gt};
                  };
    plan.sides = scaled(14, detail, 4);
    plan.rings = scaled(24, detail, 4);
    const int s = side > 0 ? 10 : 6;
    plan.bones = {{3, 0.3f}, {s, 0.3f}, {s + 1, 1.0f}, {s + 2, 1.0f}, {s + 3, 1.0f}};
    b.loft(plan);
  }
  // Legs, hip to ankle, and the feet.
  const bool loose = look.bottom == Bottom::Trousers || look.bottom == Bottom::Jeans;
  for (int side : {1, -1}) {
    const std::size_t thigh = side > 0 ? 17 : 14, ankle = side > 0 ? 19 : 16;
    const glm::vec3 top(joints[thigh].x, 0.0f, kLegTop * H);
    const glm::vec3 bottom(joints[ankle].x, joints[ankle].y, kLegBottom * H);
    const float extra = loose ? 0.004f : 0.0f;
    const float thighs = woman ? 1.03f : 1.0f;
    const std::vector<Key> keys = {
        {kLegBottom, 0.018f, 0.019f, 0}, {0.06f, 0.019f, 0.020f, 0},       {0.12f, 0.025f, 0.027f, 0},
        {0.22f, 0.034f, 0.037f, 0},      {0.285f, 0.032f, 0.034f, 0},      {0.33f, 0.036f, 0.038f, 0},
        {0.42f, 0.048f * thighs, 0.050f, 0}, {0.50f, 0.056f * thighs, 0.058f, 0}, {kLegTop, 0.060f, 0.060f, 0},
    };
    LoftPlan plan;
    plan.part = side > 0 ? Part::LegR : Part::LegL;
    plan.shape = [=](float t) {
                    // The leg runs downwards while its keys are sorted upwards, so t is turned
                    // into a height before the lookup.
                    const float z = kLegTop + t * (kLegBottom - kLegTop);
                    const Key k = key_at(keys, z);
                    // Below 0.3 of the height only half of the build's deviation counts: 1.22
                    // becomes 1.11 at the calf.
                    const float gk = z > 0.3f ? g : 0.5f + 0.5f * g;
                    return RingShape{top + t * (bottom - top), (k.rx * gk + extra) * H, (k.ry * gk + extra) * H};
                  };
    plan.sides = scaled(16, detail, 4);
    plan.rings = scaled(20, detail, 4);
    const int s = side > 0 ? 17 : 14;
    plan.bones = {{0, 0.4f}, {s, 1.0f}, {s + 1, 1.0f}, {s + 2, 0.5f}};
    b.loft(plan);

    const glm::vec3 heel(joints[ankle].x, 0.0f, 0.0f);
    const std::vector<Key> foot = {
        {-0.035f, 0.016f, 0.022f, 0.030f}, {-0.02f, 0.020f, 0.030f, 0.032f}, {0.02f, 0.022f, 0.030f, 0.032f},
        {0.06f, 0.024f, 0.020f, 0.022f},   {0.095f, 0.022f, 0.015f, 0.017f}, {0.115f, 0.012f, 0.010f, 0.015f},
    };
    LoftPlan foot_plan;
    foot_plan.part = side > 0 ? Part::FootR : Part::FootL;
    // The foot's axis runs along +y, the default front, so another direction is needed. With +z,
    // ry becomes the half height and u = 0.5 the top of the foot.
    foot_plan.front = glm::vec3(0.0f, 0.0f, 1.0f);
    foot_plan.shape = [=](float t) {
                     const float y = -0.035f + t * 0.15f;
                     const Key k = key_at(foot, y);
                     // `cy` holds the height of the foot's centre here.
                     return RingShape{heel + glm::vec3(0.0f, y * H, k.cy * H), k.rx * H, k.ry * H};
                   };
    foot_plan.sides = scaled(10, detail, 4);
    foot_plan.rings = scaled(7, detail, 3);
    const int a = side > 0 ? 18 : 15;
    foot_plan.bones = {{a, 0.3f}, {a + 1, 1.0f}};
    b.loft(foot_plan);
  }
  // Skirt or the lower half of a dress: a flared cone from the waist.
  if (const float hem = skirt_hem(look); hem > 0.0f) {
    const float hip = 1.1f * g;
    LoftPlan plan;
    plan.part = Part::Skirt;
    plan.shape = [=](float t) {
                    const float z = 0.60f + t * (hem - 0.60f);
                    // Squaring t keeps the cone close to the hips at first and spreads it towards
                    // the hem; halfway down only a quarter of the flare is applied.
                    const float flare = t * t;
                    return RingShape{{0.0f, -0.004f * H, z * H}, (0.095f * hip + 0.06f * flare + 0.01f * t) * H,
                                     (0.068f * hip + 0.06f * flare + 0.01f * t) * H};
                  };
    plan.sides = scaled(26, detail, 6);
    plan.rings = scaled(8, detail, 2);
    plan.cap_start = plan.cap_end = false;
    // Only the hips and thighs move the skirt, so bending a knee leaves it in place.
    plan.bones = {{0, 1.0f}, {14, 0.6f}, {17, 0.6f}};
    b.loft(plan);
  }
  return b.take();
}

// Returns the closest mesh tried, which may still be far from a target outside the range of
// detail; the caller has to check.
Mesh mesh_near(const Look& look, std::size_t triangles) {
  // The detail factor is searched by halving: the triangle count grows with
  // it in steps, so the closest count found is kept.
  float lo = 0.005f, hi = 4.0f;
  Mesh best;
  long best_gap = -1;
  for (int i = 0; i < 16; ++i) {
    // The geometric mean halves the ratio between the bounds on a logarithmic scale, which suits a
    // range from 0.005 to 4. The first try is at 0.141.
    const float mid = std::sqrt(lo * hi);
    Mesh m = build_mesh(look, mid);
    const long count = static_cast<long>(m.indices.size() / 3);
    const long gap = std::labs(count - static_cast<long>(triangles));
    // A negative gap means nothing is kept yet, so the first mesh is always taken. On a tie the
    // earlier one stays.
    if (best_gap < 0 || gap < best_gap) {
      best_gap = gap;
      best = std::move(m);
    }
    if (count < static_cast<long>(triangles)) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return best;
}

}  // namespace tarnis::people_gen
