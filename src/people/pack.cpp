#include "people/pack.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numbers>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "i18n/i18n.hpp"
#include "people/embedded_pack.hpp"
#include "util/log.hpp"
#include "util/simd.hpp"
#include "util/text.hpp"

namespace tarnis::people {
namespace {

static_assert(std::endian::native == std::endian::little, "the pack's vertices are copied as they lie");
static_assert(std::is_trivially_copyable_v<render::PackVertex>);

class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint64_t pos() const { return pos_; }
  std::uint64_t left() const { return bytes_.size() - pos_; }
  util::Error cut() const { return util::Error(fmt::format("cut at {}", pos_)); }

  // The next n bytes, or nothing (and the cursor unmoved) past the end.
  std::optional<std::span<const std::uint8_t>> take(std::uint64_t n) {
    if (n > left()) return std::nullopt;
    const auto out = bytes_.subspan(static_cast<std::size_t>(pos_), static_cast<std::size_t>(n));
    pos_ += n;
    return out;
  }
  std::optional<std::uint8_t> u8() {
    const auto b = take(1);
    if (!b) return std::nullopt;
    return (*b)[0];
  }
  std::optional<std::uint32_t> u32() {
    const auto b = take(4);
    if (!b) return std::nullopt;
    return static_cast<std::uint32_t>((*b)[0]) | static_cast<std::uint32_t>((*b)[1]) << 8 |
           static_cast<std::uint32_t>((*b)[2]) << 16 | static_cast<std::uint32_t>((*b)[3]) << 24;
  }
  std::optional<float> f32() {
    const auto v = u32();
    if (!v) return std::nullopt;
    return std::bit_cast<float>(*v);
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::uint64_t pos_ = 0;
};

// Walks packed little-endian bytes as values of T, so that a vector can be
// built from them in one pass (resize() would first fill in defaults). It is
// a random-access iterator so that the vector counts the values by one
// subtraction and copies them in a counted loop.
template <typename T>
class PackedValues {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = T;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = T;

  PackedValues() = default;
  explicit PackedValues(const std::uint8_t* at) : at_(at) {}
  T operator*() const {
    T v;
    std::memcpy(&v, at_, sizeof v);
    return v;
  }
  T operator[](difference_type n) const { return *(*this + n); }
  PackedValues& operator++() {
    at_ += sizeof(T);
    return *this;
  }
  PackedValues operator++(int) {
    PackedValues before = *this;
    ++*this;
    return before;
  }
  PackedValues& operator--() {
    at_ -= sizeof(T);
    return *this;
  }
  PackedValues operator--(int) {
    PackedValues before = *this;
    --*this;
    return before;
  }
  PackedValues& operator+=(difference_type n) {
    at_ += n * static_cast<difference_type>(sizeof(T));
    return *this;
  }
  PackedValues& operator-=(difference_type n) { return *this += -n; }
  friend PackedValues operator+(PackedValues it, difference_type n) { return it += n; }
  friend PackedValues operator+(difference_type n, PackedValues it) { return it += n; }
  friend PackedValues operator-(PackedValues it, difference_type n) { return it -= n; }
  friend difference_type operator-(const PackedValues& a, const PackedValues& b) {
    return (a.at_ - b.at_) / static_cast<difference_type>(sizeof(T));
  }
  bool operator==(const PackedValues&) const = default;
  auto operator<=>(const PackedValues&) const = default;

