#pragma once
// The context line that file-read failures carry, and how paths are shown.
// The reads themselves are platform::read_file_bytes and read_file_text
// (platform/file.hpp).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace tarnis::util {

// The path as shown to the user (UTF-8).
std::string display_path(const std::filesystem::path& path);
// The path's last component as text, ill-formed bytes replaced by U+FFFD;
// empty when the path ends in no file name ("", "/", ".", "..").
std::string file_name_text(const std::filesystem::path& path);

// The error for an operating-system error code: its description followed by
// " (os error N)".
Error os_error(int code);

// Passes a successful read through unchanged; a failure gets the outer line
// "read <path>" (never translated) with the operating-system error as cause.
template <typename T>
Result<T> file_read_error_context(Result<T> result, const std::filesystem::path& path) {
  if (result.ok()) return result;
  return std::move(result).error().context("read " + display_path(path));
}

}  // namespace tarnis::util
