#pragma once
// Descriptors: how every saved record and enumeration is read and written.
//
// One table per type drives the reader, the pretty and compact writers and
// the messages (field count, expected texts). Nothing else is written by
// hand: adding a record or an enumeration is adding its table.
//
// Declaring a record (header: include "project/json_fwd.hpp" only):
//
//   struct Output {
//     bool enabled = true;            // member initialisers: the new-project value
//     std::string name;
//     std::optional<float> gain;
//   };
//   const json::TypeDesc& json_type(json::Tag<Output>);
//
// and in the record's .cpp (include "project/json_desc.hpp"):
//
//   const json::TypeDesc& json_type(json::Tag<Output>) {
//     static const json::TypeDesc desc = json::record<Output>("Output", {
//         json::required<&Output::enabled>("enabled"),
//         json::with_default<&Output::name>("name", "Main"),   // value used when the key is absent
//         json::optional_none<&Output::gain>("gain"),           // absent: none; array form: required
//     });
//     return desc;
//   }
//
// Fields are listed in declaration order: that is the key order written and
// the element order of the array form. The rules:
//   required<M>(key)               the read fails when the key is absent
//   with_default<M>(key[, value])  absent key gives `value` (a value-initialised
//                                  member when left out); this is separate from
//                                  the member initialiser, which is the value of
//                                  a new document
//   optional_none<M>(key)          std::optional member, none when absent
//   omit_if_empty<M>(key[, value]) like with_default, but the key is not
//                                  written while the member is empty (a none
//                                  optional, an empty list, map or string)
// The name given to record<> is the one messages use ("expected struct
// Output", "... struct Output with 3 elements"). The record must be
// default-constructible, and every member pointer must name a member
// declared in the record itself (not in a base class).
//
// Declaring an enumeration of unit variants (an enum class whose enumerators
// take the default values 0, 1, 2 ... in declaration order):
//
//   enum class Ease { Linear, In, Out };
//   const json::TypeDesc& json_type(json::Tag<Ease>);            // header
//   const json::TypeDesc& json_type(json::Tag<Ease>) {           // .cpp
//     static const json::TypeDesc desc = json::enumeration<Ease>("Ease", {"Linear", "In", "Out"});
//     return desc;
//   }
//
// An enumeration whose variants may carry one value is a std::variant whose
// alternatives are empty structs (unit variants) or the payload's own type:
//
//   struct View {};
//   using Source = std::variant<View, std::uint64_t, std::string>;
//   const json::TypeDesc& json_type(json::Tag<Source>);   // in the namespace of View
//   ...
//     static const json::TypeDesc desc = json::variants<Source>(
//         "Source", {"View", json::Alt("Camera", json::usize), "Window"});
//
// The names are given in alternative order; alternatives are told apart by
// position, so two variants may carry the same type. json::Alt(name, json::usize)
// marks a u64 payload as an index ("usize" in messages). At least one
// alternative must be a type of our own namespace so that the declaration is
// found (argument-dependent lookup).
//
// Value kinds understood without a declaration: bool, std::uint8_t,
// std::uint16_t, std::uint32_t, std::uint64_t, float, double, std::string,
// std::filesystem::path, glm::vec3, std::optional<X>, std::vector<X> (not of
// bool), std::array<X, N>, std::pair<A, B>, std::map<std::string, X> and
// std::unordered_map<std::string, X> (both written in byte order of keys).

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <glm/vec3.hpp>

#include "project/json_fwd.hpp"

