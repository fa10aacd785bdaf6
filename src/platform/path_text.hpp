#pragma once
// A path's own text as UTF-8. On Windows a path is UTF-16 and may hold a
// lone surrogate; on Linux it is bytes and may hold any byte.

#include <filesystem>
#include <string>

namespace tarnis::platform {

// Sets `out` to the path's text as UTF-8; false when it holds something
// UTF-8 cannot express (bytes that are no UTF-8; a lone UTF-16 surrogate).
// `out` is the caller's buffer, so a writer of many paths reuses one.
bool path_utf8(const std::filesystem::path& path, std::string& out);

// The path's text as UTF-8, with anything that is not valid Unicode
// replaced by U+FFFD.
std::string path_utf8_lossy(const std::filesystem::path& path);

}  // namespace tarnis::platform
