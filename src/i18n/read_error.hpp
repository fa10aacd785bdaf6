#pragma once
// The context line of a failed file read, in the interface language: "đọc
// <path>" above the operating system's own reason. Lower modules (the LED map
// loader) use it where the shell's own helper is out of reach.

#include <filesystem>
#include <utility>

#include "util/result.hpp"

namespace tarnis::i18n {

// `error` under the translated line "đọc {}" with the path.
util::Error read_error_context(util::Error error, const std::filesystem::path& path);

// A successful read passes unchanged; a failure gets the line above.
template <typename T>
util::Result<T> read_error_context(util::Result<T> result, const std::filesystem::path& path) {
  if (result.ok()) return result;
  return read_error_context(std::move(result).error(), path);
}

}  // namespace tarnis::i18n
