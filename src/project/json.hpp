#pragma once
// The document encoding: every saved record is read and written as JSON
// through the descriptors of json_desc.hpp.
//
//   auto prefs = json::read_value<AppPrefs>(text);   // Result<AppPrefs>
//   auto bytes = json::write_pretty(prefs);          // Result<std::string>
//
// The layout of the written text and the reader's messages are part of the
// file format: saved files and users rely on them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "project/json_desc.hpp"
#include "util/result.hpp"

namespace tarnis::json {

// A failed read or write: the message and where reading stopped (line 0:
// no position). Lines count from 1, columns count bytes of the line.
struct Error {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;

  // "missing field `camera` at line 37 column 1", or the message alone.
  std::string text() const;
  bool operator==(const Error&) const = default;
};

template <class T>
using Result = util::Result<T, Error>;

// Type-erased entry points; the templates below are what callers use.
std::optional<Error> read_into(std::string_view text, const TypeDesc& type, void* out);
Result<std::string> write_value(const TypeDesc& type, const void* value, bool pretty);

// Reads a whole document (the contents of a file) as a T. Text that is not
// valid UTF-8 fails first, without a position.
template <class T>
Result<T> read_value(std::string_view text) {
  T value{};
  if (std::optional<Error> error = read_into(text, type_of<T>(), &value)) return std::move(*error);
  return value;
}

// A document that is one JSON string.
Result<std::string> read_string(std::string_view text);

// The whole document in the pretty layout (two blanks per level, LF, no line
// break at the end). Fails only on a path that is not expressible as UTF-8.
template <class T>
Result<std::string> write_pretty(const T& value) {
  return write_value(type_of<T>(), &value, true);
}

// The same tokens without any whitespace.
template <class T>
Result<std::string> write_compact(const T& value) {
  return write_value(type_of<T>(), &value, false);
}

}  // namespace tarnis::json
