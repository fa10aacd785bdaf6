#pragma once
// The translation tables behind i18n::tr: one map per interface language
// from the Vietnamese source text to its translation.
//
// The tables are data files, data/i18n/<code>.json, embedded into the
// program when it is built:
//
//   {
//    "Tắt đèn": "Lights off",
//    "Ảnh: {}": "Image: {}"
//   }
//
// One member per line, indented by one blank, "{" and "}" on lines of their
// own, members in byte order of their keys; all seven tables hold the same
// keys, so that a change to one text is a change to one line and line n is
// the same key in every table. Every new key goes into all seven tables with
// the code that uses it (i18n_keys --missing, then --format; see
// data/i18n/README.md); the key check test enforces the keys and the layout.
// A translation uses exactly the placeholders of its key, in the same order;
// its format specifications are ignored, since the values arrive already
// formatted. At run time a table that lacks a key falls back to English,
// then to the key itself.
//
// Adding a language: its file under data/i18n, its entry in LANGS
// (i18n.hpp) and in the list of embedded files (src/CMakeLists.txt), in the
// same order.

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "i18n/i18n.hpp"

namespace tarnis::i18n {

// Lets a table be searched with a std::string_view: no key is built.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

using Table = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

// A table file's text: an object of strings. A text that does not read as
// one gives an empty table, without a message: the program then shows its
// source texts.
Table parse_table(std::string_view json);

// The eight tables in the order of LANGS; the first, Vietnamese, is empty.
std::array<Table, LANGS.size()> load_tables();

// The embedded table files, in the order of LANGS without Vietnamese.
struct EmbeddedText {
  std::string_view name;  // the file's name, "en.json"
  std::string_view text;
};
std::span<const EmbeddedText> embedded_tables();

}  // namespace tarnis::i18n
