#pragma once
// The show build with a stop asked as a question rather than read from a
// flag: the interface thread builds a model's first show and asks whether
// the window was closed meanwhile (only that thread may look at the
// window's events). The flag form and the build itself: session.hpp.

#include <functional>
#include <optional>

#include "project/project.hpp"
#include "scene/scene.hpp"
#include "skp/model.hpp"

namespace tarnis::session {

// The built show, or none once `stopped` answered yes: it is asked before
// the first step and between every two, on the building thread; the part
// built so far is dropped, never handed out.
std::optional<scene::Scene> build_show(const skp::SkpModel& model, const project::Project& project,
                                       const std::function<bool()>& stopped);

}  // namespace tarnis::session