 private:
  const std::uint8_t* at_ = nullptr;
};

template <typename T>
void append_packed(std::vector<T>& out, std::span<const std::uint8_t> bytes) {
  if constexpr (std::is_trivial_v<T>) {
    // Defaults of a plain type are a fill the library does in blocks, and a
    // fill and one block copy cost less than building each value.
    const std::size_t at = out.size();
    out.resize(at + bytes.size() / sizeof(T));
    if (!bytes.empty()) std::memcpy(out.data() + at, bytes.data(), bytes.size());
  } else {
    out.insert(out.end(), PackedValues<T>(bytes.data()), PackedValues<T>(bytes.data() + bytes.size()));
  }
}

// The largest of `indices`. Four running maxima of eight values each keep
// four vector chains going instead of one through every value.
std::uint16_t largest_index(std::span<const std::uint16_t> indices) {
  std::size_t i = 0;
  std::uint16_t largest = 0;
#if TARNIS_SSE2
  // Unsigned 16-bit maxima: a + (b - a, saturated at zero).
  const auto max16 = [](__m128i a, __m128i b) { return _mm_add_epi16(a, _mm_subs_epu16(b, a)); };
  __m128i m0 = _mm_setzero_si128(), m1 = m0, m2 = m0, m3 = m0;
  const auto* at = reinterpret_cast<const std::uint8_t*>(indices.data());
  for (; i + 32 <= indices.size(); i += 32, at += 64) {
    m0 = max16(m0, _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
    m1 = max16(m1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16)));
    m2 = max16(m2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 32)));
    m3 = max16(m3, _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 48)));
  }
  alignas(16) std::array<std::uint16_t, 8> lanes;
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes.data()), max16(max16(m0, m1), max16(m2, m3)));
  for (std::uint16_t l : lanes) largest = std::max(largest, l);
#endif
  for (; i < indices.size(); ++i) largest = std::max(largest, indices[i]);
  return largest;
}

// Whether every bone that `count` packed vertices weigh is one of the
// skeleton's. The four bones and four weights of a vertex lie side by side,
// so they are tested a block at a time, byte by byte, and the mesh is judged
// once at the end rather than at every byte.
bool weighted_bones_known(const std::uint8_t* vertices, std::size_t count) {
  static_assert(offsetof(render::PackVertex, weights) == offsetof(render::PackVertex, bones) + 4);
  static_assert(kJoints < 128);
  constexpr std::uint32_t kLow7 = 0x7F7F7F7Fu, kTop = 0x80808080u;
  constexpr std::uint32_t kToTop = 0x01010101u * (128u - kJoints);
  std::uint32_t bad = 0;
  std::size_t v = 0;
#if TARNIS_SSE2
  // Two vertices to a register, bones beside weights: [b w b w]. Shifted by
  // four bytes the weights line up under the bones; a byte of bone minus
  // (kJoints - 1), saturated, is not zero for an unknown bone, and the
  // smaller of it and the weight is not zero when that bone is weighted.
  const __m128i last_known = _mm_set1_epi8(static_cast<char>(kJoints - 1));
  __m128i seen = _mm_setzero_si128();
  for (; v + 2 <= count; v += 2) {
    const std::uint8_t* at = vertices + v * sizeof(render::PackVertex) + offsetof(render::PackVertex, bones);
    const __m128i pair = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)),
                                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + sizeof(render::PackVertex))));
    seen = _mm_or_si128(seen, _mm_min_epu8(_mm_subs_epu8(pair, last_known), _mm_srli_si128(pair, 4)));
  }
  // Only the bone bytes (0-3 and 8-11) count.
  const int zero = _mm_movemask_epi8(_mm_cmpeq_epi8(seen, _mm_setzero_si128()));
  if ((zero & 0x0F0F) != 0x0F0F) return false;
#endif
  for (; v < count; ++v) {
    const std::uint8_t* at = vertices + v * sizeof(render::PackVertex) + offsetof(render::PackVertex, bones);
    std::uint32_t bones, weights;
    std::memcpy(&bones, at, 4);
    std::memcpy(&weights, at + 4, 4);
    // A byte's top bit: set when the bone is kJoints or more (below 128 the
    // addition carries into it, from 128 it is set already), and when the
    // weight is not zero. No addition carries into the next byte.
    const std::uint32_t unknown = (((bones & kLow7) + kToTop) | bones) & kTop;
    const std::uint32_t weighted = (((weights & kLow7) + kLow7) | weights) & kTop;
    bad |= unknown & weighted;
  }
  return bad == 0;
}

