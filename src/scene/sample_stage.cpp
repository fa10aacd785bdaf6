/*
 * Builds an skp::SkpModel in memory from simple shapes given in metres, then uses those shapes to
 * assemble one concert stage. Faces go into a definition that the caller holds; add_definition
 * freezes it and returns the index by which add_instance places it. The current material and tag
 * are builder state, copied when a face is added (an instance takes the tag alone), so they have
 * to be set first. The root stays open while its parts are filed, and finish files it last, fills
 * in the counts and moves the model out, after which the builder must not be used again.
 */
#include "scene/sample_stage.hpp"

#include <glm/geometric.hpp>

#include <cmath>
#include <memory>
#include <numbers>
#include <utility>

namespace tarnis::scene {

namespace {

// Metres in one inch: dividing by it turns metres into the inches the model stores, so 2.54 m
// becomes 100.
constexpr double kInch = 0.0254;
constexpr std::uint8_t kSoftEdge = 24;  // soft and smooth

// A matrix from three columns and a translation.
glm::dmat4 columns(const glm::dvec3& x, const glm::dvec3& y, const glm::dvec3& z, const glm::dvec3& t = {}) {
  // The axes get w = 0 and the translation w = 1, which keeps the last row at (0, 0, 0, 1), so the
  // matrix stays affine.
  glm::dmat4 m(1.0);
  m[0] = glm::dvec4(x, 0.0);
  m[1] = glm::dvec4(y, 0.0);
  m[2] = glm::dvec4(z, 0.0);
  m[3] = glm::dvec4(t, 1.0);
  return m;
}

// A plain shift in metres; add_instance does the conversion to inches.
glm::dmat4 at(double x, double y, double z) { return columns({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}); }

// Replaces the translation and does not add to it. The matrix is taken by value, so one rotation
// or scale can be reused for a row of placements.
glm::dmat4 moved(glm::dmat4 m, double x, double y, double z) {
  m[3] = glm::dvec4(x, y, z, 1.0);
  return m;
}

// Takes eye and target in metres and stores them in inches, like the vertices, so that view and
// geometry share one frame.
skp::SkpCamera camera(std::string name, const glm::dvec3& eye, const glm::dvec3& target) {
  skp::SkpCamera c;
  c.name = std::move(name);
  c.eye = eye / kInch;
  c.target = target / kInch;
  c.up = {0.0, 0.0, 1.0};
  c.fov_deg = 45.0;
  c.perspective = true;
  return c;
}

}  // namespace

StageModelBuilder::StageModelBuilder() {
  model_.version = "Velmora Stage";
  model_.front_color = {255, 255, 255};
  model_.back_color = {164, 178, 187};
  model_.load_ms = 0;
}

// Takes the colour as 0xBBGGRR, the lowest byte going to the first component: 0x201C1C gives (28,
// 28, 32). The result is the position in the material list, which is what set_material expects,
// and not the identifier.
std::uint32_t StageModelBuilder::add_material(const std::string& name, std::uint32_t bgr) {
  skp::SkpMaterial m;
  m.id = next_id();
  m.name = name;
  m.display_name = name;
  m.opacity = 1.0F;
  m.color = {static_cast<std::uint8_t>(bgr & 0xFF), static_cast<std::uint8_t>((bgr >> 8) & 0xFF),
             static_cast<std::uint8_t>((bgr >> 16) & 0xFF)};
  model_.materials.push_back(std::move(m));
  return static_cast<std::uint32_t>(model_.materials.size() - 1);
}

// Returns the position in the tag list for set_tag, not the tag's identifier.
std::uint32_t StageModelBuilder::add_tag(const std::string& name) {
  skp::SkpTag t;
  t.id = next_id();
  t.name = name;
  model_.tags.push_back(std::move(t));
  return static_cast<std::uint32_t>(model_.tags.size() - 1);
}

// The definition is not in the model until add_definition takes it, but its identifier is drawn
// here, so identifiers follow the order of starting and not of filing.
skp::SkpDefinition StageModelBuilder::start_definition(const std::string& name) {
  skp::SkpDefinition def;
  def.name = name;
  def.id = next_id();
  def.placed_wrapped_8000 = false;
  return def;
}

// Adds one polygon without holes. The points must run counter-clockwise as seen from the front,
// because their order alone decides the normal. An empty list skips both loops, so the modulo by n
// is not reached, and leaves a face with an empty loop and a zero normal.
void StageModelBuilder::add_face(skp::SkpDefinition& def, const std::vector<glm::dvec3>& points, bool soft) {
  skp::SkpFace face;
  face.id = next_id();
  // Read before the points are appended. With 8 vertices present and 4 points, the new edges are
  // 8-9, 9-10, 10-11 and 11-8, the modulo closing the ring.
  const auto base = static_cast<std::uint32_t>(def.vertices.size());
  const auto n = static_cast<std::uint32_t>(points.size());
  for (const glm::dvec3& p : points) def.vertices.push_back(p / kInch);
  skp::SkpLoop loop;
  for (std::uint32_t i = 0; i < n; ++i) {
    const auto edge = static_cast<std::uint32_t>(def.edges.size());
    def.edges.push_back(skp::SkpEdge{base + i, base + (i + 1) % n, soft ? kSoftEdge : std::uint8_t{0}});
    loop.push_back(skp::SkpLoopUse{base + i, edge});
  }
  // Newell's sum over the ring gives a vector along the normal with twice the polygon's area as
  // its length, so it also holds for concave outlines and collinear points. The bottom of a unit
  // box sums to z = -2, facing down. Metres serve as well as inches here, since the length is
  // divided out.
  glm::dvec3 normal(0.0);
  for (std::uint32_t i = 0; i < n; ++i) {
    const glm::dvec3& a = points[i];
    const glm::dvec3& b = points[(i + 1) % n];
    normal.x += (a.y - b.y) * (a.z + b.z);
    normal.y += (a.z - b.z) * (a.x + b.x);
    normal.z += (a.x - b.x) * (a.y + b.y);
  }
  const double r = 1.0 / glm::length(normal);
  // A polygon without area makes r infinite, and NaN input makes it NaN; both store a zero normal,
  // so no NaN gets into the model.
  face.normal = std::isfinite(r) && r > 0.0 ? normal * r : glm::dvec3(0.0);
  face.loops.push_back(std::move(loop));
  // The current material goes on the front side; the back is left without one.
  face.front_material = material_;
  face.back_material = std::nullopt;
  face.tag = tag_;
  face.flags = 0;
  def.faces.push_back(std::move(face));
}

// Each face lists its corners so that its normal points out of the box. This holds while lo is
// below hi on each axis; swapping one axis would turn the faces inwards. Corners are not shared,
// so a box adds 24 vertices and 24 edges.
void StageModelBuilder::add_box(skp::SkpDefinition& def, const glm::dvec3& lo, const glm::dvec3& hi) {
  const double x0 = lo.x, y0 = lo.y, z0 = lo.z, x1 = hi.x, y1 = hi.y, z1 = hi.z;
  add_face(def, {{x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}});  // bottom
  add_face(def, {{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}});  // top
  add_face(def, {{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}});  // front
  add_face(def, {{x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}});  // back
  add_face(def, {{x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}});  // left
  add_face(def, {{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}});  // right
}

namespace {
// Point i of n on a horizontal circle, counter-clockwise from above and starting on the +x side.
// With n = 18, i = 1 lies at 20 degrees. An i equal to n comes round to the start again, up to
// rounding, which closes the cylinder wall.
glm::dvec3 rim(const glm::dvec2& c, double r, double z, std::uint64_t i, std::uint64_t n) {
  const double theta = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
  return {c.x + r * std::cos(theta), c.y + r * std::sin(theta), z};
}
}  // namespace

std::vector<glm::dvec3> StageModelBuilder::cap_points_rev(const glm::dvec2& centre, double radius, double z,
                                                          std::uint64_t segments) {
  std::vector<glm::dvec3> out;
  // The test reads i before lowering it, so the unsigned counter runs from segments - 1 down to 0
  // and stops without wrapping, also for 0 segments. The reversed order is what turns the cap's
  // normal down.
  for (std::uint64_t i = segments; i-- > 0;) out.push_back(rim(centre, radius, z, i, segments));
  return out;
}

std::vector<glm::dvec3> StageModelBuilder::cap_points(const glm::dvec2& centre, double radius, double z,
                                                      std::uint64_t segments) {
  std::vector<glm::dvec3> out;
  for (std::uint64_t i = 0; i < segments; ++i) out.push_back(rim(centre, radius, z, i, segments));
  return out;
}

// Expects z0 below z1, so that walls and caps face outwards. The wall quads get soft edges and the
// caps hard ones, and each face brings its own points: 18 segments make 20 faces and 18 * 4 + 2 *
// 18 = 108 vertices.
void StageModelBuilder::add_cylinder(skp::SkpDefinition& def, const glm::dvec2& centre, double radius, double z0,
                                     double z1, std::uint64_t segments) {
  for (std::uint64_t i = 0; i < segments; ++i) {
    add_face(def,
             {rim(centre, radius, z0, i, segments), rim(centre, radius, z0, i + 1, segments),
              rim(centre, radius, z1, i + 1, segments), rim(centre, radius, z1, i, segments)},
             true);
  }
  add_face(def, cap_points_rev(centre, radius, z0, segments));
  add_face(def, cap_points(centre, radius, z1, segments));
}

// The definition index must come from add_definition; it is stored unchecked. The instance carries
// the current tag but no material of its own, so the current material has no effect here.
void StageModelBuilder::add_instance(skp::SkpDefinition& parent, std::uint32_t definition, const std::string& name,
                                     const glm::dmat4& transform) {
  skp::SkpInstance inst;
  inst.id = next_id();
  inst.name = name;
  glm::dmat4 m = transform;
  // Clears the bottom row of the three axis columns, so that the stored matrix is affine whatever
  // was passed in.
  m[0][3] = m[1][3] = m[2][3] = 0.0;
  // The translation alone is converted to inches. The 3 x 3 part maps inches to inches just as it
  // maps metres to metres, so dividing it too would enlarge the part.
  m[3] = glm::dvec4(glm::dvec3(transform[3]) / kInch, 1.0);
  inst.transform = m;
  inst.definition = definition;
  inst.tag = tag_;
  inst.material = std::nullopt;
  inst.paint = std::nullopt;
  inst.hidden = false;
  inst.kind = skp::InstanceKind::Direct;
  parent.instances.push_back(std::move(inst));
}

// The definition becomes const here, so it has to be complete. Definitions are appended and not
// reordered, which keeps the returned index valid for later instances.
std::uint32_t StageModelBuilder::add_definition(skp::SkpDefinition def) {
  model_.definitions.push_back(std::make_shared<const skp::SkpDefinition>(std::move(def)));
  return static_cast<std::uint32_t>(model_.definitions.size() - 1);
}

// The origin is at the top of the plate, so a body placed at a truss's underside hangs from it.
// The head spans z -0.56 to -0.26 and overlaps the arms, which end at -0.42. The radius should
// stay below width / 2 - 0.04 to fit between the arms: 0.11 against 0.14 for the beam.
std::uint32_t StageModelBuilder::add_fixture_body(const std::string& name, double radius, double width, double depth) {
  skp::SkpDefinition def = start_definition(name);
  const double a = width;
  const double b = depth;
  add_box(def, {-a / 2, -b / 2, -0.12}, {a / 2, b / 2, 0.0});
  add_box(def, {-a / 2, -0.03, -0.42}, {-a / 2 + 0.04, 0.03, -0.12});
  add_box(def, {a / 2 - 0.04, -0.03, -0.42}, {a / 2, 0.03, -0.12});
  add_cylinder(def, {0.0, 0.0}, radius, -0.56, -0.26, 18);
  return add_definition(std::move(def));
}

// The root is filed after its parts, so its index is the last one. The totals count each
// definition once, however often it is placed: the truss section adds 6 faces, not 6 for each of
// its nine placements.
skp::SkpModel StageModelBuilder::finish(skp::SkpDefinition root) {
  material_.reset();
  tag_.reset();
  model_.root = add_definition(std::move(root));
  model_.definition_count = model_.definitions.size();
  model_.face_count = model_.edge_count = model_.vertex_count = model_.instance_count = 0;
  for (const auto& def : model_.definitions) {
    model_.face_count += def->faces.size();
    model_.edge_count += def->edges.size();
    model_.vertex_count += def->vertices.size();
    model_.instance_count += def->instances.size();
  }
  // A member is not moved implicitly on return, so without std::move the whole model would be
  // copied.
  return std::move(model_);
}

// A new builder on each call restarts the identifier counter, which keeps the result repeatable.
// The stage is centred on x = 0 with its front edge at y = 0; the audience is on the negative y
// side and z points up.
skp::SkpModel StageModelBuilder::demo_stage() {
  StageModelBuilder b;
  const std::uint32_t led = b.add_material("LED", 0x080606);
  const std::uint32_t stage_black = b.add_material("San khau den", 0x201C1C);
  const std::uint32_t truss = b.add_material("Truss nhom", 0xC4BCB8);
  const std::uint32_t matt_black = b.add_material("Den mo", 0x100E0E);
  const std::uint32_t gauze = b.add_material("Vai gauze", 0xEBEBEB);
  const std::uint32_t steel = b.add_material("Rao thep", 0xA29C96);

  // Takes position 0, so the tags below run from 1 to 12.
  b.add_tag("Untagged");
  const std::uint32_t t_stage = b.add_tag("SAN KHAU");
  const std::uint32_t t_main = b.add_tag("LED - MAN CHINH");
  const std::uint32_t t_frame = b.add_tag("KHUNG LED");
  const std::uint32_t t_left = b.add_tag("LED - CONG TRAI");
  const std::uint32_t t_right = b.add_tag("LED - CONG PHAI");
  const std::uint32_t t_imag = b.add_tag("LED - IMAG");
  const std::uint32_t t_floor = b.add_tag("LED - SAN");
  const std::uint32_t t_gauze = b.add_tag("Gauze - DAU SAN KHAU");
  const std::uint32_t t_truss = b.add_tag("TRUSS");
  const std::uint32_t t_lights = b.add_tag("DEN");
  const std::uint32_t t_speakers = b.add_tag("LOA");
  const std::uint32_t t_barrier = b.add_tag("HANG RAO");

  skp::SkpDefinition root = b.start_definition(skp::kRootDefinitionName);
  // The identifier drawn by start_definition is spent all the same: materials and tags use 1001 to
  // 1019, the root drew 1020, and the first deck face gets 1021.
  root.id = 0;  // the root carries no identifier of its own

  // Deck and runway.
  b.set_material(stage_black);
  b.set_tag(t_stage);
  // The deck is 22 m wide with its top at 1.5 m, the height at which the floor lights are placed
  // below. The runway meets its front edge at y = 0 and reaches 6 m towards the audience.
  b.add_box(root, {-11, 0, 0}, {11, 10.5, 1.5});
  b.add_box(root, {-1.25, -6, 0}, {1.25, 0, 1.5});

  // Main LED wall and its frame.
  b.set_material(led);
  b.set_tag(t_main);
  // Left to right along the bottom, then back along the top, gives a normal towards -y, the
  // audience. The IMAG face and the gauze use the same order.
  b.add_face(root, {{-8, 9.6, 2.2}, {8, 9.6, 2.2}, {8, 9.6, 8.2}, {-8, 9.6, 8.2}});
  b.set_material(matt_black);
  b.set_tag(t_frame);
  // Starts 2 cm behind the LED face, so that the two do not lie in one plane, and stands out 10 cm
  // around it.
  b.add_box(root, {-8.1, 9.62, 2.1}, {8.1, 9.9, 8.3});

  // The two curved gates: quarter circles facing the centres of their circles.
  const auto gate_angle = [](int i) { return (1.0 - i / 16.0) * std::numbers::pi / 2; };
  b.set_material(led);
  b.set_tag(t_left);
  // The angle falls from 90 degrees at i = 0 to 0 at i = 16, so the left gate runs from (-8.3,
  // 9.4) beside the main wall to (-11.8, 5.9).
  for (int i = 0; i < 16; ++i) {
    const glm::dvec2 p0(-8.3 - 3.5 * std::cos(gate_angle(i)), 5.9 + 3.5 * std::sin(gate_angle(i)));
    const glm::dvec2 p1(-8.3 - 3.5 * std::cos(gate_angle(i + 1)), 5.9 + 3.5 * std::sin(gate_angle(i + 1)));
    b.add_face(root, {{p1, 2.2}, {p0, 2.2}, {p0, 7.2}, {p1, 7.2}}, true);
  }
  b.set_tag(t_right);
  for (int i = 0; i < 16; ++i) {
    const glm::dvec2 q0(8.3 + 3.5 * std::cos(gate_angle(i)), 5.9 + 3.5 * std::sin(gate_angle(i)));
    const glm::dvec2 q1(8.3 + 3.5 * std::cos(gate_angle(i + 1)), 5.9 + 3.5 * std::sin(gate_angle(i + 1)));
    // The right gate mirrors the left one, so its points run the other way round (q0 before q1) to
    // keep the normal towards the circle's centre.
    b.add_face(root, {{q0, 2.2}, {q1, 2.2}, {q1, 7.2}, {q0, 7.2}}, true);
  }

  // IMAG screen and its frame, placed left and (mirrored) right.
  b.set_material(led);
  // Faces inside a shared definition carry no tag; the tag goes on each instance, so that one
  // definition can be placed under different tags.
  b.set_tag(std::nullopt);
  skp::SkpDefinition imag = b.start_definition("LED IMAG 16x9");
  b.add_face(imag, {{-3.6, 0, 0}, {3.6, 0, 0}, {3.6, 0, 4.05}, {-3.6, 0, 4.05}});
  const std::uint32_t d_imag = b.add_definition(std::move(imag));
  b.set_material(matt_black);
  skp::SkpDefinition imag_frame = b.start_definition("Khung IMAG");
  b.add_box(imag_frame, {-3.7, 0.02, -0.1}, {3.7, 0.25, 4.15});
  const std::uint32_t d_imag_frame = b.add_definition(std::move(imag_frame));

  const double c18 = std::cos(18.0 * std::numbers::pi / 180.0);
  const double s18 = std::sin(18.0 * std::numbers::pi / 180.0);
  // The columns are the images of the local axes: a turn of 18 degrees about z, clockwise from
  // above.
  const glm::dmat4 left = columns({c18, -s18, 0}, {s18, c18, 0}, {0, 0, 1}, {-16.5, 1, 3.2});
  // The left placement reflected in the plane x = 0. Its determinant is -1, so the order of a
  // face's points is reversed in the world, and a normal worked out from world points has to allow
  // for that.
  const glm::dmat4 right = columns({-c18, -s18, 0}, {-s18, c18, 0}, {0, 0, 1}, {16.5, 1, 3.2});
  b.set_tag(t_imag);
  b.add_instance(root, d_imag, "IMAG trai", left);
  b.add_instance(root, d_imag, "IMAG phai", right);
  b.set_tag(t_frame);
  b.add_instance(root, d_imag_frame, "Khung IMAG trai", left);
  b.add_instance(root, d_imag_frame, "Khung IMAG phai", right);

  // Floor LED and gauze.
  b.set_material(led);
  b.set_tag(t_floor);
  // Lies 5 mm above the deck's top at 1.5, so that the two surfaces do not coincide.
  b.add_face(root, {{-6, 2, 1.505}, {6, 2, 1.505}, {6, 7, 1.505}, {-6, 7, 1.505}});
  b.set_material(gauze);
  b.set_tag(t_gauze);
  b.add_face(root, {{-10, 0.6, 8.8}, {10, 0.6, 8.8}, {10, 0.6, 10.8}, {-10, 0.6, 10.8}});

  // Truss: four towers and five spans of one 1 m section, scaled.
  b.set_material(truss);
  b.set_tag(std::nullopt);
  skp::SkpDefinition section = b.start_definition("Truss 40x40 (1m)");
  // One metre long in z, so a scale along that axis is the length in metres.
  b.add_box(section, {-0.2, -0.2, 0}, {0.2, 0.2, 1});
  const std::uint32_t d_truss = b.add_definition(std::move(section));
  b.set_tag(t_truss);
  // Stretches the section to 11.6 m in height and leaves its 0.4 m cross-section as it is.
  const glm::dmat4 tower = columns({1, 0, 0}, {0, 1, 0}, {0, 0, 11.6});
  for (const glm::dvec2 p :
       {glm::dvec2(-12.5, 0.8), glm::dvec2(12.5, 0.8), glm::dvec2(-12.5, 10.2), glm::dvec2(12.5, 10.2)}) {
    b.add_instance(root, d_truss, "Tower", moved(tower, p.x, p.y, 0));
  }
  // Sends the section's z axis to x, 25 m long, from -12.5 to 12.5. Local x goes to -z to keep the
  // matrix a rotation and scale without a reflection. Centred at 11.4, the span reaches from 11.2
  // to 11.6, level with the tower tops.
  const glm::dmat4 across = columns({0, 0, -1}, {0, 1, 0}, {25, 0, 0});
  for (const double y : {0.8, 5.4, 10.2}) b.add_instance(root, d_truss, "Span", moved(across, -12.5, y, 11.4));
  // The same along y: 9.4 m from 0.8 to 10.2, joining the front towers to the rear ones.
  const glm::dmat4 along = columns({1, 0, 0}, {0, 0, -1}, {0, 9.4, 0});
  for (const double x : {-12.5, 12.5}) b.add_instance(root, d_truss, "Span", moved(along, x, 0.8, 11.4));

  // Light definitions.
  b.set_material(matt_black);
  b.set_tag(std::nullopt);
  const std::uint32_t d_beam = b.add_fixture_body("Beam 230W 7R", 0.11, 0.36, 0.26);
  const std::uint32_t d_wash = b.add_fixture_body("Wash LED 19x15 K15", 0.17, 0.44, 0.30);
  const std::uint32_t d_spot = b.add_fixture_body("Spot 350W", 0.12, 0.40, 0.28);
  skp::SkpDefinition par = b.start_definition("LED Par 54x3W");
  b.add_cylinder(par, {0, 0}, 0.11, -0.32, 0.0, 18);
  b.add_box(par, {-0.14, -0.02, -0.18}, {0.14, 0.02, 0.04});
  const std::uint32_t d_par = b.add_definition(std::move(par));
  skp::SkpDefinition strobe = b.start_definition("Strobe Atomic 3000 LED");
  b.add_box(strobe, {-0.32, -0.1, -0.22}, {0.32, 0.1, 0});
  const std::uint32_t d_strobe = b.add_definition(std::move(strobe));
  skp::SkpDefinition blinder = b.start_definition("Blinder 4-lite");
  b.add_box(blinder, {-0.25, -0.25, -0.12}, {0.25, 0.25, 0});
  for (const glm::dvec2 c :
       {glm::dvec2(-0.12, -0.12), glm::dvec2(0.12, -0.12), glm::dvec2(-0.12, 0.12), glm::dvec2(0.12, 0.12)}) {
    // The four lamps stand out 4 cm below the casing, whose underside is at -0.12.
    b.add_cylinder(blinder, c, 0.1, -0.16, -0.12, 14);
  }
  const std::uint32_t d_blinder = b.add_definition(std::move(blinder));
  skp::SkpDefinition laser = b.start_definition("Laser 10W RGB");
  // Sits on its origin instead of hanging from it, so it can be placed straight on the deck.
  b.add_box(laser, {-0.15, -0.12, 0}, {0.15, 0.12, 0.16});
  const std::uint32_t d_laser = b.add_definition(std::move(laser));

  // Light instances.
  b.set_tag(t_lights);
  const std::vector<double> eight{-8.75, -6.25, -3.75, -1.25, 1.25, 3.75, 6.25, 8.75};
  // The height 11.2 is the underside of the spans, and the bodies hang down from there. Ten beams
  // stand 2 m apart from x = -9 to 9.
  for (int i = 0; i < 10; ++i) b.add_instance(root, d_beam, "Beam", at(-9.0 + 2.0 * i, 0.8, 11.2));
  for (const double x : eight) b.add_instance(root, d_wash, "Wash", at(x, 5.4, 11.2));
  // These share the middle span with the washes and fall midway between two of them: -7.5 lies
  // between -8.75 and -6.25.
  for (const double x : {-7.5, -2.5, 2.5, 7.5}) b.add_instance(root, d_strobe, "Strobe", at(x, 5.4, 11.2));
  // Turns the blinder's downward side by 1.2 radians, about 69 degrees, towards the audience:
  // local -z becomes (0, -0.93, -0.36).
  const glm::dmat4 tilt_blinder =
      columns({1, 0, 0}, {0, std::cos(1.2), -std::sin(1.2)}, {0, std::sin(1.2), std::cos(1.2)});
  for (const double x : {-11.0, -10.0, 10.0, 11.0})
    b.add_instance(root, d_blinder, "Blinder", moved(tilt_blinder, x, 0.8, 11.2));
  // A half turn about x, flipping y and z together, so it is no reflection. A body made to hang
  // now stands on the deck, from 1.5 up to 2.06.
  const glm::dmat4 upside_down = columns({1, 0, 0}, {0, -1, 0}, {0, 0, -1});
  for (const double x : eight) b.add_instance(root, d_spot, "Spot", moved(upside_down, x, 8.9, 1.5));
  // Local -z becomes (0, 0.75, 0.67), so the pars at the deck's front edge point up and towards
  // the back of the stage.
  const glm::dmat4 tilt_par = columns({1, 0, 0}, {0, std::cos(2.3), std::sin(2.3)}, {0, -std::sin(2.3), std::cos(2.3)});
  for (const double x : {-9.8, -7.0, -4.2, -1.4, 1.4, 4.2, 7.0, 9.8})
    b.add_instance(root, d_par, "Par", moved(tilt_par, x, 0.35, 1.5));
  for (const double x : {-10.4, 10.4}) b.add_instance(root, d_laser, "Laser", at(x, 0.4, 1.5));

  // Speakers.
  b.set_tag(std::nullopt);
  skp::SkpDefinition speaker = b.start_definition("Loa line array");
  b.add_box(speaker, {-0.55, -0.4, -4.4}, {0.55, 0.4, 0});
  const std::uint32_t d_speaker = b.add_definition(std::move(speaker));
  b.set_tag(t_speakers);
  // The box hangs from its origin, so each stack reaches from 11 m down to 6.6 m.
  b.add_instance(root, d_speaker, "Loa trai", at(-14.2, 0.2, 11));
  b.add_instance(root, d_speaker, "Loa phai", at(14.2, 0.2, 11));

  // Crowd barrier.
  b.set_material(steel);
  b.set_tag(std::nullopt);
  skp::SkpDefinition barrier = b.start_definition("Barrier rao");
  b.add_box(barrier, {-0.6, -0.03, 0}, {0.6, 0.03, 1.15});
  // The foot plate reaches 0.5 m to the audience side and 0.15 m to the stage side.
  b.add_box(barrier, {-0.6, -0.5, 0}, {0.6, 0.15, 0.02});
  const std::uint32_t d_barrier = b.add_definition(std::move(barrier));
  b.set_tag(t_barrier);
  // The step equals the panel width of 1.2 m, so the panels meet without gaps. The centres run
  // from -15 to 15, 2 m in front of the runway's end.
  for (int i = 0; i < 26; ++i) b.add_instance(root, d_barrier, "Rao", at(-15.0 + 1.2 * i, -8, 0));

  // Two scenes and the current view.
  b.model_.scenes.push_back(camera("Khán giả", {0, -26, 3.2}, {0, 6, 5}));
  b.model_.scenes.push_back(camera("Toàn cảnh", {-24, -30, 16}, {0, 4, 4}));
  // The opening view has the eye and target of the first scene.
  b.model_.camera = camera("", {0, -26, 3.2}, {0, 6, 5});

  return b.finish(std::move(root));
}

}  // namespace tarnis::scene
