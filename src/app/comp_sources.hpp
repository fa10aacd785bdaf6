#pragma once
// The source picker of a comp: drawn into an open combo box below the comp's
// source (the top bar's for the main comp, each row's in the Multiple comps
// window for the extra comps).

#include <cstdint>
#include <optional>

#include "project/project.hpp"

namespace tarnis::session {
class Session;
}

namespace tarnis::app {

class Documents;

// The picker of the comp numbered `target` (0 the main comp, k extra comp k)
// whose source is `current`: the source clicked in this frame, if any. The
// file entries start a dialog of `documents` instead.
std::optional<project::CompSource> comp_source_menu(session::Session& s, Documents& documents,
                                                    const project::CompSource& current, std::uint32_t target);

}  // namespace tarnis::app
