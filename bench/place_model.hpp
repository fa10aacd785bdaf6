#pragma once
// Building large models for benchmarks out of smaller ones.

#include <cstdint>
#include <memory>
#include <string>

#include "skp/model.hpp"

namespace tarnis::bench {

// `other`'s definitions (its root among them) join `base`, with `other`'s
// root placed once under `base`'s root. Its faces and placements lose their
// tags (`base`'s tag list stays as it is); materials are appended.
skp::SkpModel place_model(const skp::SkpModel& base, const skp::SkpModel& other, const std::string& name,
                          std::uint64_t id) {
  skp::SkpModel m = base;
  const auto mat0 = static_cast<std::uint32_t>(m.materials.size());
  m.materials.insert(m.materials.end(), other.materials.begin(), other.materials.end());
  const auto def0 = static_cast<std::uint32_t>(m.definitions.size());
  for (std::size_t i = 0; i < other.definitions.size(); ++i) {
    skp::SkpDefinition d = *other.definitions[i];
    for (auto& f : d.faces) {
      if (f.front_material) *f.front_material += mat0;
      if (f.back_material) *f.back_material += mat0;
      f.tag.reset();
    }
    for (auto& inst : d.instances) {
      inst.definition += def0;
      if (inst.material) *inst.material += mat0;
      inst.tag.reset();
    }
    if (i == other.root) {
      d.name = name;
      d.id = id;
    }
    m.definitions.push_back(std::make_shared<const skp::SkpDefinition>(std::move(d)));
  }
  skp::SkpDefinition root = m.root_definition();
  skp::SkpInstance placed;
  placed.name = name;
  placed.id = id + 1;
  placed.definition = def0 + other.root;
  root.instances.push_back(placed);
  m.definitions[m.root] = std::make_shared<const skp::SkpDefinition>(std::move(root));
  m.definition_count = m.definitions.size();
  m.face_count += other.face_count;
  m.instance_count += other.instance_count + 1;
  return m;
}

}  // namespace tarnis::bench
