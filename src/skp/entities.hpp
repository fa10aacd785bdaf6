#pragma once
// Reading one entity list (the geometry and placed children of a definition).
// Vertex and edge references are resolved here, within the list; material,
// tag and definition references stay file identifiers until the whole model
// has been read.

#include <atomic>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include <glm/mat4x4.hpp>

#include "skp/model.hpp"
#include "skp/tlv.hpp"

namespace tarnis::skp {

// Model-wide references of a face as file identifiers, parallel to
// SkpDefinition::faces; kept only for a list read without ModelIds.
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
  std::vector<FaceRefs> face_refs;  // empty when the faces were resolved as read
  std::vector<InstanceDraft> instances;
};

// The model's materials and tags by file identifier (a repeated identifier
// takes the later index). Materials and tags are read before the
// definitions, so faces take their indices as they are read: a large model
// never holds its faces' identifiers beside them.
struct ModelIds {
  std::unordered_map<std::uint64_t, std::uint32_t> materials;
  std::unordered_map<std::uint64_t, std::uint32_t> tags;

  static std::optional<std::uint32_t> find(const std::unordered_map<std::uint64_t, std::uint32_t>& map,
                                           const std::optional<std::uint64_t>& id) {
    if (!id) return std::nullopt;
    const auto it = map.find(*id);
    return it == map.end() ? std::nullopt : std::optional(it->second);
  }
};

// The memory a load may spend on entities, shared by the threads reading
// definitions. The file's ratio check bounds only the inflated record tree,
// and minimal records (a 13-byte instance becomes a 250-byte one) would let
// a small file ask for many gigabytes; every definition, instance, face,
// loop, edge and vertex is charged its in-memory size here before it is
// kept, and once the limit is passed the readers stop and the load fails.
class LoadBudget {
 public:
  // Bytes of entities allowed per byte of inflated record tree. With the
  // slack of growing lists a model stays within about twice that many bytes
  // per byte of record tree, plus its decoded textures.
  static constexpr std::uint64_t kBytesPerRecordByte = 4;
  // Allowed whatever the tree's size, so that tiny models never hit it.
  static constexpr std::uint64_t kFloorBytes = std::uint64_t{1} << 20;

  explicit LoadBudget(std::uint64_t limit_bytes) : limit_(limit_bytes) {}
  // The budget of a record tree of `record_tree_bytes` inflated bytes.
  static LoadBudget for_record_tree(std::uint64_t record_tree_bytes);

  // Adds `bytes`; false once the total is past the limit (and ever after).
  bool charge(std::uint64_t bytes);
  // A raised stop flag reads as a spent budget, so every reader that looks
  // at the budget between entities also stops there.
  bool exceeded() const { return exceeded_.load(std::memory_order_relaxed) || stop_requested(); }
  std::uint64_t limit() const { return limit_; }

  // The flag that ends the read early (the caller's, alive for the read).
  void stop_on(const std::atomic<bool>* flag) { stop_ = flag; }
  bool stop_requested() const { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> used_{0};
  std::atomic<bool> exceeded_{false};
  const std::atomic<bool>* stop_ = nullptr;
  std::uint64_t limit_;
};

// What a kept entity is charged: its own size plus what holds it while the
// model is assembled.
inline constexpr std::uint64_t kVertexCost = sizeof(glm::dvec3) + 16;  // + identifier map slot
inline constexpr std::uint64_t kEdgeCost = sizeof(SkpEdge) + 16;
inline constexpr std::uint64_t kFaceCost = sizeof(SkpFace) + sizeof(FaceRefs);
inline constexpr std::uint64_t kLoopCost = sizeof(SkpLoop) + 16;  // + heap block header
inline constexpr std::uint64_t kLoopUseCost = sizeof(SkpLoopUse);
inline constexpr std::uint64_t kInstanceCost = sizeof(SkpInstance) + sizeof(InstanceDraft);
inline constexpr std::uint64_t kDefinitionCost = sizeof(DefinitionDraft) + sizeof(SkpDefinition) + 96;

// Appends the vertices, edges, faces and instances of an entity list payload
// to `draft`, charging them to `budget` when one is given. Faces take their
// material and tag indices from `ids` when given, else their identifiers go
// to `draft.face_refs`. Never fails: past the budget it stops early and
// leaves the verdict to the budget.
void read_entity_list(tlv::Bytes payload, DefinitionDraft& draft, LoadBudget* budget = nullptr,
                      const ModelIds* ids = nullptr);

// The transform of an instance from its thirteen stored numbers. By default
// r0..r8 are the rows of the 3 x 3 part, r9..r11 the translation and the
// weight is 1 / r12; with `stored_order` all thirteen are kept column by
// column in stored order with r12 as the weight.
glm::dmat4 instance_transform(const double (&r)[13], bool stored_order);

// Whether the debug switch TN_XF_ROWS is set (to any valid Unicode value).
bool transform_rows_switch();

}  // namespace tarnis::skp
