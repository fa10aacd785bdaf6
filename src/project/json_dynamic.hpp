#pragma once
// JSON whose shape is not known in advance: the messages of a peer such as
// the phone viewer's page, read into a tree and written back.
//
//   auto msg = json::parse_dynamic(text);            // util::Result<Value>
//   if (msg && msg->find("t") && msg->find("t")->string_if()) ...
//   json::Value reply = json::Value::Object{{"t", "pong"}, {"c", *msg->find("c")}};
//   std::string out = json::write_dynamic(reply);    // {"c":...,"t":"pong"}
//
// Rules a caller relies on:
// - The text is outside input: at most 64 KiB, nested at most 32 arrays or
//   objects deep, strict JSON in valid UTF-8 (no comments, no trailing
//   commas, no lone surrogate escapes). Anything else is an error.
// - A number keeps the exact text it was read from; it is read as a double
//   as well (beyond the double range it is ±infinity, below it ±0), so a
//   value that goes out unchanged comes back byte for byte ("2.50" stays
//   "2.50", not 2.5).
// - Object keys are kept in byte order, and a key given twice keeps its last
//   value. The writer is compact: no whitespace, keys in byte order at every
//   level.
// The document encoding of saved files is json.hpp; this tree is only for
// peers' messages.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "util/result.hpp"

namespace tarnis::json {

class Value {
 public:
  using Array = std::vector<Value>;
  // std::less<std::string> compares bytes as unsigned char: byte order.
  using Object = std::map<std::string, Value, std::less<>>;

  enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

  Value() = default;
  Value(std::nullptr_t) {}                                     // NOLINT: implicit by design
  Value(bool b) : data_(b) {}                                  // NOLINT
  Value(std::string s) : data_(std::move(s)) {}                // NOLINT
  Value(std::string_view s) : data_(std::string(s)) {}         // NOLINT
  Value(const char* s) : data_(std::string(s)) {}              // NOLINT
  Value(Array a) : data_(std::move(a)) {}                      // NOLINT
  Value(Object o) : data_(std::move(o)) {}                     // NOLINT
  // Numbers are made explicitly, so that an int never turns into a bool.
  // A non-finite value gives null (JSON has no form for it).
  static Value number(double v);
  // `text` must be a JSON number lexeme; it is kept as given. Nothing when
  // it is not one.
  static std::optional<Value> number_from_text(std::string_view text);

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::Null; }

  // The content when the value is of that kind, else nothing / null.
  std::optional<bool> bool_if() const;
  std::optional<double> number_if() const;
  // The number's source text; empty when the value is not a number.
  std::string_view number_text() const;
  const std::string* string_if() const { return std::get_if<std::string>(&data_); }
  const Array* array_if() const { return std::get_if<Array>(&data_); }
  const Object* object_if() const { return std::get_if<Object>(&data_); }
  Array* array_if() { return std::get_if<Array>(&data_); }
  Object* object_if() { return std::get_if<Object>(&data_); }

  // The member `key` of an object; null pointer for a missing key or a
  // value that is not an object.
  const Value* find(std::string_view key) const;

  // Numbers compare by their text, objects by keys and values.
  bool operator==(const Value&) const = default;

 private:
  struct Number {
    std::string text;
    double value = 0.0;
    bool operator==(const Number& other) const { return text == other.text; }
  };
  std::variant<std::monostate, bool, Number, std::string, Array, Object> data_;

  friend struct DynamicAccess;  // the reader and writer in json_dynamic.cpp
};

// Reads one whole JSON text (surrounding whitespace allowed). The error's
// message says what was wrong and at which byte offset.
util::Result<Value> parse_dynamic(std::string_view text);

// Compact JSON text of `value`.
std::string write_dynamic(const Value& value);

// Largest text parse_dynamic reads, and deepest nesting of arrays and
// objects it accepts (a top-level array is depth 1).
inline constexpr std::size_t kDynamicMaxBytes = 64 * 1024;
inline constexpr int kDynamicMaxDepth = 32;

}  // namespace tarnis::json
