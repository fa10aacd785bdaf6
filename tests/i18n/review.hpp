#pragma once
// What a reader of one language's table looks at first: the rows i18n_review
// prints (tests/i18n_tools) and the flags that point at a likely slip.

#include <string>
#include <string_view>
#include <vector>

namespace tarnis::i18n::check {

// One term of data/i18n/glossary.tsv: the Vietnamese word and how one
// language renders it.
struct GlossaryTerm {
  std::string source;
  std::string translation;
  bool operator==(const GlossaryTerm&) const = default;
};

// The terms of the glossary for the language `code`: the file is a header
// row of language codes (the first column Vietnamese), a "(register)" row,
// then one term per row. Terms the language leaves blank are left out;
// nothing when the header lacks the code.
std::vector<GlossaryTerm> read_glossary(std::string_view tsv, std::string_view code);

// The flags of one member, in this order: "same as key", "same as English",
// "over twice the English length" (in characters), and "glossary: TERM →
// TRANSLATION" for each glossary term the key holds (whole words, any case,
// the longest first; a term inside a longer one found there is not counted
// again) whose translation the value lacks (any case). The two English
// comparisons are left out for the English table itself.
std::vector<std::string> review_flags(std::string_view key, std::string_view english, std::string_view value,
                                      const std::vector<GlossaryTerm>& glossary, bool english_table);

// A field of a TSV row: backslash, tab, line feed and carriage return
// written as \\ \t \n \r.
std::string tsv_field(std::string_view text);

}  // namespace tarnis::i18n::check
