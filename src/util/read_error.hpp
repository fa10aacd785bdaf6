#pragma once
// Reading whole files, and the context line that file-read failures carry.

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

// The whole file's bytes, or an error whose message is the operating
// system's description of why it could not be read.
//
// With `max_bytes`, only a regular file of at most that many bytes is read:
// the file is opened without waiting (a FIFO with no writer, a device or a
// folder is refused at once, never read), and one larger than the bound is
// refused before anything is allocated, also when it grows while it is read.
// A path chosen by the user in a dialog goes through the bound, since it may
// name anything. Without a bound the file is read as it is, whatever it is.
// (Defined in platform/file.cpp, beside the other system calls.)
Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path,
                                                  std::optional<std::uint64_t> max_bytes = std::nullopt);
// The same, held as text (no check that it is UTF-8).
Result<std::string> read_file_text(const std::filesystem::path& path,
                                   std::optional<std::uint64_t> max_bytes = std::nullopt);

// Passes a successful read through unchanged; a failure gets the outer line
// "read <path>" (never translated) with the operating-system error as cause.
template <typename T>
Result<T> file_read_error_context(Result<T> result, const std::filesystem::path& path) {
  if (result.ok()) return result;
  return std::move(result).error().context("read " + display_path(path));
}

}  // namespace tarnis::util
