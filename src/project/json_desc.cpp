/*
 * Turns declared tables into runtime descriptors, so that JSON code can walk a value through a
 * void pointer without knowing its C++ type. The header's templates supply type-erased function
 * pointers, and the builders here store them in a TypeDesc. Record and enumeration tables are
 * checked while they are built, and a bad one ends the process. Descriptors live in function-local
 * statics, so building and checking happen on the first request for a type.
 */
#include "project/json_desc.hpp"

#include <cassert>
#include <cstdio>
#include <cstdlib>

namespace tarnis::json {

namespace {

const char* leaf_expected(Kind kind) {
  switch (kind) {
    case Kind::Bool: return "a boolean";
    case Kind::U8: return "u8";
    case Kind::U16: return "u16";
    case Kind::U32: return "u32";
    case Kind::U64: return "u64";
    case Kind::Usize: return "usize";
    case Kind::F32: return "f32";
    case Kind::F64: return "f64";
    case Kind::String: return "a string";
    case Kind::Path: return "path string";
    // Composite kinds get their text from their own builder, so only leaf kinds need an entry
    // above.
    default: return "";
  }
}

bool string_empty(const void* v) { return static_cast<const std::string*>(v)->empty(); }
bool path_empty(const void* v) { return static_cast<const std::filesystem::path*>(v)->empty(); }

// A descriptor table that contradicts its type is a programming error that
// every test run would hit at once.
void check(bool ok, const char* what, const std::string& name) {
  // Unlike assert, this also stops builds that define NDEBUG.
  if (!ok) {
    std::fprintf(stderr, "json descriptor of %s: %s\n", name.c_str(), what);
    std::abort();
  }
}

}  // namespace

RecordDesc::~RecordDesc() {
  // Only fields with a default have a destroy function. Copies of a FieldDesc share the default's
  // pointer, so one field value must not be placed in two records, or the default would be freed
  // twice.
  for (const FieldDesc& field : fields) {
    if (field.destroy) field.destroy(field.default_value);
  }
}

namespace detail {

TypeDesc make_leaf(Kind kind) {
  TypeDesc d;
  d.kind = kind;
  d.expected = leaf_expected(kind);
  if (kind == Kind::String) d.is_empty = &string_empty;
  if (kind == Kind::Path) d.is_empty = &path_empty;
  return d;
}

// The expected text stays empty here, since an optional has no wording of its own.
TypeDesc make_optional(TypeRef inner, const OptionalOps* ops, bool (*is_empty)(const void*)) {
  TypeDesc d;
  d.kind = Kind::Optional;
  d.inner = inner;
  d.optional = ops;
  d.is_empty = is_empty;
  return d;
}

TypeDesc make_list(TypeRef inner, const ListOps* ops, bool (*is_empty)(const void*)) {
  TypeDesc d;
  d.kind = Kind::List;
  d.expected = "a sequence";
  d.inner = inner;
  d.list = ops;
  d.is_empty = is_empty;
  return d;
}

TypeDesc make_fixed(TypeRef inner, std::size_t count, std::size_t stride, std::string expected) {
  TypeDesc d;
  d.kind = Kind::Fixed;
  d.expected = std::move(expected);
  d.inner = inner;
  d.count = count;
  d.stride = stride;
  return d;
}

TypeDesc make_pair(TypeRef first, TypeRef second, const PairOps* ops) {
  TypeDesc d;
  d.kind = Kind::Pair;
  d.expected = "a tuple of size 2";
  d.inner = first;
  d.inner2 = second;
  d.pair = ops;
  return d;
}

TypeDesc make_map(TypeRef inner, const MapOps* ops, bool (*is_empty)(const void*)) {
  TypeDesc d;
  d.kind = Kind::Map;
  d.expected = "a map";
  d.inner = inner;
  d.map = ops;
  d.is_empty = is_empty;
  return d;
}

TypeDesc make_record(const char* name, std::initializer_list<FieldDesc> fields, const std::type_info& owner) {
  auto record = std::make_shared<RecordDesc>();
  record->name = name;
  record->fields.assign(fields.begin(), fields.end());
  for (std::size_t i = 0; i < record->fields.size(); ++i) {
    const FieldDesc& field = record->fields[i];
    // A pointer to an inherited member carries the base class as its owner. member_of would then
    // cast the record's untyped address straight to that base, which is wrong when the base is not
    // at offset 0.
    check(*field.owner == owner, "a field names a member of another type", record->name);
    // Safe here: a field's type is never the record being described.
    check(!field.omit_when_empty || field.type().is_empty, "omit_if_empty needs an optional, list, map, string or path",
          record->name);
    // Compares each key with the earlier ones only, which covers every pair once.
    for (std::size_t j = 0; j < i; ++j) {
      check(record->fields[j].key != record->fields[i].key, "a key comes twice", record->name);
    }
  }
  TypeDesc d;
  d.kind = Kind::Record;
  d.expected = "struct " + record->name;
  // Shared ownership lets a TypeDesc be copied while the field defaults are still freed once, with
  // the last copy.
  d.record = std::move(record);
  return d;
}

TypeDesc make_enum(const char* name, std::initializer_list<Alt> alts, std::size_t (*index)(const void*),
                   const void* (*payload)(const void*), void* (*emplace)(void*, std::size_t),
                   const TypeRef* payload_types, std::size_t count) {
  auto e = std::make_shared<EnumDesc>();
  e->name = name;
  e->alts.assign(alts.begin(), alts.end());
  e->index = index;
  e->payload = payload;
  e->emplace = emplace;
  check(!e->alts.empty(), "no variants", e->name);
  // A payload table comes only from variants; enumeration passes null with a count of 0.
  if (payload_types) {
    check(count == e->alts.size(), "the names do not match the alternatives", e->name);
    for (std::size_t i = 0; i < count; ++i) {
      Alt& alt = e->alts[i];
      if (alt.payload) {
        // For example, Alt("Camera", json::usize) on a std::uint64_t alternative passes: the
        // storage is the same and only the kind differs. A unit alternative has a null entry,
        // which fails before it could be called.
        check(payload_types[i] && payload_types[i]().kind == Kind::U64 && alt.payload().kind == Kind::Usize,
              "a payload kind override must turn a u64 into usize", e->name);
      } else {
        // Stays null for an empty struct, which marks a unit variant.
        alt.payload = payload_types[i];
      }
    }
  } else {
    for (const Alt& alt : e->alts) check(!alt.payload, "an enum class has unit variants only", e->name);
  }
  TypeDesc d;
  d.kind = Kind::Enum;
  d.expected = e->name;
  d.enumeration = std::move(e);
  return d;
}

}  // namespace detail

// Each specialisation bypasses the json_type lookup that the general type_of relies on, which
// these types do not provide.
#define TARNIS_JSON_LEAF(type, kind)                        \
  template <>                                               \
  const TypeDesc& type_of<type>() {                         \
    static const TypeDesc desc = detail::make_leaf(kind);   \
    return desc;                                            \
  }

TARNIS_JSON_LEAF(bool, Kind::Bool)
TARNIS_JSON_LEAF(std::uint8_t, Kind::U8)
TARNIS_JSON_LEAF(std::uint16_t, Kind::U16)
TARNIS_JSON_LEAF(std::uint32_t, Kind::U32)
TARNIS_JSON_LEAF(std::uint64_t, Kind::U64)
TARNIS_JSON_LEAF(float, Kind::F32)
TARNIS_JSON_LEAF(double, Kind::F64)
TARNIS_JSON_LEAF(std::string, Kind::String)
TARNIS_JSON_LEAF(std::filesystem::path, Kind::Path)

#undef TARNIS_JSON_LEAF

const TypeDesc& usize() {
  // Needs a function of its own because type_of<std::uint64_t> already yields the U64 descriptor.
  static const TypeDesc desc = detail::make_leaf(Kind::Usize);
  return desc;
}

template <>
const TypeDesc& type_of<glm::vec3>() {
  // Elements are located by byte stride from the vector's address, so x, y and z must be packed
  // floats without padding.
  static_assert(sizeof(glm::vec3) == 3 * sizeof(float));
  static const TypeDesc desc = detail::make_fixed(&type_of<float>, 3, sizeof(float), "a sequence of 3 f32 values");
  return desc;
}

}  // namespace tarnis::json