namespace tarnis::json {

enum class Kind : std::uint8_t {
  Bool, U8, U16, U32, U64, Usize, F32, F64, String, Path,
  Optional, List, Fixed, Pair, Map, Record, Enum,
};

// Descriptors refer to each other through functions, so that a record may
// hold a list of itself without a cycle in static initialisation.
using TypeRef = const TypeDesc& (*)();

struct OptionalOps {
  bool (*has)(const void*);
  const void* (*get)(const void*);
  void* (*emplace)(void*);  // makes a value-initialised X and returns it
  void (*reset)(void*);
};

struct ListOps {
  std::size_t (*size)(const void*);
  const void* (*at)(const void*, std::size_t);
  void (*clear)(void*);
  void* (*append)(void*);  // appends a value-initialised X and returns it
};

struct MapEntry {
  std::string_view key;
  const void* value;
};

struct MapOps {
  std::size_t (*size)(const void*);
  void (*entries)(const void*, std::vector<MapEntry>&);
  void (*clear)(void*);
  void* (*slot)(void*, std::string_view key);  // the entry for key, reset to X{}
  bool sorted;                                 // entries() already in byte order
};

struct PairOps {
  void* (*first)(void*);
  void* (*second)(void*);
};

enum class Rule : std::uint8_t { Required, Default, OptionalNone };

// One field of a record. Plain data, so that a record's table costs little
// to compile; a default value is owned by the RecordDesc that holds the field.
struct FieldDesc {
  std::string_view key;  // a string literal
  TypeRef type = nullptr;
  void* (*member)(void*) = nullptr;
  Rule rule = Rule::Required;
  bool omit_when_empty = false;
  const void* default_value = nullptr;                // Rule::Default
  void (*assign)(void*, const void*) = nullptr;       // copies default_value into the member
  void (*destroy)(const void*) = nullptr;             // frees default_value
  const std::type_info* owner = nullptr;
};

struct RecordDesc {
  RecordDesc() = default;
  RecordDesc(const RecordDesc&) = delete;
  RecordDesc& operator=(const RecordDesc&) = delete;
  ~RecordDesc();
  std::string name;
  std::vector<FieldDesc> fields;
};

struct Alt {
  Alt(const char* alt_name) : name(alt_name) {}  // NOLINT: a bare name is the usual case
  Alt(const char* alt_name, TypeRef payload_kind) : name(alt_name), payload(payload_kind) {}
  std::string name;
  TypeRef payload = nullptr;  // filled from the alternative's type unless given
};

struct EnumDesc {
  std::string name;
  std::vector<Alt> alts;                        // payload null for a unit variant
  std::size_t (*index)(const void*);
  const void* (*payload)(const void*);          // the active variant's value, or null
  void* (*emplace)(void*, std::size_t);         // selects a variant; returns its value or null
};

struct TypeDesc {
  Kind kind{};
  std::string expected;  // the kind's text in messages: "u8", "a sequence", "struct X" ...
  TypeRef inner = nullptr;   // Optional, List, Fixed, Map value, Pair first
  TypeRef inner2 = nullptr;  // Pair second
  std::size_t count = 0;     // Fixed: number of elements
  std::size_t stride = 0;    // Fixed: bytes from one element to the next
  bool (*is_empty)(const void*) = nullptr;
  const OptionalOps* optional = nullptr;
  const ListOps* list = nullptr;
  const MapOps* map = nullptr;
  const PairOps* pair = nullptr;
  std::shared_ptr<const RecordDesc> record;
  std::shared_ptr<const EnumDesc> enumeration;
};

// The index kind: a u64 that messages call "usize".
const TypeDesc& usize();

namespace detail {

TypeDesc make_leaf(Kind kind);
TypeDesc make_optional(TypeRef inner, const OptionalOps* ops, bool (*is_empty)(const void*));
TypeDesc make_list(TypeRef inner, const ListOps* ops, bool (*is_empty)(const void*));
TypeDesc make_fixed(TypeRef inner, std::size_t count, std::size_t stride, std::string expected);
TypeDesc make_pair(TypeRef first, TypeRef second, const PairOps* ops);
TypeDesc make_map(TypeRef inner, const MapOps* ops, bool (*is_empty)(const void*));
TypeDesc make_record(const char* name, std::initializer_list<FieldDesc> fields, const std::type_info& owner);
TypeDesc make_enum(const char* name, std::initializer_list<Alt> alts, std::size_t (*index)(const void*),
                   const void* (*payload)(const void*), void* (*emplace)(void*, std::size_t),
                   const TypeRef* payload_types, std::size_t count);

// Every type without a built-in descriptor is found through json_type(Tag<T>).
template <class T>
struct Describe {
  static const TypeDesc& get() { return json_type(Tag<T>{}); }
};

}  // namespace detail

template <class T>
const TypeDesc& type_of() {
  return detail::Describe<T>::get();
}

template <> const TypeDesc& type_of<bool>();
template <> const TypeDesc& type_of<std::uint8_t>();
template <> const TypeDesc& type_of<std::uint16_t>();
template <> const TypeDesc& type_of<std::uint32_t>();
template <> const TypeDesc& type_of<std::uint64_t>();
template <> const TypeDesc& type_of<float>();
template <> const TypeDesc& type_of<double>();
template <> const TypeDesc& type_of<std::string>();
template <> const TypeDesc& type_of<std::filesystem::path>();
template <> const TypeDesc& type_of<glm::vec3>();

namespace detail {

template <class X>
struct Describe<std::optional<X>> {
  using O = std::optional<X>;
  static constexpr OptionalOps ops = {
      [](const void* v) { return static_cast<const O*>(v)->has_value(); },
      [](const void* v) -> const void* { return &**static_cast<const O*>(v); },
      [](void* v) -> void* { return &static_cast<O*>(v)->emplace(); },
      [](void* v) { static_cast<O*>(v)->reset(); },
  };
  static bool empty(const void* v) { return !static_cast<const O*>(v)->has_value(); }
  static const TypeDesc& get() {
    static const TypeDesc desc = make_optional(&type_of<X>, &ops, &empty);
    return desc;
  }
};

template <class X>
struct Describe<std::vector<X>> {
  static_assert(!std::is_same_v<X, bool>, "std::vector<bool> has no addressable elements: use std::vector<std::uint8_t>");
  using L = std::vector<X>;
  static constexpr ListOps ops = {
      [](const void* v) { return static_cast<const L*>(v)->size(); },
      [](const void* v, std::size_t i) -> const void* { return &(*static_cast<const L*>(v))[i]; },
      [](void* v) { static_cast<L*>(v)->clear(); },
      [](void* v) -> void* { return &static_cast<L*>(v)->emplace_back(); },
  };
  static bool empty(const void* v) { return static_cast<const L*>(v)->empty(); }
  static const TypeDesc& get() {
    static const TypeDesc desc = make_list(&type_of<X>, &ops, &empty);
    return desc;
  }
};

template <class X, std::size_t N>
struct Describe<std::array<X, N>> {
  static_assert(N > 0);
  static const TypeDesc& get() {
    static const TypeDesc desc = make_fixed(&type_of<X>, N, sizeof(X), "an array of length " + std::to_string(N));
    return desc;
  }
};

template <class A, class B>
struct Describe<std::pair<A, B>> {
  using P = std::pair<A, B>;
  static constexpr PairOps ops = {
      [](void* v) -> void* { return &static_cast<P*>(v)->first; },
      [](void* v) -> void* { return &static_cast<P*>(v)->second; },
  };
  static const TypeDesc& get() {
    static const TypeDesc desc = make_pair(&type_of<A>, &type_of<B>, &ops);
    return desc;
  }
};

template <class M, bool Sorted>
struct MapGlue {
  using X = typename M::mapped_type;
  static constexpr MapOps ops = {
      [](const void* v) { return static_cast<const M*>(v)->size(); },
      [](const void* v, std::vector<MapEntry>& out) {
        for (const auto& [key, value] : *static_cast<const M*>(v)) out.push_back({key, &value});
      },
      [](void* v) { static_cast<M*>(v)->clear(); },
      [](void* v, std::string_view key) -> void* {
        X& slot = (*static_cast<M*>(v))[std::string(key)];
        slot = X{};
        return &slot;
      },
      Sorted,
  };
  static bool empty(const void* v) { return static_cast<const M*>(v)->empty(); }
  static const TypeDesc& get() {
    static const TypeDesc desc = make_map(&type_of<X>, &ops, &empty);
    return desc;
  }
};

// std::less<std::string> orders by unsigned bytes, so a std::map is already
// in the written order.
template <class X>
struct Describe<std::map<std::string, X>> : MapGlue<std::map<std::string, X>, true> {};
template <class X>
struct Describe<std::unordered_map<std::string, X>> : MapGlue<std::unordered_map<std::string, X>, false> {};

template <auto M>
struct MemberTraits;
template <class C, class V, V C::*M>
struct MemberTraits<M> {
  using Class = C;
  using Value = V;
};

template <auto M>
void* member_of(void* object) {
  using Class = typename MemberTraits<M>::Class;
  return &(static_cast<Class*>(object)->*M);
}

template <class V>
void assign_value(void* dst, const void* src) {
  *static_cast<V*>(dst) = *static_cast<const V*>(src);
}

template <class V>
void destroy_value(const void* value) {
  delete static_cast<const V*>(value);
}

template <auto M>
FieldDesc field_base(const char* key, Rule rule) {
  using Traits = MemberTraits<M>;
  FieldDesc f;
  f.key = key;
  f.type = &type_of<typename Traits::Value>;
  f.member = &member_of<M>;
  f.rule = rule;
  f.owner = &typeid(typename Traits::Class);
  return f;
}

template <class V>
struct IsOptional : std::false_type {};
template <class X>
struct IsOptional<std::optional<X>> : std::true_type {};

template <class A>
constexpr TypeRef payload_ref() {
  if constexpr (std::is_empty_v<A>) {
    return nullptr;
  } else {
    return &type_of<A>;
  }
}

template <class V, std::size_t... I>
constexpr auto variant_payloads(std::index_sequence<I...>) {
  return std::array<TypeRef, sizeof...(I)>{payload_ref<std::variant_alternative_t<I, V>>()...};
}

template <class V, std::size_t I>
void* variant_emplace_at(void* v) {
  auto& value = static_cast<V*>(v)->template emplace<I>();
  if constexpr (std::is_empty_v<std::variant_alternative_t<I, V>>) {
    return nullptr;
  } else {
    return &value;
  }
}

template <class V, std::size_t I>
const void* variant_payload_at(const void* v) {
  if constexpr (std::is_empty_v<std::variant_alternative_t<I, V>>) {
    return nullptr;
  } else {
    return std::get_if<I>(static_cast<const V*>(v));
  }
}

template <class V, std::size_t... I>
constexpr auto variant_emplacers(std::index_sequence<I...>) {
  return std::array<void* (*)(void*), sizeof...(I)>{&variant_emplace_at<V, I>...};
}

template <class V, std::size_t... I>
constexpr auto variant_getters(std::index_sequence<I...>) {
  return std::array<const void* (*)(const void*), sizeof...(I)>{&variant_payload_at<V, I>...};
}

template <class V>
struct VariantGlue {
  static constexpr std::size_t count = std::variant_size_v<V>;
  static std::size_t index(const void* v) { return static_cast<const V*>(v)->index(); }
  static const void* payload(const void* v) {
    static constexpr auto table = variant_getters<V>(std::make_index_sequence<count>{});
    return table[index(v)](v);
  }
  static void* emplace(void* v, std::size_t i) {
    static constexpr auto table = variant_emplacers<V>(std::make_index_sequence<count>{});
    return table[i](v);
  }
};

template <class E>
struct EnumGlue {
  using U = std::underlying_type_t<E>;
  static std::size_t index(const void* v) { return static_cast<std::size_t>(static_cast<U>(*static_cast<const E*>(v))); }
  static const void* payload(const void*) { return nullptr; }
  static void* emplace(void* v, std::size_t i) {
    *static_cast<E*>(v) = static_cast<E>(static_cast<U>(i));
    return nullptr;
  }
};

}  // namespace detail

// ---- field rules ----

template <auto M>
FieldDesc required(const char* key) {
  return detail::field_base<M>(key, Rule::Required);
}

// The value is taken as the member's own type, so a braced list works:
// with_default<&Screen::size>("size", {1.0f, 0.5f}).
template <auto M>
FieldDesc with_default(const char* key, const typename detail::MemberTraits<M>::Value& value) {
  using V = typename detail::MemberTraits<M>::Value;
  FieldDesc f = detail::field_base<M>(key, Rule::Default);
  f.default_value = new const V(value);
  f.assign = &detail::assign_value<V>;
  f.destroy = &detail::destroy_value<V>;
  return f;
}

template <auto M>
FieldDesc with_default(const char* key) {
  return with_default<M>(key, typename detail::MemberTraits<M>::Value{});
}

template <auto M>
FieldDesc optional_none(const char* key) {
  static_assert(detail::IsOptional<typename detail::MemberTraits<M>::Value>::value,
                "optional_none needs a std::optional member");
  return detail::field_base<M>(key, Rule::OptionalNone);
}

template <auto M>
FieldDesc omit_if_empty(const char* key, const typename detail::MemberTraits<M>::Value& value) {
  FieldDesc f = with_default<M>(key, value);
  f.omit_when_empty = true;
  return f;
}

template <auto M>
FieldDesc omit_if_empty(const char* key) {
  FieldDesc f = with_default<M>(key);
  f.omit_when_empty = true;
  return f;
}

// ---- type builders ----

template <class T>
TypeDesc record(const char* name, std::initializer_list<FieldDesc> fields) {
  static_assert(std::is_default_constructible_v<T>, "a record must be default-constructible");
  return detail::make_record(name, fields, typeid(T));
}

template <class E>
TypeDesc enumeration(const char* name, std::initializer_list<Alt> names) {
  static_assert(std::is_enum_v<E>);
  using G = detail::EnumGlue<E>;
  return detail::make_enum(name, names, &G::index, &G::payload, &G::emplace, nullptr, 0);
}

template <class V>
TypeDesc variants(const char* name, std::initializer_list<Alt> names) {
  using G = detail::VariantGlue<V>;
  static constexpr auto payloads = detail::variant_payloads<V>(std::make_index_sequence<G::count>{});
  return detail::make_enum(name, names, &G::index, &G::payload, &G::emplace, payloads.data(), payloads.size());
}

}  // namespace tarnis::json
