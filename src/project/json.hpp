#pragma once
// The document encoding: every saved record is read and written as JSON
// through the descriptors of json_desc.hpp.
//
//   auto prefs = json::read_value<AppPrefs>(text);   // Result<AppPrefs>
//   auto bytes = json::write_pretty(prefs);          // Result<std::string>
//
// The layout of the written text and the reader's messages are part of the
// file format: saved files and users rely on them.

#include <cassert>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "project/json_desc.hpp"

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
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { assert(ok()); return std::get<0>(state_); }
  const T& value() const& { assert(ok()); return std::get<0>(state_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const Error& error() const { assert(!ok()); return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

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