// Unit vector, or zero when the length is zero or not finite.
glm::vec3 unit(glm::vec3 v) {
  const float len = glm::length(v);
  if (!(len > 0.0f) || !std::isfinite(len)) return glm::vec3(0.0f);
  const glm::vec3 u = v / len;
  return std::isfinite(u.x) && std::isfinite(u.y) && std::isfinite(u.z) ? u : glm::vec3(0.0f);
}

std::array<std::int8_t, 4> quantise(glm::vec3 n) {
  std::array<std::int8_t, 4> q{};
  for (int i = 0; i < 3; ++i) {
    const float v = n[i] * 127.0f;
    q[static_cast<std::size_t>(i)] = std::isfinite(v) ? static_cast<std::int8_t>(std::clamp(std::lround(v), -128L, 127L)) : 0;
  }
  return q;
}

render::PackVertex hand_vertex(glm::vec3 pos, std::array<std::int8_t, 4> normal, std::uint8_t layer) {
  render::PackVertex v;
  v.pos = pos;
  v.normal = normal;
  v.bones = {13, 13, 0, 0};
  v.weights = {255, 0, 0, 0};
  v.layer = {layer, 0, 0, 0};
  return v;
}

// The phone: a 15 cm box along the hand; the face turned to -y at rest is
// the screen.
void push_phone(PackMesh& mesh, glm::vec3 p0, glm::vec3 d) {
  const glm::vec3 c = p0 - 0.03f * d, q = p0 + 0.12f * d;
  const glm::vec3 u = unit(q - c);
  const glm::vec3 x(1.0f, 0.0f, 0.0f);
  const glm::vec3 w = unit(x - u * glm::dot(u, x));
  const glm::vec3 t = unit(glm::cross(u, w));
  const glm::vec3 W = 0.035f * w, T = 0.0045f * t;
  const std::array<glm::vec3, 8> corner = {c - W - T, c + W - T, c + W + T, c - W + T,
                                           q - W - T, q + W - T, q + W + T, q - W + T};
  static constexpr std::array<std::array<int, 4>, 6> faces = {
      {{0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}, {4, 5, 6, 7}, {3, 2, 1, 0}}};
  for (const auto& f : faces) {
    const glm::vec3 a = corner[static_cast<std::size_t>(f[0])], b = corner[static_cast<std::size_t>(f[1])];
    const glm::vec3 cc = corner[static_cast<std::size_t>(f[2])], e = corner[static_cast<std::size_t>(f[3])];
    const glm::vec3 n = unit(glm::cross(b - a, cc - a));
    const std::uint8_t layer = -n.y > 0.7f ? kLayerScreen : kLayerPhone;
    const auto normal = quantise(n);
    const auto first = static_cast<std::uint16_t>(mesh.vertices.size());
    for (glm::vec3 p : {a, b, cc, e}) mesh.vertices.push_back(hand_vertex(p, normal, layer));
    for (int i : {0, 1, 2, 0, 2, 3}) mesh.indices.push_back(static_cast<std::uint16_t>(first + i));
  }
}

// The gown: a flared skirt of eight rings around the hips, swinging with the
// thighs toward its hem. Only where it sits depends on the figure, so its
// shape (normals, weights, rings, triangles) is made once.
struct GownShape {
  static constexpr std::size_t kRings = 8, kAround = 21;
  std::array<render::PackVertex, kRings * kAround> vertices;  // all but the positions
  std::array<float, kRings * kAround> ct, st;
  std::array<float, kRings> rx, ry, t;
  std::array<std::uint16_t, (kRings - 1) * (kAround - 1) * 6> indices;  // from the gown's first vertex
};

