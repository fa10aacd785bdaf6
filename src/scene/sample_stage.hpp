#pragma once
// The stage model the program carries with it, built in code: a concert
// stage with its LED walls, truss, lights, speakers and barrier, so that the
// program can be shown and tried without a SketchUp file.

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "skp/model.hpp"

namespace tarnis::scene {

// The model path that opens the sample stage instead of a file; compared
// byte for byte.
inline constexpr std::string_view kSampleStagePath = "Sân khấu mẫu (Velmora Stage).skp";

// Builds a stage model piece by piece. Positions are taken in metres and
// stored in inches; every face gets its own vertices and edges. Every object
// made takes the next identifier of one counter.
class StageModelBuilder {
 public:
  StageModelBuilder();

  // The sample stage; the same model on every call.
  static skp::SkpModel demo_stage();

  std::uint32_t add_material(const std::string& name, std::uint32_t bgr);
  std::uint32_t add_tag(const std::string& name);
  // A new definition under construction, with the next identifier.
  skp::SkpDefinition start_definition(const std::string& name);
  void add_face(skp::SkpDefinition& def, const std::vector<glm::dvec3>& points, bool soft = false);
  void add_box(skp::SkpDefinition& def, const glm::dvec3& min, const glm::dvec3& max);
  void add_cylinder(skp::SkpDefinition& def, const glm::dvec2& centre, double radius, double z0, double z1,
                    std::uint64_t segments);
  // The caps of a cylinder: facing down (points in reverse order) and up.
  static std::vector<glm::dvec3> cap_points_rev(const glm::dvec2& centre, double radius, double z,
                                                std::uint64_t segments);
  static std::vector<glm::dvec3> cap_points(const glm::dvec2& centre, double radius, double z, std::uint64_t segments);
  // `transform`: column-major; its 3 x 3 part is kept, its translation is in
  // metres.
  void add_instance(skp::SkpDefinition& parent, std::uint32_t definition, const std::string& name,
                    const glm::dmat4& transform);
  std::uint32_t add_definition(skp::SkpDefinition def);
  // A light body hanging below its origin: top plate, two arms and a head.
  std::uint32_t add_fixture_body(const std::string& name, double radius, double width, double depth);

  void set_material(std::optional<std::uint32_t> material) { material_ = material; }
  void set_tag(std::optional<std::uint32_t> tag) { tag_ = tag; }

  // The model with its counts filled in; the builder is spent.
  skp::SkpModel finish(skp::SkpDefinition root);

 private:
  std::uint64_t next_id() { return ++counter_; }

  skp::SkpModel model_;
  std::optional<std::uint32_t> material_;
  std::optional<std::uint32_t> tag_;
  std::uint64_t counter_ = 1000;
};

}  // namespace tarnis::scene
