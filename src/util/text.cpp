/*
 * Validates, decodes, encodes and classifies UTF-8 text by code point. One function gives the
 * length of the sequence at a position, or 0 if it is ill-formed; decoding consults it first, so
 * the extraction of the bits can assume well-formed input. Where decoding has to go on past a bad
 * byte, that byte alone becomes U+FFFD and the scan resumes at the next one. Several character
 * classes are binary searches in sorted range tables.
 */
#include "util/text.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <span>

#include "util/unicode_tables.hpp"

namespace tarnis::util {

namespace {

// The last range starting at or before cp is the only candidate. With ranges 10-20 and 30-40, the
// value 25 picks 10-20 and fails on its end; a value below the first range has no candidate.
bool in_ranges(std::span<const detail::CodeRange> ranges, char32_t cp) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), static_cast<std::uint32_t>(cp),
                             [](std::uint32_t v, const detail::CodeRange& r) { return v < r.first; });
  return it != ranges.begin() && cp <= std::prev(it)->last;
}

bool is_cased(char32_t cp) {
  return in_ranges({detail::kCasedRanges, detail::kCasedRangeCount}, cp);
}

bool is_case_ignorable(char32_t cp) {
  return in_ranges({detail::kCaseIgnorableRanges, detail::kCaseIgnorableRangeCount}, cp);
}

// Length of the well-formed sequence starting at text[pos], or 0.
std::size_t sequence_length(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) return 1;
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    // Continuation bytes cannot start a sequence, C0 and C1 could only start overlong forms, and
    // F5 and above would pass U+10FFFF.
    return 0;
  }
  // Must precede the reads below, which would otherwise run past the end of a truncated sequence.
  if (pos + len > text.size()) return 0;
  // The narrowed range applies to the second byte alone: E0 80 80 fails here because 80 is below
  // A0.
  if (byte(pos + 1) < lo || byte(pos + 1) > hi) return 0;
  for (std::size_t i = 2; i < len; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return 0;
  }
  return len;
}

// Expects a non-zero len from sequence_length for the same position; anything outside 1 to 3 is
// read as four bytes. C3 A8 gives (3 << 6) | 0x28 = U+00E8, "è".
char32_t decode_at(std::string_view text, std::size_t pos, std::size_t len) {
  const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[i])); };
  switch (len) {
    case 1: return byte(pos);
    case 2: return ((byte(pos) & 0x1F) << 6) | (byte(pos + 1) & 0x3F);
    case 3: return ((byte(pos) & 0x0F) << 12) | ((byte(pos + 1) & 0x3F) << 6) | (byte(pos + 2) & 0x3F);
    default:
      return ((byte(pos) & 0x07) << 18) | ((byte(pos + 1) & 0x3F) << 12) | ((byte(pos + 2) & 0x3F) << 6) |
             (byte(pos + 3) & 0x3F);
  }
}

// A capital sigma is word-final when a cased letter comes before it and none
// after it, skipping case-ignorable characters on both sides.
bool sigma_is_final(const std::vector<char32_t>& cps, std::size_t i) {
  bool cased_before = false;
  // Decrementing inside the condition starts at i - 1 and ends after 0 without the unsigned index
  // wrapping into the body.
  for (std::size_t j = i; j-- > 0;) {
    if (is_case_ignorable(cps[j])) continue;
    // The nearest character that is not ignorable settles the question, whether it is cased or
    // not.
    cased_before = is_cased(cps[j]);
    break;
  }
  if (!cased_before) return false;
  for (std::size_t j = i + 1; j < cps.size(); ++j) {
    if (is_case_ignorable(cps[j])) continue;
    return !is_cased(cps[j]);
  }
  // Only ignorable characters, or none, follow: the last sigma of "ΟΔΟΣ" ends here.
  return true;
}

}  // namespace

std::optional<std::size_t> first_invalid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Fast path over ASCII.
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const std::size_t len = sequence_length(text, pos);
    // The result is a byte offset, not a character count.
    if (len == 0) return pos;
    pos += len;
  }
  return std::nullopt;
}

std::vector<char32_t> decode_utf8(std::string_view text) {
  std::vector<char32_t> out;
  // Each byte yields at most one code point, so this never has to grow.
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t len = sequence_length(text, pos);
    if (len == 0) {
      // Replaces one byte, not the whole broken sequence: a lone E2 82 gives two U+FFFD.
      out.push_back(U'\uFFFD');
      ++pos;
    } else {
      out.push_back(decode_at(text, pos, len));
      pos += len;
    }
  }
  return out;
}

std::string to_valid_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  // The extra room is only a hint; a bad byte grows from one byte to the three of U+FFFD, and the
  // string grows further if needed.
  out.reserve(text.size() + 8);
  for (const char32_t cp : decode_utf8(text)) append_utf8(out, cp);
  return out;
}

// Here n counts code points, not bytes, so a sequence is never cut in half. A bad byte counts as
// one and comes out as U+FFFD.
std::string utf8_prefix(std::string_view text, std::size_t n) {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t taken = 0; taken < n && pos < text.size(); ++taken) {
    const std::size_t len = sequence_length(text, pos);
    if (len == 0) {
      append_utf8(out, U'\uFFFD');
      ++pos;
    } else {
      out.append(text.substr(pos, len));
      pos += len;
    }
  }
  return out;
}

// Picks the shortest form by value and spreads the bits six at a time: U+00E8 gives C0 | 3 = C3
// and 80 | 28 = A8. The value is not checked for being a valid code point.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string to_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // ASCII-only text needs no tables.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    for (char c : text) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    return out;
  }
  // Decoded in full first, because the form of a sigma depends on the characters around it.
  const std::vector<char32_t> cps = decode_utf8(text);
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t cp = cps[i];
    if (cp == U'\u0130') {
      // The full lower case of "İ" is two code points, which the one-to-one utf8proc_tolower
      // cannot return.
      out += "i\u0307";
    } else if (cp == U'\u03A3') {
      append_utf8(out, sigma_is_final(cps, i) ? U'\u03C2' : U'\u03C3');
    } else {
      append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))));
    }
  }
  return out;
}

bool is_alphabetic(char32_t cp) {
  // Setting bit 0x20 maps capitals onto small letters and brings no other ASCII character into the
  // range: "[" (5B) becomes 7B, just past "z".
  if (cp < 0x80) return (cp | 0x20) >= 'a' && (cp | 0x20) <= 'z';
  return in_ranges({detail::kAlphabeticRanges, detail::kAlphabeticRangeCount}, cp);
}

bool is_numeric(char32_t cp) {
  if (cp < 0x80) return cp >= '0' && cp <= '9';
  if (cp > 0x10FFFF) return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

bool is_white_space(char32_t cp) {
  // Must stay in ascending order for the binary search below.
  static constexpr std::array<char32_t, 25> kWhiteSpace = {
      0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
      0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
      0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  return std::binary_search(kWhiteSpace.begin(), kWhiteSpace.end(), cp);
}

// Returns a slice of the input. Ill-formed bytes are not white space and stop the trimming at
// either end.
std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end) {
    const std::size_t len = sequence_length(text, begin);
    if (len == 0 || !is_white_space(decode_at(text, begin, len))) break;
    begin += len;
  }
  while (end > begin) {
    // Steps back over continuation bytes to find where the last character starts, but not past
    // begin.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const std::size_t len = sequence_length(text, start);
    // The sequence must end exactly at end. For U+3000 (E3 80 80) start moves back to E3 and the
    // length 3 matches; a stray continuation byte after a character does not.
    if (len != end - start || !is_white_space(decode_at(text, start, len))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace tarnis::util
