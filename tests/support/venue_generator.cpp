/*
 * Builds the venue in metres through one StageModelBuilder: hall faces and boxes go straight into
 * the root, while truss sections, fixtures and chairs are definitions placed by transforms. The
 * builder's current material and tag stay in force until changed, so blocks set them before adding
 * geometry. Hang points are noted as fixtures are placed; once the root is finished into the
 * model, each becomes a VenueFixture with its identifier and world box. The model's vertices are
 * in inches, hence the conversion in bounds().
 */
#include "support/venue_generator.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "scene/sample_stage.hpp"

namespace tarnis::test {

namespace {

constexpr double kInch = 0.0254;

// x, y and z are where the local axes end up and t is where the origin goes; glm indexes a matrix
// by column, so each fills one. The axes must stay perpendicular unit vectors, or placed parts
// would be stretched or skewed.
glm::dmat4 columns(const glm::dvec3& x, const glm::dvec3& y, const glm::dvec3& z, const glm::dvec3& t) {
  glm::dmat4 m(1.0);
  m[0] = glm::dvec4(x, 0.0);
  m[1] = glm::dvec4(y, 0.0);
  m[2] = glm::dvec4(z, 0.0);
  m[3] = glm::dvec4(t, 1.0);
  return m;
}

glm::dmat4 at(double x, double y, double z) { return columns({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}); }

// A chair facing +y with its feet at the origin: seat, back, two arm rests
// and four round legs, 224 triangles.
skp::SkpDefinition chair(scene::StageModelBuilder& b) {
  skp::SkpDefinition d = b.start_definition("Chair seat");
  b.add_box(d, {-0.25, -0.25, 0.42}, {0.25, 0.22, 0.47});
  b.add_box(d, {-0.25, -0.31, 0.42}, {0.25, -0.25, 0.9});
  b.add_box(d, {-0.29, -0.25, 0.6}, {-0.25, 0.2, 0.64});
  b.add_box(d, {0.25, -0.25, 0.6}, {0.29, 0.2, 0.64});
  for (const double x : {-0.21, 0.21}) {
    // A 12-sided capped leg has 24 side and 20 cap triangles, so four legs make 176 and the four
    // boxes above add 48.
    for (const double y : {-0.21, 0.18}) b.add_cylinder(d, {x, y}, 0.02, 0.0, 0.42, 12);
  }
  return d;
}

// One metre of box truss along +x: four chords and two end frames.
skp::SkpDefinition truss_section(scene::StageModelBuilder& b) {
  skp::SkpDefinition d = b.start_definition("Truss 40x40 (1m)");
  // The chords are 5 cm square within a 40 cm outline (y −0.2..0.2, z 0..0.4) and exactly 1 m
  // long, so sections placed 1 m apart meet end to end.
  for (const double y : {-0.2, 0.15}) {
    for (const double z : {0.0, 0.35}) b.add_box(d, {0.0, y, z}, {1.0, y + 0.05, z + 0.05});
  }
  for (const double x : {0.0, 0.95}) {
    b.add_box(d, {x, -0.2, 0.05}, {x + 0.05, -0.15, 0.35});
    b.add_box(d, {x, 0.15, 0.05}, {x + 0.05, 0.2, 0.35});
  }
  return d;
}

// The box of a definition's vertices, metres.
void bounds(const skp::SkpModel& model, std::uint32_t def, glm::dvec3& lo, glm::dvec3& hi) {
  // Starts inside out so that the first vertex sets both corners; a definition with no vertices of
  // its own keeps lo above hi. Placements nested in it are not followed.
  lo = glm::dvec3(1e300);
  hi = glm::dvec3(-1e300);
  for (const glm::dvec3& v : model.definitions[def]->vertices) {
    lo = glm::min(lo, v * kInch);
    hi = glm::max(hi, v * kInch);
  }
}

}  // namespace

Venue generate_venue(const VenueSpec& spec) {
  scene::StageModelBuilder b;
  const std::uint32_t concrete = b.add_material("Be tong", 0x808080);
  const std::uint32_t black = b.add_material("Den mo", 0x100E0E);
  const std::uint32_t alu = b.add_material("Truss nhom", 0xC4BCB8);
  const std::uint32_t fabric = b.add_material("Ni ghe", 0x302080);
  b.add_tag("Untagged");
  const std::uint32_t t_hall = b.add_tag("NHA THI DAU");
  const std::uint32_t t_stage = b.add_tag("SAN KHAU");
  const std::uint32_t t_truss = b.add_tag("TRUSS");
  const std::uint32_t t_seats = b.add_tag("GHE");
  const std::uint32_t t_lights = b.add_tag("DEN");

  skp::SkpDefinition root = b.start_definition(skp::kRootDefinitionName);
  root.id = 0;

  // Hall: floor, walls and roof as single faces.
  b.set_material(concrete);
  b.set_tag(t_hall);
  // In all six faces the corners run counterclockwise as seen from inside, so by the right-hand
  // rule the normals point into the hall.
  b.add_face(root, {{-50, -50, 0}, {50, -50, 0}, {50, 50, 0}, {-50, 50, 0}});
  b.add_face(root, {{-50, -50, 40}, {-50, 50, 40}, {50, 50, 40}, {50, -50, 40}});
  b.add_face(root, {{-50, -50, 0}, {-50, -50, 40}, {50, -50, 40}, {50, -50, 0}});
  b.add_face(root, {{-50, 50, 0}, {50, 50, 0}, {50, 50, 40}, {-50, 50, 40}});
  b.add_face(root, {{-50, -50, 0}, {-50, 50, 0}, {-50, 50, 40}, {-50, -50, 40}});
  b.add_face(root, {{50, -50, 0}, {50, -50, 40}, {50, 50, 40}, {50, 50, 0}});

  // Deck.
  b.set_material(black);
  b.set_tag(t_stage);
  b.add_box(root, {-12, 18, 0}, {12, 32, 1.8});

  // Side tiers: one riser box per row, rising 0.5 m a row.
  const std::uint32_t tier_rows = std::min<std::uint32_t>(spec.tier_rows, 8);
  b.set_material(concrete);
  b.set_tag(t_hall);
  for (std::uint32_t r = 0; r < tier_rows; ++r) {
    // x0 is the tier's inner edge. At the limit of 8 rows the last box ends at 38 + 1.25 × 8 = 48,
    // 2 m short of the wall.
    const double x0 = 38.0 + 1.25 * r;
    const double top = 0.5 * (r + 1);
    b.add_box(root, {x0, -45, 0}, {x0 + 1.25, 13, top});
    b.add_box(root, {-x0 - 1.25, -45, 0}, {-x0, 13, top});
  }

  // Truss: five spans across the deck at 12 m on four towers.
  b.set_material(alu);
  // The section is built untagged; the truss tag is set afterwards, for its placements.
  b.set_tag(std::nullopt);
  const std::uint32_t d_truss = b.add_definition(truss_section(b));
  b.set_tag(t_truss);
  const std::vector<double> span_y{20.0, 23.0, 26.0, 29.0, 32.0};
  for (const double y : span_y) {
    for (int i = 0; i < 30; ++i) b.add_instance(root, d_truss, "Span", at(-15.0 + i, y, 12.0));
  }
  // Stands a section up: its length turns from x to +z and its z to −x, a rotation without
  // mirroring. Twelve stacked sections reach 12 m, the underside of the spans.
  const glm::dmat4 upright = columns({0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 0});
  for (const double x : {-15.7, 15.7}) {
    for (const double y : {20.0, 32.0}) {
      for (int i = 0; i < 12; ++i) {
        glm::dmat4 m = upright;
        m[3] = glm::dvec4(x, y, static_cast<double>(i), 1.0);
        b.add_instance(root, d_truss, "Tower", m);
      }
    }
  }

  // Fixtures hanging under the spans, spread evenly along each.
  b.set_material(black);
  b.set_tag(std::nullopt);
  const std::uint32_t d_wash = b.add_fixture_body("Wash LED 19x15 K15", 0.17, 0.44, 0.30);
  b.set_tag(t_lights);
  // Rounded up, so the fullest span sets the spacing: 200 fixtures give 40 a span, 28 / 39 m
  // apart.
  const std::uint32_t per_span = (spec.fixtures + 4) / 5;
  std::vector<glm::dvec3> hangs;
  for (std::uint32_t f = 0; f < spec.fixtures; ++f) {
    const std::uint32_t span = f % 5;
    const std::uint32_t slot = f / 5;
    // With one fixture per span the divisor would be zero, so it hangs at the middle instead.
    const double x = per_span <= 1 ? 0.0 : -14.0 + 28.0 * slot / (per_span - 1);
    hangs.emplace_back(x, span_y[span], 12.0);
    b.add_instance(root, d_wash, "Wash", at(x, span_y[span], 12.0));
  }
  // Must be taken before the chairs are added, since it counts back from the end of the root's
  // placements.
  const std::size_t first_fixture = root.instances.size() - hangs.size();

  // Chairs: rows on the floor facing the stage, and on the side tiers facing
  // the middle.
  b.set_material(fabric);
  b.set_tag(std::nullopt);
  const std::uint32_t d_chair = b.add_definition(chair(b));
  b.set_tag(t_seats);
  const std::uint32_t floor_rows = std::min<std::uint32_t>(spec.floor_rows, 59);
  // Row 58, the last one allowed, stands at y = 12 − 55.1 = −43.1, still inside the wall at −50.
  for (std::uint32_t r = 0; r < floor_rows; ++r) {
    for (int s = 0; s < 120; ++s) b.add_instance(root, d_chair, "Chair", at(-35.7 + 0.6 * s, 12.0 - 0.95 * r, 0));
  }
  // The chair is modelled facing +y, so the second column is the way it faces once placed.
  const glm::dmat4 face_minus_x = columns({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, 0});
  const glm::dmat4 face_plus_x = columns({0, -1, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0});
  for (std::uint32_t r = 0; r < tier_rows; ++r) {
    // Spacing and height must match the riser boxes above: row 0 stands at x = 38.7, 0.7 m in from
    // its tier's edge, with its feet on the top at 0.5.
    const double x = 38.0 + 1.25 * r + 0.7;
    const double z = 0.5 * (r + 1);
    for (int s = 0; s < 93; ++s) {
      const double y = -44.0 + 0.6 * s;
      glm::dmat4 right = face_minus_x;
      right[3] = glm::dvec4(x, y, z, 1.0);
      glm::dmat4 left = face_plus_x;
      left[3] = glm::dvec4(-x, y, z, 1.0);
      b.add_instance(root, d_chair, "Chair", right);
      b.add_instance(root, d_chair, "Chair", left);
    }
  }

  std::vector<std::uint64_t> fixture_ids;
  // Copied out now because the root is moved away by finish() below.
  for (std::size_t i = 0; i < hangs.size(); ++i) fixture_ids.push_back(root.instances[first_fixture + i].id);

  Venue venue;
  venue.model = b.finish(std::move(root));
  glm::dvec3 lo;
  glm::dvec3 hi;
  bounds(venue.model, d_wash, lo, hi);
  for (std::size_t i = 0; i < hangs.size(); ++i) {
    // Hanging only shifts the body, so its world box is the definition's box moved by the hang
    // point; a turned placement would need more than this sum.
    venue.fixtures.push_back(
        VenueFixture{{fixture_ids[i]}, glm::vec3(hangs[i] + (lo + hi) * 0.5), glm::vec3((hi - lo) * 0.5)});
  }
  return venue;
}

}  // namespace tarnis::test
