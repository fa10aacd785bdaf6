#pragma once
// One fixture type's section of the Lights tab without widgets: its header
// text, what a change of kind and "Mặc định" do, and the name that "✖ Không
// phải đèn" records.

#include <string>

#include "lights/detect.hpp"
#include "project/fixture_types.hpp"

namespace tarnis::app {

// The section header: "⚠ " when `overlapping`, "(tắt) " when the type is
// off, then "<name> ×<count> · <short kind> · U<first>[–<last>].<address>".
// Reads only the first and the last fixture's address, so a group of
// millions costs the same as a group of one.
std::string light_type_header(const project::TypeConfig& type, const lights::detect::FixtureGroup& group,
                              bool overlapping);

}  // namespace tarnis::app