GownShape make_gown_shape() {
  GownShape g;
  for (int r = 0; r < 8; ++r) {
    const float t = static_cast<float>(r) / 7.0f;
    g.t[static_cast<std::size_t>(r)] = t;
    g.rx[static_cast<std::size_t>(r)] = 0.17f + 0.06f * t + 0.32f * t * t;
    g.ry[static_cast<std::size_t>(r)] = 0.13f + 0.06f * t + 0.30f * t * t;
    for (int k = 0; k <= 20; ++k) {
      const auto at = static_cast<std::size_t>(r * 21 + k);
      const float theta = static_cast<float>(k) / 20.0f * 2.0f * std::numbers::pi_v<float>;
      const float ct = std::cos(theta), st = std::sin(theta);
      g.ct[at] = ct;
      g.st[at] = st;
      render::PackVertex& v = g.vertices[at];
      v = render::PackVertex{};
      v.normal = quantise(unit(glm::vec3(ct, st, 0.1f + 0.35f * t)));
      const long w0 = std::clamp(std::lround((1.0f - 0.55f * t * std::min(std::abs(ct), 1.0f)) * 255.0f), 0L, 255L);
      v.bones = {0, static_cast<std::uint8_t>(ct >= 0.0f ? 17 : 14), 0, 0};
      v.weights = {static_cast<std::uint8_t>(w0), static_cast<std::uint8_t>(255 - w0), 0, 0};
      v.layer = {kLayerGown, 0, 0, 0};
    }
  }
  std::size_t n = 0;
  for (std::uint32_t r = 0; r < 7; ++r) {
    for (std::uint32_t k = 0; k < 20; ++k) {
      const std::uint32_t v = r * 21 + k;
      for (std::uint32_t i : {v, v + 21, v + 1, v + 1, v + 21, v + 22}) g.indices[n++] = static_cast<std::uint16_t>(i);
    }
  }
  return g;
}

void push_gown(PackMesh& mesh, glm::vec3 hips) {
  static const GownShape shape = make_gown_shape();
  const std::size_t first = mesh.vertices.size();
  mesh.vertices.insert(mesh.vertices.end(), shape.vertices.begin(), shape.vertices.end());
  render::PackVertex* out = mesh.vertices.data() + first;
  for (std::size_t r = 0; r < GownShape::kRings; ++r) {
    const float t = shape.t[r];
    const float z = (1.0f - t) * (hips.z + 0.06f) + t * 0.02f;
    for (std::size_t k = 0; k < GownShape::kAround; ++k) {
      const std::size_t at = r * GownShape::kAround + k;
      out[at].pos = glm::vec3(hips.x + shape.rx[r] * shape.ct[at], hips.y + shape.ry[r] * shape.st[at], z);
    }
  }
  const std::size_t from = mesh.indices.size();
  mesh.indices.resize(from + shape.indices.size());
  const auto offset = static_cast<std::uint16_t>(first);
  std::transform(shape.indices.begin(), shape.indices.end(), mesh.indices.begin() + static_cast<std::ptrdiff_t>(from),
                 [offset](std::uint16_t i) { return static_cast<std::uint16_t>(i + offset); });
}

void add_accessories(PackMesh& mesh, const PackPerson& person) {
  const glm::vec3 forearm = person.joints[12], hand = person.joints[13];
  const glm::vec3 d = unit(hand - forearm);
  const glm::vec3 p0 = hand + 0.07f * d;
  push_tube(mesh, p0 - 0.02f * d, p0 + 0.26f * d, 0.016f, 0.02f, kLayerStick);
  push_phone(mesh, p0, d);
  push_tube(mesh, p0 - 0.03f * d, p0 + 0.13f * d, 0.014f, 0.017f, kLayerMic);
  push_tube(mesh, p0 + 0.13f * d, p0 + 0.19f * d, 0.026f, 0.024f, kLayerMic);
  if (person.female) push_gown(mesh, person.joints[0]);
}

