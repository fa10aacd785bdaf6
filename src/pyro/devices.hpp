#pragma once
// Where the effect devices of a stage are: found in the model by the names of
// their components, instances or tags ("Sparkular", "máy phun lửa", "CO2
// jet"), or, for a model without any, a standard set placed along the front
// edge of the stage deck.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "pyro/pyro.hpp"
#include "scene/build_scene.hpp"

namespace tarnis::skp {
struct SkpModel;
struct SkpDefinition;
}  // namespace tarnis::skp

namespace tarnis::performers {
struct StageArea;
}

namespace tarnis::pyro {

// The device walk does not expand definitions deeper than this, nor after
// this many devices were found.
inline constexpr std::uint32_t kDeviceMaxDepth = 30;
inline constexpr std::size_t kMaxDevices = 400;

// The kind code (a PyroKind) that a name gives, or kNoDevice. Smoke, haze,
// fog and bubble machines are no devices unless the name says CO2, flame,
// confetti, waterfall or firework.
std::uint8_t kind_from_name(std::string_view name);

// `kind_from_name` of each definition's name, in definition order.
std::vector<std::uint8_t> classify_definitions(std::span<const std::shared_ptr<const skp::SkpDefinition>> definitions);

// The effect devices placed in the model, depth first from the root.
// Placements hidden themselves or by their tag (`tag_hidden`: one flag per
// model tag; a tag past the list is shown) are left out with everything
// below them. A device's kind is its definition's, else its instance name's,
// else its tag's; a device is not looked into. At most `placement_budget`
// placements are visited; past it a warning is logged and the devices found
// so far are kept.
std::vector<EffectDevice> detect_devices(const skp::SkpModel& model, const std::vector<bool>& tag_hidden,
                                         std::uint64_t placement_budget = scene::kPlacementBudget);

// Appends a device of `kind` standing on the deck's front row at lateral
// position `lateral` (metres along the deck frame's side), stepped back by
// `inset` metres from that row's cell centre. Nothing when the column is
// off the grid or holds no deck.
void place_at_deck_front(const performers::StageArea& area, PyroKind kind, float lateral, float inset,
                         std::vector<EffectDevice>& out);

// The standard set for a stage without devices: sparks, CO2, flames and
// confetti along the deck front, a waterfall over its centre and fireworks
// behind the stage. `height` is the top edge and `width` the width of the
// main LED screen, metres.
std::vector<EffectDevice> auto_place(const performers::StageArea& area, float height, float width);

}  // namespace tarnis::pyro
