/*
 * Reads laser colour, power in watts and matrix grid size out of free-form fixture names. Each
 * reader splits the name into words or tokens and takes the first acceptable match; a name without
 * a hint gives no value or, for the colour, Rgb. The number parsers accept a piece of text whole
 * or not at all, so digits inside a model name are not mistaken for a rating.
 */
#include "lights/name_hints.hpp"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <string>
#include <vector>

#include "util/names.hpp"
#include "util/text.hpp"

namespace tarnis::lights {

namespace {

using Words = std::vector<std::string_view>;

// Compares whole words, which short entries such as "do" need: as substrings they would match
// inside unrelated words.
bool has_any_word(const Words& words, std::initializer_list<std::string_view> wanted) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) {
    return std::find(wanted.begin(), wanted.end(), w) != wanted.end();
  });
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// ASCII digits with at most one full stop and at least one digit, read
// whole: no sign, exponent, hexadecimal, infinity or NaN.
std::optional<float> decimal_number(std::string_view text) {
  const auto digits = std::count_if(text.begin(), text.end(), is_ascii_digit);
  const auto stops = std::count(text.begin(), text.end(), '.');
  // Rejects signs, letters, a lone "." and "1.5.2" before parsing, since from_chars alone would
  // take "-5" or "inf".
  if (digits == 0 || stops > 1 || static_cast<std::size_t>(digits + stops) != text.size()) return std::nullopt;
  float value = 0.0F;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// ASCII digits only; a number past 32 bits is none.
std::optional<std::uint32_t> unsigned_number(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), is_ascii_digit)) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // 4294967296 is all digits but overflows, and from_chars reports that as an error.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// The order of the tests decides: "RGB green" is Rgb. "xanh" alone could be green or blue in
// Vietnamese, so the two-word phrases are searched in the whole folded name; "do" is the folded
// "đỏ", red.
project::LaserColor laser_color_from_name(std::string_view name) {
  using project::LaserColor;
  const std::string folded = util::normalised_name(name);
  const Words words = util::split_words(folded);
  const auto contains = [&](std::string_view part) { return folded.find(part) != std::string::npos; };

  if (has_any_word(words, {"rgb", "full", "fullcolor", "color"})) return LaserColor::Rgb;
  if (has_any_word(words, {"green"}) || contains("xanh la") || has_any_word(words, {"532", "520"})) {
    return LaserColor::Green;
  }
  if (has_any_word(words, {"red", "do", "638", "650"})) return LaserColor::Red;
  if (has_any_word(words, {"blue"}) || contains("xanh duong") || has_any_word(words, {"450", "445"})) {
    return LaserColor::Blue;
  }
  return LaserColor::Rgb;
}

std::optional<float> power_from_name(std::string_view name) {
  // Tokens: runs of letters, digits, commas and full stops.
  const std::vector<char32_t> text = util::decode_utf8(util::to_lower(name));
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto in_token = [](char32_t c) { return c == ',' || c == '.' || util::is_alphanumeric(c); };
    const auto start = std::find_if(text.begin() + static_cast<std::ptrdiff_t>(pos), text.end(), in_token);
    const auto end = std::find_if_not(start, text.end(), in_token);
    // Moved past the token before any `continue`, so the loop always advances.
    pos = static_cast<std::size_t>(end - text.begin());
    if (start == end) break;

    // Only ASCII tokens can hold a number and a unit.
    if (!std::all_of(start, end, [](char32_t c) { return c < 0x80; })) continue;
    std::string token(start, end);
    // A decimal comma counts as a full stop: "1,5W" reads as 1.5.
    std::replace(token.begin(), token.end(), ',', '.');
    std::optional<float> watts;
    // Tested before "w", which "500mw" also ends with; that branch would be left with "500m" and
    // find no number.
    if (token.ends_with("mw")) {
      if (const std::optional<float> mw = decimal_number(std::string_view(token).substr(0, token.size() - 2))) {
        watts = *mw / 1000.0F;
      }
    } else if (token.ends_with("w")) {
      watts = decimal_number(std::string_view(token).substr(0, token.size() - 1));
    }
    // A value out of range does not end the search: "200W 3W" gives 3. "5 W" gives nothing,
    // because the space parts number and unit.
    if (watts && *watts > 0.05F && *watts <= 100.0F) return watts;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> grid_from_name(std::string_view name) {
  // Kept in a named string because the words are views into it.
  const std::string lower = util::to_lower(name);
  for (const std::string_view word : util::split_words(lower)) {
    const std::size_t x = word.find('x');
    if (x == std::string_view::npos) continue;
    const std::optional<std::uint32_t> a = unsigned_number(word.substr(0, x));
    const std::optional<std::uint32_t> b = unsigned_number(word.substr(x + 1));
    // Returns the side, not the cell count: "5x5" gives 5. "3x4", "9x9" and "4x4x2" give nothing,
    // the last because "4x2" is not a number.
    if (a && b && *a == *b && *a >= 2 && *a <= 8) return *a;
  }
  return std::nullopt;
}

}  // namespace tarnis::lights
