#pragma once
// Small models the edits tests build in code, and what to check them with.

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scene/sample_stage.hpp"
#include "skp/model.hpp"
#include "util/log.hpp"

namespace tarnis::edits::testing {

inline glm::dmat4 at(double x, double y, double z) { return glm::translate(glm::dmat4(1.0), glm::dvec3(x, y, z)); }

// Component C (a face and object O inside) placed three times in the root,
// beside a part placed once; material 0 has a picture.
struct ThreePlacements {
  std::shared_ptr<const skp::SkpModel> model;
  std::uint64_t placement[3] = {};  // ids of the root's instances of C
  std::uint64_t part = 0;           // id of the root's instance of the part
  std::uint64_t object = 0;         // id of O inside C
  std::uint32_t component = 0;      // C's definition index
  std::uint32_t object_definition = 0;

  ThreePlacements() {
    scene::StageModelBuilder b;
    b.add_material("Go", 0x204080);
    b.add_material("Go", 0x000000);  // a second material of the same name
    b.add_material("Thep", 0x808080);
    skp::SkpDefinition o = b.start_definition("O");
    b.add_face(o, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    object_definition = b.add_definition(std::move(o));
    skp::SkpDefinition c = b.start_definition("C");
    b.add_face(c, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}});
    b.add_instance(c, object_definition, "O", at(0.5, 0, 0));
    object = c.instances.back().id;
    component = b.add_definition(std::move(c));
    skp::SkpDefinition p = b.start_definition("Part");
    b.add_face(p, {{0, 0, 0}, {0, 1, 0}, {0, 1, 1}});
    const std::uint32_t part_definition = b.add_definition(std::move(p));
    skp::SkpDefinition root = b.start_definition("Model");
    for (int i = 0; i < 3; ++i) {
      b.add_instance(root, component, "C", at(3.0 * i, 0, 0));
      placement[i] = root.instances.back().id;
    }
    b.add_instance(root, part_definition, "Part", at(0, 5, 0));
    part = root.instances.back().id;
    skp::SkpModel m = b.finish(std::move(root));
    skp::SkpMaterialTexture texture;
    texture.path = "go.png";
    texture.image = std::make_shared<const skp::SkpTexture>();
    m.materials[0].texture = texture;
    m.materials[1].texture = texture;
    model = std::make_shared<const skp::SkpModel>(std::move(m));
  }
};

// The instance a path names in `model`, by identifiers alone; null when it
// names none.
inline const skp::SkpInstance* find_instance(const skp::SkpModel& model, const std::vector<std::uint64_t>& path) {
  std::uint32_t current = model.root;
  const skp::SkpInstance* found = nullptr;
  for (const std::uint64_t id : path) {
    if (current >= model.definitions.size()) return nullptr;
    found = nullptr;
    for (const skp::SkpInstance& inst : model.definitions[current]->instances) {
      if (inst.id == id) {
        found = &inst;
        break;
      }
    }
    if (found == nullptr) return nullptr;
    current = found->definition;
  }
  return found;
}

// The list counts `apply` keeps equal to the lists.
inline void expect_counts_match_lists(const skp::SkpModel& model) {
  std::uint64_t instances = 0;
  for (const auto& def : model.definitions) instances += def->instances.size();
  EXPECT_EQ(model.definition_count, model.definitions.size());
  EXPECT_EQ(model.instance_count, instances);
}

// Lines logged on "tarnis::edits" while it lives.
class EditsLog {
 public:
  EditsLog() : log_(util::logger("tarnis::edits")), sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16)) {
    log_->sinks().push_back(sink_);
  }
  ~EditsLog() { log_->sinks().pop_back(); }
  EditsLog(const EditsLog&) = delete;
  EditsLog& operator=(const EditsLog&) = delete;
  std::vector<std::string> lines() const { return sink_->last_formatted(); }

 private:
  std::shared_ptr<spdlog::logger> log_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

}  // namespace tarnis::edits::testing
