#pragma once
// Whether a component, tag or material name describes an LED screen, a gauze
// or a kabuki drop.

#include <optional>
#include <string_view>

#include "project/screen.hpp"

namespace tarnis::mapping {

// What a project screen is made of.
using ScreenKind = project::ScreenKind;

// Kabuki or Gauze when the name says so; nothing for anything else, LED
// screens included.
std::optional<ScreenKind> screen_kind_from_name(std::string_view name);

// Whether the name names an LED screen. A name that names a light never does;
// video-wall makers and words count before frame and rigging words, which
// count before the plain screen words ("Videowall frame" is a screen,
// "Khung màn hình" and "Truss LED" are not).
bool is_screen_name(std::string_view name);

}  // namespace tarnis::mapping
