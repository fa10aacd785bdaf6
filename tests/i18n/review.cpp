/*
 * Turns the glossary's TSV text into the term pairs of one language, checks a translated text
 * against its key, its English and those terms, and escapes text for TSV output. Terms from
 * read_glossary are passed to review_flags, which finds them in the lowercased key and then looks
 * for their translations in the lowercased value. Word bounds are judged on whole code points, so
 * Vietnamese letters of several bytes count as letters. No state is kept between calls.
 */
#include "i18n/review.hpp"

#include <algorithm>
#include <cstddef>

#include "i18n/shown.hpp"
#include "util/text.hpp"

namespace tarnis::i18n::check {

namespace {

// Always gives at least one part: empty text yields one empty view, and a trailing separator adds
// an empty last part. The views point into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(at, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// The code point that ends just before byte `at`, or the one that starts
// there; U+0020 outside the text, so that the text's edges bound a word.
char32_t before(std::string_view text, std::size_t at) {
  if (at == 0) return U' ';
  std::size_t start = at - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  const std::vector<char32_t> cps = util::decode_utf8(text.substr(start, at - start));
  return cps.empty() ? U' ' : cps.front();
}

char32_t after(std::string_view text, std::size_t at) {
  if (at >= text.size()) return U' ';
  std::size_t end = at + 1;
  while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  const std::vector<char32_t> cps = util::decode_utf8(text.substr(at, end - at));
  return cps.empty() ? U' ' : cps.front();
}

}  // namespace

std::vector<GlossaryTerm> read_glossary(std::string_view tsv, std::string_view code) {
  std::vector<GlossaryTerm> terms;
  std::vector<std::string_view> lines = split(tsv, '\n');
  if (lines.empty()) return terms;
  // The carriage return goes before the header is split; otherwise the last column of a CRLF file
  // would read "de\r" and never match "de".
  for (std::string_view& line : lines) {
    if (line.ends_with('\r')) line.remove_suffix(1);
  }
  const std::vector<std::string_view> header = split(lines[0], '\t');
  const auto column = std::find(header.begin(), header.end(), code);
  if (column == header.end()) return terms;
  const std::size_t index = static_cast<std::size_t>(column - header.begin());
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string_view> cells = split(lines[i], '\t');
    // cells[0] exists even for a blank line, because split never returns an empty list. The index
    // test covers rows shorter than the header.
    if (cells[0].empty() || cells[0].starts_with('(') || index >= cells.size() || cells[index].empty()) continue;
    terms.push_back({std::string(cells[0]), std::string(cells[index])});
  }
  return terms;
}

std::vector<std::string> review_flags(std::string_view key, std::string_view english, std::string_view value,
                                      const std::vector<GlossaryTerm>& glossary, bool english_table) {
  std::vector<std::string> flags;
  if (value == without_context(key)) flags.emplace_back("same as key");
  if (!english_table && value == english) flags.emplace_back("same as English");
  // Counts code points, not bytes: for "Off" the limit is 6, so "Ausaus" passes and "Ausschalten"
  // with 11 is flagged.
  if (!english_table && util::decode_utf8(value).size() > 2 * util::decode_utf8(english).size()) {
    flags.emplace_back("over twice the English length");
  }

  std::vector<const GlossaryTerm*> longest_first;
  for (const GlossaryTerm& term : glossary) longest_first.push_back(&term);
  std::stable_sort(longest_first.begin(), longest_first.end(), [](const GlossaryTerm* a, const GlossaryTerm* b) {
    return util::decode_utf8(a->source).size() > util::decode_utf8(b->source).size();
  });
  const std::string lower_key = util::to_lower(key);
  const std::string lower_value = util::to_lower(value);
  // One mark per byte of lower_key, whose offsets the search below uses.
  std::vector<bool> taken(lower_key.size(), false);
  for (const GlossaryTerm* term : longest_first) {
    const std::string word = util::to_lower(term->source);
    if (word.empty()) continue;
    bool found = false;
    for (std::size_t at = lower_key.find(word); at != std::string::npos; at = lower_key.find(word, at + 1)) {
      const std::size_t end = at + word.size();
      if (util::is_alphanumeric(before(lower_key, at)) || util::is_alphanumeric(after(lower_key, end))) continue;
      if (std::any_of(taken.begin() + static_cast<std::ptrdiff_t>(at), taken.begin() + static_cast<std::ptrdiff_t>(end),
                      [](bool t) { return t; })) {
        continue;
      }
      // Bytes are claimed before the translation is looked at, so "màn LED" blocks the "màn"
      // inside it even when its own translation is present.
      std::fill(taken.begin() + static_cast<std::ptrdiff_t>(at), taken.begin() + static_cast<std::ptrdiff_t>(end),
                true);
      found = true;
    }
    // Tested after the search loop, so a term occurring several times gives one flag at most.
    if (found && lower_value.find(util::to_lower(term->translation)) == std::string::npos) {
      flags.push_back("glossary: " + term->source + " → " + term->translation);
    }
  }
  return flags;
}

std::string tsv_field(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace tarnis::i18n::check
