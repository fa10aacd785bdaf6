/*
 * Copies the project's screens into the structs that the scene build takes, translating the
 * projection and the rule variants. Disabled screens are copied too with their flag, so entry i of
 * the result always belongs to screen i.
 */
#include "stage/screen_inputs.hpp"

#include <variant>

#include "project/project.hpp"

namespace tarnis::stage {

using project::Projection;
using project::ScreenConfig;
using project::ScreenRule;

std::vector<scene::ScreenInput> scene_screen_inputs(const project::Project& project) {
  std::vector<scene::ScreenInput> out;
  out.reserve(project.screens.size());
  for (const ScreenConfig& c : project.screens) {
    scene::ScreenInput in;
    in.name = c.name;
    in.enabled = c.enabled;
    in.front_angle_deg = c.front_angle_deg;
    // Any value other than Cylindrical becomes Planar.
    in.projection = c.projection == Projection::Cylindrical ? scene::Projection::Cylindrical : scene::Projection::Planar;
    in.projection_set = c.projection_set;
    in.flip_facing = c.flip_facing;
    for (const ScreenRule& r : c.rules) {
      // A variant holds one alternative at a time, so a rule passes at most one of these three
      // tests and the rules keep their order.
      if (const auto* t = std::get_if<project::TagRule>(&r)) in.rules.push_back(scene::ScreenRule::tag(t->name));
      if (const auto* m = std::get_if<project::MaterialRule>(&r)) in.rules.push_back(scene::ScreenRule::material(m->name));
      if (const auto* i = std::get_if<project::InstanceRule>(&r)) in.rules.push_back(scene::ScreenRule::placed(i->id));
    }
    out.push_back(std::move(in));
  }
  return out;
}

}  // namespace tarnis::stage
