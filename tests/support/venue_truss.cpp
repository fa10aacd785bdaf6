/*
 * Takes the generated venue without fixtures and edits its finished model directly, adding truss
 * spans and then props until the spec's counts are met. Working past the builder, it has to supply
 * fresh identifiers, transforms in inches and updated totals itself. Spans go first because they
 * are drawn placements too, and the props make up only what is left.
 */
#include "support/venue_truss.hpp"

#include <algorithm>
#include <memory>

#include "scene/sample_stage.hpp"
#include "support/venue_generator.hpp"

namespace tarnis::test {

namespace {

constexpr double kInch = 0.0254;

std::uint64_t largest_id(const skp::SkpModel& model) {
  std::uint64_t id = 0;
  for (const auto& def : model.definitions) {
    id = std::max(id, def->id);
    for (const skp::SkpFace& f : def->faces) id = std::max(id, f.id);
    for (const skp::SkpInstance& i : def->instances) id = std::max(id, i.id);
  }
  for (const skp::SkpTag& t : model.tags) id = std::max(id, t.id);
  for (const skp::SkpMaterial& m : model.materials) id = std::max(id, m.id);
  return id;
}

// Placements that reach the scene as a mesh: one per placement of a
// definition with faces, below the root (one more for the root's own faces).
std::uint64_t drawn_placements(const skp::SkpModel& model, std::uint32_t def, std::uint32_t depth) {
  // Depths 0 to 8 are counted; the limit also ends the recursion if a definition contains itself.
  if (depth > 8) return 0;
  std::uint64_t n = 0;
  for (const skp::SkpInstance& i : model.definition(def).instances) {
    n += (model.definition(i.definition).faces.empty() ? 0 : 1) + drawn_placements(model, i.definition, depth + 1);
  }
  return n;
}

skp::SkpInstance placement(std::uint64_t id, std::uint32_t def, const char* name, double x, double y, double z) {
  skp::SkpInstance inst;
  inst.id = id;
  inst.name = name;
  inst.definition = def;
  inst.transform = glm::dmat4(1.0);
  // The model's transforms are in inches: a height of 14 m is stored as about 551.18.
  inst.transform[3] = glm::dvec4(x / kInch, y / kInch, z / kInch, 1.0);
  return inst;
}

}  // namespace

TrussVenue generate_truss_venue(const TrussVenueSpec& spec) {
  VenueSpec venue_spec;
  venue_spec.fixtures = 0;
  Venue venue = generate_venue(venue_spec);
  skp::SkpModel& model = venue.model;
  std::uint64_t next_id = largest_id(model) + 1;

  // A prop: a 20 cm box, made by a builder of its own and given identifiers
  // after the venue's.
  scene::StageModelBuilder b;
  skp::SkpDefinition prop = b.start_definition("Road case");
  b.add_box(prop, {0.0, 0.0, 0.0}, {0.2, 0.2, 0.2});
  prop.id = next_id++;
  for (skp::SkpFace& f : prop.faces) f.id = next_id++;
  std::vector<std::shared_ptr<const skp::SkpDefinition>>& defs = model.definitions;
  const auto prop_index = static_cast<std::uint32_t>(defs.size());
  defs.push_back(std::make_shared<const skp::SkpDefinition>(std::move(prop)));

  std::uint32_t section = 0;
  // The name must match the one venue_generator.cpp gives its truss section.
  for (std::uint32_t d = 0; d < defs.size(); ++d) {
    if (defs[d]->name == "Truss 40x40 (1m)") section = d;
  }

  // Definitions are held as pointers to const, so the root is copied, changed and put back.
  auto root = std::make_shared<skp::SkpDefinition>(model.root_definition());
  const std::size_t placed_before = root->instances.size();
  std::uint32_t truss = 0;
  for (const skp::SkpInstance& i : root->instances) truss += i.definition == section ? 1 : 0;

  // Spans across the hall at 14 m, 1.5 m apart, from the back wall forward.
  for (std::uint32_t k = 0; truss < spec.truss_pieces; ++k, ++truss) {
    // Ninety 1 m sections fill a row from x = −45 to 45. The venue has 198 pieces of its own, so
    // the default spec adds 1,802 over 21 rows, and a spec of 198 or less adds none.
    const double x = -45.0 + static_cast<double>(k % 90);
    const double y = 45.0 - 1.5 * static_cast<double>(k / 90);
    root->instances.push_back(placement(next_id++, section, "Span", x, y, 14.0));
  }
  // Must come before the count below, which walks the model. The model shares this object, so
  // props pushed through root later reach it too.
  model.definitions[model.root] = root;
  std::uint64_t drawn = drawn_placements(model, model.root, 0) + 1;
  for (std::uint64_t k = 0; drawn < spec.mesh_instances; ++k, ++drawn) {
    const double x = -48.0 + 0.32 * static_cast<double>(k % 300);
    const double y = -48.0 + 0.32 * static_cast<double>((k / 300) % 300);
    // A layer holds 300 × 300 = 90,000 props; further ones repeat the grid 1 cm higher.
    root->instances.push_back(placement(next_id++, prop_index, "Case", x, y, 0.01 * static_cast<double>(k / 90'000)));
  }

  model.definition_count = defs.size();
  model.instance_count += root->instances.size() - placed_before;
  TrussVenue out;
  out.truss_pieces = truss;
  out.mesh_instances = static_cast<std::uint32_t>(drawn);
  // The middle of the deck's back edge. Width and depth follow the deck box in
  // venue_generator.cpp: x −12..12 and y 18..32.
  out.frame.origin = {0.0F, 32.0F, 0.0F};
  out.frame.facing = {0.0F, -1.0F, 0.0F};
  out.frame.side = {1.0F, 0.0F, 0.0F};
  out.frame.width = 24.0F;
  out.frame.top = 10.0F;
  out.frame.depth = 14.0F;
  out.model = std::move(model);
  return out;
}

}  // namespace tarnis::test
