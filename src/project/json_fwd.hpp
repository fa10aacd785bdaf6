#pragma once
// The little a record's header needs to take part in the document encoding:
// it declares, beside the record or enumeration,
//
//   const json::TypeDesc& json_type(json::Tag<MyRecord>);
//
// and defines it in its .cpp with the descriptor table (see json_desc.hpp).

namespace tarnis::json {

struct TypeDesc;

// Selects a type's descriptor through argument-dependent lookup.
template <class T>
struct Tag {};

}  // namespace tarnis::json
