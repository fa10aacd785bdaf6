#pragma once
// Scenes and grids made by hand for the occlusion tests, and the lines the
// module logs.

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <glm/common.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "occlusion/grid.hpp"
#include "scene/scene.hpp"
#include "util/log.hpp"

namespace tarnis::occlusion::testing {

struct Tri {
  glm::vec3 a{0.0F};
  glm::vec3 b{0.0F};
  glm::vec3 c{0.0F};
};

// Two triangles: the rectangle p, p + u, p + u + v, p + v.
inline std::vector<Tri> quad(glm::vec3 p, glm::vec3 u, glm::vec3 v) {
  return {{p, p + u, p + u + v}, {p, p + u + v, p + v}};
}

// A scene of placements, each with its own mesh, and screen surfaces.
class SceneMaker {
 public:
  // A placement of `tris` (definition frame; `world` takes it to metres).
  void place(const std::vector<Tri>& tris, scene::ObjectPath path, const glm::mat4& world = glm::mat4(1.0F)) {
    scene::SceneMesh mesh;
    for (const Tri& t : tris) {
      for (const glm::vec3& p : {t.a, t.b, t.c}) {
        mesh.indices.push_back(static_cast<std::uint32_t>(mesh.vertices.size()));
        mesh.vertices.push_back(scene::SceneVertex{p, {0, 0, 1}, {0, 0}});
      }
    }
    scene.meshes.push_back(std::move(mesh));
    scene.paths.push_back(std::move(path));
    scene::MeshInstance inst;
    inst.world = world;
    inst.mesh = static_cast<std::uint32_t>(scene.meshes.size() - 1);
    inst.path = static_cast<std::uint32_t>(scene.paths.size() - 1);
    scene.instances.push_back(inst);
  }
  // A screen surface of `tris`, world metres.
  void screen(const std::vector<Tri>& tris) {
    scene::ScreenSurface s;
    for (const Tri& t : tris) {
      for (const glm::vec3& p : {t.a, t.b, t.c}) {
        s.indices.push_back(static_cast<std::uint32_t>(s.vertices.size()));
        s.vertices.push_back(scene::ScreenVertex{p, {0, -1, 0}, {0, 0}, 0, 1});
      }
    }
    scene.screens.push_back(std::move(s));
  }

  scene::Scene scene;
};

// Triangles with corners in [lo, hi], legs of up to `size` metres.
inline std::vector<Tri> random_triangles(std::uint32_t seed, std::size_t count, glm::vec3 lo, glm::vec3 hi,
                                         float size) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> unit(0.0F, 1.0F);
  std::uniform_real_distribution<float> leg(-size, size);
  std::vector<Tri> out;
  for (std::size_t i = 0; i < count; ++i) {
    const glm::vec3 a = lo + (hi - lo) * glm::vec3(unit(rng), unit(rng), unit(rng));
    const auto near = [&] { return glm::clamp(a + glm::vec3(leg(rng), leg(rng), leg(rng)), lo, hi); };
    out.push_back({a, near(), near()});
  }
  return out;
}

// Lines logged on "tarnis::occlusion" while it lives.
class OcclusionLog {
 public:
  OcclusionLog()
      : log_(util::logger("tarnis::occlusion")), sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16)) {
    log_->sinks().push_back(sink_);
  }
  ~OcclusionLog() { log_->sinks().pop_back(); }
  OcclusionLog(const OcclusionLog&) = delete;
  OcclusionLog& operator=(const OcclusionLog&) = delete;
  std::vector<std::string> lines() const { return sink_->last_formatted(); }

 private:
  std::shared_ptr<spdlog::logger> log_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

// Every cell of a grid, x fastest.
inline std::vector<bool> cells(const OcclusionGrid& g) {
  std::vector<bool> out;
  out.reserve(g.cell_count());
  for (std::uint32_t z = 0; z < g.nz(); ++z)
    for (std::uint32_t y = 0; y < g.ny(); ++y)
      for (std::uint32_t x = 0; x < g.nx(); ++x) out.push_back(g.cell_solid(x, y, z));
  return out;
}

}  // namespace tarnis::occlusion::testing
