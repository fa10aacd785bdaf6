#pragma once
// Helpers for the record tests: read expecting success or failure, and take
// a compact document apart into its top-level entries so that a test can
// drop keys or give the same values in array form.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "project/json.hpp"

namespace tarnis::test {

template <class T>
T read_ok(std::string_view text) {
  json::Result<T> r = json::read_value<T>(text);
  EXPECT_TRUE(r.ok()) << (r.ok() ? std::string() : r.error().text()) << "\n" << text;
  return r.ok() ? std::move(r).value() : T{};
}

// The reader's message (without position), or "<read>" when it read.
template <class T>
std::string read_error(std::string_view text) {
  json::Result<T> r = json::read_value<T>(text);
  return r.ok() ? std::string("<read>") : r.error().message;
}

// Writes `value` pretty, reads it back, and checks that the value and a
// second write are unchanged. Returns the text.
template <class T>
std::string expect_round_trip(const T& value) {
  const std::string text = json::write_pretty(value).value();
  const T back = read_ok<T>(text);
  EXPECT_TRUE(back == value) << text;
  EXPECT_EQ(json::write_pretty(back).value(), text);
  return text;
}

using Entry = std::pair<std::string, std::string>;  // key, value text

// The entries of a compact JSON object, in order (keys without escapes).
std::vector<Entry> entries(std::string_view compact_object);
// The object of `list`, with every entry whose key is in `drop` left out.
std::string object_of(const std::vector<Entry>& list, const std::vector<std::string>& drop = {});
// The array form holding the first `count` values of `list`.
std::string array_of(const std::vector<Entry>& list, std::size_t count);

template <class T>
std::vector<Entry> entries_of(const T& value) {
  return entries(json::write_compact(value).value());
}

}  // namespace tarnis::test
