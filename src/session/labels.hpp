#pragma once
// How a composition source is named on screen: the top bar, the session's
// composition labels and the Multiple comps window all say it the same way.

#include <string>

#include "project/sources.hpp"

namespace tarnis::session {

// "Test pattern", "Image: stage.png", "Video: show.mp4", "NDI: <source>",
// "Syphon: <server>" or "None", in the current language (the test pattern's
// name too: "Testbild" in German).
std::string comp_source_label(const project::CompSource& source);

}  // namespace tarnis::session
