/*
 * Answers two questions about a model: whether a tag ends up hidden through its folders, and
 * whether two models or textures hold equal content. Both comparisons try shared handles first, so
 * copies that share data skip the deep compare.
 */
#include "skp/model.hpp"

#include <algorithm>

namespace tarnis::skp {

bool SkpMaterialTexture::operator==(const SkpMaterialTexture& o) const {
  if (path != o.path || scale != o.scale) return false;
  // Two missing pictures match, one missing does not; past this line both pointers can be
  // dereferenced.
  if (!image || !o.image) return !image && !o.image;
  return image == o.image || *image == *o.image;
}

bool SkpModel::tag_hidden(std::uint32_t tag) const {
  const SkpTag& t = tags[tag];
  if (t.hidden) return true;
  if (!t.folder) return false;
  // Folder identifiers may repeat and even form cycles, so the walk up the
  // tree is bounded.
  constexpr int kMaxLevels = 32;
  std::uint64_t current = *t.folder;
  for (int level = 0; level < kMaxLevels; ++level) {
    auto folder = std::find_if(tag_folders.begin(), tag_folders.end(),
                               [&](const SkpTagFolder& f) { return f.id == current; });
    // An identifier no folder carries leaves the tag visible.
    if (folder == tag_folders.end()) return false;
    if (folder->hidden) return true;
    // Folders store only their children, so the parent is the first folder listing `current`.
    auto parent = std::find_if(tag_folders.begin(), tag_folders.end(), [&](const SkpTagFolder& f) {
      return std::find(f.children.begin(), f.children.end(), current) != f.children.end();
    });
    if (parent == tag_folders.end()) return false;
    current = parent->id;
  }
  return false;
}

bool SkpModel::operator==(const SkpModel& o) const {
  // Load time counts too, so two reads of one file may compare unequal. Equal list sizes let the
  // loop index both.
  if (load_ms != o.load_ms || definition_count != o.definition_count || face_count != o.face_count ||
      edge_count != o.edge_count || vertex_count != o.vertex_count ||
      instance_count != o.instance_count || camera != o.camera || materials != o.materials ||
      tags != o.tags || tag_folders != o.tag_folders || scenes != o.scenes || version != o.version ||
      root != o.root || front_color != o.front_color || back_color != o.back_color ||
      definitions.size() != o.definitions.size()) {
    return false;
  }
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    const auto& a = definitions[i];
    const auto& b = o.definitions[i];
    // Also accepts two null handles.
    if (a == b) continue;
    if (!a || !b || !(*a == *b)) return false;
  }
  return true;
}

}  // namespace tarnis::skp