util::Result<PackPerson> read_person(Cursor& in) {
  PackPerson person;
  const auto name_len = in.u8();
  if (!name_len) return in.cut();
  const auto name = in.take(*name_len);
  if (!name) return in.cut();
  person.name = util::to_valid_utf8(std::string_view(reinterpret_cast<const char*>(name->data()), name->size()));
  const auto kind = in.u8();
  if (!kind) return in.cut();
  person.female = *kind == 1;
  person.party = person.name.find("Party") != std::string::npos;
  const auto height = in.f32();
  if (!height) return in.cut();
  person.height = *height;
  for (glm::vec3& joint : person.joints) {
    for (int axis = 0; axis < 3; ++axis) {
      const auto v = in.f32();
      if (!v) return in.cut();
      joint[axis] = *v;
    }
  }
  if (!in.take(6)) return in.cut();  // spare bytes, unused
  const auto mesh_count = in.u8();
  if (!mesh_count) return in.cut();
  const std::uint32_t extra = person.female ? kWomanExtraVertices : kManExtraVertices;
  // Room for the accessories up front, so that adding them never moves a
  // mesh.
  const std::size_t extra_indices = 3 * 72 + 36 + (person.female ? 7 * 20 * 6 : 0);
  for (std::uint32_t m = 0; m < *mesh_count; ++m) {
    const auto vertex_count = in.u32();
    if (!vertex_count) return in.cut();
    const auto index_count = in.u32();
    if (!index_count) return in.cut();
    // With the accessories a mesh must stay addressable by 16-bit indices.
    if (std::uint64_t{*vertex_count} + extra > 65536) {
      return util::Error(fmt::format("bad index in {}", person.name));
    }
    const auto vertex_bytes = in.take(std::uint64_t{*vertex_count} * sizeof(render::PackVertex));
    if (!vertex_bytes) return in.cut();
    const auto index_bytes = in.take(std::uint64_t{*index_count} * 2);
    if (!index_bytes) return in.cut();
    if (*index_count % 2 == 1 && !in.take(2)) return in.cut();
    PackMesh mesh;
    mesh.indices.reserve(std::size_t{*index_count} + extra_indices);
    append_packed(mesh.indices, *index_bytes);
    if (!mesh.indices.empty() && largest_index(mesh.indices) >= *vertex_count) {
      return util::Error(fmt::format("bad index in {}", person.name));
    }
    // Every weighted bone a vertex names must be one of the skeleton's.
    // Levels past the third are checked but not kept: nothing draws them.
    // A kept level is checked in its copy, which is still in the cache, so
    // that the pack's bytes are read once.
    if (person.meshes.size() >= kMaxMeshes) {
      if (!weighted_bones_known(vertex_bytes->data(), *vertex_count)) {
        return util::Error(fmt::format("bad index in {}", person.name));
      }
      continue;
    }
    mesh.vertices.reserve(std::size_t{*vertex_count} + extra);
    append_packed(mesh.vertices, *vertex_bytes);
    if (!weighted_bones_known(reinterpret_cast<const std::uint8_t*>(mesh.vertices.data()), mesh.vertices.size())) {
      return util::Error(fmt::format("bad index in {}", person.name));
    }
    person.meshes.push_back(std::move(mesh));
  }
  for (std::vector<std::uint8_t>* picture : {&person.body, &person.head, &person.hair}) {
    const auto length = in.u32();
    if (!length) return in.cut();
    const auto bytes = in.take(*length);
    if (!bytes) return in.cut();
    picture->assign(bytes->begin(), bytes->end());
  }
  // The accessories depend on the skeleton alone: made once, then appended
  // to every level with its indices moved past the level's own vertices.
  PackMesh extras;
  extras.vertices.reserve(extra);
  extras.indices.reserve(extra_indices);
  add_accessories(extras, person);
  for (PackMesh& mesh : person.meshes) {
    const auto offset = static_cast<std::uint16_t>(mesh.vertices.size());
    mesh.vertices.insert(mesh.vertices.end(), extras.vertices.begin(), extras.vertices.end());
    const std::size_t from = mesh.indices.size();
    mesh.indices.resize(from + extras.indices.size());
    std::transform(extras.indices.begin(), extras.indices.end(), mesh.indices.begin() + static_cast<std::ptrdiff_t>(from),
                   [offset](std::uint16_t i) { return static_cast<std::uint16_t>(i + offset); });
  }
  return person;
}

}  // namespace

