#pragma once
// A set-up as the program reads it from a file on disk: the bounded read and
// the parse in one place, so the import, the follow and discovery all see
// the same set-up for the same file.
//
// While a preset is active, the server's preferences file
// (<edition>/Preferences/AdvancedOutput.xml) holds only a root ScreenSetup
// whose "presetFile" names the preset, and no screen; the set-up itself is
// <edition>/Presets/<preset folder>/<presetFile>.xml. Reading such a pointer
// reads the preset instead, and both files are watched: the server rewrites
// the pointer when another preset becomes active and saves edits of the
// active set-up into the preset. A preset is read as a plain document and
// never followed further, so pointers cannot loop.
#include <array>
#include <filesystem>
#include <string_view>
#include <vector>

#include "resolume/screen_setup.hpp"
#include "util/result.hpp"

namespace tarnis::resolume {

// The folders under <edition>/Presets that hold set-up presets, in the order
// they are searched.
inline constexpr std::array<std::string_view, 4> kPresetFolders{"Advanced Output", "AdvancedOutput", "screensetup",
                                                                "Screensetup"};

struct LoadedSetup {
  ScreenSetup setup;
  // The files whose saves change this set-up, the one asked for first (for a
  // pointer: the pointer, then its preset).
  std::vector<std::filesystem::path> watched;
};

// Reads `path` (a regular file of at most kMaxDocumentBytes) and parses it;
// a pointer (no screen, a non-empty `preset_file`) gives its preset, read
// the same way. Errors: the read's (with the path) or the parser's; for a
// pointer whose preset cannot be found, read or parsed, "Resolume đang dùng
// preset \"{}\" nhưng không đọc được file: {}" (translated) with the preset's
// name and why.
util::Result<LoadedSetup> load_setup_file(const std::filesystem::path& path);

// The file a pointer at `pointer` names: <edition>/Presets/<folder>/<preset>.xml
// in the first of kPresetFolders where such an entry exists (the first
// folder when none has one), <edition> being the folder above the pointer's
// own. Touches nothing but the entries' status. An error (translated) when
// `preset` is not a plain file name: a name never leads out of the folder.
util::Result<std::filesystem::path> pointed_preset(const std::filesystem::path& pointer, std::string_view preset);

}  // namespace tarnis::resolume
