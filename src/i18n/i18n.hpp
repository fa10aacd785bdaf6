#pragma once
// Interface languages. Every text shown to the user is written in Vietnamese
// in the code and translated when it is drawn; the Vietnamese text itself,
// byte for byte, is the key of its translation.
//
// How to use it:
//   i18n::tr("Không có")                          a fixed text
//   i18n::tr_format("Ảnh: {}", name)               a text carrying values
//   i18n::tr_format("Lỗi đọc project: {e:#}", i18n::arg("e", error))
//   i18n::key("Khán giả (FOH)")                    a text stored now, translated where it is drawn
// `tr_format` formats the template with the values (see format.hpp) and then
// translates the finished message: the translation's template is matched
// against the message and rebuilt from what the placeholders captured.
//
// Every new key goes into all seven tables (data/i18n/<code>.json) in the
// same change as the code that uses it: `i18n_keys --missing <code>` lists
// what a table lacks, with its English, and `i18n_keys --format` sorts the
// pasted lines into place (data/i18n/README.md). The key check test reads
// every literal given to tr, tr_fmt, tr_format and key under src/ and fails
// on a key missing from any table, on a key no code uses, and on a
// translation that loses its key's placeholders, edge blanks or symbols. At
// run time a table that lacks a key still falls back to English, then to the
// key itself.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/format.hpp"

namespace tarnis::i18n {

struct Language {
  std::string_view code;      // two lower-case letters
  std::string_view own_name;  // the language's name in itself, for the language menu
};

// The interface languages in index order; index 0, Vietnamese, is the source.
inline constexpr std::array<Language, 8> LANGS{{
    {"vi", "Tiếng Việt"},
    {"en", "English"},
    {"zh", "中文"},
    {"ja", "日本語"},
    {"ko", "한국어"},
    {"fr", "Français"},
    {"de", "Deutsch"},
    {"es", "Español"},
}};

// Sets the language from its exact two-letter code; any other text selects
// Vietnamese. Returns the index set. Safe from any thread.
std::uint8_t set_language(std::string_view code);
// The code of the current language.
std::string_view current_code();

// The translation of a fixed text in the current language, else its English,
// else the text before its "##" context (shown.hpp). Never allocates.
std::string_view tr(std::string_view text);
inline std::string_view tr(const char* text) { return tr(std::string_view(text)); }
// A temporary would leave the result dangling when no translation exists.
std::string_view tr(std::string&& text) = delete;

// Translates `message`, which the caller formatted from the source template
// `tpl`; the message unchanged where no translation fits.
std::string tr_fmt(std::string_view tpl, std::string message);

// `tr_fmt` of the message that `format` makes of the template and values.
template <typename... Args>
std::string tr_format(std::string_view tpl, const Args&... args) {
  return tr_fmt(tpl, format(tpl, args...));
}

// Marks a text that is stored now and translated where it is shown.
constexpr std::string_view key(std::string_view text) { return text; }

// One element of a parsed template. A parsed template alternates literal,
// placeholder, literal, ..., literal: it starts and ends with a literal, and
// a literal may be empty (between adjacent placeholders, at either end).
struct Piece {
  bool placeholder = false;
  // A literal's text with "{{" and "}}" already single braces, or a
  // placeholder's key: the text before ":" without surrounding white space,
  // "#" and the digits for a number ("{0}" is "#0", "{01}" is "#01"), and
  // "#0", "#1" ... in order for the empty ones ("{}", "{:.1}").
  std::string text;
  // A placeholder as written between its braces ("e:#", " 0 "); empty for a
  // literal.
  std::string written;

  bool operator==(const Piece&) const = default;
};

// The pieces of a template; nothing when it is malformed (a "{" at the end,
// or one without a "}" after it).
std::optional<std::vector<Piece>> parse_template(std::string_view tpl);

// The step of `tr_fmt` after the look-up: matches `message` against the
// source template, capturing the text of each placeholder, and builds the
// translated template from the captures. Nothing when the message does not
// fit the source, when either template is malformed or when the translation
// names a key that captured nothing. Captures are data: they are copied as
// they are, never parsed again.
std::optional<std::string> rebuild_message(std::string_view source_tpl, std::string_view translated_tpl,
                                           std::string_view message);

}  // namespace tarnis::i18n
