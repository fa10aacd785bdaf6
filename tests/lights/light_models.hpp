#pragma once
// Small stage models for the light tests, built in memory. Positions and
// sizes in metres; definitions are finished before they are placed, so build
// the inside of a component first.

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <spdlog/sinks/ringbuffer_sink.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scene/sample_stage.hpp"
#include "skp/model.hpp"
#include "util/log.hpp"

namespace tarnis::test {

class LightModel {
 public:
  scene::StageModelBuilder builder;
  skp::SkpDefinition root = builder.start_definition(skp::kRootDefinitionName);

  // A new definition named `name`.
  skp::SkpDefinition start(const std::string& name) { return builder.start_definition(name); }
  // A definition holding one box of `size` centred on its origin.
  std::uint32_t box(const std::string& name, const glm::dvec3& size) {
    skp::SkpDefinition def = start(name);
    builder.add_box(def, -size / 2.0, size / 2.0);
    return add(std::move(def));
  }
  std::uint32_t add(skp::SkpDefinition def) { return builder.add_definition(std::move(def)); }

  // Places `definition` in `parent` with `transform` (translation in metres).
  skp::SkpInstance& place(skp::SkpDefinition& parent, std::uint32_t definition, const glm::dmat4& transform,
                          std::optional<std::uint32_t> tag = std::nullopt) {
    builder.set_tag(tag);
    builder.add_instance(parent, definition, "", transform);
    builder.set_tag(std::nullopt);
    return parent.instances.back();
  }
  skp::SkpInstance& place(skp::SkpDefinition& parent, std::uint32_t definition, const glm::dvec3& at = {},
                          std::optional<std::uint32_t> tag = std::nullopt) {
    return place(parent, definition, glm::translate(glm::dmat4(1.0), at), tag);
  }

  skp::SkpModel finish() {
    root.id = 0;
    return builder.finish(std::move(root));
  }
};

// Warnings of the lights logger while it lives.
class LightsLog {
 public:
  LightsLog()
      : log_(util::logger("tarnis::lights")), sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16)) {
    log_->sinks().push_back(sink_);
  }
  ~LightsLog() { log_->sinks().pop_back(); }
  LightsLog(const LightsLog&) = delete;
  LightsLog& operator=(const LightsLog&) = delete;

  std::vector<std::string> lines() const { return sink_->last_formatted(); }
  bool has(const std::string& part) const {
    for (const std::string& line : lines()) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }

 private:
  std::shared_ptr<spdlog::logger> log_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

}  // namespace tarnis::test
