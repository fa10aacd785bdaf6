#pragma once
// The key check: every text the code hands to i18n::tr, tr_fmt, tr_format
// or key has its English in en.json, every translation uses the placeholders
// of its key in the same order, and every table keeps the one-member-per-line
// layout. The test runs it over the repository; its parts are here so that
// the test can also run them on small fixtures.

#include <cstddef>
#include <filesystem>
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
// names), and what breaks the layout, line by line, or does not read.
struct TableFile {
  std::vector<std::pair<std::string, std::string>> entries;
  std::vector<std::string> faults;
};
TableFile read_table_file(std::string_view text, std::string_view name);

// One line per fault: a used text without English, a member whose
// translation's placeholder keys differ from its key's, a layout fault.
std::vector<std::string> missing_texts(const std::vector<UsedText>& used, const TableFile& english);
std::vector<std::string> placeholder_faults(const TableFile& table, std::string_view name);

// The whole check: every *.json under `data_dir` (en.json among them)
// against the sources under `src_dir`. Empty when all is well.
std::vector<std::string> check_keys(const std::filesystem::path& data_dir, const std::filesystem::path& src_dir);

}  // namespace tarnis::i18n::check
