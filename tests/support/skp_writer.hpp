#pragma once
// Writes SketchUp files in memory for tests and benchmarks: a small model
// description becomes a complete container (UTF-16 preamble with the version,
// ZIP archive, record tree, entity lists, material descriptions written the
// way SketchUp writes them, PNG textures).
//
// Three levels, use the highest that shows what a test needs:
//   SkpSpec + write_skp        a whole model: definitions with faces and
//                              instances, materials, tags, folders, cameras
//   Rec + ContainerSpec        hand-made records and archive entries, for
//                              damaged or unusual files
//   write_zip / skp_preamble   the raw bytes
//
//   test::SkpSpec spec;
//   auto red = spec.add_material({.name = "Red", .color = {255, 0, 0}});
//   auto led = spec.add_tag("LED");
//   auto& panel = spec.add_definition("Panel");
//   panel.add_quad({0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}, {.front_material = red, .tag = led});
//   spec.root.place(spec.index_of(panel), glm::translate(glm::dmat4(1), glm::dvec3(0, 0, 40)));
//   auto bytes = test::write_skp(spec);

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace tarnis::test {

using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------- records

// One record of the record tree: a tag and a payload, or a tag and children.
struct Rec {
  std::uint16_t tag = 0;
  Bytes payload;
  // Written instead of the payload's real length (for damaged records).
  std::optional<std::uint32_t> claimed_length;

  Rec(std::uint16_t t, Bytes p) : tag(t), payload(std::move(p)) {}
  Rec(std::uint16_t t, std::initializer_list<Rec> children);
  Rec(std::uint16_t t, const std::vector<Rec>& children);

  Bytes bytes() const;
};

Bytes records_bytes(const std::vector<Rec>& records);

// Value payloads, encoded as the record tree stores them.
Bytes le_bytes(std::uint64_t value, std::size_t width);
Bytes f64_bytes(std::initializer_list<double> values);
Bytes int_list_bytes(std::initializer_list<std::uint64_t> values);
Bytes text_bytes(std::string_view text);

inline Rec int_rec(std::uint16_t tag, std::uint64_t v, std::size_t width = 8) { return {tag, le_bytes(v, width)}; }
inline Rec flag_rec(std::uint16_t tag, bool v) { return {tag, Bytes{static_cast<std::uint8_t>(v ? 1 : 0)}}; }
inline Rec text_rec(std::uint16_t tag, std::string_view v) { return {tag, text_bytes(v)}; }
inline Rec f64_rec(std::uint16_t tag, std::initializer_list<double> v) { return {tag, f64_bytes(v)}; }
// 1500 -> 1502: the identifier child most records carry.
Rec id_rec(std::uint64_t id);

// ---------------------------------------------------------------- archive

struct ZipEntrySpec {
  std::string name;
  Bytes data;
  bool deflate = true;
  // Written in place of the real uncompressed size (for lying entries).
  std::optional<std::uint64_t> declared_size;
  // Written in place of the real compressed size.
  std::optional<std::uint64_t> declared_compressed_size;
  // Written in place of the real CRC-32 of the data.
  std::optional<std::uint32_t> declared_crc;
};

// A ZIP archive whose offsets count from its own first byte.
Bytes write_zip(const std::vector<ZipEntrySpec>& entries);

// The UTF-16 preamble SketchUp writes before the archive, naming `version`.
Bytes skp_preamble(std::string_view version);

struct ContainerSpec {
  std::string version = "21.0.339";
  // Replaces the whole preamble when set (bytes in front of the archive).
  std::optional<Bytes> preamble;
  std::vector<ZipEntrySpec> entries;

  ZipEntrySpec* find(std::string_view name);
  void remove(std::string_view name);
  void put(std::string name, Bytes data);  // adds or replaces
};

Bytes write_container(const ContainerSpec& spec);

// ---------------------------------------------------------------- pictures

// A PNG of `channels` (1 to 4) bytes per pixel, rows top to bottom.
Bytes encode_png(std::uint32_t width, std::uint32_t height, int channels, const Bytes& pixels);
// A PNG of one RGBA colour.
Bytes solid_png(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> rgba);

// ---------------------------------------------------------------- models

using Index = std::uint32_t;

struct TextureSpec {
  std::string file_name = "texture.png";  // beside material.xml
  Bytes picture;  // the picture file's bytes (solid_png, encode_png, ...)
  double x_scale = 39.37;
  double y_scale = 39.37;
};

struct MaterialSpec {
  std::string name;
  std::optional<std::string> display_name;  // written as the description's name
  std::array<std::uint8_t, 3> color{200, 200, 200};
  std::optional<float> opacity;  // written with useTrans="1" when set
  std::optional<TextureSpec> texture;
  // Written instead of the generated description; nothing means "write none"
  // only when `no_description` is set.
  std::optional<std::string> description_xml;
  bool no_description = false;
  std::uint64_t id = 0;  // 0: assigned by the writer
};

struct FaceOptions {
  std::optional<Index> front_material;
  std::optional<Index> back_material;
  std::optional<Index> tag;
  std::optional<std::array<double, 9>> front_mapping;
  std::optional<std::array<double, 9>> back_mapping;
  // A side's placement as SketchUp saves it beside the mapping: flags (1
  // positioned, 2 projected) and the projection direction, written only
  // when set.
  struct Placement {
    std::uint32_t flags = 2;
    glm::dvec3 direction{0.0, 0.0, 1.0};
  };
  std::optional<Placement> front_placement;
  std::optional<Placement> back_placement;
  std::optional<glm::dvec3> normal;  // computed from the outer loop when absent
  std::uint8_t flags = 6;
  std::uint64_t id = 0;
};

struct FaceSpec {
  std::vector<std::vector<Index>> loops;  // vertex indices, outer loop first
  FaceOptions options;
};

struct EdgeSpec {
  Index start = 0;
  Index end = 0;
  std::uint8_t flags = 6;
};

enum class ListKind : std::uint8_t { Direct = 0, Wrapped = 1, Wrapped8000 = 2 };

struct InstanceSpec {
  Index definition = 0;  // index into SkpSpec::definitions
  glm::dmat4 transform{1.0};
  std::string name;
  std::optional<Index> material;
  std::optional<Index> tag;
  bool hidden = false;
  ListKind kind = ListKind::Direct;
  // Written instead of the placed definition's identifier (for dangling
  // references).
  std::optional<std::uint64_t> definition_id;
  // 0: assigned by the writer, counting up from 100000 through the
  // definitions in order, then the root.
  std::uint64_t id = 0;
};

struct DefSpec {
  std::string name;
  std::vector<glm::dvec3> vertices;
  std::vector<EdgeSpec> edges;  // face edges not listed here are added
  std::vector<FaceSpec> faces;
  std::vector<InstanceSpec> instances;
  std::uint64_t id = 0;  // 0: assigned by the writer

  // The index of a vertex at `p`, added when no vertex is there yet.
  Index vertex(glm::dvec3 p);
  // A face from points (outer loop) and optional holes.
  FaceSpec& add_face(const std::vector<glm::dvec3>& outer, FaceOptions options = {},
                     const std::vector<std::vector<glm::dvec3>>& holes = {});
  FaceSpec& add_quad(glm::dvec3 a, glm::dvec3 b, glm::dvec3 c, glm::dvec3 d, FaceOptions options = {});
  // The six faces of an axis-aligned box, normals outwards.
  void add_box(glm::dvec3 min, glm::dvec3 max, FaceOptions options = {});
  // An edge between two vertices with the given flags (0x10: soft).
  void add_edge(Index a, Index b, std::uint8_t flags = 6);
  InstanceSpec& place(Index definition, const glm::dmat4& transform = glm::dmat4(1.0), std::string name = {});
};

struct TagSpec {
  std::string name;
  bool hidden = false;
  std::optional<Index> folder;  // index into SkpSpec::folders
  std::uint64_t id = 0;
};

struct FolderSpec {
  std::string name;
  bool hidden = false;
  std::optional<Index> parent;  // index into SkpSpec::folders
  std::uint64_t id = 0;
};

struct CameraSpec {
  glm::dvec3 eye{0.0, -500.0, 100.0};
  glm::dvec3 target{0.0, 0.0, 50.0};
  glm::dvec3 up{0.0, 0.0, 1.0};
  double fov_deg = 35.0;
  bool perspective = true;
};

struct SceneSpec {
  std::string name;
  CameraSpec camera;
  std::vector<Index> hidden_tags;  // indices into SkpSpec::tags
};

struct SkpSpec {
  std::string version = "21.0.339";
  std::vector<MaterialSpec> materials;
  std::vector<TagSpec> tags;
  std::vector<FolderSpec> folders;
  std::deque<DefSpec> definitions;  // a deque: add_definition's references stay valid
  DefSpec root;  // the model's own entities
  std::optional<CameraSpec> camera;
  std::vector<SceneSpec> scenes;
  std::optional<std::array<std::uint8_t, 3>> front_color;
  std::optional<std::array<std::uint8_t, 3>> back_color;

  Index add_material(MaterialSpec m);
  Index add_tag(std::string name, bool hidden = false, std::optional<Index> folder = {});
  Index add_folder(std::string name, bool hidden = false, std::optional<Index> parent = {});
  DefSpec& add_definition(std::string name);
  Index index_of(const DefSpec& def) const;

  // Identifiers as written (the writer's own where the description gives 0). An
  // index past its list gives an identifier nothing has: a face or instance
  // given such an index holds a dangling reference.
  std::uint64_t material_id(Index i) const;
  std::uint64_t tag_id(Index i) const;
  std::uint64_t folder_id(Index i) const;
  std::uint64_t definition_id(Index i) const;
};

// The record tree, the container's entries and the whole file.
Bytes write_model_dat(const SkpSpec& spec);
ContainerSpec container_for(const SkpSpec& spec);
Bytes write_skp(const SkpSpec& spec);

// The description SketchUp writes for a material.
std::string material_xml(const MaterialSpec& m);

// Record builders used by write_model_dat, for tests that assemble their own
// trees around them.
Rec entity_list_rec(const SkpSpec& spec, const DefSpec& def, std::uint64_t list_id);
Rec camera_rec(const CameraSpec& c);
// The thirteen stored numbers of an instance transform.
Rec transform_rec(const glm::dmat4& m);

void write_file(const std::filesystem::path& path, const Bytes& bytes);

// A model that takes the reader a while: `definitions` grids of about
// `faces` quads each, one instance of each in the root.
SkpSpec grid_model(int definitions, int faces);

}  // namespace tarnis::test
