#pragma once
// Reading one entity list (the geometry and placed children of a definition).
// Vertex and edge references are resolved here, within the list; material,
// tag and definition references stay file identifiers until the whole model
// has been read.

#include <cstdint>
#include <optional>
#include <vector>

#include <glm/mat4x4.hpp>

#include "skp/model.hpp"
#include "skp/tlv.hpp"

namespace tarnis::skp {

// Model-wide references of a face, parallel to SkpDefinition::faces.
struct FaceRefs {
  std::optional<std::uint64_t> front_material;
  std::optional<std::uint64_t> back_material;
  std::optional<std::uint64_t> tag;
};

// An instance as read, before its references are resolved.
struct InstanceDraft {
  SkpInstance instance;  // material, tag and definition fields not yet set
  std::optional<std::uint64_t> material;
  std::optional<std::uint64_t> tag;
  std::uint64_t definition = 0;
};

// A definition under construction.
struct DefinitionDraft {
  SkpDefinition definition;  // `instances` stays empty until resolution
  std::vector<FaceRefs> face_refs;
  std::vector<InstanceDraft> instances;
};

// Appends the vertices, edges, faces and instances of an entity list payload
// to `draft`. Never fails.
void read_entity_list(tlv::Bytes payload, DefinitionDraft& draft);

// The transform of an instance from its thirteen stored numbers. By default
// r0..r8 are the rows of the 3 x 3 part, r9..r11 the translation and the
// weight is 1 / r12; with `stored_order` all thirteen are kept column by
// column in stored order with r12 as the weight.
glm::dmat4 instance_transform(const double (&r)[13], bool stored_order);

// Whether the debug switch TN_XF_ROWS is set (to any valid Unicode value).
bool transform_rows_switch();

}  // namespace tarnis::skp
