/*
 * Reduces names to a comparable form and splits text into words. Normalising composes the text,
 * lower-cases it and then folds Vietnamese letters to plain ones; composing comes first because
 * the fold table lists single precomposed letters, which a base letter with a separate accent
 * would not match. Folding handles one code point at a time and keeps its case. Ill-formed bytes
 * do not stop the work: folding copies them through, and splitting treats them as separators.
 */
#include "util/names.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "util/text.hpp"
#include "util/unicode_tables.hpp"

namespace tarnis::util {

namespace {

// Decodes the code point at text[pos] into cp and returns its length in bytes,
// or 0 when the bytes there are not well-formed UTF-8.
std::size_t decode_at(std::string_view text, std::size_t pos, char32_t& cp) {
  // The caller must pass a pos inside the text, since this byte is read unchecked. ASCII is
  // answered here without calling the library.
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) {
    cp = byte;
    return 1;
  }
  utf8proc_int32_t value = 0;
  const utf8proc_ssize_t len = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                                                static_cast<utf8proc_ssize_t>(text.size() - pos), &value);
  if (len <= 0 || !utf8proc_codepoint_valid(value)) return 0;
  cp = static_cast<char32_t>(value);
  return static_cast<std::size_t>(len);
}

bool all_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

struct Fold {
  char32_t from;
  char to;
};

// Lower-case Vietnamese letters with diacritics and their plain letters,
// sorted by code point.
constexpr std::array kFolds = std::to_array<Fold>({
    {0x00E0, 'a'}, {0x00E1, 'a'}, {0x00E2, 'a'}, {0x00E3, 'a'}, {0x00E8, 'e'}, {0x00E9, 'e'},
    {0x00EA, 'e'}, {0x00EC, 'i'}, {0x00ED, 'i'}, {0x00F2, 'o'}, {0x00F3, 'o'}, {0x00F4, 'o'},
    {0x00F5, 'o'}, {0x00F9, 'u'}, {0x00FA, 'u'}, {0x00FD, 'y'}, {0x0103, 'a'}, {0x0111, 'd'},
    {0x0129, 'i'}, {0x0169, 'u'}, {0x01A1, 'o'}, {0x01B0, 'u'}, {0x1EA1, 'a'}, {0x1EA3, 'a'},
    {0x1EA5, 'a'}, {0x1EA7, 'a'}, {0x1EA9, 'a'}, {0x1EAB, 'a'}, {0x1EAD, 'a'}, {0x1EAF, 'a'},
    {0x1EB1, 'a'}, {0x1EB3, 'a'}, {0x1EB5, 'a'}, {0x1EB7, 'a'}, {0x1EB9, 'e'}, {0x1EBB, 'e'},
    {0x1EBD, 'e'}, {0x1EBF, 'e'}, {0x1EC1, 'e'}, {0x1EC3, 'e'}, {0x1EC5, 'e'}, {0x1EC7, 'e'},
    {0x1EC9, 'i'}, {0x1ECB, 'i'}, {0x1ECD, 'o'}, {0x1ECF, 'o'}, {0x1ED1, 'o'}, {0x1ED3, 'o'},
    {0x1ED5, 'o'}, {0x1ED7, 'o'}, {0x1ED9, 'o'}, {0x1EDB, 'o'}, {0x1EDD, 'o'}, {0x1EDF, 'o'},
    {0x1EE1, 'o'}, {0x1EE3, 'o'}, {0x1EE5, 'u'}, {0x1EE7, 'u'}, {0x1EE9, 'u'}, {0x1EEB, 'u'},
    {0x1EED, 'u'}, {0x1EEF, 'u'}, {0x1EF1, 'u'}, {0x1EF3, 'y'}, {0x1EF5, 'y'}, {0x1EF7, 'y'},
    {0x1EF9, 'y'},
});

// The binary search relies on kFolds being sorted. It may land on a neighbour, hence the equality
// test: "ñ" (U+00F1) finds the entry for U+00F2, does not match and is returned as it is.
char32_t fold_letter(char32_t lower) {
  const auto it = std::lower_bound(kFolds.begin(), kFolds.end(), lower,
                                   [](const Fold& f, char32_t cp) { return f.from < cp; });
  return it != kFolds.end() && it->from == lower ? static_cast<char32_t>(it->to) : lower;
}

bool in_cased_ranges(char32_t cp) {
  const auto* begin = detail::kCasedRanges;
  const auto* end = begin + detail::kCasedRangeCount;
  // Finds the first range that starts after cp, so the range before it is the only one that can
  // hold cp. This needs ranges that are sorted and do not overlap.
  const auto* it = std::upper_bound(begin, end, static_cast<std::uint32_t>(cp),
                                    [](std::uint32_t v, const detail::CodeRange& r) { return v < r.first; });
  return it != begin && cp <= std::prev(it)->last;
}

