/*
 * Cuts a compact JSON object into key and value texts and joins chosen pieces again, as an object
 * or as an array. entries walks the top level once and relies on value_end to step over nested
 * values; object_of and array_of paste the value texts back unparsed.
 */
#include "record_text.hpp"

#include <algorithm>

namespace tarnis::test {

namespace {

// The end of the JSON value that starts at `i`.
std::size_t value_end(std::string_view s, std::size_t i) {
  int depth = 0;
  bool in_string = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      // A closing bracket at depth zero belongs to the enclosing object, so the last value ends
      // here.
      if (depth == 0) return i;
      --depth;
    } else if (c == ',' && depth == 0) {
      return i;
    }
  }
  return i;
}

}  // namespace

std::vector<Entry> entries(std::string_view s) {
  std::vector<Entry> out;
  if (s.size() < 2 || s.front() != '{') {
    ADD_FAILURE() << "not a compact object: " << s;
    return out;
  }
  std::size_t i = 1;
  while (i < s.size() && s[i] == '"') {
    const std::size_t key_end = s.find("\":", i + 1);
    // For {"a":[1,2],"b":3} key_end is 3, the value starts at 5 and ends at 10, and the next key's
    // quote is at 11.
    const std::size_t end = value_end(s, key_end + 2);
    out.emplace_back(std::string(s.substr(i + 1, key_end - i - 1)), std::string(s.substr(key_end + 2, end - key_end - 2)));
    i = end + 1;
  }
  return out;
}

std::string object_of(const std::vector<Entry>& list, const std::vector<std::string>& drop) {
  std::string out = "{";
  for (const auto& [key, value] : list) {
    if (std::find(drop.begin(), drop.end(), key) != drop.end()) continue;
    if (out.size() > 1) out += ',';
    out += '"' + key + "\":" + value;
  }
  return out + "}";
}

std::string array_of(const std::vector<Entry>& list, std::size_t count) {
  std::string out = "[";
  for (std::size_t i = 0; i < count && i < list.size(); ++i) {
    if (i) out += ',';
    out += list[i].second;
  }
  return out + "]";
}

}  // namespace tarnis::test