void push_tube(PackMesh& mesh, glm::vec3 p1, glm::vec3 p2, float r1, float r2, std::uint8_t layer) {
  // The ring's directions, the same for every tube.
  static const std::array<std::array<float, 2>, 9> around = [] {
    std::array<std::array<float, 2>, 9> cs{};
    for (int k = 0; k <= 8; ++k) {
      const float angle = static_cast<float>(k) * 0.125f * 2.0f * std::numbers::pi_v<float>;
      cs[static_cast<std::size_t>(k)] = {std::cos(angle), std::sin(angle)};
    }
    return cs;
  }();
  const glm::vec3 a = unit(p2 - p1);
  const glm::vec3 e1 = std::abs(a.z) < 0.9f ? unit(glm::cross(a, glm::vec3(0, 0, 1))) : unit(glm::cross(a, glm::vec3(1, 0, 0)));
  const glm::vec3 e2 = glm::cross(a, e1);
  const auto first = static_cast<std::uint32_t>(mesh.vertices.size());
  for (const auto& [c, s] : around) {
    const glm::vec3 m = c * e1 + s * e2;
    const auto normal = quantise(m);
    mesh.vertices.push_back(hand_vertex(p1 + m * r1, normal, layer));
    mesh.vertices.push_back(hand_vertex(p2 + m * r2, normal, layer));
  }
  const auto idx = [&](std::uint32_t i) { mesh.indices.push_back(static_cast<std::uint16_t>(i)); };
  for (std::uint32_t k = 0; k < 8; ++k) {
    const std::uint32_t A = first + 2 * k;
    for (std::uint32_t i : {A, A + 2, A + 1, A + 1, A + 2, A + 3}) idx(i);
  }
  const auto centre = static_cast<std::uint32_t>(mesh.vertices.size());
  mesh.vertices.push_back(hand_vertex(p2, quantise(a), layer));
  for (std::uint32_t k = 0; k < 8; ++k) {
    const std::uint32_t A = first + 2 * k;
    for (std::uint32_t i : {centre, A + 1, A + 3}) idx(i);
  }
}

util::Result<PeoplePack> read_pack(std::span<const std::uint8_t> bytes) {
  Cursor in(bytes);
  const auto magic = in.take(4);
  if (!magic) return in.cut();
  if (std::memcmp(magic->data(), "PPL1", 4) != 0) return util::Error("not a people pack");
  const auto count = in.u32();
  if (!count) return in.cut();
  if (*count > kMaxFigures) return util::Error(fmt::format("too many figures in the pack: {}", *count));
  PeoplePack pack;
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto person = read_person(in);
    if (!person) return std::move(person).error();
    pack.persons.push_back(std::move(person).value());
  }
  std::optional<std::uint32_t> party;
  for (std::uint32_t i = 0; i < pack.persons.size(); ++i) {
    const PackPerson& p = pack.persons[i];
    if (!p.female) {
      pack.men.push_back(i);
    } else if (!p.party) {
      pack.women.push_back(i);
    }
    if (p.party && !party) party = i;
  }
  if (pack.men.empty() || pack.women.empty()) return util::Error("no men or women in the pack");
  pack.party = party.value_or(pack.women.front());
  return pack;
}

std::optional<PeoplePack> load_pack(std::span<const std::uint8_t> block) {
  auto read = read_pack(block);
  if (!read) {
    util::logger("tarnis::people")->warn("{}: {}", i18n::tr("gói người hỏng"), read.error().text());
    return std::nullopt;
  }
  return std::move(read).value();
}

const PeoplePack* pack() {
  // A function-local static: the first caller reads, the others wait.
  static const std::optional<PeoplePack> cell = load_pack(embedded_pack());
  return cell ? &*cell : nullptr;
}

}  // namespace tarnis::people
