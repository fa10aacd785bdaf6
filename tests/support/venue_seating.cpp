/*
 * Lays out a seated venue along +y from the screen: barrier pen, chair rows, then grandstand.
 * seating_plan() turns the chair count into positions and generate_seating_venue() builds from
 * that same plan, so a caller can get the positions without making a model. Chairs, stand and
 * barrier sections are definitions placed under the root; the floor is a face of the root itself.
 */
#include "support/venue_seating.hpp"

#include <cmath>
#include <vector>

#include "scene/sample_stage.hpp"

namespace tarnis::test {

namespace {

constexpr std::uint32_t kPerRow = 160;
constexpr double kAcross = 0.6;
constexpr double kRowPitch = 0.95;

glm::dmat4 at(double x, double y, double z) {
  glm::dmat4 m(1.0);
  m[3] = glm::dvec4(x, y, z, 1.0);
  return m;
}

// A plastic chair facing −y (toward the screen) with its feet at the origin:
// seat, back and four legs, 72 triangles; 0.5 × 0.56 × 0.9 m.
skp::SkpDefinition chair(scene::StageModelBuilder& b) {
  skp::SkpDefinition d = b.start_definition("Ghế nhựa");
  b.add_box(d, {-0.25, -0.25, 0.42}, {0.25, 0.25, 0.47});
  b.add_box(d, {-0.25, 0.25, 0.42}, {0.25, 0.31, 0.9});
  for (const double x : {-0.23, 0.19}) {
    for (const double y : {-0.23, 0.19}) b.add_box(d, {x, y, 0.0}, {x + 0.04, y + 0.04, 0.42});
  }
  return d;
}

}  // namespace

SeatingPlan seating_plan(const SeatingSpec& spec) {
  SeatingPlan p;
  // Rounds up so that a part-filled row counts: 640 chairs make 4 rows, the last at y = 22.85, and
  // the stand starts at 25.85.
  const std::uint32_t rows = (spec.chairs + kPerRow - 1) / kPerRow;
  // rows is unsigned, so rows − 1 would wrap at zero; without chairs the last row falls on the
  // first.
  p.last_row = p.first_row + kRowPitch * (rows == 0 ? 0 : rows - 1);
  p.stand_front = p.last_row + 3.0;
  return p;
}

Venue generate_seating_venue(const SeatingSpec& spec) {
  const SeatingPlan plan = seating_plan(spec);
  scene::StageModelBuilder b;
  const std::uint32_t concrete = b.add_material("Be tong", 0x808080);
  const std::uint32_t plastic = b.add_material("Nhua do", 0x2020C0);
  const std::uint32_t steel = b.add_material("Rao thep", 0xA29C96);
  b.add_tag("Untagged");

  skp::SkpDefinition root = b.start_definition(skp::kRootDefinitionName);
  root.id = 0;

  const double depth = plan.tread * spec.tiers;
  const double half = spec.stand_width / 2.0;
  const double far = plan.stand_front + depth + 10.0;
  const double wide = std::max(70.0, half + 10.0);
  b.set_material(concrete);
  b.add_face(root, {{-wide, -10, 0}, {wide, -10, 0}, {wide, far, 0}, {-wide, far, 0}});

  // Grandstand: one tread and one riser per tier, and the back wall.
  skp::SkpDefinition stand = b.start_definition("KHÁN ĐÀI B");
  for (std::uint32_t k = 0; k < spec.tiers; ++k) {
    const double y0 = plan.stand_front + plan.tread * k;
    const double z0 = plan.riser * k;
    const double z1 = z0 + plan.riser;
    // The corner order makes risers face the screen and treads face up; the back wall below faces
    // away from the screen.
    b.add_face(stand, {{-half, y0, z0}, {half, y0, z0}, {half, y0, z1}, {-half, y0, z1}});
    b.add_face(stand, {{-half, y0, z1}, {half, y0, z1}, {half, y0 + plan.tread, z1}, {-half, y0 + plan.tread, z1}});
  }
  // Without tiers this wall would be a face of zero height.
  if (spec.tiers > 0) {
    const double y = plan.stand_front + depth;
    const double top = plan.riser * spec.tiers;
    b.add_face(stand, {{-half, y, 0}, {-half, y, top}, {half, y, top}, {half, y, 0}});
  }
  const std::uint32_t d_stand = b.add_definition(std::move(stand));
  // The stand's corners are already world positions, so its placement moves nothing.
  b.add_instance(root, d_stand, "", at(0, 0, 0));

  b.set_material(plastic);
  const std::uint32_t d_chair = b.add_definition(chair(b));
  for (std::uint32_t i = 0; i < spec.chairs; ++i) {
    const std::uint32_t row = i / kPerRow;
    const std::uint32_t seat = i % kPerRow;
    // Centres a full row on x = 0, with seats 0 and 159 at −47.7 and 47.7. A part-filled last row
    // also starts at −47.7, so it is not centred.
    const double x = (static_cast<double>(seat) - (kPerRow - 1) / 2.0) * kAcross;
    b.add_instance(root, d_chair, "", at(x, plan.first_row + kRowPitch * row, 0));
  }

  if (spec.barrier_pen) {
    b.set_material(steel);
    skp::SkpDefinition section = b.start_definition("Barrier Mojo");
    b.add_box(section, {-0.6, -0.03, 0}, {0.6, 0.03, 1.1});
    const std::uint32_t d_section = b.add_definition(std::move(section));
    auto line = [&](glm::dvec2 p, glm::dvec2 q) {
      const double length = glm::length(q - p);
      // Rounding up leaves no gaps: a 10 m side takes 9 sections about 1.11 m apart, which overlap
      // slightly, and a 24 m side takes 20 set edge to edge.
      const int n = static_cast<int>(std::ceil(length / 1.2));
      // p and q must differ, as this divides by their distance.
      const glm::dvec2 dir = (q - p) / length;
      for (int i = 0; i < n; ++i) {
        const double s = (i + 0.5) * length / n;
        glm::dmat4 m(1.0);
        m[0] = {dir.x, dir.y, 0, 0};
        m[1] = {-dir.y, dir.x, 0, 0};
        m[3] = {p.x + dir.x * s, p.y + dir.y * s, 0, 1};
        b.add_instance(root, d_section, "", m);
      }
    };
    line({-12, 6}, {12, 6});
    line({12, 6}, {12, 16});
    line({12, 16}, {-12, 16});
    line({-12, 16}, {-12, 6});
  }

  Venue venue;
  venue.model = b.finish(std::move(root));
  return venue;
}

}  // namespace tarnis::test
