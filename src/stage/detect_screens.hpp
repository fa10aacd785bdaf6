#pragma once
// Finding the LED screens, gauzes and kabuki drops of a freshly loaded stage
// model by the names of its tags, components and materials, and hiding its
// curtain tags: the project's first look at a model. None of them fails.

#include <cstddef>
#include <string>
#include <vector>

namespace tarnis::project {
struct Project;
}
namespace tarnis::skp {
struct SkpModel;
}

namespace tarnis::stage {

// One hidden flag per model tag, in model order: the project's entry for the
// tag's exact name when it has one, else the model's own visibility.
std::vector<bool> tag_hidden_flags(const project::Project& project, const skp::SkpModel& model);

// Hides every visible curtain tag (a name marking a gauze or kabuki drop
// excepted); returns their names, trimmed, in model order.
std::vector<std::string> hide_curtain_tags(project::Project& project, const skp::SkpModel& model);

// Appends the LED screens, gauzes and kabuki drops found by the model's tag
// names, or, in a project without screens when no tag gives one, by its
// component names, then its material names. Returns how many were made.
std::size_t detect_screens(project::Project& project, const skp::SkpModel& model);

}  // namespace tarnis::stage
