#pragma once
// The key check: the seven translation tables hold exactly the texts the
// code hands to i18n::tr, tr_fmt, tr_format or key, in one layout and one
// order, and every translation keeps what the program and the reader rely
// on (placeholders, edge blanks, symbols, the labels it quotes, no leftover
// Vietnamese, characters the interface can draw). The test runs it over the
// repository; i18n_keys (tests/i18n_tools) runs it from the command line and
// lists or rewrites tables; its parts are here so that the test can also run
// them on small fixtures.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnis::i18n::check {

// A literal given to a translation call, and where ("file:line").
struct UsedText {
  std::string text;
  std::string where;
  bool operator==(const UsedText&) const = default;
};

// The literal first arguments of tr(, tr_fmt(, tr_format( and key( in a C++
// source, written bare or as i18n::...: escapes are decoded and adjacent
// literals joined. A call whose first argument is not only literals is
// skipped, and so are member calls and calls qualified by another namespace;
// comments are not code.
std::vector<UsedText> collect_texts(std::string_view source, std::string_view file_name);

// The same over every .cpp and .hpp under `dir`, in path order; `where`
// names files relative to `dir`'s parent ("src/app/x.cpp:12").
std::vector<UsedText> collect_tree(const std::filesystem::path& dir);

// A table file: its members as the program reads them (in byte order of
// names), their names in the order the file lists them, and what breaks the
// layout, line by line, or does not read. A file that does not read has no
// entries: the program would run with an empty table.
struct TableFile {
  std::vector<std::pair<std::string, std::string>> entries;
  std::vector<std::string> file_order;
  std::vector<std::string> faults;
  bool readable = true;

  // The member's value, or nothing.
  const std::string* find(std::string_view key) const;
};
TableFile read_table_file(std::string_view text, std::string_view name);

// The words a translation may keep in Vietnamese (keep.txt: one per line,
// '#' lines are comments), longest first.
std::vector<std::string> read_keep_list(std::string_view text);

// Each check gives one line per fault, naming the table ("de.json"), the key
// (shortened when long) and what is wrong.
//
// The texts of `used` that the table lacks (with a place that uses each),
// members the code does not use, members out of byte order, empty values of
// non-empty keys.
std::vector<std::string> key_set_faults(const TableFile& table, std::string_view name,
                                        const std::vector<UsedText>& used);
// A translation whose placeholder keys differ from its key's, or come in
// another order.
std::vector<std::string> placeholder_faults(const TableFile& table, std::string_view name);
// A translation whose leading or trailing white space differs from its key's.
std::vector<std::string> edge_space_faults(const TableFile& table, std::string_view name);
// A translation that does not carry each pictograph or symbol of its key as
// many times as the key (emoji, arrows, technical and geometric shapes,
// symbols, dingbats).
std::vector<std::string> symbol_faults(const TableFile& table, std::string_view name);
// A key that quotes another key ('…', "…", “…”, ‘…’) whose translation does
// not contain the quoted key's translation in the same table.
std::vector<std::string> quoted_label_faults(const TableFile& table, std::string_view name);
// A translation holding a letter only Vietnamese uses, outside the kept words.
std::vector<std::string> vietnamese_faults(const TableFile& table, std::string_view name,
                                           const std::vector<std::string>& keep);
// A key whose "##" context is empty or leaves no text to show, and a
// translation that carries "##" itself (ImGui would hide what follows it).
std::vector<std::string> context_faults(const TableFile& table, std::string_view name);
// A translation holding a character the interface cannot draw.
std::vector<std::string> undrawable_faults(const TableFile& table, std::string_view name);

// The whole check: the seven tables under `data_dir` (with keep.txt beside
// them) against the sources under `src_dir`. Empty when all is well.
std::vector<std::string> check_keys(const std::filesystem::path& data_dir, const std::filesystem::path& src_dir);

// The table's file names in the order of LANGS without Vietnamese:
// "en.json", "zh.json", ...
std::vector<std::string> table_names();

// A table in the canonical layout: "{", then one member per line in byte
// order of names, indented by one blank, then "}" and a line break; an
// empty table is "{}" and a line break. Strings are escaped as the tables
// have always been written: \" \\ \b \f \n \r \t, other control characters
// as \u00xx, everything else (DEL, U+2028, non-ASCII) as it is.
std::string write_table(std::vector<std::pair<std::string, std::string>> entries);
// The text of a table file rewritten canonically; nothing when it does not
// read as a table of texts.
std::optional<std::string> canonical_table(std::string_view text);

// The texts of `used` that `table` lacks, in byte order, each as a member
// line to paste into the table: `"key": "its English",` (the key itself when
// English lacks it too).
std::vector<std::string> missing_member_lines(const TableFile& table, const TableFile& english,
                                              const std::vector<UsedText>& used);

// A JSON string literal of `text`, escaped as in write_table.
std::string json_quote(std::string_view text);

}  // namespace tarnis::i18n::check