// Unicode's Lowercase property: the cased characters that are neither
// upper case (Lu or Other_Uppercase) nor title case. utf8proc_islower is not
// it: it calls "ß" and "ⓐ" not lower case.
bool is_lowercase(char32_t cp) {
  const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
  if (category == UTF8PROC_CATEGORY_LL) return true;
  if (category == UTF8PROC_CATEGORY_LU || category == UTF8PROC_CATEGORY_LT) return false;
  // What is left here is neither a plain upper-case nor a plain lower-case letter, such as Roman
  // numerals and circled letters. "Ⓐ" (U+24B6) is ruled out by these ranges; the others are
  // decided by the cased table.
  const bool other_uppercase = (cp >= 0x2160 && cp <= 0x216F) || (cp >= 0x24B6 && cp <= 0x24CF) ||
                               (cp >= 0x1F130 && cp <= 0x1F149) || (cp >= 0x1F150 && cp <= 0x1F169) ||
                               (cp >= 0x1F170 && cp <= 0x1F189);
  return !other_uppercase && in_cased_ranges(cp);
}

// First code point of the full upper-case mapping. It differs from the
// simple mapping only where the full mapping has several code points.
char32_t first_upper(char32_t cp) {
  if (cp == 0x00DF) return U'S';                                         // ß -> SS
  // The offset within the block carries over: U+1F83 gives 0x1F08 + 3 = U+1F0B.
  if (cp >= 0x1F80 && cp <= 0x1F87) return 0x1F08 + (cp - 0x1F80);       // ᾀ -> ἈΙ
  if (cp >= 0x1F90 && cp <= 0x1F97) return 0x1F28 + (cp - 0x1F90);       // ᾐ -> ἨΙ
  if (cp >= 0x1FA0 && cp <= 0x1FA7) return 0x1F68 + (cp - 0x1FA0);       // ᾠ -> ὨΙ
  if (cp == 0x1FB3) return 0x0391;                                       // ᾳ -> ΑΙ
  if (cp == 0x1FC3) return 0x0397;                                       // ῃ -> ΗΙ
  if (cp == 0x1FF3) return 0x03A9;                                       // ῳ -> ΩΙ
  return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(cp)));
}

// Lowers the letter so that one table serves both cases, folds it, then restores the case: "Đ"
// becomes "đ", then "d", then "D". The lower-case test must come first, because lower-case letters
// are alphabetic too and would otherwise be raised.
char32_t fold_char(char32_t c) {
  const auto lower = static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
  const char32_t folded = fold_letter(lower);
  if (is_lowercase(c)) return folded;
  if (is_alphabetic(c)) return first_upper(folded);
  return folded;
}

// Canonical composition, or nothing when the text is not valid UTF-8.
bool compose(std::string_view text, std::string& out) {
  utf8proc_uint8_t* mapped = nullptr;
  const utf8proc_ssize_t len =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
                   &mapped, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  // utf8proc_map allocates the result with malloc, so it is released with free on every way out,
  // including an exception from assign.
  const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owner(mapped, &std::free);
  if (len < 0) return false;
  out.assign(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(len));
  return true;
}

}  // namespace

std::string fold_vietnamese(std::string_view text) {
  // The fold table holds no ASCII letters, so such text would come out unchanged anyway.
  if (all_ascii(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp = 0;
    const std::size_t len = decode_at(text, pos, cp);
    if (len == 0) {
      out += text[pos];  // not ours to repair
      ++pos;
      continue;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else {
      append_utf8(out, fold_char(cp));
    }
    pos += len;
  }
  return out;
}

std::string normalised_name(std::string_view name) {
  if (all_ascii(name)) return to_lower(name);
  std::string composed;
  // Text that cannot be composed goes on as it is; to_lower then replaces each ill-formed byte
  // with U+FFFD.
  if (!compose(name, composed)) composed.assign(name);
  return fold_vietnamese(to_lower(composed));
}

// Remembers where a word began and cuts the slice at the first character that is not part of it.
// "LED-2" gives "LED" when the "-" at 3 is met, and "2" after the loop.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  bool in_word = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp = 0;
    std::size_t len = decode_at(text, pos, cp);
    const bool word_char = len != 0 && is_alphanumeric(cp);
    // An ill-formed byte counts as a separator one byte long, so the scan still moves forward.
    if (len == 0) len = 1;
    if (word_char && !in_word) {
      start = pos;
      in_word = true;
    } else if (!word_char && in_word) {
      words.push_back(text.substr(start, pos - start));
      in_word = false;
    }
    pos += len;
  }
  // The text ended inside a word, so no separator has closed it.
  if (in_word) words.push_back(text.substr(start));
  return words;
}

}  // namespace tarnis::util
