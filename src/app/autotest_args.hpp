#pragma once
// How self-test commands read their argument, the same for every command
// word, so that one script line means the same thing to all of them.
//
// A script line is a command word and an argument (split_command). The words
// of an argument are its pieces between runs of white space (split_words in
// app/list_helpers.hpp), word 0 first. Word comparisons are exact and
// case-sensitive.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarnis::app {

struct CommandLine {
  std::string_view word;  // up to the first space character
  std::string_view arg;   // the rest, trimmed; empty without a space
};

// Splits at the first space character (U+0020 only). Slices of `line`.
CommandLine split_command(std::string_view line);

// A whole word as a decimal floating-point number, or nothing. Accepted: an
// optional sign, digits with an optional point (".5" and "5." too) and an
// optional exponent, or "inf", "infinity" and "nan" in any case. A partial
// number ("1.5x", "1e"), hexadecimal and a NaN payload are not numbers. A
// number beyond the 32-bit range becomes infinity, one too small for it zero.
std::optional<float> parse_number(std::string_view word);

// Word n parsed as a number; 0 when the word is missing or not a number.
float arg_number(std::string_view arg, std::size_t n);

// A number as an unsigned integer: truncated toward zero, not-a-number and
// negatives give 0, anything beyond the type's range its largest value.
std::uint32_t count_from(float number);
std::uint64_t index_from(float number);
inline std::uint32_t arg_count(std::string_view arg, std::size_t n) { return count_from(arg_number(arg, n)); }
inline std::uint64_t arg_index(std::string_view arg, std::size_t n) { return index_from(arg_number(arg, n)); }

// A switch that is on only when the argument is exactly "on".
inline bool on_word(std::string_view arg) { return arg == "on"; }
// A switch that is on unless the argument is exactly "off" (empty is on).
inline bool unless_off(std::string_view arg) { return arg != "off"; }
// A switch given as a number.
inline bool flag_from_number(float number) { return number > 0.5f; }

// Decimal digits with an optional leading "+"; a lone sign, a "-", any other
// character or a value above 18446744073709551615 give nothing.
std::optional<std::uint64_t> parse_u64(std::string_view text);

}  // namespace tarnis::app
