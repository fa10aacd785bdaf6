#pragma once
// Unicode text helpers. All text is UTF-8; nothing here depends on the C locale.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnis::util {

// Byte offset of the first byte that does not start a well-formed UTF-8
// sequence (overlong forms, surrogates and values above U+10FFFF are
// ill-formed), or nothing when the whole text is valid.
std::optional<std::size_t> first_invalid_utf8(std::string_view text);
inline bool is_valid_utf8(std::string_view text) { return !first_invalid_utf8(text); }

// Code points of valid UTF-8 text; ill-formed bytes become U+FFFD.
std::vector<char32_t> decode_utf8(std::string_view text);
void append_utf8(std::string& out, char32_t cp);
// The text with each ill-formed byte replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);
// The first `n` code points of `text`, each ill-formed byte counting as one
// and coming out as U+FFFD; the whole text (made valid) when it is shorter.
std::string utf8_prefix(std::string_view text, std::size_t n);

// Full Unicode lower case, code point by code point with the special
// mappings (U+0130 becomes "i\u0307", a word-final capital sigma becomes
// "ς"). This is lower-casing, not case folding: "ß" stays "ß".
std::string to_lower(std::string_view text);

// Unicode's derived Alphabetic property, and Numeric as the number
// categories Nd, Nl and No.
bool is_alphabetic(char32_t cp);
bool is_numeric(char32_t cp);
inline bool is_alphanumeric(char32_t cp) { return is_alphabetic(cp) || is_numeric(cp); }

// Unicode's White_Space property (25 code points).
bool is_white_space(char32_t cp);
// Text without leading and trailing White_Space.
std::string_view trim(std::string_view text);

}  // namespace tarnis::util
