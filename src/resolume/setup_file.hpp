#pragma once
// A set-up as the program reads it from a file on disk: the bounded read and
// the parse in one place, so the import, the follow and discovery all see
// the same set-up for the same file.
#include <filesystem>
#include <vector>

#include "resolume/screen_setup.hpp"
#include "util/result.hpp"

namespace tarnis::resolume {

struct LoadedSetup {
  ScreenSetup setup;
  // The files whose saves change this set-up, the one asked for first.
  std::vector<std::filesystem::path> watched;
};

// Reads `path` (a regular file of at most kMaxDocumentBytes) and parses it.
// Errors: the read's (with the path) or the parser's.
util::Result<LoadedSetup> load_setup_file(const std::filesystem::path& path);

}  // namespace tarnis::resolume
