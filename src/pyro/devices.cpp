/*
 * Finds a model's effect devices by name, or lays out a default set on the stage. detect_devices
 * walks the placement tree from the root, tries the definition, instance and tag names in that
 * order, and positions each match from its geometry. auto_place reads the stage area instead and
 * spreads devices in proportion to the stage width, leaving out floor devices with no deck under
 * them. from_model tells the two origins apart.
 */
#include "pyro/devices.hpp"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>

#include "performers/stage_area.hpp"
#include "skp/model.hpp"
#include "util/log.hpp"
#include "util/names.hpp"

namespace tarnis::pyro {

namespace {

bool holds(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

std::uint8_t code(PyroKind kind) { return static_cast<std::uint8_t>(kind); }

// Inches to metres: the walk's starting transform.
constexpr double kInch = 0.0254;

struct Frame {
  std::uint32_t definition = 0;
  glm::dmat4 world{1.0};
  std::uint32_t depth = 0;
  std::size_t next = 0;  // the next instance of the definition to look at
};

bool tag_is_hidden(const std::vector<bool>& tag_hidden, std::optional<std::uint32_t> tag) {
  return tag && *tag < tag_hidden.size() && tag_hidden[*tag];
}

// Measures only the definition's own vertices, not those of components placed inside it. Without
// vertices the position is the origin of the placement.
EffectDevice device_at(const skp::SkpDefinition& def, const glm::dmat4& world, PyroKind kind) {
  EffectDevice d;
  d.kind = kind;
  d.from_model = true;
  if (def.vertices.empty()) {
    d.pos = glm::vec3(world[3]);
    return d;
  }
  glm::dvec3 lo(std::numeric_limits<double>::infinity());
  glm::dvec3 hi(-std::numeric_limits<double>::infinity());
  for (const glm::dvec3& v : def.vertices) {
    const glm::dvec3 w = glm::dvec3(world * glm::dvec4(v, 1.0));
    lo = glm::min(lo, w);
    hi = glm::max(hi, w);
  }
  // A waterfall starts at the underside of its box, the other kinds at the top: for a box from z 5
  // to 6, that is 5 against 6.
  const double z = kind == PyroKind::Waterfall ? lo.z : hi.z;
  d.pos = glm::vec3((lo.x + hi.x) / 2, (lo.y + hi.y) / 2, z);
  return d;
}

}  // namespace

std::uint8_t kind_from_name(std::string_view name) {
  const std::string t = util::normalised_name(name);
  // Consulted only after the more specific kinds but before the sparks: "jet khoi" is Co2 although
  // it contains "khoi", while "smoke spark" is no device.
  const bool no_device = holds(t, {"smoke", "haze", "fog", "khoi", "bong bong", "bubble"});
  if (holds(t, {"co2", "cryo", "jet khoi"})) return code(PyroKind::Co2);
  // "lua" counts only together with "may" or "phun". This test must precede the spark test, whose
  // "may phun" would also match "may phun lua".
  if (holds(t, {"flame"}) || (holds(t, {"lua"}) && holds(t, {"may", "phun"})) || holds(t, {"fire jet", "firejet"})) {
    return code(PyroKind::Flame);
  }
  if (holds(t, {"confetti", "kim tuyen", "streamer", "phao giay"})) return code(PyroKind::Confetti);
  if (holds(t, {"waterfall", "thac"})) return code(PyroKind::Waterfall);
  if (holds(t, {"firework", "phao hoa"})) return code(PyroKind::Firework);
  if (no_device) return kNoDevice;
  if (holds(t, {"sparkular", "spark", "phao sang", "phao lanh", "may phun"}) ||
      (holds(t, {"cold"}) && holds(t, {"fire"}))) {
    return code(PyroKind::Spark);
  }
  return kNoDevice;
}

// The result runs parallel to the definitions, a null one giving kNoDevice, so the walk can index
// it by definition number.
std::vector<std::uint8_t> classify_definitions(std::span<const std::shared_ptr<const skp::SkpDefinition>> definitions) {
  std::vector<std::uint8_t> codes;
  codes.reserve(definitions.size());
  for (const auto& def : definitions) codes.push_back(def ? kind_from_name(def->name) : kNoDevice);
  return codes;
}

std::vector<EffectDevice> detect_devices(const skp::SkpModel& model, const std::vector<bool>& tag_hidden,
                                         std::uint64_t placement_budget) {
  std::vector<EffectDevice> devices;
  if (model.root >= model.definitions.size()) return devices;
  const std::vector<std::uint8_t> codes = classify_definitions(model.definitions);
  const auto tag_code = [&](std::optional<std::uint32_t> tag) {
    return tag && *tag < model.tags.size() ? kind_from_name(model.tags[*tag].name) : kNoDevice;
  };

  // An explicit stack in place of recursion: a model decides how deep it goes.
  std::vector<Frame> stack;
  stack.push_back({model.root, glm::scale(glm::dmat4(1.0), glm::dvec3(kInch)), 0, 0});
  std::uint64_t visited = 0;
  while (!stack.empty()) {
    Frame& top = stack.back();
    const skp::SkpDefinition& def = model.definition(top.definition);
    if (top.next >= def.instances.size()) {
      stack.pop_back();
      continue;
    }
    const skp::SkpInstance& inst = def.instances[top.next++];
    // The depth limit alone would not bound the work: ten levels that each place the next ten
    // times make 10^10 placements. Hidden placements count too.
    if (++visited > placement_budget) {
      util::logger("tarnis::pyro")
          ->warn("effect device search stopped after {} placements: the model places its components within each "
                 "other too many times; {} devices kept",
                 placement_budget, devices.size());
      break;
    }
    // A skipped instance is never pushed, so everything beneath it is skipped as well. The range
    // check has to come before codes is indexed.
    if (inst.hidden || tag_is_hidden(tag_hidden, inst.tag) || inst.definition >= model.definitions.size()) continue;
    std::uint8_t kind = codes[inst.definition];
    if (kind == kNoDevice) kind = kind_from_name(inst.name);
    if (kind == kNoDevice) kind = tag_code(inst.tag);
    const glm::dmat4 world = top.world * scene::instance_child_transform(inst.transform);
    // The walk does not enter a device, so a nested part with a matching name adds no second one.
    if (kind != kNoDevice) {
      devices.push_back(device_at(model.definition(inst.definition), world, static_cast<PyroKind>(kind)));
      continue;
    }
    const std::uint32_t depth = top.depth + 1;
    if (depth <= kDeviceMaxDepth && devices.size() <= kMaxDevices) {
      stack.push_back({inst.definition, world, depth, 0});  // `top` is not used past this point
    }
  }
  return devices;
}

namespace {

// The deck frame: origin on the deck at the frame centre, lateral along the
// side, depth along the facing (toward the audience).
struct DeckFrame {
  glm::vec3 origin;
  glm::vec3 side;
  glm::vec3 facing;
};

DeckFrame deck_frame(const performers::StageArea& area) {
  return {{area.frame.centre.x, area.frame.centre.y, area.deck_z}, area.frame.side, area.frame.facing};
}

// The depth of the centre of the deck's front cell in the column under
// `lateral`; none off the grid or without deck in that column.
std::optional<float> front_row_depth(const performers::StageArea& area, float lateral) {
  if (area.cols == 0 || area.rows == 0 || !(area.cell > 0.0F)) return std::nullopt;
  const float column = std::floor((lateral - area.lat0) / area.cell);
  // Also rejects NaN and values beyond any grid before converting.
  if (!(column >= 0.0F && column < static_cast<float>(area.cols))) return std::nullopt;
  const auto c = static_cast<std::int64_t>(column);
  // Depth grows with the row, toward the audience, so the search starts at the last row and the
  // first deck cell met is the front one. Row 9 with cell 0.5 and dist0 -2 gives 2.75.
  for (std::int64_t row = static_cast<std::int64_t>(area.rows) - 1; row >= 0; --row) {
    if (area.deck_cell(c, row)) return (static_cast<float>(row) + 0.5F) * area.cell + area.dist0;
  }
  return std::nullopt;
}

}  // namespace

// Adds nothing when the column has no deck. The inset moves the device back from the centre of the
// front cell, away from the audience.
void place_at_deck_front(const performers::StageArea& area, PyroKind kind, float lateral, float inset,
                         std::vector<EffectDevice>& out) {
  const std::optional<float> v = front_row_depth(area, lateral);
  if (!v) return;
  const DeckFrame f = deck_frame(area);
  out.push_back({f.origin + f.side * lateral + f.facing * (*v - inset), kind, false});
}

std::vector<EffectDevice> auto_place(const performers::StageArea& area, float height, float width) {
  const float h = std::max(width / 2.0F, 4.0F);
  std::vector<EffectDevice> out;
  for (int k = 0; k < 8; ++k) {
    // Eight even steps centred on a span of 1.7 h: for h = 10 they run from about -7.44 to 7.44,
    // 2.125 apart.
    place_at_deck_front(area, PyroKind::Spark, (static_cast<float>(k) + 0.5F) * 1.7F * h / 8.0F - 0.85F * h, 0.3F, out);
  }
  for (const float x : {-0.7F, -0.25F, 0.25F, 0.7F}) place_at_deck_front(area, PyroKind::Co2, x * h, 0.6F, out);
  for (const float x : {-0.95F, 0.95F}) place_at_deck_front(area, PyroKind::Flame, x * h, 0.8F, out);
  for (const float x : {-0.45F, 0.45F}) place_at_deck_front(area, PyroKind::Confetti, x * h, 0.5F, out);

  const DeckFrame f = deck_frame(area);
  if (const std::optional<float> v = front_row_depth(area, 0.0F)) {
    const float depth = *v - 1.0F;
    glm::vec3 pos = f.origin + f.facing * depth;
    // One below height, but at least 6 above the deck plane: over a level deck at z 1, a height of
    // 12 gives 11 and 5 gives 7.
    pos.z = std::max(height - 1.0F, f.origin.z + f.facing.z * depth + 6.0F);
    out.push_back({pos, PyroKind::Waterfall, false});
  }
  for (const float x : {-1.4F, -0.7F, 0.0F, 0.7F, 1.4F}) {
    // Fireworks need no deck cell, so all five are added even on an empty grid. They stand 6
    // behind the frame centre, with z counted from height instead of the deck.
    glm::vec3 pos = f.origin + f.side * (x * h) - 6.0F * f.facing;
    pos.z = height + x * h * f.side.z - 6.0F * f.facing.z;
    out.push_back({pos, PyroKind::Firework, false});
  }
  return out;
}

}  // namespace tarnis::pyro
