#pragma once
// The DMX patch of a project kept in step with the detected fixtures, and the
// patch sheet that carries it to and from a lighting console.
//
// Every operation works on the groups of a detection and the types of a
// `LightsConfig`; a group's type is the first type whose key equals the
// group's key byte for byte, and a group without one is left alone. Fixture
// addresses always come from `fixture_addresses`, so a type's explicit patch
// list wins over its first universe and address.
//
// The sheet is plain CSV, one line per fixture:
//   Loai,STT,Universe,Dia chi,So kenh,Kenh,X (m),Y (m),Z (m),Ma loai
//   "Spot 350W",1,1,1,12,"pan, tilt, dimmer",-3.50,2.00,11.20,"Spot 350W"
// Reading back accepts what spreadsheets make of it: commas, semicolons or
// tabs, CRLF or LF, quoted fields with line breaks inside. Only the fixture
// number, universe, address and the key (else the name) column are read.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lights/detect.hpp"
#include "project/lights_config.hpp"

namespace tarnis::lights {

using Groups = std::span<const detect::FixtureGroup>;

// The highest universe the type occupies: of its fixtures when a group has
// its key (its first universe when that group has no fixtures), else the
// larger of its first universe and the universes of its patch list.
std::uint16_t last_universe(const project::TypeConfig& type, Groups groups);

// Adds a default type for every group that has none and patches the new
// types one after the other, each from address 1 of a fresh universe after
// every universe the kept types occupy. True when a type was added.
bool sync_types(project::LightsConfig& config, Groups groups);

// Re-patches every type that has a group, in group order, each from address
// 1 of its own universe counting from 1; the universes of types without a
// group (kept from earlier models) are stepped around.
void auto_patch(project::LightsConfig& config, Groups groups);

// The keys of the groups whose DMX channel ranges overlap another range
// (their own fixtures' included), in group order, each once.
std::vector<std::string> patch_overlaps(const project::LightsConfig& config, Groups groups);

// The patch sheet of the detection: a header line, then one line per fixture
// of each group that has a type, LF line ends, no byte-order mark.
std::string patch_sheet_csv(const project::LightsConfig& config, const detect::DetectionResult& detection);

// Reads a patch sheet and stores the addresses it gives as the explicit
// patch lists of the matching types. Lines that do not parse are skipped.
// Returns how many fixtures took an address from the text; `sheet_lines`,
// when given, gets how many lines parsed as sheet lines (none: the text is
// not a patch sheet). Linear in the text's length whatever it holds.
std::uint64_t patch_sheet_import(project::LightsConfig& config, Groups groups, std::string_view text,
                                 std::uint64_t* sheet_lines = nullptr);

}  // namespace tarnis::lights
