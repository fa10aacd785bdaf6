#pragma once
// Checks shared by the tests of the saved records: round trips, missing
// keys, the array form and enumeration names, and taking a compact document
// apart into its top-level entries so that a test can drop keys or give the
// same values in array form.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "project/json.hpp"

namespace tarnis::checks {

template <class T>
std::string pretty(const T& value) {
  json::Result<std::string> text = json::write_pretty(value);
  EXPECT_TRUE(text.ok()) << text.error().text();
  return text.ok() ? text.value() : std::string();
}

// Writes and reads back; the read must succeed.
template <class T>
T round_trip(const T& value) {
  const std::string text = pretty(value);
  json::Result<T> back = json::read_value<T>(text);
  EXPECT_TRUE(back.ok()) << back.error().text() << "\n" << text;
  return back.ok() ? std::move(back).value() : T{};
}

// Reads `text` as a T; the read must succeed.
template <class T>
T read_ok(std::string_view text) {
  json::Result<T> r = json::read_value<T>(text);
  EXPECT_TRUE(r.ok()) << (r.ok() ? std::string() : r.error().text()) << "\n" << text;
  return r.ok() ? std::move(r).value() : T{};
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

// The error text of reading `text` as a T, or "ok".
template <class T>
std::string outcome(std::string_view text) {
  json::Result<T> r = json::read_value<T>(text);
  return r.ok() ? "ok" : r.error().text();
}

// The message of reading `text` as a T, without its position, or "ok".
template <class T>
std::string message(std::string_view text) {
  json::Result<T> r = json::read_value<T>(text);
  return r.ok() ? "ok" : r.error().message;
}

// A pretty record text with its top-level entries of `keys` taken out.
inline std::string drop_keys(std::string text, std::initializer_list<std::string_view> keys) {
  for (const std::string_view key : keys) {
    const std::size_t at = text.find("\n  \"" + std::string(key) + "\":");
    EXPECT_NE(at, std::string::npos) << key;
    if (at == std::string::npos) continue;
    std::size_t end = text.find("\n  \"", at + 1);
    if (end == std::string::npos) {
      // The last entry: the one before it loses its comma.
      end = text.rfind("\n}");
      text.erase(at, end - at);
      if (text[at - 1] == ',') text.erase(at - 1, 1);
    } else {
      text.erase(at, end - at);
    }
  }
  return text;
}

// Where the value starting at `pos` ends: at the comma or closing bracket
// that follows it at its own level.
inline std::size_t value_end(std::string_view text, std::size_t pos) {
  int depth = 0;
  bool in_string = false;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (in_string) {
      if (c == '\\') ++pos;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      if (depth == 0) break;
      --depth;
    } else if (c == ',' && depth == 0) {
      break;
    }
  }
  return pos;
}

using Entry = std::pair<std::string, std::string>;  // key, value text

// The entries of a compact JSON object, in order (keys of our records hold no
// escaped quote).
inline std::vector<Entry> entries(std::string_view compact) {
  std::vector<Entry> out;
  if (compact.size() < 2 || compact.front() != '{') {
    ADD_FAILURE() << "not a compact object: " << compact;
    return out;
  }
  std::size_t pos = 1;
  while (pos < compact.size() && compact[pos] == '"') {
    const std::size_t key_end = compact.find("\":", pos + 1);
    const std::size_t end = value_end(compact, key_end + 2);
    out.emplace_back(std::string(compact.substr(pos + 1, key_end - pos - 1)),
                     std::string(compact.substr(key_end + 2, end - key_end - 2)));
    pos = end + 1;
  }
  return out;
}

template <class T>
std::vector<Entry> entries_of(const T& value) {
  return entries(json::write_compact(value).value());
}

// The value texts of the top-level entries of a compact record, in order.
inline std::vector<std::string> entry_values(std::string_view compact) {
  std::vector<std::string> values;
  for (Entry& e : entries(compact)) values.push_back(std::move(e.second));
  return values;
}

// The object of `list`, with every entry whose key is in `drop` left out.
inline std::string object_of(const std::vector<Entry>& list, const std::vector<std::string>& drop = {}) {
  std::string out = "{";
  for (const auto& [key, value] : list) {
    if (std::find(drop.begin(), drop.end(), key) != drop.end()) continue;
    if (out.size() > 1) out += ',';
    out += '"' + key + "\":" + value;
  }
  return out + "}";
}

// The array form holding the first `count` values of `list`.
inline std::string array_of(const std::vector<Entry>& list, std::size_t count) {
  std::string out = "[";
  for (std::size_t i = 0; i < count && i < list.size(); ++i) {
    if (i) out += ',';
    out += list[i].second;
  }
  return out + "]";
}

// A compact record text with the value of the top-level `key` replaced
// (the replacement may carry further entries: "1, \"extra\": 2").
inline std::string replace_value(std::string compact, std::string_view key, std::string_view value) {
  const std::size_t at = compact.find("\"" + std::string(key) + "\":");
  EXPECT_NE(at, std::string::npos) << key;
  if (at == std::string::npos) return compact;
  const std::size_t start = at + key.size() + 3;
  return compact.replace(start, value_end(compact, start) - start, value);
}

// The array form of `value` holding its first `count` written values.
template <class T>
std::string array_of_first(const T& value, std::size_t count) {
  const std::vector<std::string> values = entry_values(json::write_compact(value).value());
  EXPECT_LE(count, values.size());
  std::string out = "[";
  for (std::size_t i = 0; i < count && i < values.size(); ++i) {
    if (i != 0) out += ", ";
    out += values[i];
  }
  return out + "]";
}

// Every key of `required`, taken out alone, fails the read naming it at the
// closing brace; taken out together, the first one is named.
template <class T>
void expect_required_keys(const T& value, const std::vector<std::string_view>& required) {
  const std::string text = pretty(value);
  for (const std::string_view key : required) {
    const std::string doc = drop_keys(text, {key});
    const std::size_t lines = static_cast<std::size_t>(std::count(doc.begin(), doc.end(), '\n')) + 1;
    EXPECT_EQ(outcome<T>(doc),
              "missing field `" + std::string(key) + "` at line " + std::to_string(lines) + " column 1");
  }
  if (required.size() >= 2) {
    const std::string doc = drop_keys(text, {required.back(), required.front()});
    EXPECT_EQ(message<T>(doc), "missing field `" + std::string(required.front()) + "`");
  }
}

// The message for a name that is no variant of an enumeration of `names`.
inline std::string unknown_variant(std::string_view name, const std::vector<std::string>& names) {
  std::string out = "unknown variant `" + std::string(name) + "`, expected ";
  if (names.size() == 1) return out + "`" + names[0] + "`";
  if (names.size() == 2) return out + "`" + names[0] + "` or `" + names[1] + "`";
  out += "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", `" : "`") + names[i] + "`";
  return out;
}

// An enumeration of unit variants: each is written as its name and reads
// back, also in the object form; a wrong name lists the names in order.
template <class E>
void expect_unit_enum(const std::vector<std::string>& names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    const E e = static_cast<E>(i);
    EXPECT_EQ(json::write_compact(e).value(), "\"" + names[i] + "\"");
    EXPECT_EQ(json::read_value<E>("\"" + names[i] + "\"").value(), e) << names[i];
    EXPECT_EQ(json::read_value<E>("{\"" + names[i] + "\": null}").value(), e) << names[i];
  }
  EXPECT_EQ(message<E>("\"nope\""), unknown_variant("nope", names));
  std::string lower = names[0];
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return static_cast<char>(c | 0x20); });
  if (lower != names[0]) {
    EXPECT_EQ(message<E>("\"" + lower + "\""), unknown_variant(lower, names));
  }
}

}  // namespace tarnis::checks
