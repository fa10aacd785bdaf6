/*
 * Turns an in-memory description of a model into the bytes of a container: a preamble followed by
 * a ZIP archive with model.dat and the material files. model.dat is a tree of nested records built
 * from the leaves up, since a record's payload is the joined bytes of its finished children.
 * Entities refer to each other by identifiers, which come from list positions unless the
 * description sets them. The description can also override lengths, checksums, sizes and
 * identifiers, so a test can write data that contradicts itself.
 */
#include "support/skp_writer.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <fstream>
#include <map>
#include <stdexcept>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <stb_image_write.h>
#include <zlib.h>

namespace tarnis::test {

// ---------------------------------------------------------------- records

namespace {

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// Appends the low width bytes of v, least significant first: 0x0102 at width 2 gives 02 01. Higher
// bytes are dropped silently, and width must not exceed 8, since a shift by 64 bits is undefined.
void append_le(Bytes& out, std::uint64_t v, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

template <typename Range>
Bytes concat_records(const Range& children) {
  Bytes out;
  for (const Rec& c : children) append(out, c.bytes());
  return out;
}

}  // namespace

// The children are serialised here, so changing a child afterwards does not reach this record.
Rec::Rec(std::uint16_t t, std::initializer_list<Rec> children) : tag(t), payload(concat_records(children)) {}
Rec::Rec(std::uint16_t t, const std::vector<Rec>& children) : tag(t), payload(concat_records(children)) {}

// A record is a 2-byte tag, a 4-byte payload length and the payload, so 3 bytes of payload make a
// record of 9.
Bytes Rec::bytes() const {
  Bytes out;
  out.reserve(payload.size() + 6);
  append_le(out, tag, 2);
  // claimed_length changes only the number written; the payload still follows whole, so the two
  // can disagree.
  append_le(out, claimed_length.value_or(static_cast<std::uint32_t>(payload.size())), 4);
  append(out, payload);
  return out;
}

Bytes records_bytes(const std::vector<Rec>& records) { return concat_records(records); }

Bytes le_bytes(std::uint64_t value, std::size_t width) {
  Bytes out;
  append_le(out, value, width);
  return out;
}

// Going through the bit pattern gives little-endian output on any host: 1.0 ends in the bytes F0
// 3F.
Bytes f64_bytes(std::initializer_list<double> values) {
  Bytes out;
  for (double v : values) append_le(out, std::bit_cast<std::uint64_t>(v), 8);
  return out;
}

// Each value becomes a count byte and then the fewest little-endian bytes that hold it. 0 is the
// single byte 00, 255 is 01 FF, and 256 has 9 bits, so (9 + 7) / 8 = 2 bytes and the output is 02
// 00 01.
Bytes int_list_bytes(std::initializer_list<std::uint64_t> values) {
  Bytes out;
  for (std::uint64_t v : values) {
    const std::size_t width = v == 0 ? 0 : static_cast<std::size_t>((std::bit_width(v) + 7) / 8);
    out.push_back(static_cast<std::uint8_t>(width));
    append_le(out, v, width);
  }
  return out;
}

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

Rec id_rec(std::uint64_t id) { return Rec(1500, {int_rec(1502, id)}); }

// ---------------------------------------------------------------- archive

namespace {

Bytes deflate_raw(const Bytes& data) {
  z_stream z{};
  // Negative window bits ask zlib for a raw deflate stream without its own header and checksum,
  // which is the form a ZIP entry holds.
  if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  // deflateBound covers the worst case of a single Z_FINISH call, so one pass is enough and any
  // result but Z_STREAM_END is an error.
  Bytes out(deflateBound(&z, static_cast<uLong>(data.size())));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  // Released before the check, so that the throw does not leak zlib's state.
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  return out;
}

// No ZIP64 records are written, so a larger value stops the writer instead of wrapping round.
std::uint32_t u32(std::uint64_t v) {
  if (v > 0xFFFFFFFFULL) throw std::runtime_error("value does not fit a ZIP field");
  return static_cast<std::uint32_t>(v);
}

}  // namespace

// Goes over the entries once, writing each local header and its data to out while the matching
// directory header collects in a second buffer, which is appended after the last entry. Both
// headers take their values from the same variables, so an override shows in both. Entries with
// equal names are all written.
Bytes write_zip(const std::vector<ZipEntrySpec>& entries) {
  Bytes out;
  Bytes directory;
  for (const ZipEntrySpec& e : entries) {
    const Bytes packed = e.deflate ? deflate_raw(e.data) : e.data;
    // The checksum is taken over the uncompressed bytes, also for a deflated entry.
    const auto crc = e.declared_crc.value_or(
        static_cast<std::uint32_t>(crc32(0, e.data.data(), static_cast<uInt>(e.data.size()))));
    const bool ascii = std::all_of(e.name.begin(), e.name.end(), [](char c) { return (c & 0x80) == 0; });
    const std::uint16_t flags = ascii ? 0 : 0x0800;  // bit 11: UTF-8 name
    const std::uint16_t method = e.deflate ? 8 : 0;
    const std::uint32_t csize = u32(e.declared_compressed_size.value_or(packed.size()));
    const std::uint32_t usize = u32(e.declared_size.value_or(e.data.size()));
    // Read before the local header is appended, so that it points at that header. It counts from
    // the start of the archive and leaves out any preamble put in front later.
    const std::uint32_t offset = u32(out.size());
    // Fixed time and date fields keep the output the same from run to run.
    constexpr std::uint16_t kTime = 0x6000;
    constexpr std::uint16_t kDate = 0x5A21;

    append_le(out, 0x04034b50, 4);
    append_le(out, 20, 2);
    append_le(out, flags, 2);
    append_le(out, method, 2);
    append_le(out, kTime, 2);
    append_le(out, kDate, 2);
    append_le(out, crc, 4);
    append_le(out, csize, 4);
    append_le(out, usize, 4);
    // The length counts bytes, not characters, in a 16-bit field.
    append_le(out, e.name.size(), 2);
    append_le(out, 0, 2);
    out.insert(out.end(), e.name.begin(), e.name.end());
    append(out, packed);

    // The directory header repeats the local one's fields and ends with the offset that leads back
    // to it.
    append_le(directory, 0x02014b50, 4);
    append_le(directory, 20, 2);
    append_le(directory, 20, 2);
    append_le(directory, flags, 2);
    append_le(directory, method, 2);
    append_le(directory, kTime, 2);
    append_le(directory, kDate, 2);
    append_le(directory, crc, 4);
    append_le(directory, csize, 4);
    append_le(directory, usize, 4);
    append_le(directory, e.name.size(), 2);
    append_le(directory, 0, 2);  // extra
    append_le(directory, 0, 2);  // comment
    append_le(directory, 0, 2);  // disk
    append_le(directory, 0, 2);  // internal attributes
    append_le(directory, 0, 4);  // external attributes
    append_le(directory, offset, 4);
    directory.insert(directory.end(), e.name.begin(), e.name.end());
  }
  // Has to be read before the directory is appended, while out still ends with the last entry's
  // data.
  const std::uint32_t cd_offset = u32(out.size());
  append(out, directory);
  append_le(out, 0x06054b50, 4);
  append_le(out, 0, 2);
  append_le(out, 0, 2);
  // Entries on this disk, then entries in total; they are equal because the archive is a single
  // volume.
  append_le(out, entries.size(), 2);
  append_le(out, entries.size(), 2);
  append_le(out, directory.size(), 4);
  append_le(out, cd_offset, 4);
  append_le(out, 0, 2);
  return out;
}

namespace {

// A length-prefixed UTF-16 string as the preamble stores it.
void append_preamble_string(Bytes& out, std::string_view ascii) {
  // The length is one byte and counts characters, so the text must be ASCII of at most 255
  // characters. "SketchUp Model" gives 0E and then 28 bytes.
  out.insert(out.end(), {0xFF, 0xFE, 0xFF, static_cast<std::uint8_t>(ascii.size())});
  for (char c : ascii) {
    out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(0);
  }
}

}  // namespace

Bytes skp_preamble(std::string_view version) {
  Bytes out;
  append_preamble_string(out, "SketchUp Model");
  // The doubled braces are literal ones, so version 24.0 is stored as {24.0}.
  append_preamble_string(out, fmt::format("{{{}}}", version));
  out.insert(out.end(), {0x56, 0x46, 0x46, 0x08, 0x00, 0x01, 0x00, 0x08, 0x00, 0x97, 0x4e, 0x6c, 0x5b});
  return out;
}

// The first match wins. The pointer leads into entries, so adding or removing an entry can
// invalidate it.
ZipEntrySpec* ContainerSpec::find(std::string_view name) {
  for (auto& e : entries) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

void ContainerSpec::remove(std::string_view name) {
  std::erase_if(entries, [&](const ZipEntrySpec& e) { return e.name == name; });
}

// An existing entry keeps its position and its overrides, such as a declared size or checksum;
// only its data is replaced.
void ContainerSpec::put(std::string name, Bytes data) {
  if (auto* e = find(name)) {
    e->data = std::move(data);
    return;
  }
  entries.push_back(ZipEntrySpec{std::move(name), std::move(data)});
}

Bytes write_container(const ContainerSpec& spec) {
  // A given preamble is used as it stands, and the version then plays no part.
  Bytes out = spec.preamble ? *spec.preamble : skp_preamble(spec.version);
  append(out, write_zip(spec.entries));
  return out;
}

// ---------------------------------------------------------------- pictures

namespace {

// Callback for stb's PNG writer, with the output vector as its context. Appending keeps the
// picture whole however many pieces arrive.
void to_bytes(void* context, void* data, int size) {
  auto* out = static_cast<Bytes*>(context);
  const auto* p = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

}  // namespace

// The pixels must be packed without gaps between rows, as the stride passed to stb is width times
// channels. The size check is an assert and disappears when NDEBUG is defined.
Bytes encode_png(std::uint32_t width, std::uint32_t height, int channels, const Bytes& pixels) {
  assert(pixels.size() == std::size_t{width} * height * static_cast<std::size_t>(channels));
  Bytes out;
  stbi_write_png_to_func(to_bytes, &out, static_cast<int>(width), static_cast<int>(height), channels,
                         pixels.data(), static_cast<int>(width) * channels);
  return out;
}

Bytes solid_png(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> rgba) {
  Bytes pixels(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) std::copy(rgba.begin(), rgba.end(), pixels.begin() + i);
  return encode_png(width, height, 4, pixels);
}

// ---------------------------------------------------------------- models

Index DefSpec::vertex(glm::dvec3 p) {
  // Only an exact match of all three coordinates is reused, so points that differ by rounding
  // become separate vertices and their faces share no edge. The scan is linear, so building a
  // large mesh this way takes quadratic time.
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    if (vertices[i] == p) return static_cast<Index>(i);
  }
  vertices.push_back(p);
  return static_cast<Index>(vertices.size() - 1);
}

FaceSpec& DefSpec::add_face(const std::vector<glm::dvec3>& outer, FaceOptions options,
                            const std::vector<std::vector<glm::dvec3>>& holes) {
  FaceSpec face;
  face.options = options;
  auto loop_of = [&](const std::vector<glm::dvec3>& points) {
    std::vector<Index> loop;
    for (const auto& p : points) loop.push_back(vertex(p));
    return loop;
  };
  // The outer loop has to come first, because entity_list computes the normal from the first loop.
  face.loops.push_back(loop_of(outer));
  for (const auto& hole : holes) face.loops.push_back(loop_of(hole));
  faces.push_back(std::move(face));
  return faces.back();
}

FaceSpec& DefSpec::add_quad(glm::dvec3 a, glm::dvec3 b, glm::dvec3 c, glm::dvec3 d, FaceOptions options) {
  return add_face({a, b, c, d}, options);
}

// Expects lo below hi on each axis. p[0] to p[3] go round the bottom and p[4] to p[7] lie straight
// above them. Each side is listed counter-clockwise as seen from outside, so a computed normal
// points outwards. The corners pass through vertex(), so the six sides share eight vertices.
void DefSpec::add_box(glm::dvec3 lo, glm::dvec3 hi, FaceOptions options) {
  const glm::dvec3 p[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                           {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
  add_quad(p[0], p[3], p[2], p[1], options);  // bottom, facing -z
  add_quad(p[4], p[5], p[6], p[7], options);  // top
  add_quad(p[0], p[1], p[5], p[4], options);  // -y
  add_quad(p[1], p[2], p[6], p[5], options);  // +x
  add_quad(p[2], p[3], p[7], p[6], options);  // +y
  add_quad(p[3], p[0], p[4], p[7], options);  // -x
}

// Needed for loose edges or for flags of one's own; entity_list adds the edges of face sides by
// itself.
void DefSpec::add_edge(Index a, Index b, std::uint8_t flags) { edges.push_back(EdgeSpec{a, b, flags}); }

// The definition index is not checked here and becomes an identifier only when the model is
// written, so an instance can be placed before its definition is added.
InstanceSpec& DefSpec::place(Index definition, const glm::dmat4& transform, std::string name) {
  InstanceSpec instance;
  instance.definition = definition;
  instance.transform = transform;
  instance.name = std::move(name);
  instances.push_back(std::move(instance));
  return instances.back();
}

Index SkpSpec::add_material(MaterialSpec m) {
  materials.push_back(std::move(m));
  return static_cast<Index>(materials.size() - 1);
}

Index SkpSpec::add_tag(std::string name, bool hidden, std::optional<Index> folder) {
  tags.push_back(TagSpec{std::move(name), hidden, folder});
  return static_cast<Index>(tags.size() - 1);
}

Index SkpSpec::add_folder(std::string name, bool hidden, std::optional<Index> parent) {
  folders.push_back(FolderSpec{std::move(name), hidden, parent});
  return static_cast<Index>(folders.size() - 1);
}

DefSpec& SkpSpec::add_definition(std::string name) {
  definitions.emplace_back();
  definitions.back().name = std::move(name);
  return definitions.back();
}

// Compares addresses, not contents, so def must be the element inside definitions; an equal copy
// throws.
Index SkpSpec::index_of(const DefSpec& def) const {
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    if (&definitions[i] == &def) return static_cast<Index>(i);
  }
  throw std::invalid_argument("definition is not part of this model");
}

// An index past its list writes an identifier that nothing has, which makes
// dangling references easy to write.
std::uint64_t SkpSpec::material_id(Index i) const {
  // An identifier of 0 means none was set, and the position then decides: index 2 gives 1002 for a
  // material, 2002 for a tag, 3002 for a folder and 4002 for a definition. These defaults stay
  // distinct between the lists while materials, tags and folders number at most 1000 each.
  return i < materials.size() && materials[i].id != 0 ? materials[i].id : 1000 + i;
}
std::uint64_t SkpSpec::tag_id(Index i) const { return i < tags.size() && tags[i].id != 0 ? tags[i].id : 2000 + i; }
std::uint64_t SkpSpec::folder_id(Index i) const {
  return i < folders.size() && folders[i].id != 0 ? folders[i].id : 3000 + i;
}
std::uint64_t SkpSpec::definition_id(Index i) const {
  return i < definitions.size() && definitions[i].id != 0 ? definitions[i].id : 4000 + i;
}

namespace {

// Works in one pass over the source, so the ampersands it inserts are not escaped again.
std::string xml_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// Newell's method: it sums a term for each side of the closed loop, so it also copes with concave
// loops and with collinear points at the start. For a counter-clockwise unit square in the xy
// plane only the side from (1, 1) to (0, 1) counts, with (1 - 0) * (1 + 1) = 2, and the result is
// +z.
glm::dvec3 newell_normal(const DefSpec& def, const std::vector<Index>& loop) {
  glm::dvec3 n(0.0);
  for (std::size_t i = 0; i < loop.size(); ++i) {
    const glm::dvec3& a = def.vertices[loop[i]];
    const glm::dvec3& b = def.vertices[loop[(i + 1) % loop.size()]];
    n.x += (a.y - b.y) * (a.z + b.z);
    n.y += (a.z - b.z) * (a.x + b.x);
    n.z += (a.x - b.x) * (a.y + b.y);
  }
  const double length = glm::length(n);
  // A loop without area has no direction; +z stands in for it and avoids a division by zero.
  return length > 0.0 ? n / length : glm::dvec3(0.0, 0.0, 1.0);
}

// Each part is written only when present, so a placement without a matrix yields 10004 and 10006
// alone.
Rec mapping_side_rec(std::uint16_t side, const std::optional<std::array<double, 9>>& m,
                     const std::optional<FaceOptions::Placement>& placement) {
  std::vector<Rec> holder;
  if (placement) holder.push_back(int_rec(10004, placement->flags, 4));
  if (m) {
    const auto& v = *m;
    holder.push_back(f64_rec(10005, {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]}));
  }
  if (placement) {
    const glm::dvec3& d = placement->direction;
    holder.push_back(f64_rec(10006, {d.x, d.y, d.z}));
  }
  return Rec(side, {Rec(10003, holder)});
}

// Builds the header shared by edges, faces, instances and entity lists. A missing material or tag
// leaves its record out instead of writing a zero, and the extended bytes go in front of the
// identifier.
Rec header_rec(const std::optional<std::uint64_t>& material, const std::optional<std::uint64_t>& tag, std::uint8_t flags,
               std::uint64_t id, const std::optional<Bytes>& extended = std::nullopt) {
  std::vector<Rec> children;
  if (material) children.push_back(int_rec(2001, *material));
  if (tag) children.push_back(int_rec(2002, *tag));
  children.push_back(Rec(2003, Bytes{flags}));
  std::vector<Rec> id_children;
  if (extended) id_children.emplace_back(1501, *extended);
  id_children.push_back(int_rec(1502, id));
  children.emplace_back(1500, id_children);
  return Rec(2000, children);
}

// Writer state shared across one model: the running identifiers.
struct Ids {
  const SkpSpec& spec;
  // These counters run on through all entity lists written with the same Ids, whereas vertices and
  // edges are numbered from 1 again in each list.
  std::uint64_t next_instance = 100000;
  std::uint64_t next_face = 1000000000;
};

// Writes the contents of one definition or of the root. The edge list is completed first, because
// the face loops refer to edges by position. Vertex and edge identifiers are the position plus
// one, so index 0 is written as 1. Loop indices must lie inside def.vertices, which is read
// without a check.
Rec entity_list(const SkpSpec& spec, const DefSpec& def, std::uint64_t list_id, Ids& ids) {
  // Edges: the listed ones, then one per loop side not yet covered.
  std::vector<EdgeSpec> edges = def.edges;
  std::map<std::pair<Index, Index>, std::size_t> edge_of;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    // The smaller index goes first in the key, so an edge from 5 to 2 is found for a side from 2
    // to 5. When an edge is listed twice both are written, but loops use the first.
    edge_of.emplace(std::minmax(edges[i].start, edges[i].end), i);
  }
  for (const FaceSpec& f : def.faces) {
    for (const auto& loop : f.loops) {
      for (std::size_t i = 0; i < loop.size(); ++i) {
        const Index a = loop[i];
        const Index b = loop[(i + 1) % loop.size()];
        // emplace records the position the new edge is about to take and reports false for a side
        // already known. Triangles 0, 1, 2 and 2, 1, 3 therefore give five edges, not six.
        if (edge_of.emplace(std::minmax(a, b), edges.size()).second) edges.push_back(EdgeSpec{a, b, 6});
      }
    }
  }

  std::vector<Rec> vertices;
  vertices.reserve(def.vertices.size());
  for (std::size_t i = 0; i < def.vertices.size(); ++i) {
    const auto& p = def.vertices[i];
    vertices.push_back(Rec(2500, {f64_rec(2501, {p.x, p.y, p.z}), id_rec(i + 1)}));
  }
  std::vector<Rec> edge_recs;
  edge_recs.reserve(edges.size());
  for (std::size_t i = 0; i < edges.size(); ++i) {
    edge_recs.push_back(Rec(3000, {header_rec(std::nullopt, std::nullopt, edges[i].flags, i + 1),
                                   int_rec(3001, edges[i].start + 1), int_rec(3002, edges[i].end + 1)}));
  }
  std::vector<Rec> faces;
  faces.reserve(def.faces.size());
  for (const FaceSpec& f : def.faces) {
    const FaceOptions& o = f.options;
    std::optional<Bytes> extended;
    if (o.front_mapping || o.back_mapping || o.front_placement || o.back_placement) {
      std::vector<Rec> sides;
      if (o.front_mapping || o.front_placement) {
        sides.push_back(mapping_side_rec(10001, o.front_mapping, o.front_placement));
      }
      if (o.back_mapping || o.back_placement) {
        sides.push_back(mapping_side_rec(10002, o.back_mapping, o.back_placement));
      }
      // Serialised at once, because header_rec stores the extended data as ready bytes.
      extended = Rec(14001, {Rec(14002, {Rec(10000, sides)})}).bytes();
    }
    std::optional<std::uint64_t> material;
    std::optional<std::uint64_t> tag;
    if (o.front_material) material = spec.material_id(*o.front_material);
    if (o.tag) tag = spec.tag_id(*o.tag);
    const std::uint64_t id = o.id != 0 ? o.id : ids.next_face;
    // The counter advances even when the face has its own identifier, so setting one does not
    // renumber the faces after it.
    ++ids.next_face;
    // value_or evaluates its argument in any case, so a face needs a first loop with valid indices
    // even when it sets its normal.
    const glm::dvec3 n = o.normal.value_or(newell_normal(def, f.loops.front()));
    std::vector<Rec> loops;
    for (const auto& loop : f.loops) {
      std::vector<Rec> uses;
      for (std::size_t i = 0; i < loop.size(); ++i) {
        const Index a = loop[i];
        const Index b = loop[(i + 1) % loop.size()];
        const std::size_t e = edge_of.at(std::minmax(a, b));
        // The flag is set when the loop walks the edge backwards: an edge stored from 2 to 5 and
        // walked from 5 to 2 starts at 2, not at a = 5.
        uses.push_back(Rec(4000, {int_rec(4001, e + 1), flag_rec(4002, edges[e].start != a)}));
      }
      loops.push_back(Rec(4500, {Rec(4501, uses)}));
    }
    std::vector<Rec> children = {header_rec(material, tag, o.flags, id, extended), f64_rec(3501, {n.x, n.y, n.z, 0.0}),
                                 Rec(3502, loops)};
    if (o.back_material) children.push_back(int_rec(3503, spec.material_id(*o.back_material)));
    faces.push_back(Rec(3500, children));
  }
  // One list for each way of holding an instance: bare, inside a 7500 record or inside an 8000
  // record. Order is kept within a list but not between them.
  std::vector<Rec> lists[3];
  for (const InstanceSpec& in : def.instances) {
    std::optional<std::uint64_t> material;
    std::optional<std::uint64_t> tag;
    if (in.material) material = spec.material_id(*in.material);
    if (in.tag) tag = spec.tag_id(*in.tag);
    const std::uint64_t id = in.id != 0 ? in.id : ids.next_instance;
    ++ids.next_instance;
    // An explicit definition_id replaces the one derived from the index, so it can also name a
    // definition that does not exist.
    Rec instance(6500, {header_rec(material, tag, static_cast<std::uint8_t>(in.hidden ? 7 : 6), id),
                        text_rec(6501, in.name), transform_rec(in.transform),
                        int_rec(6503, in.definition_id.value_or(spec.definition_id(in.definition)))});
    switch (in.kind) {
      case ListKind::Direct: lists[0].push_back(std::move(instance)); break;
      case ListKind::Wrapped: lists[1].push_back(Rec(7500, {instance})); break;
      case ListKind::Wrapped8000: lists[2].push_back(Rec(8000, {instance})); break;
    }
  }
  std::vector<Rec> children = {header_rec(std::nullopt, std::nullopt, 6, list_id), Rec(5001, vertices),
                               Rec(5002, edge_recs), Rec(5003, faces)};
  // Instance lists are left out when empty, while the vertex, edge and face lists are written
  // regardless.
  if (!lists[0].empty()) children.push_back(Rec(5004, lists[0]));
  if (!lists[1].empty()) children.push_back(Rec(5005, lists[1]));
  if (!lists[2].empty()) children.push_back(Rec(5008, lists[2]));
  return Rec(5000, children);
}

// Finds the children by scanning all folders for this parent, so a child may stand before its
// parent in the list. The recursion starts from folders without a parent, so a ring of folders
// that name each other as parents is never entered and is not written.
Rec folder_rec(const SkpSpec& spec, Index i) {
  std::vector<Rec> inner;
  for (std::size_t c = 0; c < spec.folders.size(); ++c) {
    if (spec.folders[c].parent == i) inner.push_back(folder_rec(spec, static_cast<Index>(c)));
  }
  const FolderSpec& f = spec.folders[i];
  std::vector<Rec> children = {id_rec(spec.folder_id(i)), text_rec(16001, f.name), flag_rec(16002, f.hidden)};
  if (!inner.empty()) children.emplace_back(16003, inner);
  return Rec(16000, children);
}

}  // namespace

Rec camera_rec(const CameraSpec& c) {
  return Rec(13500, {f64_rec(13501, {c.eye.x, c.eye.y, c.eye.z}), f64_rec(13502, {c.target.x, c.target.y, c.target.z}),
                     f64_rec(13503, {c.up.x, c.up.y, c.up.z}), flag_rec(13506, c.perspective),
                     f64_rec(13508, {c.fov_deg})});
}

Rec transform_rec(const glm::dmat4& m) {
  // Rows of the 3 x 3 part, the translation, then the reciprocal weight.
  const double w = m[3][3] != 0.0 ? 1.0 / m[3][3] : 1.0;
  // glm indexes the column first, so m[0][0], m[1][0], m[2][0] is a row. A move by 5 along x puts
  // 5 in the tenth number.
  return f64_rec(6502, {m[0][0], m[1][0], m[2][0], m[0][1], m[1][1], m[2][1], m[0][2], m[1][2], m[2][2], m[3][0],
                        m[3][1], m[3][2], w});
}

// The counters start afresh on each call, so the lists of two calls repeat the same default face
// and instance identifiers.
Rec entity_list_rec(const SkpSpec& spec, const DefSpec& def, std::uint64_t list_id) {
  Ids ids{spec};
  return entity_list(spec, def, list_id, ids);
}

std::string material_xml(const MaterialSpec& m) {
  // The display name affects the XML alone; the archive folder and model.dat keep m.name.
  const std::string name = xml_escape(m.display_name.value_or(m.name));
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
      "<materialDocument xmlns=\"http://sketchup.google.com/schemas/sketchup/1.0/material\" "
      "xmlns:mat=\"http://sketchup.google.com/schemas/sketchup/1.0/material\">\n";
  // Without an opacity, trans is written as 1 and useTrans as 0, so an explicit opacity of 1 still
  // differs in useTrans.
  xml += fmt::format(
      "  <mat:material name=\"{}\" type=\"{}\" colorRed=\"{}\" colorGreen=\"{}\" colorBlue=\"{}\" "
      "colorizeType=\"0\" trans=\"{}\" useTrans=\"{}\" hasTexture=\"{}\"",
      name, m.texture ? 1 : 0, m.color[0], m.color[1], m.color[2], m.opacity.value_or(1.0F), m.opacity ? 1 : 0,
      m.texture ? 1 : 0);
  if (!m.texture) return xml + " />\n</materialDocument>\n";
  // The image path is relative to the material's folder, where container_for stores the picture
  // under the same file name.
  xml += fmt::format(
      ">\n    <mat:texture textureFilename=\"C:/textures/{0}\" xScale=\"{1}\" yScale=\"{2}\" avgColor=\"0\">\n"
      "      <mat:images>\n        <mat:image id=\"1\" path=\"./{0}\" />\n      </mat:images>\n"
      "    </mat:texture>\n  </mat:material>\n</materialDocument>\n",
      xml_escape(m.texture->file_name), m.texture->x_scale, m.texture->y_scale);
  return xml;
}

Bytes write_model_dat(const SkpSpec& spec) {
  Ids ids{spec};
  std::vector<Rec> root;

  std::vector<Rec> definitions;
  for (std::size_t i = 0; i < spec.definitions.size(); ++i) {
    const DefSpec& d = spec.definitions[i];
    // The definitions are built before the root and so take the first running identifiers,
    // although their record is added to the tree after the root's. Swapping the two steps would
    // change the default identifiers.
    definitions.push_back(Rec(5500, {entity_list(spec, d, spec.definition_id(static_cast<Index>(i)), ids),
                                     text_rec(5502, d.name)}));
  }
  root.push_back(Rec(502, {entity_list(spec, spec.root, 0, ids)}));

  std::vector<Rec> materials;
  for (std::size_t i = 0; i < spec.materials.size(); ++i) {
    materials.push_back(
        Rec(13000, {text_rec(13004, spec.materials[i].name), id_rec(spec.material_id(static_cast<Index>(i)))}));
  }
  root.push_back(Rec(503, {Rec(12500, {Rec(12501, materials)})}));

  std::vector<Rec> tags;
  for (std::size_t i = 0; i < spec.tags.size(); ++i) {
    const TagSpec& t = spec.tags[i];
    std::vector<Rec> children = {id_rec(spec.tag_id(static_cast<Index>(i))), text_rec(15501, t.name),
                                 flag_rec(15502, t.hidden)};
    if (t.folder) children.push_back(int_rec(15505, spec.folder_id(*t.folder)));
    tags.push_back(Rec(15500, children));
  }
  std::vector<Rec> folders;
  for (std::size_t i = 0; i < spec.folders.size(); ++i) {
    // Only top-level folders start here; folder_rec brings in the nested ones.
    if (!spec.folders[i].parent) folders.push_back(folder_rec(spec, static_cast<Index>(i)));
  }
  std::vector<Rec> tag_tree = {Rec(15001, tags)};
  if (!folders.empty()) tag_tree.emplace_back(15003, folders);
  root.push_back(Rec(504, {Rec(15000, tag_tree)}));

  if (!definitions.empty()) root.push_back(Rec(505, {Rec(6000, {Rec(6001, definitions)})}));
  if (spec.camera) root.push_back(Rec(506, {camera_rec(*spec.camera)}));
  if (spec.front_color || spec.back_color) {
    std::vector<Rec> colours;
    if (spec.front_color) colours.emplace_back(29532, Bytes(spec.front_color->begin(), spec.front_color->end()));
    if (spec.back_color) colours.emplace_back(29533, Bytes(spec.back_color->begin(), spec.back_color->end()));
    root.push_back(Rec(507, {Rec(29500, colours)}));
  }
  if (!spec.scenes.empty()) {
    std::vector<Rec> scenes;
    for (const SceneSpec& s : spec.scenes) {
      Bytes hidden;
      for (Index t : s.hidden_tags) {
        // The same layout as int_list_bytes but at a fixed width: tag identifier 2000 is 08 D0 07
        // and six zero bytes.
        hidden.push_back(8);
        append_le(hidden, spec.tag_id(t), 8);
      }
      scenes.push_back(Rec(29000, {text_rec(29011, s.name), Rec(29002, {camera_rec(s.camera)}), Rec(29008, hidden)}));
    }
    root.push_back(Rec(519, {Rec(29001, {Rec(29010, scenes)})}));
  }
  return Rec(500, root).bytes();
}

ContainerSpec container_for(const SkpSpec& spec) {
  ContainerSpec c;
  c.version = spec.version;
  for (const MaterialSpec& m : spec.materials) {
    // Materials with the same name share a folder, and put then lets the later material.xml
    // replace the earlier one.
    const std::string folder = "materials/" + m.name + "/";
    // A description given as text is stored as it is and wins over no_description, which
    // suppresses only the generated one.
    if (m.description_xml) {
      c.put(folder + "material.xml", text_bytes(*m.description_xml));
    } else if (!m.no_description) {
      c.put(folder + "material.xml", text_bytes(material_xml(m)));
    }
    // A texture without picture bytes is still named in the generated XML, but the archive gets no
    // file for it.
    if (m.texture && !m.texture->picture.empty()) c.put(folder + m.texture->file_name, m.texture->picture);
  }
  c.put("model.dat", write_model_dat(spec));
  return c;
}

Bytes write_skp(const SkpSpec& spec) { return write_container(container_for(spec)); }

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Also catches a failed open, since the stream is then already in a failed state.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

SkpSpec grid_model(int definitions, int faces) {
  SkpSpec spec;
  // One more than the whole part of the root, so each definition gets more faces than asked for:
  // 10 gives a side of 4 and 16 faces, and 100 gives 11 and 121.
  const int side = 1 + static_cast<int>(std::sqrt(faces));
  for (int d = 0; d < definitions; ++d) {
    DefSpec& def = spec.add_definition("Part " + std::to_string(d));
    for (int y = 0; y <= side; ++y) {
      // Appended directly, row by row, which avoids the scan in vertex(). The heights cycle
      // through 0 to 0.6 and shift with d, so neighbouring definitions differ.
      for (int x = 0; x <= side; ++x) def.vertices.emplace_back(x * 2.0, y * 2.0, (x + y + d) % 7 * 0.1);
    }
    // Follows that row order: with a side of 4 a row has 5 vertices, and v(1, 2) is 2 * 5 + 1 =
    // 11.
    const auto v = [&](int i, int j) { return static_cast<Index>(j * (side + 1) + i); };
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        FaceSpec face{{{v(x, y), v(x + 1, y), v(x + 1, y + 1), v(x, y + 1)}}, {}};
        face.options.normal = glm::dvec3(0, 0, 1);
        def.faces.push_back(std::move(face));
      }
    }
    spec.root.place(static_cast<Index>(d));
  }
  return spec;
}

}  // namespace tarnis::test
